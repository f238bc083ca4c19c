# The layers of Brelt, lowest first: the one place that says which folder may use which.
#
# A folder may include the headers of, and link, its own folder and the folders of lower layers
# only; the folders of one layer do not use each other. The build enforces both: configuring fails
# when a library links a folder of its own or a higher layer (brelt_check_layer_links), and
# building fails, before anything is compiled, when a source includes a header of such a folder
# (the brelt_layers target, which runs cmake/CheckLayers.cmake). The tests and benchmarks sit on
# top of everything and are not checked. A new folder gets its place here.
set(BRELT_LAYERS
  "base"
  "snapshot"
  "core/engine platform bridge widget desktop"
  "core/store providers app/menubar platform/qt"
  "core/sync app/menubar/qt app/dashboard"
  "app/controller app/windows app/dashboard/qt widget/host"
  "app/windows/qt"
  "app/entry")

# brelt_layer_of(<out> <folder>): the layer number of a folder relative to the source root, or -1
# when the table does not name it.
function(brelt_layer_of out folder)
  set(level 0)
  foreach(layer IN LISTS BRELT_LAYERS)
    string(REPLACE " " ";" folders "${layer}")
    if("${folder}" IN_LIST folders)
      set(${out} ${level} PARENT_SCOPE)
      return()
    endif()
    math(EXPR level "${level} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

# brelt_layer_folders(<out>): every folder of the table.
function(brelt_layer_folders out)
  string(REPLACE " " ";" folders "${BRELT_LAYERS}")
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# brelt_layer_allows(<out> <from> <to>): whether folder <from> may use folder <to>.
function(brelt_layer_allows out from to)
  if("${from}" STREQUAL "${to}")
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  brelt_layer_of(from_level "${from}")
  brelt_layer_of(to_level "${to}")
  if(to_level LESS from_level)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# brelt_enforce_layers(): called once every folder is added. Refuses (at configure time) a library
# that links a folder it may not use, refuses a folder with targets that the table does not name,
# and makes every target of the table's folders wait for the include check.
function(brelt_enforce_layers)
  set(directories "${PROJECT_SOURCE_DIR}")
  set(all "")
  while(directories)
    list(POP_FRONT directories directory)
    list(APPEND all "${directory}")
    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${subdirectories})
  endwhile()

  set(sources "")
  set(checked_targets "")
  foreach(directory IN LISTS all)
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${directory}")
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    brelt_layer_of(level "${folder}")
    if(level EQUAL -1)
      if(targets AND NOT folder MATCHES "^(tests|bench)(/|$)" AND NOT folder STREQUAL "")
        message(FATAL_ERROR "${folder} builds ${targets} but has no place in cmake/Layers.cmake")
      endif()
      continue()
    endif()
    file(GLOB found CONFIGURE_DEPENDS "${directory}/*.h" "${directory}/*.cpp")
    list(APPEND sources ${found})
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
      else()
        get_target_property(links ${target} LINK_LIBRARIES)
        list(APPEND checked_targets ${target})
      endif()
      foreach(link IN LISTS links)
        if(NOT TARGET "${link}")
          continue()
        endif()
        get_target_property(aliased "${link}" ALIASED_TARGET)
        if(aliased)
          set(link "${aliased}")
        endif()
        get_target_property(imported "${link}" IMPORTED)
        if(imported)
          continue()
        endif()
        get_target_property(link_directory "${link}" SOURCE_DIR)
        file(RELATIVE_PATH link_folder "${PROJECT_SOURCE_DIR}" "${link_directory}")
        brelt_layer_of(link_level "${link_folder}")
        if(link_level EQUAL -1)
          continue()
        endif()
        brelt_layer_allows(allowed "${folder}" "${link_folder}")
        if(NOT allowed)
          message(FATAL_ERROR "${target} (${folder}) links ${link} (${link_folder}): against the layer order of cmake/Layers.cmake")
        endif()
      endforeach()
    endforeach()
  endforeach()

  set(stamp "${CMAKE_BINARY_DIR}/brelt_layers.checked")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" "-DBRELT_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DBRELT_STAMP=${stamp}"
            -P "${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake"
    DEPENDS ${sources} "${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake" "${PROJECT_SOURCE_DIR}/cmake/Layers.cmake"
    COMMENT "Checking the includes against the layer order"
    VERBATIM)
  add_custom_target(brelt_layers DEPENDS "${stamp}")
  foreach(target IN LISTS checked_targets)
    add_dependencies(${target} brelt_layers)
  endforeach()
endfunction()
