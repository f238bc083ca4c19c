# brelt_library(<name> [DEPS <targets...>] [UNITY_EXCLUDE <files...>])
# One library per folder: every .cpp of the calling folder goes into brelt_<name>, aliased brelt::<name>.
# A folder without sources yet becomes an interface library so that dependants can already name it.
# UNITY_EXCLUDE names the files that a unity build (CMAKE_UNITY_BUILD, used by the test build)
# compiles on their own: for example files whose coroutine helpers would make g++ warn about
# subobject linkage once they are included into one unit with others.
function(brelt_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;UNITY_EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(file IN LISTS ARG_UNITY_EXCLUDE)
    set_source_files_properties(${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  if(sources)
    add_library(brelt_${name} STATIC ${sources})
    target_include_directories(brelt_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(brelt_${name} PUBLIC ${ARG_DEPS} PRIVATE brelt_options)
  else()
    add_library(brelt_${name} INTERFACE)
    target_include_directories(brelt_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(brelt_${name} INTERFACE ${ARG_DEPS})
  endif()
  add_library(brelt::${name} ALIAS brelt_${name})
endfunction()

# brelt_test(<name> DEPS <targets...>)
# One test executable per library folder: every .cpp of the calling test folder.
function(brelt_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} brelt_test_support GTest::gtest GTest::gtest_main GTest::gmock brelt_options)
  brelt_discover_tests(${name}_tests)
endfunction()

# brelt_discover_tests(<target> [PROPERTIES <name value...>])
# Registers every test of a GoogleTest executable with CTest. Each test gets a time-out of
# BRELT_TEST_TIMEOUT seconds (the slowest test takes a fraction of it), so that a hang fails
# quickly; PROPERTIES may give another.
set(BRELT_TEST_TIMEOUT 60 CACHE STRING "Seconds a test may run before CTest stops it")
function(brelt_discover_tests target)
  cmake_parse_arguments(ARG "" "" "PROPERTIES" ${ARGN})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${BRELT_TEST_TIMEOUT} ${ARG_PROPERTIES})
endfunction()
