#!/usr/bin/env bash
# Starts the standalone program over hostile and unusual state files, each in a scratch home: the
# window must appear, SIGTERM must close the program with status 0, and a state file it cannot
# read must be kept whole under a name it tells, never replaced by the defaults it then saves.
#   deep      50,000 nested elements
#   doctype   a document type whose external subset is /dev/zero, and an entity
#   large     a well-formed state of 100 MB (beyond the size the program reads)
#   link      a readable state kept as a symbolic link: the save goes to the link's target
#   twice     an unreadable state, two starts in a row
# Usage: standalone-state-file-test.sh PROGRAM CASE   (needs an X display: run under xvfb-run)
set -u
program=$1
case_name=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/standalone-scratch.sh"
scratch_home
state="$XDG_CONFIG_HOME/Q7R Electric Piano.settings"
fail=0

# Runs the program once: waits for its window, then closes it with SIGTERM.
run_once() {
    "$program" >>"$work/out.txt" 2>&1 &
    local pid=$! shown=0
    for _ in $(seq 1 300); do
        if xwininfo -root -tree 2>/dev/null | grep -q '"Q7R Electric Piano"'; then shown=1; break; fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ "$shown" -ne 1 ]; then
        echo "no window within 30 s"; fail=1
    fi
    # The window is up before the alerts: let them come and the state settle.
    sleep 1
    stop_program "$pid" TERM || { fail=1; return; }
    if [ "$status" -ne 0 ]; then
        echo "exit status $status after SIGTERM, expected 0"; fail=1
    fi
}

# The refused file kept whole as "<state>.refused", named on standard error, and a readable
# state saved in its place.
expect_refused_kept() {
    if ! cmp -s "$state.refused" "$work/original"; then
        echo "the refused state is not kept whole as $state.refused"; fail=1
    fi
    if ! grep -q "could not be read.*kept as $state.refused" "$work/out.txt"; then
        echo "no line tells where the refused state is kept"; fail=1
    fi
    if ! grep -q 'name="filterState"' "$state" 2>/dev/null; then
        echo "no new state saved in $state"; fail=1
    fi
}

mkdir -p "$XDG_CONFIG_HOME"
case "$case_name" in
deep)
    python3 -c 'import sys; sys.stdout.write("<?xml version=\"1.0\"?>\n<PROPERTIES>" + "<VALUE>" * 50000 + "</PROPERTIES>\n")' >"$state"
    ;;
doctype)
    printf '<?xml version="1.0"?>\n<!DOCTYPE PROPERTIES SYSTEM "/dev/zero" [<!ENTITY e SYSTEM "/dev/zero">]>\n<PROPERTIES><VALUE name="q7rMarker" val="&e;"/></PROPERTIES>\n' >"$state"
    ;;
large)
    python3 -c 'import sys; sys.stdout.write("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"q7rMarker\" val=\"" + "x" * (100 * 1024 * 1024) + "\"/></PROPERTIES>\n")' >"$state"
    ;;
link)
    mkdir -p "$work/dotfiles"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES><VALUE name="q7rMarker" val="kept"/></PROPERTIES>\n' >"$work/dotfiles/state"
    ln -s "$work/dotfiles/state" "$state"
    ;;
twice)
    printf '<?xml version="1.0"?>\n<PROPERTIES><VALUE name="q7rMarker" val="kept' >"$state"
    ;;
*)
    echo "unknown case $case_name"; exit 2
    ;;
esac
[ -L "$state" ] || cp "$state" "$work/original"

run_once
case "$case_name" in
link)
    if [ ! -L "$state" ]; then
        echo "the link was replaced by a file"; fail=1
    fi
    if ! grep -q 'name="filterState"' "$work/dotfiles/state" || ! grep -q 'name="q7rMarker" val="kept"' "$work/dotfiles/state"; then
        echo "the link's target does not hold the saved state with its other values"; fail=1
    fi
    ;;
twice)
    expect_refused_kept
    run_once
    expect_refused_kept
    # The second start read the state the first one saved: nothing more was set aside.
    if ls "$state".refused-* >/dev/null 2>&1; then
        echo "the second start set a readable state aside"; fail=1
    fi
    ;;
*)
    expect_refused_kept
    ;;
esac
[ "$fail" -eq 0 ] || cat "$work/out.txt"
exit "$fail"
