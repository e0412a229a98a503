#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal build, then the
# engine tests and the editor's lifetime tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer (one tree for both), then short fuzz runs of the bank readers and of
# the readers of text from outside.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs="${Q7R_JOBS:-$(nproc)}"
# lld links the many test programs several times faster than the default linker.
linker=()
if command -v ld.lld >/dev/null; then
    linker=(-DQ7R_LINKER=lld)
fi

# A CI run (.ci/run sets Q7R_CI_LEAN=1) builds the normal tree without debug information, a fifth
# of its compile time, builds the engine tests only in the sanitizer tree, which runs every one
# of them anyway, and leaves out the benchmarks, which no test runs: on a 2-core machine that is
# what keeps a run within its time.
# Its disk is not known either: a run compiles without ccache (a fresh machine has nothing to take
# from it, and its cache would hold a second copy of every object) and removes each tree once its
# tests have passed, so that only one tree takes room at a time.
lean="${Q7R_CI_LEAN:-0}"
flags="-O2 -g -DNDEBUG" engine_tests=ON bench=ON ccache=ON
if [ "$lean" = 1 ]; then
    flags="-O2 -DNDEBUG" engine_tests=OFF bench=OFF ccache=OFF
fi
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQ7R_WERROR=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" -DQ7R_BUILD_ENGINE_TESTS=$engine_tests -DQ7R_BUILD_BENCH=$bench \
    -DQ7R_CCACHE=$ccache "${linker[@]}"
# The suite runs as on a machine where the program has been installed and played (the demo set in
# the factory folders, a HOME of a musician's files): every test keeps to folders of its own. A
# display for the tests that start no X server of their own (tests/support/x-server.sh).
(cd build && ../scripts/lived-in.sh . bash ../tests/support/x-server.sh ctest --output-on-failure --parallel "$jobs" --timeout 600)
if [ "$lean" = 1 ]; then rm -rf build; fi

# The sanitizer tree keeps its asserts (Debug) but is optimised a little: the tests that sweep
# every effect and parameter run several times faster at -O1 than at -O0, and line tables (-g1)
# are all its reports need. It builds only what it runs: the engine tests; the editor closing while
# banks load, a host automates, the assistant waits for its reply or the update check runs; and
# hostile host states, sound lists and user XML through the processor (these need the processor
# library); and the audio thread's hand-over to the message thread while a second thread plays.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DQ7R_SANITIZE=ON \
    -DQ7R_BUILD_BENCH=OFF -DQ7R_WERROR=ON "${linker[@]}"
ui_tests=(EditorLifetimeTest AssistantViewTest UpdateOfferTest)
hostile_tests=(cUserXmlTest cUtf8Test cSoundInfoTest ProgramsAndStateTest PresetDatabaseTest PresetJournalTest PresetLibraryReaderTest
    AudioThreadLockTest StateFileTest)
cmake --build build-asan --parallel "$jobs" --target q7r_engine_tests "${ui_tests[@]}" "${hostile_tests[@]}"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure --parallel "$jobs" --timeout 900 -L engine)
# Run as ctest runs them: a HOME and factory folders of their own (tests/support/hermetic.sh),
# as many at once as the build's jobs. Each one's output is shown when it fails.
sanitized=()
for t in "${ui_tests[@]}"; do sanitized+=("bash tests/support/x-server.sh build-asan/tests/ui/$t"); done
for t in "${hostile_tests[@]}"; do sanitized+=("$(echo build-asan/tests/*/"$t")"); done
# shellcheck disable=SC2016
printf '%s\n' "${sanitized[@]}" | ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 xargs -P "$jobs" -I{} sh -c '
    if out=$(sh tests/support/hermetic.sh {} 2>&1); then echo "passed: {}"; else printf "%s\n" "$out"; echo "FAILED: {}"; exit 1; fi'
if [ "$lean" = 1 ]; then rm -rf build-asan; fi

# The fuzz tree configures the plug-ins for the processor the text readers' target runs, and
# builds only the fuzz targets.
if [ -d tests/fuzz ]; then
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DQ7R_FUZZ=ON \
        -DQ7R_WERROR=OFF -DQ7R_BUILD_PLUGINS=ON -DQ7R_BUILD_BENCH=OFF \
        "${linker[@]}"
    cmake --build build-fuzz --parallel "$jobs" --target q7r_fuzz_bank q7r_fuzz_midi q7r_fuzz_text q7r_fuzz_make_text_seeds
    (cd build-fuzz && ctest --output-on-failure -L fuzz)
fi
