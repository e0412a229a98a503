#!/usr/bin/env bash
# Starts the standalone program from the build tree, once it has been built.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(find build -type f -name 'Q7R Electric Piano' -perm -u+x 2>/dev/null | head -n 1)
if [ -z "$program" ]; then
    echo "The standalone program is not built yet (the engine, tests and benchmarks are)."
    exit 0
fi
# Without a sound list the program has nothing to play; a failure here still starts it.
scripts/install-demo-sounds.sh || true
exec "$program"
