#!/usr/bin/env bash
# Configures and builds one build tree. Usage: scripts/build.sh [build-dir] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
jobs="${Q7R_JOBS:-$(nproc)}"
# ccache when the machine has it: its cache stays in the build tree unless the builder's own
# ccache setup says otherwise (see Q7R_CCACHE in CMakeLists.txt).
ccache=()
if command -v ccache >/dev/null; then
    ccache=(-DQ7R_CCACHE=ON)
fi
cmake -S . -B "$dir" -G Ninja "${ccache[@]}" "$@"
cmake --build "$dir" --parallel "$jobs"
