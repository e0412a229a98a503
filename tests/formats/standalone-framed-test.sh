#!/usr/bin/env bash
# Runs the standalone program under openbox with a frame round its window (as a window manager
# that frames every window does, whatever the window asks): quit and started again, the window
# lies where it lay, not lower and right by the frame; maximised or full screen and back, it lies
# where it lay before.
# Usage: standalone-framed-test.sh PROGRAM   (needs an X display without a window manager: run
# under tests/support/x-server.sh; needs openbox, xdotool, xprop and xwininfo)
set -u
program=$1
. "$(dirname "$0")/standalone-window.sh"
window_test_begin

# Asks openbox for full decorations on each program window as it shows.
framer() {
    while :; do
        for w in $(xdotool search --name '^Q7R Electric Piano$' 2>/dev/null); do
            xprop -id "$w" _MOTIF_WM_HINTS 2>/dev/null | grep -q "0x2, 0x0, 0x0" \
                && xprop -id "$w" -f _MOTIF_WM_HINTS 32c -set _MOTIF_WM_HINTS "2, 0, 1, 0, 0"
        done
        sleep 0.1
    done
}
framer &
framer_pid=$!
trap 'kill "$framer_pid" 2>/dev/null; window_test_end' EXIT

margins 50 50
wait_for work_area_is 0 50 1366 668 || { echo "openbox published no work area: $(work_area)"; exit 1; }

framed() { [ -n "$(frame_of "$window")" ] && [ "$(frame_of "$window")" != "0 0 0 0" ]; }
fail=0
start_program
wait_for framed || { echo "openbox put no frame round the window"; fail=1; }
# Settled: the place read twice a second apart is the same.
settled() { local a; a=$(geometry "$window"); sleep 1; [ "$(geometry "$window")" = "$a" ]; }
wait_for settled
place=$(geometry "$window")
at_place() { [ "$(geometry "$window")" = "$place" ]; }
for run in 1 2; do
    stop_program "$pid" TERM || fail=1
    pid=
    start_program
    wait_for framed || fail=1
    wait_for at_place || { echo "start $run after a quit, the framed window is $(geometry "$window"), not $place"; fail=1; }
done

# Maximised then restored and full screen then left, in these orders: each step waits for the look
# it gives (maximised across the work area, the whole screen, or the window at its place and still
# there a second later), and the window ends where it lay.
maximise() { python3 "$(dirname "$0")/maximise.py" "$window" "$@"; }
looks() {
    case $1 in
        max) xprop -id "$window" _NET_WM_STATE 2>/dev/null | grep -q MAXIMIZED_HORZ \
                 && [ "$(geometry "$window" | cut -d' ' -f3)" = 1366 ] && settled ;;
        full) [ "$(geometry "$window")" = "0 0 1366 768" ] && settled ;;
        place) at_place && settled ;;
    esac
}
for order in "M:max m:place" "F:full f:place" "M:max F:full f:max m:place" "F:full f:place M:max m:place"; do
    for step in $order; do
        case ${step%:*} in
            M) maximise ;; m) maximise off ;; F) maximise on fullscreen ;; f) maximise off fullscreen ;;
        esac
        wait_for looks "${step#*:}" || { echo "$order: after ${step%:*} the window is $(geometry "$window"), not ${step#*:}"; fail=1; break 2; }
    done
done
end_program
