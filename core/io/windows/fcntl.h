// The system's <fcntl.h> for the Windows build, with the POSIX names it lacks from PosixWindows.h.
#pragma once
#pragma GCC system_header
// The order is the point: clang-format would sort it.
// clang-format off
#include_next <fcntl.h>
#include "core/io/windows/PosixWindows.h"
// clang-format on
