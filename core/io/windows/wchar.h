// The C runtime's <wchar.h> for the Windows build. It defines a file's identity types too, so the
// wider ones of <sys/types.h> come first.
#pragma once
#pragma GCC system_header
// The order is the point: clang-format would sort it.
// clang-format off
#include <sys/types.h>
#include_next <wchar.h>
// clang-format on
