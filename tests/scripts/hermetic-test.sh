#!/usr/bin/env bash
# The launcher every test program runs under (tests/support/hermetic.sh) leaves nothing behind:
# what a test started (a server in the background) ends with it, and the HOME and temporary
# folder it was given go, when the test ends by itself, when its launcher alone is killed, and
# when its run is killed as ctest's time limit kills a test (every process it finds below the
# launcher stopped, then SIGKILL to each), also at any moment of the launcher's own start.
# Exit 77: no namespaces here to hold it.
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
    for pid in $(marked "$mark-kill") $(marked "$mark-tree") $(marked "$mark-exit") $(marked "$mark-early"); do
        kill -KILL "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

# The test: notes its folders, makes a file in each, starts a "server" and waits on it.
test_body='echo "$HOME $TMPDIR" >"$0.tmp" && mv "$0.tmp" "$0"; : >"$HOME/made"; : >"$TMPDIR/made"; sleep 300 &'
fail=0
# Kills a process and every process below it as ctest's time limit does: each stopped, then what
# is below it found by parent and killed the same way, then it. The children are read from /proc
# without a process of their own: on a loaded machine each pgrep would take longer than the
# moments the early kills below aim at.
kill_tree() {
    local children=()
    kill -STOP "$1" 2>/dev/null
    if [ -e "/proc/$1/task/$1/children" ]; then
        read -r -a children <"/proc/$1/task/$1/children"
    else
        read -r -a children <<<"$(pgrep -P "$1")"
    fi
    for child in "${children[@]}"; do kill_tree "$child"; done
    kill -KILL "$1" 2>/dev/null
}
# Runs the command until it succeeds, for at most two minutes: far above the moments the test
# and its cleanup take on a machine loaded three times over.
wait_until() {
    local started=$SECONDS
    until "$@"; do
        [ $((SECONDS - started)) -ge 120 ] && return 1
        sleep 0.1
    done
}
for how in exit kill tree; do
    if [ "$how" != exit ]; then
        Q7R_HERMETIC_MARK="$mark-$how" sh "$launcher" sh -c "$test_body wait" "$work/$how" &
        run=$!
        wait_until test -e "$work/$how"
        if [ "$how" = tree ]; then
            kill_tree "$run"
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
    gone() { left=$(marked "$mark-$how"); [ -z "$left" ] && [ ! -e "$home" ] && [ ! -e "$tmp" ]; }
    wait_until gone
    if [ -n "$left" ]; then
        echo "$how: processes of the test still run:"; for pid in $left; do ps -o pid=,args= -p "$pid"; done; fail=1
    fi
    for folder in "$home" "$tmp"; do
        if [ -e "$folder" ]; then echo "$how: $folder is left behind"; fail=1; fi
    done
done

# Killed at any moment of its start, as a time limit or `ctest --stop-time` may come while the
# launcher makes the test's folders: runs killed each at a random moment of its first 50 ms, half
# of them the launcher alone, half its whole tree as ctest does. Nothing may stay: no scratch
# folder and no process.
# (Q7R_HERMETIC_EARLY_RUNS sets how many, for a longer look.)
runs=${Q7R_HERMETIC_EARLY_RUNS:-100}
mkdir "$work/early"
for run in $(seq "$runs"); do
    TMPDIR="$work/early" Q7R_HERMETIC_MARK="$mark-early" sh "$launcher" sleep 20 &
    launched=$!
    sleep "0.0$(printf %02d $((RANDOM % 50)))"
    if [ $((run % 2)) = 0 ]; then kill_tree "$launched"; else kill -KILL "$launched"; fi
    wait "$launched" 2>/dev/null
done
# The watchers end once their test's processes have; a run killed while the test had started
# ends with its namespace. Waited for, with a bound far above the moment they take.
all_gone() { left=$(marked "$mark-early"); [ -z "$left" ] && [ -z "$(ls -A "$work/early")" ]; }
wait_until all_gone
folders=$(ls -A "$work/early" | wc -l)
if [ "$folders" != 0 ]; then
    echo "killed at its start: $folders scratch folders of $runs runs are left behind"; fail=1
fi
if [ -n "$left" ]; then
    echo "killed at its start: $(echo $left | wc -w) processes of $runs runs still run:"
    for pid in $left; do ps -o pid=,stat=,args= -p "$pid"; done | sort -k3 | uniq -c -f2 | head; fail=1
fi
exit $fail
