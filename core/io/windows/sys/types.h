// The system's <sys/types.h> for the Windows build. A file's identity (volume serial number, 64-bit
// file index) and its mode bits need wider types than the C runtime's, so they are set before it.
#pragma once
#pragma GCC system_header
// The order is the point: clang-format would sort it.
// clang-format off
#ifndef _INO_T_DEFINED
#define _INO_T_DEFINED
typedef unsigned short _ino_t;
typedef unsigned long long ino_t;
#endif
#ifndef _DEV_T_DEFINED
#define _DEV_T_DEFINED
typedef unsigned int _dev_t;
typedef unsigned long long dev_t;
#endif
#ifndef _MODE_T_
#define _MODE_T_
typedef unsigned short _mode_t;
typedef unsigned int mode_t;
#endif
#include_next <sys/types.h>
#ifndef _POSIX
typedef _sigset_t sigset_t;
#endif
typedef unsigned int uid_t;
typedef unsigned int gid_t;
typedef unsigned int nlink_t;
// clang-format on
