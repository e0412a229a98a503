#!/usr/bin/env bash
# The X server every display test runs on (tests/support/x-server.sh): tests started together,
# each in a process namespace of its own as ctest runs them (tests/support/hermetic.sh), get a
# server each, on different displays, that lets their clients in while the others run; the
# command's exit status comes back; the server ends with the command; a server that can't start
# is told, not waited on.
# Exit 77: no Xvfb or xauth here.
set -u
here="$(cd "$(dirname "$0")/.." && pwd)"
launcher="$here/support/x-server.sh"
hermetic="$here/support/hermetic.sh"
for tool in Xvfb xauth xdpyinfo; do
    command -v "$tool" >/dev/null || { echo "no $tool here"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# A server the lock files in /tmp don't show (one with a private /tmp, or one that picked its own
# number), on the number a search of them would take, letting in only its own clients: a run must
# not land on it.
blocker=
: >"$work/blocker-auth"
xauth -q -f "$work/blocker-auth" add :0 MIT-MAGIC-COOKIE-1 "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
for n in $(seq 99 9999); do
    [ -e "/tmp/.X$n-lock" ] && continue
    exec {ready}< <(exec Xvfb ":$n" -nolock -nolisten tcp -auth "$work/blocker-auth" -displayfd 1 2>/dev/null)
    blocker=$!
    if read -r -t 300 _ <&"$ready"; then
        exec {ready}<&-
        break
    fi
    exec {ready}<&-
    blocker=
done
trap 'rm -rf "$work"; [ -n "$blocker" ] && kill "$blocker" 2>/dev/null' EXIT
[ -n "$blocker" ] || { echo "no server without a lock file could start"; exit 1; }

# Each run notes its display, waits until every run has a server up, then connects again: all
# servers live at once, and each run's client still reaches its own.
runs=6
# shellcheck disable=SC2016
client='xdpyinfo >/dev/null || exit 1
    echo "$DISPLAY" >"$0/display.$1"
    started=$(date +%s)
    while [ "$(ls "$0" | grep -c "^display\.")" -lt "$2" ]; do
        [ $(($(date +%s) - started)) -lt 300 ] || exit 2
        sleep 0.05
    done
    xdpyinfo >/dev/null || exit 3'
pids=()
for i in $(seq "$runs"); do
    sh "$hermetic" bash "$launcher" sh -c "$client" "$work" "$i" "$runs" >"$work/out.$i" 2>&1 &
    pids+=($!)
done
for i in $(seq "$runs"); do
    if ! wait "${pids[$((i - 1))]}"; then
        echo "run $i had no display of its own:"; cat "$work/out.$i"; fail=1
    fi
done
distinct=$(cat "$work"/display.* 2>/dev/null | sort -u | wc -l)
if [ "$distinct" != "$runs" ]; then
    echo "$runs runs at once were on $distinct displays: $(cat "$work"/display.* 2>/dev/null | tr '\n' ' ')"; fail=1
fi

# The command's status, and no server left once it has ended.
# shellcheck disable=SC2016
auth=$(bash "$launcher" sh -c 'echo "$XAUTHORITY"; exit 7')
status=$?
[ "$status" = 7 ] || { echo "the command's exit status 7 came back as $status"; fail=1; }
if [ -z "$auth" ] || pgrep -f -- "-auth $auth" >/dev/null; then
    echo "the server outlived its command (auth file '$auth')"; fail=1
fi
[ ! -e "$(dirname "$auth")" ] || { echo "the run's folder $(dirname "$auth") is left"; fail=1; }

# A server that can't start: told at once, the command not run.
if out=$(bash "$launcher" -s "-no-such-option" sh -c 'echo ran' 2>&1); then
    echo "a server that could not start was taken: $out"; fail=1
fi
case "$out" in
    *ran*) echo "the command ran without a server"; fail=1 ;;
    *"Xvfb did not start"*) ;;
    *) echo "no reason given for a server that did not start: $out"; fail=1 ;;
esac
exit "$fail"
