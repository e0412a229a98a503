#!/usr/bin/env bash
# A preset library kept aside in a home the program cannot write: the note that its start told
# of it cannot be kept, so every start tells where it is kept (none may leave it untold), each in
# an "Error" alert that is answered here as the musician would.
# Usage: standalone-kept-told-test.sh PROGRAM   (needs an X display: run under tests/support/x-server.sh)
set -u
program=$1
# The read-only folder is a mount of this test's own: in a mount namespace of its own (as root).
if [ -z "${Q7R_IN_NAMESPACE:-}" ]; then
    if ! unshare --mount --propagation private true 2>/dev/null; then
        echo "no mount namespace here: case skipped"; exit 0
    fi
    Q7R_IN_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$(dirname "$0")/standalone-scratch.sh"
scratch_home
presets="$XDG_CONFIG_HOME/Kestrano/Q7R Electric Piano/Preset"
mkdir -p "$presets"
printf '{"presets":[]}\n' >"$presets/presets.kqdb"
printf '{"presets":[{"name":"Old","filename":"Old.kqb","description":"notes only it holds"}]}\n' \
    >"$presets/presets.kqdb.kept"
mount --bind "$XDG_CONFIG_HOME" "$XDG_CONFIG_HOME" && mount -o remount,bind,ro "$XDG_CONFIG_HOME" \
    || { echo "the folder could not be made read-only"; exit 1; }
trap 'umount "$XDG_CONFIG_HOME"; rm -rf "$work"' EXIT

fail=0
for start in 1 2; do
    out="$work/start$start.txt"
    "$program" >"$out" 2>&1 &
    pid=$!
    if ! await_kept_alert "$out" "$pid"; then
        echo "start $start did not tell where the library is kept"; fail=1
    fi
    answer_alert
    stop_program "$pid" TERM || fail=1
    if [ "$fail" -ne 0 ]; then
        echo "--- start $start"; cat "$out"; break
    fi
done
exit "$fail"
