#!/usr/bin/env bash
# Starts the standalone program with a FIFO where its state file belongs: the program must not
# wait on it, but move it aside with a line that says so, start, and close on SIGTERM.
# Usage: standalone-state-fifo-test.sh PROGRAM   (needs an X display: run under xvfb-run)
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/standalone-scratch.sh"
scratch_home
state="$XDG_CONFIG_HOME/Q7R Electric Piano.settings"
mkfifo "$state"

"$program" >"$work/out.txt" 2>&1 &
pid=$!
sleep 3
stop_program "$pid" TERM || { cat "$work/out.txt"; exit 1; }
fail=0
if [ ! -p "$state.not-a-file" ]; then
    echo "the FIFO was not moved aside to $state.not-a-file"; fail=1
fi
if [ -e "$state" ] && [ ! -f "$state" ]; then
    echo "the state file is still not a regular file"; fail=1
fi
if ! grep -q "is not a regular file" "$work/out.txt"; then
    echo "no line tells that the state file was moved aside"; fail=1
fi
[ "$fail" -eq 0 ] || cat "$work/out.txt"
exit "$fail"
