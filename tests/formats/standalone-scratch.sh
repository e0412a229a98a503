# Sourced by the standalone program's scripted tests: a scratch home with no audio device the
# program can open and the update check switched off, and a signal that must close the program.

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

# Sends signal $2 to process $1 and waits up to 10 s for it to end; kills it and fails if it
# doesn't. Leaves the process's exit status in $status.
stop_program() {
    kill "-$2" "$1"
    for _ in $(seq 1 100); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$1" 2>/dev/null; then
        kill -KILL "$1"; echo "SIG$2 did not close the program within 10 s"; return 1
    fi
    wait "$1"
    status=$?
}
