#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal build, then the
# engine tests and the editor's lifetime tests again under AddressSanitizer and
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

# Closing the editor while banks load, a host automates, the assistant waits for its reply or the
# update check runs, under the same sanitizers (these need the processor library, so they have a
# build tree of their own).
cmake -S . -B build-asan-ui -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQ7R_SANITIZE=ON -DQ7R_BUILD_BENCH=OFF -DQ7R_WERROR=ON
cmake --build build-asan-ui --parallel "$jobs" --target EditorLifetimeTest AssistantViewTest UpdateOfferTest
for t in EditorLifetimeTest AssistantViewTest UpdateOfferTest; do
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 xvfb-run -a "build-asan-ui/tests/ui/$t"
done

if [ -d tests/fuzz ]; then
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DQ7R_FUZZ=ON -DQ7R_WERROR=OFF -DQ7R_BUILD_PLUGINS=OFF -DQ7R_BUILD_BENCH=OFF
    cmake --build build-fuzz --parallel "$jobs" --target q7r_fuzz_bank
    (cd build-fuzz && ctest --output-on-failure -L fuzz)
fi
