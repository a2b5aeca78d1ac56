#!/usr/bin/env bash
# Renews the README's pictures: starts the real window on a virtual display with a few sample patches
# that this script writes, stamps one of them, and saves the main window and the messages dialog as
# PNG files in share/screenshots/.
#
# Usage: tools/screenshots.sh [BUILD_DIR]    (default: build; korvel must be built there)
# Needs: xvfb, xdotool, x11-utils and imagemagick; openbox, when installed, draws the window frames.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=${1:-build}
korvel=$top/$build/korvel
out=$top/share/screenshots
[[ -x $korvel ]] || { echo "screenshots: build korvel in $build first" >&2; exit 2; }
for tool in Xvfb xdotool xwininfo import; do
    command -v "$tool" >/dev/null || { echo "screenshots: '$tool' not found (xvfb xdotool x11-utils imagemagick)" >&2; exit 2; }
done

# The folder shows in the window's title and folder list: a short name reads better than a random one,
# when it is free.
if mkdir /tmp/KoRvel 2> /dev/null; then work=/tmp/KoRvel; else work=$(mktemp -d -t korvel-shots.XXXXXX); fi
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A portable copy of the program keeps its korvel.INI beside itself, so nothing of the user's is read.
mkdir -p "$work/program" "$work/Patches/Leads" "$work/Patches/Drums" "$work/home"
cp "$korvel" "$work/program/korvel"

# Sample patches of the shape the Nord Modular Editor writes: CR LF, a header, a Notes section.
patch() { # FILE NOTES...
    local file=$1
    shift
    {
        printf '[Header]\r\nVersion=Nord Modular patch 3.0\r\n0 0 127 127 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\r\n[/Header]\r\n'
        printf '[ModuleDump]\r\n1\r\n1 4 0 0\r\n[/ModuleDump]\r\n'
        printf '[Notes]\r\n'
        local line
        for line in "$@"; do printf '%s\r\n' "$line"; done
        printf '[/Notes]\r\n'
    } > "$file"
}
patch "$work/Patches/Leads/Brass Lead.pch" "Two oscillators in sync, filter on the mod wheel." "Velocity opens the filter." \
    "" $'\xa9 2025 Jane Doe, CC BY-SA 4.0'
patch "$work/Patches/Leads/Choir Pad.pch" "Formant filters on three oscillators." "" $'\xa9 '"$(date +%Y)"' Jane Doe, CC BY-SA 4.0'
patch "$work/Patches/Leads/Glass Bells.pch" "FM bells: operator 2 at 3.5." "Long release; keep the reverb short."
patch "$work/Patches/Leads/Solo Saw.pch" "A plain saw lead." "Aftertouch adds vibrato."
patch "$work/Patches/Leads/Wobble Bass.pch" "LFO 1 to the filter, synced to the clock."
patch "$work/Patches/Drums/Kick 909.pch" "Sine sweep kick."

# The library: one message with fields, in Windows-1252 as the program writes it ("\xA9" is "©").
printf '[Settings]\r\nPatchRoot=%s\r\nLeft=40\r\nTop=30\r\nWidth=760\r\nHeight=440\r\nNotesCount=2\r\nCurrentNotes=0\r\n[Notes0]\r\nName=Copyright\r\nCount=2\r\nL0=\r\nL1=\xa9 {year} Jane Doe, CC BY-SA 4.0\r\n[Notes1]\r\nName=Short\r\nCount=1\r\nL0=(c) Jane Doe\r\n' \
    "$work/Patches" > "$work/program/korvel.INI"

display=
for n in $(seq 90 99); do
    [[ -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 840x520x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
    pids+=($!)
    sleep 0.5
    if kill -0 "${pids[-1]}" 2>/dev/null; then display=:$n; break; fi
done
[[ -n $display ]] || { echo "screenshots: no free display for Xvfb" >&2; exit 3; }
export DISPLAY=$display HOME=$work/home XDG_CONFIG_HOME=$work/home/.config QT_QPA_PLATFORM=xcb
unset QT_QPA_PLATFORMTHEME QT_SCALE_FACTOR
if command -v openbox > /dev/null; then
    openbox > "$work/wm.log" 2>&1 &
    pids+=($!)
    sleep 0.5
fi

"$work/program/korvel" "$work/Patches/Leads/Glass Bells.pch" > "$work/korvel.log" 2>&1 &
pids+=($!)

window_named() { # TITLE-REGEX
    local w='' i
    for ((i = 0; i < 200; i++)); do
        w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -n 1) && [[ -n $w ]] && break
        sleep 0.05
    done
    [[ -n $w ]] || { echo "screenshots: no window titled '$1'" >&2; cat "$work/korvel.log" >&2; exit 4; }
    echo "$w"
}
# The window with its frame, when a window manager draws one.
shoot() { # WINDOW FILE
    local frame
    frame=$(xwininfo -id "$1" -tree | awk '/Parent window id:/ {print $4}')
    if [[ -n ${frame:-} && $frame != "$(xwininfo -root | awk '/Window id:/ {print $4}')" ]]; then
        import -silent -window "$frame" "$2"
    else
        import -silent -window "$1" "$2"
    fi
}

main=$(window_named 'Glass Bells')
sleep 1
xdotool windowactivate --sync "$main" 2> /dev/null || xdotool windowfocus "$main"
# Stamp the patch and save it, as a user would.
xdotool key --delay 150 alt+s alt+v
sleep 1
mkdir -p "$out"
shoot "$main" "$out/main-window.png"

xdotool key alt+m
dialog=$(window_named '^Edit messages')
sleep 1
shoot "$dialog" "$out/messages-dialog.png"
xdotool key Escape
sleep 0.5

grep -q $'\xa9 [0-9]\{4\} Jane Doe' "$work/Patches/Leads/Glass Bells.pch" \
    || { echo "screenshots: the stamp did not reach the patch" >&2; exit 5; }
echo "screenshots: wrote $out/main-window.png and $out/messages-dialog.png"
