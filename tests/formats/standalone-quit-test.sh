#!/usr/bin/env bash
# Runs the standalone program in a scratch home with no audio device it can open, then sends it
# a signal, as a session end (SIGTERM) or Ctrl+C (SIGINT) does. It must close as its window's
# close button does: exit status 0 and its state saved in its settings file. On the way it must
# have said why there is no sound, listing ALSA and JACK among the audio systems it tried.
# Usage: standalone-quit-test.sh PROGRAM TERM|INT   (needs an X display: run under xvfb-run)
set -u
program=$1
signal=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
# No ALSA device is defined, and no JACK server runs under the name the program asks for.
export ALSA_CONFIG_PATH="$work/empty-alsa.conf" JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER="q7r-none-$$"
mkdir -p "$HOME"
: >"$ALSA_CONFIG_PATH"
# Tests talk to no one but themselves: the update check at the splash's end is switched off.
mkdir -p "$XDG_CONFIG_HOME/Kestrano/Q7R Electric Piano/Setting"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<settings version="1.0"><updatecheck value="0"/></settings>\n' \
    >"$XDG_CONFIG_HOME/Kestrano/Q7R Electric Piano/Setting/settings.xml"

"$program" >"$work/out.txt" 2>&1 &
pid=$!
# The program watches for the signal from its first moment on; give it time to open its window.
sleep 3
if ! kill -0 "$pid" 2>/dev/null; then
    echo "the program ended before the signal:"; cat "$work/out.txt"; exit 1
fi
kill "-$signal" "$pid"
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"; echo "SIG$signal did not close the program within 10 s"; exit 1
fi
wait "$pid"
status=$?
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
