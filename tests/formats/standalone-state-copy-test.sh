#!/usr/bin/env bash
# Runs the standalone program over a state file it cannot read, then closes it with SIGTERM: the
# program rewrites its state file on the way out, and the file as it was must survive beside it
# as "<state file>.previous".
# Usage: standalone-state-copy-test.sh PROGRAM   (needs an X display: run under xvfb-run)
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
export ALSA_CONFIG_PATH="$work/empty-alsa.conf" JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER="q7r-none-$$"
mkdir -p "$XDG_CONFIG_HOME/Kestrano/Q7R Electric Piano/Setting"
: >"$ALSA_CONFIG_PATH"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<settings version="1.0"><updatecheck value="0"/></settings>\n' \
    >"$XDG_CONFIG_HOME/Kestrano/Q7R Electric Piano/Setting/settings.xml"
state="$XDG_CONFIG_HOME/Q7R Electric Piano.settings"
printf '<?xml version="1.0"?>\n<PROPERTIES><VALUE name="q7rMarker" val="kept' >"$state"
cp "$state" "$work/original"

"$program" >"$work/out.txt" 2>&1 &
pid=$!
sleep 3
kill -TERM "$pid"
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; echo "SIGTERM did not close the program"; exit 1; }
wait "$pid"
fail=0
if cmp -s "$state" "$work/original"; then
    echo "the state file was not rewritten, nothing shown"; fail=1
fi
if ! cmp -s "$state.previous" "$work/original"; then
    echo "no copy of the state file as it was in $state.previous"; fail=1
fi
[ "$fail" -eq 0 ] || cat "$work/out.txt"
exit "$fail"
