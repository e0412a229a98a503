#!/bin/sh
# Runs one test program as on a machine of its own: a fresh, empty HOME with the XDG folders
# below it, and an empty common application-data folder (/opt, where the factory sounds and
# presets live) in a private mount namespace. A test then finds neither an installed sound set nor
# a musician's presets, settings or state, so it passes alike on a fresh machine, after the
# program has run and beside the user's own files. Both go when the test ends.
#
# The private /opt needs a mount namespace: root has one; another user gets one in a user
# namespace of its own, where it runs as root (a test that needs a plain user checks for root
# anyway, as CI runs as root). Where the machine allows neither, the test sees the machine's /opt
# and this says so.
set -u
scratch=$(mktemp -d "${TMPDIR:-/tmp}/q7r-test.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/opt"

export HOME="$scratch/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share" \
    XDG_STATE_HOME="$HOME/.local/state"
# The folders a desktop session names for shared settings would bring the machine's choices in.
unset XDG_CONFIG_DIRS XDG_DATA_DIRS

# Binds the empty folder over /opt, then runs the test.
private_opt='mount --bind "$0" /opt && exec "$@"'
if [ ! -d /opt ]; then
    "$@"
elif [ "$(id -u)" = 0 ] && unshare --mount --propagation private true 2>/dev/null; then
    unshare --mount --propagation private sh -c "$private_opt" "$scratch/opt" "$@"
elif unshare --map-root-user --mount --propagation private true 2>/dev/null; then
    unshare --map-root-user --mount --propagation private sh -c "$private_opt" "$scratch/opt" "$@"
else
    echo "hermetic.sh: no private mount namespace here; the test sees this machine's /opt" >&2
    "$@"
fi
