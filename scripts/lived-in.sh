#!/usr/bin/env bash
# Runs a command as on a machine where the program has been installed and played: the demo sound
# set in the factory folders (/opt) and a HOME holding a musician's files (a preset library,
# settings, the standalone program's state). The test suite runs under it in CI, so a test that
# reads the machine's folders instead of its own fails there, not first on a musician's machine.
# The set and the files live in a private mount namespace and a scratch folder: the machine's own
# /opt and HOME stay as they were. Needs root (for the mount); elsewhere it runs the command as it
# is and says so.
#
# Usage: lived-in.sh BUILD-DIR COMMAND [ARG...]   (BUILD-DIR holds tools/q7r_demo_sounds)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift

if [ "${Q7R_LIVED_IN:-}" != inside ]; then
    if [ "$(id -u)" = 0 ] && unshare --mount --propagation private true 2>/dev/null; then
        Q7R_LIVED_IN=inside exec unshare --mount --propagation private "$0" "$build" "$@"
    fi
    echo "lived-in.sh: not root, so no factory folders of its own: running the command as it is" >&2
    exec "$@"
fi

mount -t tmpfs -o mode=755 q7r-lived-in-opt /opt
# The set is made once for the build tree's tests as well (they take it from the same cache).
if ! made=$(sh "$here/../tests/support/demo-set-cache.sh" "$build/tests/demo-sets" "$build/tools/q7r_demo_sounds" \
    /usr/share/sounds/sf2/TimGM6mb.sf2); then
    echo "$made" >&2
    exit 1
fi
cp -a "$(printf '%s\n' "$made" | tail -n 1)/." /opt/

home=$(mktemp -d "${TMPDIR:-/tmp}/q7r-lived-in-home.XXXXXX")
trap 'rm -rf "$home"' EXIT
user="$home/.config/Kestrano/Q7R Electric Piano"
mkdir -p "$user/Setting" "$user/Preset" "$user/Temperament" "$user/Velocity Curve"
# The musician's own library: the factory presets saved again as theirs, and their choices.
cp -r "/opt/Kestrano/Q7R Electric Piano/Preset/." "$user/Preset/"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<settings version="1.0"><channel value="5"/><updatecheck value="0"/></settings>\n' \
    >"$user/Setting/settings.xml"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="shouldMuteInput" val="1"/>\n</PROPERTIES>\n' \
    >"$home/.config/Q7R Electric Piano.settings"
export HOME="$home" XDG_CONFIG_HOME="$home/.config"
"$@"
