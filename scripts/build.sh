#!/usr/bin/env bash
# Configures and builds one build tree. Usage: scripts/build.sh [build-dir] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
jobs="${Q7R_JOBS:-$(nproc)}"
cmake -S . -B "$dir" -G Ninja "$@"
cmake --build "$dir" --parallel "$jobs"
