#!/bin/sh
# Runs a test with a /dev/shm of its own where the machine lets it (root with mount rights).
# JACK's libraries keep their server registry and a lock database there, shared by every JACK
# client on the machine: a process that died holding that lock, in an earlier run or another
# test, hangs every later client and server for good. Elsewhere the test runs as it is.
if [ "$(id -u)" = 0 ] && unshare --mount --propagation private true 2>/dev/null; then
    exec unshare --mount --propagation private sh -c \
        'mount -t tmpfs -o mode=1777 q7r-test-shm /dev/shm 2>/dev/null; exec "$@"' own-shm "$@"
fi
exec "$@"
