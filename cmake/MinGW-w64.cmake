# Cross-compiling for 64-bit Windows with Debian's mingw-w64 compilers. The -posix variants give
# std::thread and std::mutex, which the core and Qt use. Used for Qt's qtbase and for KoRvel alike
# (tools/build-windows.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KORVEL_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KORVEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVEL_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${KORVEL_MINGW_TRIPLET}-gcc-ar-posix)
set(CMAKE_RANLIB ${KORVEL_MINGW_TRIPLET}-gcc-ranlib-posix)
set(CMAKE_OBJCOPY ${KORVEL_MINGW_TRIPLET}-objcopy)

# Libraries and headers come from the mingw sysroot and the prefixes named in CMAKE_PREFIX_PATH
# (the cross-built Qt); programs run at build time come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KORVEL_MINGW_TRIPLET} ${KORVEL_QT_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
