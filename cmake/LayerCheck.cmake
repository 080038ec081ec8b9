# Fails the build when a source includes a folder above its own (see
# check_layers.cmake); scripts/layers.sh prints the folder graph.
file(GLOB_RECURSE TALM_LAYERED_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.cpp
  ${PROJECT_SOURCE_DIR}/tests/*.h ${PROJECT_SOURCE_DIR}/tests/*.cpp)
set(TALM_LAYER_STAMP ${PROJECT_BINARY_DIR}/layer_check.stamp)
add_custom_command(
  OUTPUT ${TALM_LAYER_STAMP}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${TALM_LAYER_STAMP}
  DEPENDS ${TALM_LAYERED_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
  COMMENT "Checking that every include follows the layer order"
  VERBATIM)
add_custom_target(talm_layer_check ALL DEPENDS ${TALM_LAYER_STAMP})
