# Runs inside `cmake --install` (and cpack's install step): writes the desktop entries of Brelt and
# Omblet with the programs' installed paths, installs them, and, when the install goes onto this
# system rather than into a staging folder (DESTDIR or a package build), refreshes the desktop's
# application and icon caches so that the link handlers and the icon are found at once.
# Expects BRELT_DESKTOP_DIR, BRELT_BUILD_DESKTOP_DIR, BRELT_INSTALL_BINDIR and BRELT_INSTALL_DATADIR.
include("${BRELT_DESKTOP_DIR}/../cmake/DesktopEntry.cmake")

if(IS_ABSOLUTE "${BRELT_INSTALL_BINDIR}")
  set(bindir "${BRELT_INSTALL_BINDIR}")
else()
  set(bindir "${CMAKE_INSTALL_PREFIX}/${BRELT_INSTALL_BINDIR}")
endif()
set(applications "${CMAKE_INSTALL_PREFIX}/${BRELT_INSTALL_DATADIR}/applications")

foreach(entry IN ITEMS brelt:Brelt omblet:Omblet)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 program)
  brelt_desktop_exec_argument(BRELT_DESKTOP_EXEC "${bindir}/${program}")
  configure_file("${BRELT_DESKTOP_DIR}/${name}.desktop.in" "${BRELT_BUILD_DESKTOP_DIR}/install/${name}.desktop" @ONLY)
  file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${BRELT_BUILD_DESKTOP_DIR}/install/${name}.desktop")
endforeach()

if("$ENV{DESTDIR}" STREQUAL "" AND NOT CMAKE_INSTALL_PREFIX MATCHES "/_CPack_Packages/")
  find_program(BRELT_UPDATE_DESKTOP_DATABASE update-desktop-database)
  if(BRELT_UPDATE_DESKTOP_DATABASE)
    execute_process(COMMAND "${BRELT_UPDATE_DESKTOP_DATABASE}" "${applications}" RESULT_VARIABLE ignored
                    OUTPUT_QUIET ERROR_QUIET)
  endif()
  set(hicolor "${CMAKE_INSTALL_PREFIX}/${BRELT_INSTALL_DATADIR}/icons/hicolor")
  find_program(BRELT_GTK_UPDATE_ICON_CACHE NAMES gtk-update-icon-cache gtk4-update-icon-cache)
  if(BRELT_GTK_UPDATE_ICON_CACHE AND EXISTS "${hicolor}/index.theme")
    execute_process(COMMAND "${BRELT_GTK_UPDATE_ICON_CACHE}" -q -t "${hicolor}" RESULT_VARIABLE ignored
                    OUTPUT_QUIET ERROR_QUIET)
  endif()
endif()
