#!/usr/bin/env bash
# Runs the standalone program on a 1600x1200 screen, sizes its window to 1600x1128, then shrinks
# the screen's usable area to 1366x768 as a desktop does when a monitor goes (the work area a
# window manager publishes, _NET_WORKAREA, which is what the program takes as the screen). The
# window must come back within the smaller screen, close button and keyboard included, and can't
# be sized beyond it; when the area grows again the window can be as large as before. A work area
# that changes while the program is asking the server about its moved window is taken too.
# Usage: standalone-screen-test.sh PROGRAM   (needs an X display of 1600x1200 without a window
# manager, with or without RandR (whose screen stays 1600x1200 while the work area shrinks): run
# under tests/support/x-server.sh -s "-screen 0 1600x1200x24", and again with "-extension RANDR")
set -u
program=$1
. "$(dirname "$0")/standalone-window.sh"
window_test_begin

xprop -root -remove _NET_WORKAREA 2>/dev/null
fail=0
start_program

# Sized as a user does, by dragging the window's bottom right corner to (1599, 1127).
drag_corner() { drag_corner_to "$window" 1599 1127; }
wider() {
    local x y w h
    read -r x y w h <<<"$(geometry "$window")"
    [ "$w" -gt 1366 ]
}
# Dragged until the window is wider than 1366.
drag_wider() { drag_until "$window" 1599 1127 wider; }
xdotool windowmove "$window" 0 0
if ! drag_wider; then
    echo "the window could not be sized beyond 1366 wide on the 1600x1200 screen: x y w h = $(geometry "$window")"; fail=1
fi

xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 1366, 768"
if ! wait_for within "$window" 0 0 1366 768; then
    echo "the window is not within the 1366x768 screen: x y w h = $(geometry "$window")"; fail=1
fi
drag_corner
if ! wait_for within "$window" 0 0 1366 768; then
    echo "the window could be sized beyond the 1366x768 screen: x y w h = $(geometry "$window")"; fail=1
fi

xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 1600, 1200"
if ! drag_wider; then
    echo "the window's largest size did not grow with the screen: x y w h = $(geometry "$window")"; fail=1
fi

# The work area changes while the program answers a move of its window: nothing else happens on the
# display after it, yet the window comes within the new area.
python3 "$(dirname "$0")/work-area-while-moved.py" "$window" 10 10 0 300 1600 900
if ! wait_for within "$window" 0 300 1600 900; then
    echo "the window did not come within the work area that changed while it moved: x y w h = $(geometry "$window")"
    fail=1
fi

end_program
