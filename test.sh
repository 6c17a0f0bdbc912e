#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite: unit and host
# tests, the editor in a real X window (Xvfb, Mesa's software OpenGL), and a short fuzz run.
#   ./test.sh              the above
#   ./test.sh --sanitize   also the suite under AddressSanitizer + UndefinedBehaviorSanitizer,
#                          and the tests that cross threads under ThreadSanitizer
#   ./test.sh --no-fuzz    skip the fuzz run
set -euo pipefail
cd "$(dirname "$0")"
root="$PWD"

sanitize=0
fuzz=1
for arg in "$@"; do
    case "$arg" in
        --sanitize) sanitize=1 ;;
        --no-fuzz) fuzz=0 ;;
        *) echo "test.sh: unknown option $arg" >&2; exit 2 ;;
    esac
done

./scripts/deps.sh build test package

# Let ccache share results between build folders and clones of the repository. JUCE's core
# stamps __TIME__ into Time::getCompilationDate (which nothing here calls): without the
# sloppiness ccache recompiles it on every build.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=time_macros

gui_tests() {
    if ctest -N -L gui | grep -q "Total Tests: [1-9]"; then
        xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -L gui "$@"
    fi
}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"
(cd build && ctest --output-on-failure -j "$(nproc)" -LE gui && gui_tests)

# The README's pipe example as a first run makes it: ./run.sh (its Release build, mostly
# linking with ccache) installs into a fresh home while the audio streams to aplay.
tests/scripts/first-run.sh

if [ "$fuzz" = 1 ]; then
    # Half a minute in all: each target starts from the seeds in fuzz/corpus. A fixed seed
    # makes this a repeatable check; longer runs that explore are done by hand, e.g.
    #   build-fuzz/fuzz/StateFuzzer -max_total_time=600 DIR_WITH_A_COPY_OF_THE_SEEDS
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DXQZEV_FUZZ=ON -DXQZEV_SANITIZE=address,undefined \
        -DXQZEV_BUILD_TESTS=OFF -DXQZEV_BUILD_BENCH=OFF
    cmake --build build-fuzz -j "$(nproc)" --target StateFuzzer BlockFuzzer
    # The two targets run side by side, one per core.
    fuzz_one() {
        local name="$1" corpus="$2" work status=0
        work="$(mktemp -d)"
        cp fuzz/corpus/"$corpus"/* "$work"/
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            build-fuzz/fuzz/"$name" -seed=1 -max_total_time=30 -rss_limit_mb=4096 -max_len=4096 \
            -artifact_prefix=build-fuzz/ "$work" >"build-fuzz/$name.log" 2>&1 || status=$?
        rm -rf "$work"
        return "$status"
    }
    echo "Fuzzing StateFuzzer and BlockFuzzer for 30 s"
    fuzz_one StateFuzzer state & state_pid=$!
    fuzz_one BlockFuzzer block & block_pid=$!
    failed=0
    for target in StateFuzzer:$state_pid BlockFuzzer:$block_pid; do
        name="${target%%:*}"
        log="build-fuzz/$name.log"
        status=0
        wait "${target##*:}" || status=$?
        grep -E "Done [0-9]+ runs|ERROR|SUMMARY|runtime error" "$log" || true
        if [ "$status" -ne 0 ]; then
            tail -n 60 "$log" >&2
            echo "test.sh: $name found a failure; see $log and build-fuzz/crash-*" >&2
            failed=1
        fi
    done
    [ "$failed" = 0 ] || exit 1
fi

if [ "$sanitize" = 1 ]; then
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DXQZEV_SANITIZE=address,undefined -DXQZEV_BUILD_BENCH=OFF
    cmake --build build-asan -j "$(nproc)"
    (cd build-asan && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$(nproc)" -LE gui)

    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DXQZEV_SANITIZE=thread -DXQZEV_BUILD_BENCH=OFF
    # The tests that cross threads carry the CTest label "tsan"; they live in these binaries.
    cmake --build build-tsan -j "$(nproc)" --target test_processor test_editor test_gui test_render test_tools test_app
    (cd build-tsan &&
        if ! ctest -N -L tsan | grep -q "Total Tests: [1-9]"; then
            echo "test.sh: no test carries the label tsan" >&2
            exit 1
        fi &&
        TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tests/tsan.supp" ctest --output-on-failure -L tsan -LE gui &&
        TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tests/tsan.supp" gui_tests -L tsan)
fi
