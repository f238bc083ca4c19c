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
  # The test list is known only once CTest runs the discovery, so the isolation is set then, by a
  # file CTest reads after the discovered tests (in the order the files were added).
  set(given "")
  set(key "")
  foreach(item IN LISTS ARG_PROPERTIES)
    if(key STREQUAL "ENVIRONMENT")
      list(APPEND given "${item}")
    endif()
    if(key STREQUAL "")
      set(key "${item}")
    else()
      set(key "")
    endif()
  endforeach()
  brelt_test_isolation(isolation "${given}")
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_isolation.cmake")
  file(WRITE "${file}" "if(DEFINED ${target}_TESTS)\n"
                       "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT_MODIFICATION \"${isolation}\")\n"
                       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
  brelt_isolate_directory_tests()
endfunction()

# brelt_test_timeout(<target> <seconds> [<test name prefixes...>])
# A longer time-out than BRELT_TEST_TIMEOUT for the tests of a GoogleTest executable whose names
# start with one of the prefixes (all of them when none is given): for tests whose work takes long
# on a busy machine and cannot be cut into shorter tests. Set, like the isolation, once CTest has
# discovered the tests.
function(brelt_test_timeout target seconds)
  set(prefixes "")
  foreach(prefix IN LISTS ARGN)
    string(APPEND prefixes " \"${prefix}\"")
  endforeach()
  if(prefixes STREQUAL "")
    set(prefixes " \"\"")
  endif()
  string(CONCAT content "foreach(test IN LISTS ${target}_TESTS)\n"
                        "  foreach(prefix${prefixes})\n"
                        "    string(FIND \"\${test}\" \"\${prefix}\" at)\n"
                        "    if(at EQUAL 0)\n"
                        "      set_tests_properties(\"\${test}\" PROPERTIES TIMEOUT ${seconds})\n"
                        "    endif()\n"
                        "  endforeach()\n"
                        "endforeach()\n")
  string(MD5 call "${seconds};${ARGN}")
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_timeout_${call}.cmake")
  file(WRITE "${file}" "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# What a test must not take from the machine it runs on: the person's desktop session (their
# session bus with its tray watcher, portal and notification daemon, their display, their desktop's
# Qt settings and input method), their own XDG folders, their PostgreSQL defaults and their language
# and time zone. Every test starts from this; one that needs a bus, a display, a home or a server
# makes its own (SessionBusDaemon, Xvfb, ScopedHome, PostgresTestServer) and points the variables at
# it. The session bus is named as a socket that does not exist, so that no library falls back to a
# bus of the person's runtime folder or starts one. XDG_DATA_DIRS and XDG_CONFIG_DIRS keep the
# standard system folders (the set-up's packages: fonts, MIME types, icons), without what a desktop
# or the person adds. HOME and XDG_CACHE_HOME stay: the peer CLIs are cached there
# (scripts/install-peers.sh), and each test that reads or writes a home sets its own.
set(BRELT_TEST_ISOLATION
  "DBUS_SESSION_BUS_ADDRESS=set:unix:path=/nonexistent/brelt-tests-have-no-session-bus"
  DBUS_STARTER_ADDRESS=unset: DBUS_STARTER_BUS_TYPE=unset:
  DISPLAY=unset: WAYLAND_DISPLAY=unset: WAYLAND_SOCKET=unset: XAUTHORITY=unset: SESSION_MANAGER=unset:
  XDG_CURRENT_DESKTOP=unset: XDG_SESSION_DESKTOP=unset: XDG_SESSION_TYPE=unset: DESKTOP_SESSION=unset:
  GNOME_KEYRING_CONTROL=unset: GNOME_DESKTOP_SESSION_ID=unset: KDE_FULL_SESSION=unset:
  QT_QPA_PLATFORM=unset: QT_QPA_PLATFORMTHEME=unset: QT_STYLE_OVERRIDE=unset: QT_PLUGIN_PATH=unset:
  QT_QPA_PLATFORM_PLUGIN_PATH=unset: QT_SCALE_FACTOR=unset: QT_SCREEN_SCALE_FACTORS=unset:
  QT_AUTO_SCREEN_SCALE_FACTOR=unset: QT_ENABLE_HIGHDPI_SCALING=unset: QT_SCALE_FACTOR_ROUNDING_POLICY=unset:
  QT_FONT_DPI=unset: QT_LOGGING_RULES=unset: QT_ACCESSIBILITY=unset: QT_LINUX_ACCESSIBILITY_ALWAYS_ON=unset:
  QT_IM_MODULE=unset: GTK_IM_MODULE=unset: XMODIFIERS=unset:
  XDG_RUNTIME_DIR=unset: XDG_STATE_HOME=set:/dev/null/brelt-tests-have-no-home/state
  XDG_DATA_HOME=set:/dev/null/brelt-tests-have-no-home/data
  XDG_CONFIG_HOME=set:/dev/null/brelt-tests-have-no-home/config
  XDG_DATA_DIRS=set:/usr/local/share:/usr/share XDG_CONFIG_DIRS=set:/etc/xdg
  PGHOST=unset: PGHOSTADDR=unset: PGPORT=unset: PGDATABASE=unset: PGUSER=unset: PGPASSWORD=unset:
  PGPASSFILE=unset: PGSERVICE=unset: PGSERVICEFILE=unset: PGSYSCONFDIR=unset: PGOPTIONS=unset:
  PGAPPNAME=unset: PGSSLMODE=unset: PGREQUIRESSL=unset: PGSSLCERT=unset: PGSSLKEY=unset:
  PGSSLROOTCERT=unset: PGSSLCRL=unset: PGSSLCRLDIR=unset: PGSSLSNI=unset: PGREQUIREPEER=unset:
  PGSSLCOMPRESSION=unset: PGSSLMINPROTOCOLVERSION=unset: PGSSLMAXPROTOCOLVERSION=unset:
  PGGSSENCMODE=unset: PGKRBSRVNAME=unset: PGGSSLIB=unset: PGCONNECT_TIMEOUT=unset:
  PGCLIENTENCODING=unset: PGTARGETSESSIONATTRS=unset: PGLOADBALANCEHOSTS=unset: PGCHANNELBINDING=unset:
  PGREQUIREAUTH=unset: PGDATESTYLE=unset: PGTZ=unset: PGGEQO=unset: PGDATA=unset: PGLOCALEDIR=unset:
  LANG=set:C.UTF-8 LANGUAGE=unset: LC_ALL=unset: LC_CTYPE=unset: LC_NUMERIC=unset: LC_TIME=unset:
  LC_COLLATE=unset: LC_MONETARY=unset: LC_MESSAGES=unset: LC_PAPER=unset: LC_NAME=unset:
  LC_ADDRESS=unset: LC_TELEPHONE=unset: LC_MEASUREMENT=unset: LC_IDENTIFICATION=unset:
  TZ=set:UTC)

# brelt_test_isolation(<out> <NAME=value...>): BRELT_TEST_ISOLATION as ENVIRONMENT_MODIFICATION
# entries, without those of the variables the test's ENVIRONMENT property sets itself.
function(brelt_test_isolation out given)
  set(names "")
  foreach(entry IN LISTS given)
    string(REGEX MATCH "^[^=]+" name "${entry}")
    list(APPEND names "${name}")
  endforeach()
  set(result "")
  foreach(entry IN LISTS BRELT_TEST_ISOLATION)
    string(REGEX MATCH "^[^=]+" name "${entry}")
    if(NOT name IN_LIST names)
      list(APPEND result "${entry}")
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# brelt_isolate_directory_tests(): isolates, once the calling folder's CMakeLists.txt has been read,
# every test that folder adds with add_test (brelt_discover_tests calls it; a folder with only
# add_test calls it itself).
function(brelt_isolate_directory_tests)
  get_property(deferred DIRECTORY PROPERTY BRELT_ISOLATION_DEFERRED)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY BRELT_ISOLATION_DEFERRED TRUE)
    cmake_language(DEFER CALL brelt_isolate_added_tests)
  endif()
endfunction()

function(brelt_isolate_added_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} ENVIRONMENT given)
    if(NOT given)
      set(given "")
    endif()
    brelt_test_isolation(isolation "${given}")
    get_test_property(${test} ENVIRONMENT_MODIFICATION own)
    if(own)
      list(APPEND isolation ${own})
    endif()
    set_tests_properties(${test} PROPERTIES ENVIRONMENT_MODIFICATION "${isolation}")
  endforeach()
endfunction()
