# talm_embed_resource(TARGET FILE SYMBOL)
# Compiles FILE into TARGET as a byte array reachable through
#   std::string_view SYMBOL();   (declare it in the code that reads it)
# so catalogue tables and texts ship inside the program.
function(talm_embed_resource target file symbol)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${abs} -DOUTPUT=${out} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedResourceWrite.cmake
    DEPENDS "${abs}" ${PROJECT_SOURCE_DIR}/cmake/EmbedResourceWrite.cmake
    COMMENT "Embedding ${file}"
    VERBATIM)
  # The generated file belongs to a target of this folder (custom command
  # outputs are only seen here); its object goes into TARGET.
  add_library(${symbol}_embedded OBJECT "${out}")
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${symbol}_embedded>)
endfunction()
