#!/usr/bin/env bash
# Checks the Windows build of tools/build-windows.sh --tests under Wine, as CI does:
#   1. the core and command-line suites, run as Windows programs;
#   2. korvel.exe shows its main window (Wine on a virtual X server), at least at its designed
#      640 x 480 at 96 DPI and half as large again at 144 DPI;
#   3. the installer installs silently (programs, Start menu entry, .pch association) and the
#      uninstaller takes it all away again;
#   4. real patches stamped by korvel-stamp.exe and by the Linux korvel-stamp give the same bytes.
# Usage: tools/windows/check-windows.sh WINDOWS_BUILD LINUX_KORVEL_STAMP [REAL_PATCHES_FOLDER]
# Every wait is for a state (a window, a file, a process gone); the timeouts only bound a failure.
set -euo pipefail

build=$(cd "$1" && pwd)
linux_stamp=$(realpath "$2")
patches=${3:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^project(KoRvel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
work=$(mktemp -d /tmp/korvel-windows-check.XXXXXX)
xvfb_pid=
cleanup() {
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    for prefix in "$work"/prefix-*; do
        [[ -d "$prefix" ]] && WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
log() { printf '== %s\n' "$*" >&2; }

# A fresh Wine prefix of its own for each check, made and waited for before it is used.
new_prefix() {
    local prefix=$work/prefix-$1
    WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= timeout 300 wine wineboot --init >/dev/null 2>&1
    WINEPREFIX=$prefix timeout 300 wineserver -w
    echo "$prefix"
}

# Waits until a command succeeds, for at most $1 seconds; fails after that.
wait_for() {
    local limit=$1
    shift
    local end=$((SECONDS + limit))
    until "$@" >/dev/null 2>&1; do
        if ((SECONDS >= end)); then
            echo "timed out waiting for: $*" >&2
            return 1
        fi
        sleep 0.5
    done
}

log "the core and command-line suites under Wine"
WINEPREFIX=$(new_prefix suites) ctest --test-dir "$build" -L core -j 2 --output-on-failure

log "korvel.exe shows its main window"
display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
wait_for 60 env DISPLAY="$display" xdotool getdisplaygeometry
portable=$work/portable
cp -r "$build/KoRvel-$version" "$portable"

# The size of the main window's client area on the display, "WIDTH HEIGHT": without a window
# manager the X window holds neither Wine's title bar, which Wine keeps above it, nor any border.
window_size() {
    local id
    id=$(DISPLAY=$display xdotool search --name 'KoRvel - patch stamper' | head -1)
    [[ -n "$id" ]] || return 1
    DISPLAY=$display xdotool getwindowgeometry --shell "$id" | sed -n 's/^WIDTH=//p; s/^HEIGHT=//p' | tr '\n' ' '
}
# Whether the main window is at least $1 x $2.
window_at_least() {
    local width height
    read -r width height <<<"$(window_size)" && ((width >= $1 && height >= $2))
}
# Whether the main window is $1 x $2, give or take the 4 pixels that a title bar's rounding may add.
window_about() {
    local width height
    read -r width height <<<"$(window_size)" && ((width >= $1 - 4 && width <= $1 + 4 && height >= $2 - 4 && height <= $2 + 4))
}
# Starts korvel.exe in the prefix $1 and waits until the window shows, `window_$2` $3 $4 holding.
start_window() {
    DISPLAY=$display WINEPREFIX=$1 WINEDEBUG=-all wine "$portable/korvel.exe" >/dev/null 2>&1 &
    window_pid=$!
    wait_for 180 "window_$2" "$3" "$4"
}
# The shell tells of the window's process killed as it reaps it, which may be while wineserver
# still runs: both are quiet, so the log shows no "Killed" line for a stop that went as meant.
stop_window() {
    { WINEPREFIX=$1 wineserver -k; wait "$window_pid"; } 2>/dev/null || true
}

# At Windows' own 96 DPI the window opens at least at its designed 640 x 480 (more when its font
# needs it), the title bar included: at least 640 x 440 without it.
prefix=$(new_prefix window)
start_window "$prefix" at_least 640 440
[[ -n "${KORVEL_WINDOWS_SHOT:-}" ]] && DISPLAY=$display import -window root "$KORVEL_WINDOWS_SHOT" 2>/dev/null || true
read -r width height <<<"$(window_size)"
stop_window "$prefix"
log "the main window opens at ${width} x ${height} at 96 DPI"

log "korvel.exe follows Windows' scaling"
# At 144 DPI (the display setting "150 %") everything is half as large again.
prefix=$(new_prefix dpi)
WINEPREFIX=$prefix WINEDEBUG=-all wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
WINEPREFIX=$prefix timeout 300 wineserver -w
start_window "$prefix" about $((width * 3 / 2)) $((height * 3 / 2))
log "the main window opens at $(window_size| sed 's/ $//; s/ / x /') at 144 DPI"
stop_window "$prefix"

log "the installer installs silently"
prefix=$(new_prefix install)
WINEPREFIX=$prefix WINEDEBUG=-all timeout 300 wine "$build/korvel-$version-setup.exe" /S
installed=$prefix/drive_c/Program\ Files/KoRvel
for file in korvel.exe korvel-stamp.exe Qt6Core.dll platforms/qwindows.dll korvel.installed uninstall.exe; do
    [[ -f "$installed/$file" ]] || { echo "not installed: $file" >&2; exit 1; }
done
menu=$prefix/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/KoRvel
[[ -f "$menu/KoRvel.lnk" ]] || { echo "no Start menu entry" >&2; exit 1; }
WINEPREFIX=$prefix WINEDEBUG=-all wine reg query 'HKLM\Software\Classes\KoRvel.Patch\shell\open\command' | grep -q 'korvel.exe'
WINEPREFIX=$prefix WINEDEBUG=-all wine reg query 'HKLM\Software\Classes\.pch\OpenWithProgids' | grep -q 'KoRvel.Patch'
WINEPREFIX=$prefix WINEDEBUG=-all timeout 120 wine "$installed/korvel-stamp.exe" --version | grep -q 'OriginalFileName=korvel-stamp.exe'
# The uninstaller runs on from a copy of itself: the wait is for every process of the prefix.
WINEPREFIX=$prefix WINEDEBUG=-all timeout 300 wine "$installed/uninstall.exe" /S
WINEPREFIX=$prefix timeout 300 wineserver -w
[[ ! -e "$installed/korvel.exe" && ! -e "$installed/Qt6Core.dll" && ! -e "$menu" ]] || { echo "uninstall left files" >&2; exit 1; }
if WINEPREFIX=$prefix WINEDEBUG=-all wine reg query 'HKLM\Software\Classes\KoRvel.Patch' >/dev/null 2>&1; then
    echo "uninstall left the association" >&2
    exit 1
fi

if [[ -n "$patches" && -d "$patches" ]]; then
    log "real patches stamped by korvel-stamp.exe and by korvel-stamp give the same bytes"
    printf '%s\r\n' '[Settings]' 'NotesCount=1' 'CurrentNotes=0' '[Notes0]' 'Name=Copyright' 'Count=3' \
        $'L0=\xA9 {year} Ren\xE9' 'L1=' 'L2=All rights reserved' > "$work/lib.INI"
    mkdir -p "$work/linux" "$work/windows"
    cp "$patches"/*.pch "$work/linux/"
    cp "$patches"/*.pch "$work/windows/"
    # The shared patches come without write bits, which a save refuses.
    chmod u+w "$work"/linux/*.pch "$work"/windows/*.pch
    (cd "$work" && "$linux_stamp" stamp --config lib.INI --date 2026-01-04 --no-journal linux >/dev/null)
    prefix=$(new_prefix stamp)
    (cd "$work" && WINEPREFIX=$prefix WINEDEBUG=-all timeout 300 wine "$portable/korvel-stamp.exe" stamp --config lib.INI \
        --date 2026-01-04 --no-journal windows >/dev/null)
    count=0
    changed=0
    for patch in "$work"/linux/*.pch; do
        cmp "$patch" "$work/windows/${patch##*/}"
        count=$((count + 1))
        cmp -s "$patch" "$patches/${patch##*/}" || changed=$((changed + 1))
    done
    ((changed > 0)) || { echo "no patch was stamped" >&2; exit 1; }
    log "$count patches alike, $changed of them stamped"
fi
log "Windows checks passed"
