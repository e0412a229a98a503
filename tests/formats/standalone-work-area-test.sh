#!/usr/bin/env bash
# Runs the standalone program on a 1366x768 screen under openbox, whose margins keep 150 pixels at
# the top and at the bottom of the screen for panels: the work area it publishes is 1366x468. The
# window must lie within it from the start and can't be dragged beyond it; when the margins
# narrow, the window can grow into the room they leave, and when they widen again it comes back
# within the smaller work area. Maximised by the window manager, the editor takes the window's room,
# whole, as the margins narrow and widen again, and keeps to it once the window is restored: the
# window's picture is read for where the editor lies in it. Restored after the work area shrank below
# where the window lay, it comes back within the work area, the editor filling it.
# Usage: standalone-work-area-test.sh PROGRAM [screen|screenWithRandR]   (needs an X display of 1366x768 without a window
# manager, with or without RandR: run under tests/support/x-server.sh -s "-screen 0 1366x768x24" and again with
# "-extension RANDR"; needs openbox, xdotool, xprop, xwininfo and ImageMagick's import)
set -u
program=$1
screen=${2:-screen}
. "$(dirname "$0")/standalone-window.sh"
window_test_begin

taller_than() { local x y w h; read -r x y w h <<<"$(geometry "$1")"; [ -n "$h" ] && [ "$h" -gt "$2" ]; }
left_of() { local x y w h; read -r x y w h <<<"$(geometry "$1")"; [ -n "$x" ] && [ "$x" -lt "$2" ]; }
# Where the editor lies in window $1, read from its picture: "left right bottom width height".
editor_place() { import -window "$1" -depth 8 ppm:- 2>/dev/null | python3 "$(dirname "$0")/editor-in-window.py"; }
# The editor shows whole in window $1 (the window's border shows right of it and below it) and
# takes the room the window has for it (it reaches the border on one side: its ratio is fixed).
editor_fills() {
    local left right bottom w h
    read -r left right bottom w h <<<"$(editor_place "$1")"
    [ -n "$h" ] && [ "$right" -le $((w - 3)) ] && [ "$bottom" -le $((h - 3)) ] \
        && { [ "$right" -ge $((w - left - 4)) ] || [ "$bottom" -ge $((h - left - 4)) ]; }
}
# Window $1 is maximised to the area x y width height ($2 to $5), the editor filling it.
maximised_to() { [ "$(geometry "$1")" = "$2 $3 $4 $5" ] && editor_fills "$1"; }

margins 150 150
if ! wait_for work_area_is 0 150 1366 468; then
    echo "openbox published no work area of 1366x468: $(work_area)"; cat "$work/openbox.txt"; exit 1
fi

fail=0
start_program

if ! wait_for within "$window" 0 150 1366 468; then
    echo "at start the window is not within the 1366x468 work area at y 150: x y w h = $(geometry "$window")"; fail=1
fi

# Sized as a user does, by dragging the window's bottom right corner to the screen's corner. The
# window manager has taken the drag once it has answered a move asked for after it (its events come
# in order); the window then lies where the drag left it, or on its way back within.
drag_corner_to "$window" 1365 767
read -r x y w h <<<"$(geometry "$window")"
xdotool windowmove "$window" $((x - 10)) "$y"
if ! wait_for left_of "$window" "$x"; then
    echo "the window manager did not move the window after the drag: x y w h = $(geometry "$window")"; fail=1
fi
if ! wait_for within "$window" 0 150 1366 468; then
    echo "the window could be dragged beyond the 1366x468 work area: x y w h = $(geometry "$window")"; fail=1
fi

# Narrower margins: room to grow into.
margins 50 50
wait_for work_area_is 0 50 1366 668 || { echo "the margins did not narrow: $(work_area)"; fail=1; }
if ! drag_until "$window" 1365 767 taller_than "$window" 500; then
    echo "the window did not grow into the 1366x668 work area: x y w h = $(geometry "$window")"; fail=1
fi
if ! wait_for within "$window" 0 50 1366 668; then
    echo "the window is not within the 1366x668 work area: x y w h = $(geometry "$window")"; fail=1
fi

# Wider margins again: the window comes back within.
margins 150 150
wait_for work_area_is 0 150 1366 468 || { echo "the margins did not widen: $(work_area)"; fail=1; }
if ! wait_for within "$window" 0 150 1366 468; then
    echo "the window did not come back within the 1366x468 work area: x y w h = $(geometry "$window")"; fail=1
fi

# Maximised, while the margins narrow and widen: each step waits for the window manager's answer
# (the window on the work area), then for the editor to fill it.
python3 "$(dirname "$0")/maximise.py" "$window"
for step in "150 150 0 150 1366 468" "50 50 0 50 1366 668" "150 150 0 150 1366 468"; do
    read -r top bottom x y w h <<<"$step"
    margins "$top" "$bottom"
    wait_for work_area_is "$x" "$y" "$w" "$h" || { echo "the margins did not change: $(work_area)"; fail=1; }
    if ! wait_for maximised_to "$window" "$x" "$y" "$w" "$h"; then
        echo "maximised on the ${w}x$h work area, the window is x y w h = $(geometry "$window")" \
             "and the editor in it left right bottom = $(editor_place "$window")"; fail=1
    fi
done
# Restored: within the work area, the editor whole.
python3 "$(dirname "$0")/maximise.py" "$window" off
restored() { within "$window" 0 150 1366 468 && [ "$(geometry "$window")" != "0 150 1366 468" ] && editor_fills "$window"; }
if ! wait_for restored; then
    echo "restored, the window is x y w h = $(geometry "$window") and the editor in it $(editor_place "$window")"; fail=1
fi

# Sized into a larger work area, maximised, and restored once the work area has shrunk below where
# it lay: it comes back within the work area as it is now, shrunk to it, the editor filling it.
margins 50 50
wait_for work_area_is 0 50 1366 668 || { echo "the margins did not narrow: $(work_area)"; fail=1; }
if ! drag_until "$window" 1365 767 taller_than "$window" 560; then
    echo "the window did not grow into the 1366x668 work area: x y w h = $(geometry "$window")"; fail=1
fi
python3 "$(dirname "$0")/maximise.py" "$window"
wait_for maximised_to "$window" 0 50 1366 668 || { echo "not maximised: x y w h = $(geometry "$window")"; fail=1; }
margins 150 150
wait_for work_area_is 0 150 1366 468 || { echo "the margins did not widen: $(work_area)"; fail=1; }
wait_for maximised_to "$window" 0 150 1366 468 || { echo "not maximised: x y w h = $(geometry "$window")"; fail=1; }
python3 "$(dirname "$0")/maximise.py" "$window" off
# The editor fills the window: it reaches the border below and right, but for the frame's few pixels.
fills_whole() {
    local left right bottom w h
    read -r left right bottom w h <<<"$(editor_place "$window")"
    [ -n "$h" ] && [ "$right" -ge $((w - left - 4)) ] && [ "$bottom" -ge $((h - left - 4)) ]
}
restored_within() { restored && fills_whole; }
if ! wait_for restored_within; then
    echo "restored after the work area shrank, the window is x y w h = $(geometry "$window")" \
         "and the editor in it left right bottom w h = $(editor_place "$window")"; fail=1
fi

end_program
