#!/usr/bin/env bash
# Runs the standalone program over a state file it reads, then closes it with SIGTERM: the
# program rewrites its state file on the way out, and the file as it was must survive beside it
# as "<state file>.previous".
# With "fifo", a FIFO stands where the state file belongs: the program must not wait on it, but
# move it aside to "<state file>.not-a-file" with a line that says so, start and close.
# Usage: standalone-state-copy-test.sh PROGRAM [fifo]   (needs an X display: run under tests/support/x-server.sh)
set -u
program=$1
mode=${2:-copy}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/standalone-scratch.sh"
scratch_home
state="$XDG_CONFIG_HOME/Q7R Electric Piano.settings"
if [ "$mode" = fifo ]; then
    mkfifo "$state"
else
    printf '<?xml version="1.0"?>\n<PROPERTIES><VALUE name="q7rMarker" val="kept"/></PROPERTIES>\n' >"$state"
    cp "$state" "$work/original"
fi

"$program" >"$work/out.txt" 2>&1 &
pid=$!
wait_started "$pid" "$work/out.txt" || { kill -KILL "$pid" 2>/dev/null; cat "$work/out.txt"; exit 1; }
stop_program "$pid" TERM || { cat "$work/out.txt"; exit 1; }
fail=0
if [ "$mode" = fifo ]; then
    if [ ! -p "$state.not-a-file" ]; then
        echo "the FIFO was not moved aside to $state.not-a-file"; fail=1
    fi
    if [ -e "$state" ] && [ ! -f "$state" ]; then
        echo "the state file is still not a regular file"; fail=1
    fi
    if ! grep -q "is not a regular file" "$work/out.txt"; then
        echo "no line tells that the state file was moved aside"; fail=1
    fi
else
    if cmp -s "$state" "$work/original"; then
        echo "the state file was not rewritten, nothing shown"; fail=1
    fi
    if ! cmp -s "$state.previous" "$work/original"; then
        echo "no copy of the state file as it was in $state.previous"; fail=1
    fi
fi
[ "$fail" -eq 0 ] || cat "$work/out.txt"
exit "$fail"
