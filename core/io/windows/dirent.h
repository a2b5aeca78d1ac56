// The POSIX header <dirent.h> for the Windows build: its names come from PosixWindows.h.
#pragma once
#include "core/io/windows/PosixWindows.h"
