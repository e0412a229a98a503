#!/usr/bin/env bash
# Runs the standalone program where it has no display: started over SSH or in a packager's
# headless smoke test. It must say so on standard error and end with a non-zero status, not crash.
# Usage: standalone-no-display-test.sh PROGRAM   (run it outside any X server of the test's)
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/standalone-scratch.sh"
scratch_home

fail=0
# what, then the command that starts the program where no display is given.
check() {
    local what=$1
    shift
    "$@" >"$work/out.txt" 2>"$work/err.txt"
    local status=$?
    if [ "$status" -eq 77 ] && grep -q "^beside-x0.sh:" "$work/err.txt"; then
        echo "$what: skipped ($(cat "$work/err.txt"))"
        return
    fi
    # 124: timed out; above 128: ended by a signal (139 is SIGSEGV).
    if [ "$status" -eq 0 ] || [ "$status" -ge 124 ]; then
        echo "$what: exit status $status, expected a failure of its own"; fail=1
    fi
    if ! grep -q "needs a graphical display" "$work/err.txt"; then
        echo "$what: no word on standard error about the display:"; cat "$work/err.txt"; fail=1
    fi
}

# Without DISPLAY no display is given, even where a server runs on the first local display
# (:0, which X clients fall back to): the program must not open its window there.
if [ ! -e /tmp/.X11-unix/X0 ]; then
    check "DISPLAY unset" env -u DISPLAY timeout "$event_bound" "$program"
fi
check "DISPLAY unset beside a server on :0" sh "$(dirname "$0")/beside-x0.sh" timeout "$event_bound" "$program"
check "DISPLAY naming no X server" env DISPLAY=:97531 timeout "$event_bound" "$program"
exit $fail
