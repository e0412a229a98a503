#!/usr/bin/env bash
# A preset library past the bound it is ever written with, and the standalone program closed by
# SIGTERM, or by its window's close as a window manager asks it, as its first start sets it aside:
# the program closes with status 0, the library stays whole (in its place, or kept aside), and the
# next start tells where it is kept, since an alert raised as the program closed was read by nobody.
# Closed by its window, the program gives up the library's first load as it does on SIGTERM, rather
# than close only once the whole library is set aside and rewritten: the library is still in its place.
# Usage: standalone-kept-library-test.sh PROGRAM [TERM|close]   (needs an X display: run under
# tests/support/x-server.sh)
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/standalone-scratch.sh"
scratch_home
presets="$XDG_CONFIG_HOME/Kestrano/Q7R Electric Piano/Preset"
mkdir -p "$presets"
library="$presets/presets.kqdb"
kept="$library.kept"
# 260 presets of a megabyte of notes each: about 260 MB, past the 256 MB bound.
python3 - "$library" <<'PY'
import sys
notes = "n" * (1024 * 1024)
with open(sys.argv[1], "w") as f:
    f.write('{"presets":[')
    for i in range(260):
        f.write('%s{"name":"Song %d","filename":"Song %d.kqb","description":"%s"}' % ("," if i else "", i, i, notes))
    f.write("]}")
PY
size=$(stat -c %s "$library")

"$program" >"$work/first.txt" 2>&1 &
pid=$!
# The library has been read as far as the bound, and the new one is being written.
read_in_part() { grep -q "Preset database read in part" "$work/first.txt" || ! kill -0 "$pid" 2>/dev/null; }
if ! wait_started "$pid" "$work/first.txt" || ! wait_for read_in_part; then
    kill -KILL "$pid" 2>/dev/null; cat "$work/first.txt"; echo "the first start did not read the library"; exit 1
fi
if [ "${2:-TERM}" = close ]; then
    window=$(xdotool search --name '^Q7R Electric Piano$' 2>/dev/null | head -1)
    python3 "$(dirname "$0")/close-window.py" "$window"
    ended() { ! kill -0 "$pid" 2>/dev/null; }
    wait_for ended || { kill -KILL "$pid"; cat "$work/first.txt"; echo "the window's close did not end the program"; exit 1; }
    wait "$pid"
    status=$?
else
    stop_program "$pid" TERM || { cat "$work/first.txt"; exit 1; }
fi
fail=0
if [ "$status" -ne 0 ]; then
    echo "exit status $status after the ${2:-TERM}, expected 0"; fail=1
fi
whole() { [ "$(stat -c %s "$1" 2>/dev/null)" = "$size" ]; }
if ! whole "$library" && ! whole "$kept"; then
    echo "the library is neither in its place nor kept aside whole"; ls -la "$presets"; fail=1
fi
if [ "${2:-TERM}" = close ] && { ! whole "$library" || [ -e "$kept" ]; }; then
    echo "the window's close waited for the library to be set aside and rewritten"; ls -la "$presets"; fail=1
fi

"$program" >"$work/second.txt" 2>&1 &
pid=$!
if ! await_kept_alert "$work/second.txt" "$pid"; then
    echo "the next start did not tell where the library is kept"; fail=1
fi
stop_program "$pid" TERM || fail=1
whole "$kept" || { echo "the library kept aside is not the whole library"; fail=1; }
if [ "$fail" -ne 0 ]; then
    echo "--- first start"; cat "$work/first.txt"; echo "--- second start"; cat "$work/second.txt"
fi
exit "$fail"
