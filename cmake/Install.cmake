# Installing KoRvel: the programs into bin/, their desktop integration from share/.
include(GNUInstallDirs)

# The application id names the desktop entry, the metainfo, the icons and the MIME package, and the
# window gives it to the window system so that a desktop can match the window to its entry.
set(KORVEL_APP_ID org.korvel.korvel)
target_compile_definitions(korvel PRIVATE KORVEL_APP_ID="${KORVEL_APP_ID}")

# An installed program finds this marker at this path from its own folder, and keeps its
# configuration in the user's configuration folder; a build folder or a portable copy has none.
file(RELATIVE_PATH korvel_marker_from_bin "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_DATADIR}/korvel/installed")
target_compile_definitions(korvel_core PRIVATE KORVEL_INSTALL_MARKER="${korvel_marker_from_bin}")

install(TARGETS korvel korvel-stamp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
add_subdirectory(share)
