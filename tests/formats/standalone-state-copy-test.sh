#!/usr/bin/env bash
# Runs the standalone program over a state file it cannot read, then closes it with SIGTERM: the
# program rewrites its state file on the way out, and the file as it was must survive beside it
# as "<state file>.previous".
# Usage: standalone-state-copy-test.sh PROGRAM   (needs an X display: run under xvfb-run)
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/standalone-scratch.sh"
scratch_home
state="$XDG_CONFIG_HOME/Q7R Electric Piano.settings"
printf '<?xml version="1.0"?>\n<PROPERTIES><VALUE name="q7rMarker" val="kept' >"$state"
cp "$state" "$work/original"

"$program" >"$work/out.txt" 2>&1 &
pid=$!
sleep 3
stop_program "$pid" TERM || exit 1
fail=0
if cmp -s "$state" "$work/original"; then
    echo "the state file was not rewritten, nothing shown"; fail=1
fi
if ! cmp -s "$state.previous" "$work/original"; then
    echo "no copy of the state file as it was in $state.previous"; fail=1
fi
[ "$fail" -eq 0 ] || cat "$work/out.txt"
exit "$fail"
