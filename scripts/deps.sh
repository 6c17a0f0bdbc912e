#!/usr/bin/env bash
# Installs the Debian packages that are missing for the given purposes:
#   build   the plug-in and the renderer (what ./run.sh needs)
#   test    the test suite, the fuzzers and the benchmarks (what ./test.sh needs besides)
#   package the Debian package (./run.sh --package)
#   quality the separation quality benchmark's corpus (bench/quality/run.sh)
# With no argument, the first three.
set -euo pipefail
# Callers may be streaming audio on stdout (./run.sh - -o - | aplay): every word here, apt's
# included, goes to stderr.
exec 1>&2

build=(
    build-essential cmake ninja-build ccache pkg-config
    juce-modules-source libfftw3-dev libjack-jackd2-dev libsndfile1-dev libsoxr-dev libmpg123-dev
    fonts-roboto-unhinted fonts-open-sans
    pybind11-dev python3-dev python3-numpy python3-distributed
)
test=(
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xauth libgl1-mesa-dri mesa-utils x11-utils imagemagick xdotool
    python3-pytest python3-soundfile alsa-utils
    lintian desktop-file-utils lilv-utils
)
package=(
    dpkg-dev file help2man librsvg2-bin man-db
)
quality=(
    fluidsynth fluid-soundfont-gm hydrogen-drumkits espeak-ng python3-scipy python3-soundfile
)

packages=()
for purpose in "${@:-build test package}"; do
    for p in $purpose; do
        case "$p" in
            build) packages+=("${build[@]}") ;;
            test) packages+=("${test[@]}") ;;
            package) packages+=("${package[@]}") ;;
            quality) packages+=("${quality[@]}") ;;
            *) echo "deps.sh: unknown purpose $p (build, test, package or quality)" >&2; exit 2 ;;
        esac
    done
done

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
