# What a Windows build (tools/build-windows.sh, cmake/MinGW-w64.cmake) needs besides the cross-built Qt.

# Header-only libraries from the host, which has no mingw build of them: copied into the build, so
# that no other header of the host is ever seen by the cross compiler.
set(KORVEL_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(COPY /usr/include/xxhash.h /usr/include/nlohmann DESTINATION ${KORVEL_HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${KORVEL_HOST_HEADERS})

enable_language(RC)

# Wide-character Win32 functions, Windows 10's API, and no min/max macros from <windows.h>.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00 WINVER=0x0A00)

# CTest runs the Windows test programs under Wine, through a runner that knows where Qt's DLLs
# and plugins and the compiler's runtime are.
find_program(KORVEL_WINE NAMES wine wine64)
set(KORVEL_QT_PREFIX "" CACHE PATH "The cross-built Qt (tools/build-windows.sh)")
set(KORVEL_MINGW_TRIPLET x86_64-w64-mingw32)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(KORVEL_GCC_RUNTIME "${libgcc}" DIRECTORY)
if(KORVEL_WINE)
    configure_file(${PROJECT_SOURCE_DIR}/tools/windows/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
        @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
endif()
