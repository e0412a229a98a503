#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal build, then the
# engine tests and the editor's lifetime test again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then a short fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs="${Q7R_JOBS:-$(nproc)}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQ7R_WERROR=ON
(cd build && xvfb-run -a ctest --output-on-failure --parallel "$jobs" --timeout 600)

scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DQ7R_SANITIZE=ON -DQ7R_BUILD_PLUGINS=OFF -DQ7R_BUILD_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure --parallel "$jobs" --timeout 900 -L engine)

# Closing the editor while banks load or a host automates, under the same sanitizers (this one
# needs the processor library, so it has a build tree of its own).
cmake -S . -B build-asan-ui -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQ7R_SANITIZE=ON -DQ7R_BUILD_BENCH=OFF -DQ7R_WERROR=ON
cmake --build build-asan-ui --parallel "$jobs" --target EditorLifetimeTest
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 xvfb-run -a build-asan-ui/tests/ui/EditorLifetimeTest

if [ -d tests/fuzz ]; then
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DQ7R_FUZZ=ON -DQ7R_WERROR=OFF -DQ7R_BUILD_PLUGINS=OFF -DQ7R_BUILD_BENCH=OFF
    cmake --build build-fuzz --parallel "$jobs" --target q7r_fuzz_bank
    (cd build-fuzz && ctest --output-on-failure -L fuzz)
fi
