#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb), as xvfb-run does, but safe beside other tests'
# servers. xvfb-run -a picks a display number by looking for lock files in /tmp: two runs at once
# pick the same number, and a server in another process namespace (every test runs in one, see
# hermetic.sh) takes a live server's lock for stale. The second server then serves no one: clients
# reach the first one through its abstract socket and are refused ("Failed to open the display").
# Here the server picks its number itself, one whose sockets it could all bind (-displayfd), and
# tells it only once it accepts connections, so the command starts on a server that is its own and
# ready. Clients prove themselves with a cookie of this run, so a client that met another server
# would be refused, not served.
#
# Usage: x-server.sh [-s "SERVER ARGS"] COMMAND [ARG...]   (server args as xvfb-run's -s; by default
# one 1280x1024 screen of 24 bits). Exit status: the command's, or 1 when no server could start.
set -u
server_args="-screen 0 1280x1024x24"
if [ "${1:-}" = -s ]; then
    server_args=$2
    shift 2
fi
# The bound only ends a start that never comes: a server starts in well under a second, a few
# seconds on a machine loaded three times over.
start_bound=${Q7R_X_START_BOUND:-300}

dir=$(mktemp -d "${TMPDIR:-/tmp}/x-server.XXXXXX") || exit 1
server=
# shellcheck disable=SC2317 # called by the trap
stop() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    rm -rf "$dir"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# The server takes every cookie its file holds whatever display it names; the clients look theirs
# up by the number, added once it is known.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: >"$dir/auth"
xauth -q -f "$dir/auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie" || exit 1

# The server writes its number to the pipe when it is ready and nothing else there; the pipe ends
# without a number if it dies first. It never resets: by default a server resets when its last
# client leaves, and a client connecting meanwhile is refused ("unable to open display"), as a
# program started just after a check or the program before it ended would be.
# shellcheck disable=SC2086
exec {ready}< <(exec Xvfb -displayfd 1 -noreset -nolisten tcp -auth "$dir/auth" $server_args 2>"$dir/log")
server=$!
number=
read -r -t "$start_bound" number <&"$ready"
exec {ready}<&-
case "$number" in
    '' | *[!0-9]*)
        echo "x-server.sh: Xvfb did not start (given ${start_bound} s):" >&2
        cat "$dir/log" >&2
        exit 1
        ;;
esac
xauth -q -f "$dir/auth" add ":$number" MIT-MAGIC-COOKIE-1 "$cookie" || exit 1

DISPLAY=":$number" XAUTHORITY="$dir/auth" "$@"
status=$?
# What the server said explains a display a failed command could not open.
if [ "$status" != 0 ] && [ -s "$dir/log" ]; then
    echo "x-server.sh: the server on :$number said:" >&2
    tail -n 20 "$dir/log" >&2
fi
exit "$status"
