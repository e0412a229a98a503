# Sourced by the standalone program's scripted tests: a scratch home with no audio device the
# program can open and the update check switched off, waits for the program's events, and a
# signal that must close the program.

# Sets up the scratch home in "$work" (the caller makes and removes it).
scratch_home() {
    export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
    # No ALSA device is defined, and no JACK server runs under the name the program asks for.
    export ALSA_CONFIG_PATH="$work/empty-alsa.conf" JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER="q7r-none-$$"
    : >"$ALSA_CONFIG_PATH"
    # Tests talk to no one but themselves: the update check at the splash's end is switched off.
    mkdir -p "$XDG_CONFIG_HOME/Kestrano/Q7R Electric Piano/Setting"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<settings version="1.0"><channel value="17"/><updatecheck value="0"/></settings>\n' \
        >"$XDG_CONFIG_HOME/Kestrano/Q7R Electric Piano/Setting/settings.xml"
}

# Every wait below is for an event, checked every tenth of a second; its bound only ends a run
# that never shows it, far above the second or two each takes on a quiet machine and the 7-17 s
# the window takes to come on one loaded three times over.
event_bound=180

# Runs the command until it succeeds; fails once $event_bound seconds have passed.
wait_for() {
    local started=$SECONDS
    until "$@"; do
        [ $((SECONDS - started)) -ge "$event_bound" ] && return 1
        sleep 0.1
    done
}

# Waits until program $1, its output going to file $2, has started: the last step of its start
# tells on standard error that no audio output could be opened, as the scratch home has none.
# Fails, saying so, if the program ended first or never got there.
wait_started() {
    local pid=$1 out=$2
    said_or_ended() { grep -q "No audio output could be opened" "$out" || ! kill -0 "$pid" 2>/dev/null; }
    if ! wait_for said_or_ended; then
        echo "the program did not tell within $event_bound s that no audio output could be opened"; return 1
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the program ended as it started"; return 1
    fi
}

# Sends signal $2 to process $1 and waits for it to end; kills it and fails if it doesn't.
# Leaves the process's exit status in $status.
stop_program() {
    kill "-$2" "$1"
    ended() { ! kill -0 "$1" 2>/dev/null; }
    if ! wait_for ended "$1"; then
        kill -KILL "$1"; echo "SIG$2 did not close the program within $event_bound s"; return 1
    fi
    wait "$1"
    status=$?
}

# Presses Return on the "Error" alert that is up, if any: at once on one not answered yet, again on
# one still there two seconds after its Return (which went elsewhere while it had no keyboard yet).
# Keeps what it answered in the caller's $answered and $pressed; leaves the alert's id in $alert.
answer_alert() {
    alert=$(xwininfo -root -tree 2>/dev/null | awk '/"Error"/ { print $1; exit }')
    if [ -n "$alert" ] && { [ "$alert" != "$answered" ] || [ $((SECONDS - pressed)) -ge 2 ]; }; then
        # A window manager gives the newest window the keyboard; without one it has it anyway.
        xdotool windowactivate --sync "$alert" 2>/dev/null
        python3 "$(dirname "${BASH_SOURCE[0]}")/press-return.py"
        answered=$alert pressed=$SECONDS
    fi
}

# Waits until the program (pid $2, its output in file $1) shows an "Error" alert, not the log line
# before it, that names the library kept aside; the alerts before it (no sounds, no audio output
# here) are answered with Return as they come. The alert is waited for, not a time: the bound only
# ends a run that never shows it. False then, or when the program ends first.
await_kept_alert() {
    local out=$1 pid=$2 started=$SECONDS
    answered="" pressed=$SECONDS
    until awk '/^Error alert shown:/ { shown = 1 } shown && /presets\.kqdb\.kept/ && !/^q7r_synth:/ { found = 1 } END { exit !found }' "$out"; do
        if [ $((SECONDS - started)) -ge "$event_bound" ] || ! kill -0 "$pid" 2>/dev/null; then
            return 1
        fi
        answer_alert
        sleep 0.1
    done
}
