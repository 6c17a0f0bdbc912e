#!/usr/bin/env bash
# The main job: installs what is missing, builds the Release configuration and reports what is there.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh

build_dir=build-release
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXQZEV_BUILD_TESTS=OFF
cmake --build "$build_dir" -j "$(nproc)"

echo
echo "Built the signal-path library and the benchmarks in $build_dir."
echo "Not there yet: the plug-in bundles and the xqzev-render command-line renderer."
echo "Benchmarks: $build_dir/bench/xqzev_bench"
