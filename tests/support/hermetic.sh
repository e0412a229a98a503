#!/bin/sh
# Runs one test program as on a machine of its own: a fresh, empty HOME with the XDG folders
# below it, a temporary folder of its own (TMPDIR), and an empty common application-data folder
# (/opt, where the factory sounds and presets live) in a private mount namespace. A test then
# finds neither an installed sound set nor a musician's presets, settings or state, so it passes
# alike on a fresh machine, after the program has run and beside the user's own files.
#
# Nothing outlives the test, however it ends. Where the machine allows namespaces the test runs
# in a process namespace of its own, which ends with it: whatever it started (a JACK server, an X
# server, the program under test) is ended with it, also when the run is killed (ctest's time
# limit kills this launcher, replaced by `unshare` for that, and what it finds below it; a process
# that left its parent's tree goes with the namespace). The scratch folder goes once no process
# of the test is left, through a watcher that waits on a pipe only they hold.
#
# The private /opt needs a mount namespace: root has one; another user gets one in a user
# namespace of its own, where it runs as root (a test that needs a plain user checks for root
# anyway, as CI runs as root). Where the machine allows neither, the test sees the machine's /opt
# and this says so.
set -u
scratch=$(mktemp -d "${TMPDIR:-/tmp}/q7r-test.XXXXXX") || exit 1
mkdir -p "$scratch/home" "$scratch/opt" "$scratch/tmp"
mkfifo "$scratch/running" || { rm -rf "$scratch"; exit 1; }
# The watcher: out of ctest's output and of the terminal's signals, it removes the scratch when
# the last holder of the pipe's writing end has gone. Its parent ends at once, so it is nobody's
# descendant here: ctest's time limit kills the test's whole tree of processes, found by parent.
( setsid sh -c 'trap "" HUP INT QUIT TERM; cat "$0/running"; rm -rf "$0"' "$scratch" </dev/null >/dev/null 2>&1 & )
exec 9>"$scratch/running"
rm -f "$scratch/running"

export HOME="$scratch/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share" \
    XDG_STATE_HOME="$HOME/.local/state"
# The folders a desktop session names for shared settings would bring the machine's choices in.
unset XDG_CONFIG_DIRS XDG_DATA_DIRS
export TMPDIR="$scratch/tmp" TEST_TMPDIR="$scratch/tmp"

# Binds the empty folder over /opt, then runs the test. Its process namespace sees its own /proc.
private_opt='mount --bind "$0" /opt && "$@"'
namespaces="--mount --propagation private --pid --fork --kill-child --mount-proc"
if [ ! -d /opt ]; then
    "$@"
elif [ "$(id -u)" = 0 ] && unshare $namespaces true 2>/dev/null; then
    exec unshare $namespaces sh -c "$private_opt" "$scratch/opt" "$@"
elif unshare --map-root-user $namespaces true 2>/dev/null; then
    exec unshare --map-root-user $namespaces sh -c "$private_opt" "$scratch/opt" "$@"
else
    echo "hermetic.sh: no private mount namespace here; the test sees this machine's /opt" >&2
    "$@"
fi
