#!/usr/bin/env bash
# Runs the standalone program on a 1366x768 screen with no window manager, then starts openbox,
# whose margins keep 200 pixels at the top and 100 at the bottom: the work area comes once the
# window is up, and the frame openbox puts round the window with it. The window, frame and all,
# must come within that work area.
# Usage: standalone-late-work-area-test.sh PROGRAM   (needs an X display of 1366x768 without a
# window manager: run under tests/support/x-server.sh -s "-screen 0 1366x768x24"; needs openbox,
# xdotool, xprop and xwininfo)
set -u
program=$1
. "$(dirname "$0")/standalone-scratch.sh"
. "$(dirname "$0")/standalone-window.sh"
window_test_begin
scratch_home

xprop -root -remove _NET_WORKAREA 2>/dev/null
fail=0
start_program

# The frame's sides (left right top bottom) as openbox publishes them; empty until it has framed it.
frame_of() { xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | awk -F' = ' 'NF == 2 { gsub(",", "", $2); print $2 }'; }
framed_within() {
    local left right top bottom x y w h
    read -r left right top bottom <<<"$(frame_of "$window")"
    read -r x y w h <<<"$(geometry "$window")"
    [ -n "$bottom" ] && [ -n "$h" ] && within_box $((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))
}
within_box() { [ "$1" -ge 0 ] && [ "$2" -ge 200 ] && [ $(($1 + $3)) -le 1366 ] && [ $(($2 + $4)) -le 668 ]; }

margins 200 100
if ! wait_for work_area_is 0 200 1366 468; then
    echo "openbox published no work area of 1366x468: $(work_area)"; cat "$work/openbox.txt"; exit 1
fi
if ! wait_for framed_within; then
    echo "the window is not within the 1366x468 work area at y 200 that came after it showed:" \
         "x y w h = $(geometry "$window"), frame left right top bottom = $(frame_of "$window")"; fail=1
fi

end_program
