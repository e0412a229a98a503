#!/usr/bin/env bash
# Runs the standalone program on a 1600x1200 screen, sizes its window to 1600x1128, then shrinks
# the screen's usable area to 1366x768 as a desktop does when a monitor goes (the work area a
# window manager publishes, _NET_WORKAREA, which is what the program takes as the screen). The
# window must come back within the smaller screen, close button and keyboard included, and can't
# be sized beyond it; when the area grows again the window can be as large as before.
# Usage: standalone-screen-test.sh PROGRAM   (needs an X display of 1600x1200 without a window
# manager, and without RandR, whose screen JUCE would take in place of the work area: run under
# xvfb-run -s "-screen 0 1600x1200x24 -extension RANDR")
set -u
program=$1
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/standalone-scratch.sh"
scratch_home

# x y width height of a window, as the server has it.
geometry() {
    xwininfo -id "$1" 2>/dev/null | awk '
        /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF }
        END { print x, y, w, h }'
}
within() { # window, width, height of the screen
    read -r x y w h <<<"$(geometry "$1")"
    [ -n "$h" ] && [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$2" ] && [ $((y + h)) -le "$3" ]
}

xprop -root -remove _NET_WORKAREA 2>/dev/null
"$program" >"$work/out.txt" 2>&1 &
pid=$!
window=
find_window() { window=$(xdotool search --onlyvisible --name '^Q7R Electric Piano$' 2>/dev/null | head -1); [ -n "$window" ]; }
if ! wait_for find_window; then
    echo "the program showed no window:"; cat "$work/out.txt"; exit 1
fi
fail=0
# The scratch home has neither sounds nor an audio device: two "Error" alerts come (the second once
# the splash ends), each answered with Return, so that nothing modal keeps the window from a drag.
# The program tells each alert it shows on standard error; one still there a while after its
# Return (which went elsewhere while it had no keyboard yet) is answered again.
shown() { grep -c "^Error alert shown: " "$work/out.txt"; }
answered=
pressed=$SECONDS
started=$SECONDS
while [ $((SECONDS - started)) -lt "$event_bound" ]; do
    id=$(xwininfo -root -tree 2>/dev/null | awk '/"Error"/ { print $1; exit }')
    [ -z "$id" ] && [ "$(shown)" -ge 2 ] && break
    if [ -n "$id" ] && { [ "$id" != "$answered" ] || [ $((SECONDS - pressed)) -ge 2 ]; }; then
        python3 "$(dirname "$0")/press-return.py"
        answered=$id pressed=$SECONDS
    fi
    sleep 0.1
done
[ "$(shown)" -ge 2 ] && [ -z "$id" ] || { echo "$(shown) of the 2 alerts came and went"; fail=1; }

# Sized as a user does, by dragging the window's bottom right corner to (1599, 1127).
drag_corner() {
    read -r x y w h <<<"$(geometry "$window")"
    xdotool mousemove $((x + w - 3)) $((y + h - 3)) mousedown 1
    xdotool mousemove $((x + w + 20)) $((y + h + 20))
    xdotool mousemove 1599 1127
    xdotool mousemove 1599 1127 mouseup 1
}
wider() {
    read -r x y w h <<<"$(geometry "$window")"
    [ "$w" -gt 1366 ]
}
# Dragged until the window is wider than 1366, each drag given two seconds to take.
drag_wider() {
    local started=$SECONDS since
    while [ $((SECONDS - started)) -lt "$event_bound" ]; do
        drag_corner
        since=$SECONDS
        while [ $((SECONDS - since)) -lt 2 ]; do
            wider && return 0
            sleep 0.1
        done
    done
    return 1
}
xdotool windowmove "$window" 0 0
if ! drag_wider; then
    echo "the window could not be sized beyond 1366 wide on the 1600x1200 screen: x y w h = $(geometry "$window")"; fail=1
fi

xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 1366, 768"
if ! wait_for within "$window" 1366 768; then
    echo "the window is not within the 1366x768 screen: x y w h = $(geometry "$window")"; fail=1
fi
drag_corner
if ! wait_for within "$window" 1366 768; then
    echo "the window could be sized beyond the 1366x768 screen: x y w h = $(geometry "$window")"; fail=1
fi

xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 1600, 1200"
if ! drag_wider; then
    echo "the window's largest size did not grow with the screen: x y w h = $(geometry "$window")"; fail=1
fi

kill -0 "$pid" 2>/dev/null || { echo "the program ended:"; cat "$work/out.txt"; exit 1; }
stop_program "$pid" TERM || fail=1
pid=
[ "$fail" -eq 0 ] || cat "$work/out.txt"
exit "$fail"
