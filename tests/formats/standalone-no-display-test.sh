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
# what, then the env arguments that take the display away.
check() {
    local what=$1
    shift
    env "$@" timeout 30 "$program" >"$work/out.txt" 2>"$work/err.txt"
    local status=$?
    # 124: timed out; above 128: ended by a signal (139 is SIGSEGV).
    if [ "$status" -eq 0 ] || [ "$status" -ge 124 ]; then
        echo "$what: exit status $status, expected a failure of its own"; fail=1
    fi
    if ! grep -q "needs a graphical display" "$work/err.txt"; then
        echo "$what: no word on standard error about the display:"; cat "$work/err.txt"; fail=1
    fi
}

# Without DISPLAY JUCE tries the first local display: only a machine without one tests that.
if [ ! -e /tmp/.X11-unix/X0 ]; then
    check "DISPLAY unset" -u DISPLAY
fi
check "DISPLAY naming no X server" DISPLAY=:97531
exit $fail
