#!/usr/bin/env bash
# The demo set cache (tests/support/demo-set-cache.sh) makes a set once for processes asking at
# the same time, hands a failed make to those that waited on it, makes again for a later process,
# and never hands out the set of another tool build. A stand-in tool counts its runs.
set -u
cache_script="$(cd "$(dirname "$0")/.." && pwd)/support/demo-set-cache.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1: expected [$3], got [$2]"
        failures=$((failures + 1))
    fi
}

# The tool makes the files the install script places, or fails when told to. While three ask at
# once, it lasts until the other two wait on the cache's lock for it, however long a loaded
# machine takes to start them; two minutes at most. A waiter is a `flock` process with the lock
# file open: the maker holds the lock, so none of them can have taken it. (/proc/locks cannot
# tell: in the test's process namespace it leaves out a lock whose taker has ended, as the
# maker's `flock` has, and the requests blocked on it with it.)
cat >"$work/tool" <<'TOOL'
#!/bin/sh
here=$(cd "$(dirname "$0")" && pwd -P)
echo run >>"$here/runs"
waiters() {
    count=0
    for fd in /proc/[0-9]*/fd/8; do
        pid=${fd#/proc/}
        pid=${pid%%/*}
        case "$(readlink "$fd" 2>/dev/null)" in "$here"/cache/*.lock) ;; *) continue ;; esac
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = flock ] && count=$((count + 1))
    done
    echo "$count"
}
if [ -e "$here/crowd" ]; then
    started=$(date +%s)
    until [ "$(waiters)" -ge 2 ] || [ $(($(date +%s) - started)) -ge 120 ]; do
        sleep 0.1
    done
fi
[ -e "$here/fail" ] && { echo "the tool broke" >&2; exit 1; }
out=$3
mkdir -p "$out/Sound" "$out/Preset"
echo "$(stat -c %Y "$0")" >"$out/Sound/demo_sounds.kqs"
echo list >"$out/Sound/sound_list.kql"
echo preset >"$out/Preset/a.kqb"
echo library >"$out/Preset/presets.kqdb"
TOOL
chmod +x "$work/tool"
printf 'bank' >"$work/gm.sf2"
ask() { sh "$cache_script" "$work/cache" "$work/tool" "$work/gm.sf2" >"$work/out$1" 2>&1; echo $? >"$work/status$1"; }
runs() { wc -l <"$work/runs" | tr -d ' '; }

# Three at once: one make, each told the same failure.
touch "$work/fail" "$work/crowd"
for i in 1 2 3; do ask $i & done
wait
check "runs of a failed make asked for three times at once" "$(runs)" 1
for i in 1 2 3; do
    check "status of asker $i" "$(cat "$work/status$i")" 1
    grep -q "the tool broke" "$work/out$i" || { echo "FAIL: asker $i was not shown the tool's output"; failures=$((failures + 1)); }
done
# A later process makes it again, and this time it works.
rm "$work/fail"
for i in 1 2 3; do ask $i & done
wait
rm "$work/crowd"
check "runs once the tool works" "$(runs)" 2
for i in 1 2 3; do check "status of asker $i" "$(cat "$work/status$i")" 0; done
first=$(tail -n 1 "$work/out1")
check "the set every asker was given" "$(tail -qn 1 "$work/out1" "$work/out2" "$work/out3" | sort -u)" "$first"
check "the made bank" "$(cat "$first/Kestrano/Q7R Electric Piano/Sound/demo_sounds.kqs")" "$(stat -c %Y "$work/tool")"
ask 4
check "runs when the set is there" "$(runs)" 2

# Another tool build: a set of its own, the old one gone.
touch -d '+1 minute' "$work/tool"
ask 5
check "runs after the tool was built again" "$(runs)" 3
second=$(tail -n 1 "$work/out5")
if [ "$second" = "$first" ] || [ -e "$first" ]; then
    echo "FAIL: the earlier build's set was handed out or kept"
    failures=$((failures + 1))
fi
check "the new build's bank" "$(cat "$second/Kestrano/Q7R Electric Piano/Sound/demo_sounds.kqs")" "$(stat -c %Y "$work/tool")"
check "nothing half made is left" "$(find "$work/cache" -maxdepth 1 -name '*.part.*' | wc -l)" 0
exit $((failures > 0))
