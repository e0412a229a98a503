#!/usr/bin/env bash
# Runs the standalone program on a 3840x2160 screen under openbox, whose margin keeps 100 pixels at
# the top for a panel. Maximised, the editor fills the window to the work area's edge (no band of
# the window's colour beside it, past any fixed largest size); full screen, it fills the whole
# screen, not the work area. Quit while maximised, the program opens maximised again, and restored
# the window lies where it lay before it was maximised; quit full screen, it opens as it lay beneath
# (maximised or at its own place). Back from full screen after the work area shrank, the window
# keeps its own size.
# Usage: standalone-maximised-test.sh PROGRAM   (needs an X display of 3840x2160 without a window
# manager: run under tests/support/x-server.sh -s "-screen 0 3840x2160x24"; needs openbox, xdotool,
# xprop, xwininfo and ImageMagick's import)
set -u
program=$1
. "$(dirname "$0")/standalone-window.sh"
window_test_begin

# The editor in window $1 reaches the window's bottom: a pixel near the bottom, a quarter in from
# the left, is not the window's own colour, read right of the editor (its ratio leaves room there on
# this wide screen).
editor_fills() {
    import -window "$1" -depth 8 ppm:- 2>/dev/null | python3 -c '
import sys
data = sys.stdin.buffer.read()
head = data.split(maxsplit=4)
w, h, pixels = int(head[1]), int(head[2]), head[4]
at = lambda x, y: pixels[3 * (y * w + x):3 * (y * w + x) + 3]
ground, low = at(w - 8, h // 2), at(w // 4, h - 8)
sys.exit(0 if sum(abs(a - b) for a, b in zip(ground, low)) > 24 else 1)'
}
# Window $1 has the area x y width height ($2 to $5), the editor filling it.
fills_area() { [ "$(geometry "$1")" = "$2 $3 $4 $5" ] && editor_fills "$1"; }
at_place() { [ "$(geometry "$window")" = "$normal" ]; }

margins 100 0
if ! wait_for work_area_is 0 100 3840 2060; then
    echo "openbox published no work area of 3840x2060: $(work_area)"; cat "$work/openbox.txt"; exit 1
fi

fail=0
start_program
normal=$(geometry "$window")

maximise() { python3 "$(dirname "$0")/maximise.py" "$window" "$@"; }
maximise
if ! wait_for fills_area "$window" 0 100 3840 2060; then
    echo "maximised, the window is x y w h = $(geometry "$window"), the editor short of its bottom"; fail=1
fi
maximise off
wait_for at_place || { echo "restored, the window is $(geometry "$window"), not $normal"; fail=1; }

maximise on fullscreen
if ! wait_for fills_area "$window" 0 0 3840 2160; then
    echo "full screen, the window is x y w h = $(geometry "$window"), the editor short of its bottom"; fail=1
fi
maximise off fullscreen
wait_for at_place || { echo "back from full screen, the window is $(geometry "$window"), not $normal"; fail=1; }

# Quit while maximised, started again.
maximise
wait_for fills_area "$window" 0 100 3840 2060 || fail=1
stop_program "$pid" TERM || fail=1
pid=
start_program
if ! wait_for fills_area "$window" 0 100 3840 2060; then
    echo "started again after a quit while maximised, the window is x y w h = $(geometry "$window")"; fail=1
fi
maximise off
wait_for at_place || { echo "restored after the new start, the window is $(geometry "$window"), not $normal"; fail=1; }

# Quit while full screen, from its own place or from maximised, started again: the window opens
# as it lay beneath, and restored lies at its own place.
for beneath in normal maximised; do
    [ "$beneath" = maximised ] && { maximise; wait_for fills_area "$window" 0 100 3840 2060 || fail=1; }
    maximise on fullscreen
    wait_for fills_area "$window" 0 0 3840 2160 || { echo "not full screen from $beneath: $(geometry "$window")"; fail=1; }
    stop_program "$pid" TERM || fail=1
    pid=
    start_program
    if [ "$beneath" = maximised ]; then
        if ! wait_for fills_area "$window" 0 100 3840 2060; then
            echo "started again after a quit full screen from maximised, the window is x y w h = $(geometry "$window")"; fail=1
        fi
        maximise off
    fi
    wait_for at_place || { echo "started again after a quit full screen from $beneath, the window is $(geometry "$window"), not $normal"; fail=1; }
done

# The work area shrinks (a panel grows at the bottom) while the window is full screen: back from
# full screen, the window has its own size again, where it lay, or moved up as far as it must be to
# fit the smaller area.
read -r _ normal_y _ normal_height <<<"$normal"
for bottom in 500 1000; do
    maximise on fullscreen
    wait_for fills_area "$window" 0 0 3840 2160 || { echo "not full screen again: $(geometry "$window")"; fail=1; }
    margins 100 "$bottom"
    wait_for work_area_is 0 100 3840 $((2060 - bottom)) || { echo "openbox kept the work area $(work_area)"; fail=1; }
    area_bottom=$((2160 - bottom))
    back=$normal
    if [ $((normal_y + normal_height)) -gt "$area_bottom" ]; then
        read -r x _ w h <<<"$normal"
        back="$x $((area_bottom - h)) $w $h"
    fi
    maximise off fullscreen
    back_at() { [ "$(geometry "$window")" = "$back" ]; }
    wait_for back_at || { echo "back from full screen in a work area ending at $area_bottom, the window is $(geometry "$window"), not $back"; fail=1; }
done

end_program
