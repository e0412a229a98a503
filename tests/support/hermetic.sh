#!/usr/bin/env bash
# Runs one test program as on a machine of its own: a fresh, empty HOME with the XDG folders
# below it, a temporary folder of its own (TMPDIR), and an empty common application-data folder
# (/opt, where the factory sounds and presets live) in a private mount namespace. A test then
# finds neither an installed sound set nor a musician's presets, settings or state, so it passes
# alike on a fresh machine, after the program has run and beside the user's own files.
#
# Nothing outlives the test, however and whenever it ends. Where the machine allows namespaces
# the test runs in a process namespace of its own, which ends with it: whatever it started (a
# JACK server, an X server, the program under test) is ended with it, also when the run is killed
# (ctest's time limit kills this launcher, replaced by `unshare` for that, and what it finds below
# it; a process that left its parent's tree goes with the namespace). The scratch folder is made
# and removed by a watcher outside that tree, once no process of the test holds a pipe whose
# writing end this launcher took before the watcher was started: killed at any moment, even
# before the folder exists, the launcher leaves neither the folder nor a waiting watcher.
#
# The private /opt needs a mount namespace: root has one; another user gets one in a user
# namespace of its own, where it runs as root (a test that needs a plain user checks for root
# anyway, as CI runs as root). Where the machine allows neither, the test sees the machine's /opt
# and this says so.
# The pipes need bash; run by sh, the launcher hands itself over to it.
if [ -z "${BASH_VERSION:-}" ]; then exec bash "$0" "$@"; fi
set -u
# The pipe (an anonymous one: a file would need a folder, itself to be removed): its reading
# end on 4 for the watcher, its writing end on 9, kept by this launcher and every process of the
# test, which inherit it.
exec 3<> <(:)
exec 4</dev/fd/3 9>/dev/fd/3 3>&-
# The watcher makes the scratch folder and tells its name, then waits for the pipe's end and
# removes the folder. It is started in the background of a subshell that ends at once, so it is
# nobody's descendant here (ctest's time limit kills the test's whole tree of processes, found by
# parent), in a session of its own, out of ctest's output and of the terminal's signals. It makes
# nothing before its parent has gone: until then the time limit may kill it with the tree.
# shellcheck disable=SC2016
scratch=$(parent=$BASHPID; setsid sh -c '
    trap "" HUP INT QUIT TERM PIPE
    while read -r _ _ _ parent _ </proc/$$/stat && [ "$parent" = "$0" ]; do sleep 0.01; done
    scratch=$(mktemp -d "$1/q7r-test.XXXXXX") && mkdir "$scratch/home" "$scratch/opt" "$scratch/tmp" \
        && echo "$scratch"
    exec >/dev/null
    cat >/dev/null
    [ -n "$scratch" ] && rm -rf "$scratch"' "$parent" "${TMPDIR:-/tmp}" <&4 4<&- 9>&- 2>/dev/null &)
exec 4<&-
if [ -z "$scratch" ] || [ ! -d "$scratch/tmp" ]; then
    echo "hermetic.sh: no scratch folder could be made in ${TMPDIR:-/tmp}" >&2
    exit 1
fi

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
