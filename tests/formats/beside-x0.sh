#!/bin/sh
# Runs a command with DISPLAY unset beside an X server on display :0, the display an X client
# falls back to when none is given, as on a desktop machine whose user runs a host from a console.
# The server (Xvfb) listens only on its abstract socket, in a network namespace of its own, so
# that it can't meet the machine's own server on :0 and leaves no file behind. The command gets
# the server's process id in Q7R_X0_PID, to stop it while it runs; the server is ended after it.
# Exit status: the command's; 77 where the machine offers no namespaces or no Xvfb.
# Usage: beside-x0.sh COMMAND [ARGS...]
set -u
if [ "$(id -u)" != 0 ] || ! command -v Xvfb >/dev/null 2>&1 || ! unshare --net true 2>/dev/null; then
    echo "beside-x0.sh: needs root, a network namespace and Xvfb" >&2
    exit 77
fi
exec unshare --net sh -c '
    ready=$(mktemp) || exit 1
    Xvfb :0 -noreset -nolisten tcp -nolisten unix -nolock -displayfd 3 3>"$ready" >/dev/null 2>&1 &
    server=$!
    # Its display number once it listens; the bound only ends a start that never comes.
    started=$(date +%s)
    while [ ! -s "$ready" ] && kill -0 "$server" 2>/dev/null && [ $(($(date +%s) - started)) -lt 180 ]; do
        sleep 0.05
    done
    if [ ! -s "$ready" ]; then
        echo "beside-x0.sh: Xvfb did not start on :0" >&2
        kill "$server" 2>/dev/null
        rm -f "$ready"
        exit 77
    fi
    rm -f "$ready"
    Q7R_X0_PID=$server env -u DISPLAY -u XAUTHORITY "$@"
    status=$?
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    exit $status
' beside-x0 "$@"
