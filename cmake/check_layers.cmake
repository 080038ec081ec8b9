# Reads the includes of src/ and tests/ and checks that every folder includes
# only itself and the folders below it:
#
#   base <- {prefs, i18n, midi, tuning} <- groven <- engine <- audio <- ui <- app
#
# audio stands above engine but uses only base, i18n and tuning; synth (the
# built-in synthesiser) stands on midi, i18n and base, and ui and app use it.
#
#   cmake -DSOURCE_DIR=<repo> [-DPRINT=ON] -P cmake/check_layers.cmake
#
# PRINT=ON prints the folder graph (edges with their include counts). Any
# include against the order is listed and fails the run (and so the build).

cmake_minimum_required(VERSION 3.25)

set(below_base "")
set(below_prefs base)
set(below_i18n base)
set(below_midi base)
set(below_tuning base)
set(below_synth midi i18n base)
set(below_groven tuning base)
set(below_engine groven tuning midi i18n prefs base)
set(below_audio tuning i18n base)
set(below_ui audio engine groven tuning synth midi i18n prefs base)
set(below_app ui audio engine groven tuning synth midi i18n prefs base)
set(layers base prefs i18n midi synth tuning groven engine audio ui app)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: pass -DSOURCE_DIR=<the repository>")
endif()

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

set(errors "")
set(edges "")
# tests/<folder> may include what src/<folder> may, its own sources and the
# test support; tests/support stands on the engine.
foreach(root src tests)
  foreach(layer IN LISTS layers ITEMS support)
    if(root STREQUAL "src" AND layer STREQUAL "support")
      continue()
    endif()
    set(dir ${SOURCE_DIR}/${root}/${layer})
    if(NOT IS_DIRECTORY ${dir})
      continue()
    endif()
    if(layer STREQUAL "support")
      set(allowed support ${below_engine} engine)
    else()
      set(allowed ${layer} ${below_${layer}})
      if(root STREQUAL "tests")
        list(APPEND allowed support)
      endif()
    endif()
    list(JOIN allowed " " allowed_text)
    file(GLOB_RECURSE sources ${dir}/*.h ${dir}/*.cpp)
    foreach(source IN LISTS sources)
      file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z0-9_]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([a-z0-9_]+)/.*" "\\1" target "${line}")
        if(NOT target IN_LIST layers AND NOT target STREQUAL "support")
          continue()  # a folder of the tests' own (e.g. a fixture folder)
        endif()
        if(root STREQUAL "src" AND NOT target STREQUAL layer)
          list(APPEND edges "${layer}>${target}")
        endif()
        if(NOT target IN_LIST allowed)
          file(RELATIVE_PATH rel ${SOURCE_DIR} ${source})
          string(STRIP "${line}" line)
          list(APPEND errors "  ${rel}: ${line} (${root}/${layer} may include only ${allowed_text})")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(PRINT)
  message("Folder dependencies read from the includes of src/ (folder -> folder: includes):")
  list(SORT edges)
  set(printed "")
  foreach(edge IN LISTS edges)
    if(edge IN_LIST printed)
      continue()
    endif()
    list(APPEND printed ${edge})
    set(count 0)
    foreach(other IN LISTS edges)
      if(other STREQUAL edge)
        math(EXPR count "${count} + 1")
      endif()
    endforeach()
    string(REPLACE ">" " -> " shown "${edge}")
    message("  ${shown}: ${count}")
  endforeach()
endif()

if(errors)
  list(JOIN errors "\n" shown)
  message(FATAL_ERROR "Includes against the layer order "
                      "base <- {prefs, i18n, midi, tuning} <- groven <- engine <- audio <- ui <- app:\n${shown}")
elseif(PRINT)
  message("No include runs against the layer order, so the folder graph has no cycle.")
endif()
