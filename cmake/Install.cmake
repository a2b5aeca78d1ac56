# Installing KoRvel: the programs into bin/, their desktop integration from share/.
include(GNUInstallDirs)

# The application id names the desktop entry, the metainfo, the icons and the MIME package, and the
# window gives it to the window system so that a desktop can match the window to its entry.
set(KORVEL_APP_ID org.korvel.korvel)
target_compile_definitions(korvel PRIVATE KORVEL_APP_ID="${KORVEL_APP_ID}")

# The marker that tells an installed program so is placed by share/CMakeLists.txt; core/CMakeLists.txt
# gives the programs its path.

install(TARGETS korvel korvel-stamp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
add_subdirectory(share)
