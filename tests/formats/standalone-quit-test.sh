#!/usr/bin/env bash
# Runs the standalone program in a scratch home with no audio device it can open, then sends it
# a signal, as a session end (SIGTERM) or Ctrl+C (SIGINT) does. It must close as its window's
# close button does: exit status 0 and its state saved in its settings file. On the way it must
# have said why there is no sound, listing ALSA and JACK among the audio systems it tried.
# Usage: standalone-quit-test.sh PROGRAM TERM|INT   (needs an X display: run under tests/support/x-server.sh)
set -u
program=$1
signal=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/standalone-scratch.sh"
scratch_home

"$program" >"$work/out.txt" 2>&1 &
pid=$!
# The signal comes once the program has started (it watches for it from before its window).
wait_started "$pid" "$work/out.txt" || { kill -KILL "$pid" 2>/dev/null; cat "$work/out.txt"; exit 1; }
stop_program "$pid" "$signal" || { cat "$work/out.txt"; exit 1; }
fail=0
if [ "$status" -ne 0 ]; then
    echo "exit status $status after SIG$signal, expected 0"; fail=1
fi
settings="$XDG_CONFIG_HOME/Q7R Electric Piano.settings"
if ! grep -q 'name="filterState"' "$settings" 2>/dev/null; then
    echo "no saved state in $settings"; fail=1
fi
for expected in "No audio output could be opened" "ALSA:" "JACK:"; do
    if ! grep -q "$expected" "$work/out.txt"; then
        echo "the program did not say \"$expected\""; fail=1
    fi
done
[ "$fail" -eq 0 ] || cat "$work/out.txt"
exit "$fail"
