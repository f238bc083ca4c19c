# cmake -DBRELT_SOURCE_DIR=<root> -P tests/layers/LayerCheckTest.cmake
# Runs the layer check over the fixture tree beside this file and compares what it reports: every
# include against the order, and none of the allowed ones.
cmake_minimum_required(VERSION 3.25)
execute_process(
  COMMAND "${CMAKE_COMMAND}" "-DBRELT_SOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}/fixture"
          -P "${BRELT_SOURCE_DIR}/cmake/CheckLayers.cmake"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

set(failures "")
if(result EQUAL 0)
  string(APPEND failures "\n  the check passed a tree with includes against the order")
endif()
# Upward (a lower layer reaching up), sideways (two folders of one layer) and upward through a
# relative path.
foreach(expected IN ITEMS
    "snapshot/Reading.h includes core/engine/Engine.h"
    "platform/Desktop.h includes providers/Tool.h"
    "widget/Tile.h includes platform/Desktop.h"
    "core/engine/Engine.cpp includes app/controller/Controller.h")
  string(FIND "${output}" "${expected}" found)
  if(found EQUAL -1)
    string(APPEND failures "\n  not reported: ${expected}")
  endif()
endforeach()
# Downward, within the folder, beside the file, and headers that are not the project's.
foreach(allowed IN ITEMS
    "includes base/Base.h" "core/engine/Engine.h includes snapshot/Reading.h"
    "Engine.cpp includes core/engine/Engine.h" "Missing.h" "vector"
    "Controller.h includes")
  string(FIND "${output}" "${allowed}" found)
  if(NOT found EQUAL -1)
    string(APPEND failures "\n  reported although allowed: ${allowed}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "The layer check reported:\n${output}\nWrong:${failures}")
endif()
