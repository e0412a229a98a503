#!/usr/bin/env bash
# The launcher every test program runs under (tests/support/hermetic.sh) leaves nothing behind:
# what a test started (a server in the background) ends with it, and the HOME and temporary
# folder it was given go, when the test ends by itself, when its launcher alone is killed, and
# when its run is killed as ctest's time limit kills a test (every process it finds below the
# launcher stopped, then SIGKILL to each). Exit 77: no namespaces here to hold it.
set -u
launcher="$(cd "$(dirname "$0")/.." && pwd)/support/hermetic.sh"
if ! unshare --mount --propagation private --pid --fork --kill-child --mount-proc true 2>/dev/null \
    && ! unshare --map-root-user --mount --propagation private --pid --fork --kill-child --mount-proc true 2>/dev/null; then
    echo "no process namespace here"
    exit 77
fi
work=$(mktemp -d)
# Every process of a run carries its own mark in its environment: found through /proc, whatever
# its namespace calls it.
mark="q7r-hermetic-$$-$RANDOM"
marked() {
    grep -lzx "Q7R_HERMETIC_MARK=$1" /proc/[0-9]*/environ 2>/dev/null | sed 's,^/proc/\([0-9]*\)/environ,\1,'
}
cleanup() {
    for pid in $(marked "$mark-kill") $(marked "$mark-tree") $(marked "$mark-exit"); do kill -KILL "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

# The test: notes its folders, makes a file in each, starts a "server" and waits on it.
test_body='echo "$HOME $TMPDIR" >"$0.tmp" && mv "$0.tmp" "$0"; : >"$HOME/made"; : >"$TMPDIR/made"; sleep 300 &'
fail=0
# A process and every process below it, by parent.
tree_of() {
    echo "$1"
    for child in $(pgrep -P "$1"); do tree_of "$child"; done
}
for how in exit kill tree; do
    if [ "$how" != exit ]; then
        Q7R_HERMETIC_MARK="$mark-$how" sh "$launcher" sh -c "$test_body wait" "$work/$how" &
        run=$!
        for _ in $(seq 100); do [ -e "$work/$how" ] && break; sleep 0.1; done
        if [ "$how" = tree ]; then
            pids=$(tree_of "$run")
            kill -STOP $pids 2>/dev/null
            kill -KILL $pids 2>/dev/null
        else
            kill -KILL "$run"
        fi
        wait "$run" 2>/dev/null
    else
        Q7R_HERMETIC_MARK="$mark-$how" sh "$launcher" sh -c "$test_body" "$work/$how"
    fi
    if [ ! -e "$work/$how" ]; then
        echo "$how: the test did not run"; fail=1; continue
    fi
    read -r home tmp <"$work/$how"
    left=
    for _ in $(seq 100); do
        left=$(marked "$mark-$how")
        [ -z "$left" ] && [ ! -e "$home" ] && [ ! -e "$tmp" ] && break
        sleep 0.1
    done
    if [ -n "$left" ]; then
        echo "$how: processes of the test still run:"; for pid in $left; do ps -o pid=,args= -p "$pid"; done; fail=1
    fi
    for folder in "$home" "$tmp"; do
        if [ -e "$folder" ]; then echo "$how: $folder is left behind"; fail=1; fi
    done
done
exit $fail
