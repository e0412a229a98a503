#!/usr/bin/env bash
# Runs the standalone program on a 1366x768 screen with no window manager, then starts openbox,
# whose margins keep 200 pixels at the top and 100 at the bottom: the work area comes once the
# window is up, and the frame openbox puts round the window with it. The window, frame and all,
# must come within that work area, and come back there from maximised.
# Usage: standalone-late-work-area-test.sh PROGRAM   (needs an X display of 1366x768 without a
# window manager: run under tests/support/x-server.sh -s "-screen 0 1366x768x24"; needs openbox,
# xprop and xwininfo)
set -u
program=$1
. "$(dirname "$0")/standalone-window.sh"
window_test_begin

xprop -root -remove _NET_WORKAREA 2>/dev/null
fail=0
start_program

margins 200 100
if ! wait_for work_area_is 0 200 1366 468; then
    echo "openbox published no work area of 1366x468: $(work_area)"; cat "$work/openbox.txt"; exit 1
fi
if ! wait_for framed_within "$window" 0 200 1366 468; then
    echo "the window is not within the 1366x468 work area at y 200 that came after it showed:" \
         "x y w h = $(geometry "$window"), frame left right top bottom = $(frame_of "$window")"; fail=1
fi

# Maximised and restored: it comes back to that place and size, once it has settled there (kept
# within as the frame comes, the window may still be moving a pixel when it is first within).
settled() { local a; a=$(geometry "$window"); sleep 1; [ "$(geometry "$window")" = "$a" ]; }
wait_for settled
kept=$(geometry "$window")
python3 "$(dirname "$0")/maximise.py" "$window"
wide() { local x y w h; read -r x y w h <<<"$(geometry "$window")"; [ "$w" = 1366 ]; }
wait_for wide || { echo "maximised, the window is x y w h = $(geometry "$window")"; fail=1; }
python3 "$(dirname "$0")/maximise.py" "$window" off
at_kept() { [ "$(geometry "$window")" = "$kept" ]; }
wait_for at_kept || { echo "restored, the window is x y w h = $(geometry "$window"), not $kept"; fail=1; }

end_program
