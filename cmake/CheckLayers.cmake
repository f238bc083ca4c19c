# cmake -DBRELT_SOURCE_DIR=<root> [-DBRELT_STAMP=<file>] -P cmake/CheckLayers.cmake
# Fails, naming every offending line, when a source of a folder of cmake/Layers.cmake includes a
# header of a folder that it may not use (its own or a higher layer's sibling, or a higher layer).
# Includes are resolved from the source root (and from the including file's folder); includes of
# other places (system and library headers, generated files) are not looked at.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/Layers.cmake")

if(NOT BRELT_SOURCE_DIR)
  message(FATAL_ERROR "BRELT_SOURCE_DIR is not set")
endif()

brelt_layer_folders(folders)
set(violations "")
foreach(folder IN LISTS folders)
  file(GLOB sources "${BRELT_SOURCE_DIR}/${folder}/*.h" "${BRELT_SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    file(RELATIVE_PATH relative "${BRELT_SOURCE_DIR}" "${source}")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
      # From the source root first, as the build's include path does; else beside the file.
      if(EXISTS "${BRELT_SOURCE_DIR}/${included}")
        set(target "${included}")
      elseif(EXISTS "${BRELT_SOURCE_DIR}/${folder}/${included}")
        cmake_path(SET target NORMALIZE "${folder}/${included}")
      else()
        continue()
      endif()
      cmake_path(GET target PARENT_PATH target_folder)
      brelt_layer_of(target_level "${target_folder}")
      if(target_level EQUAL -1)
        continue()
      endif()
      brelt_layer_allows(allowed "${folder}" "${target_folder}")
      if(NOT allowed)
        string(APPEND violations "\n  ${relative} includes ${target} (${folder} may not use ${target_folder})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes against the layer order of cmake/Layers.cmake:${violations}")
endif()
if(BRELT_STAMP)
  file(TOUCH "${BRELT_STAMP}")
endif()
