// The C runtime's <io.h> for the Windows build, without its open(): PosixWindows.h has one over
// CreateFileW that takes UTF-8 paths of any length.
#pragma once
#pragma GCC system_header
// The order is the point: clang-format would sort it.
// clang-format off
#define open korvel_crt_open
#include_next <io.h>
#undef open
// clang-format on
