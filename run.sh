#!/usr/bin/env bash
# The main job: installs what is missing, builds the Release configuration, installs the VST3
# and LV2 bundles for the current user, then renders: the given arguments are passed to
# xqzev-render (see ./run.sh --help), and with none it renders the built-in demo into out/.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"

"$root/scripts/deps.sh" build

# Let ccache share results between build folders and clones of the repository.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true

# The build speaks only when it fails.
build_dir="$root/build-release"
log="$build_dir/run-build.log"
mkdir -p "$build_dir"
if ! { cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DXQZEV_BUILD_TESTS=OFF -DXQZEV_BUILD_BENCH=OFF &&
       cmake --build "$build_dir" -j "$(nproc)" \
        --target XQ_ZEV_VST3 XQ_ZEV_LV2 XQ_ZEV_Standalone xqzev-render; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "run.sh: the build failed; the whole log is $log" >&2
    exit 1
fi

# A bundle is replaced only when it changed, so that a running host is left alone otherwise.
install_bundle() {
    local from=$1 to=$2
    if ! diff -rq "$from" "$to/$(basename "$from")" >/dev/null 2>&1; then
        mkdir -p "$to"
        rm -rf "$to/$(basename "$from")"
        cp -r "$from" "$to/"
        echo "Installed $to/$(basename "$from")"
    fi
}
artefacts="$build_dir/plugin/XQ_ZEV_artefacts/Release"
install_bundle "$artefacts/VST3/XQ_ZEV.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/XQ_ZEV.lv2" "$HOME/.lv2"

if [ $# -eq 0 ]; then
    echo "Plug-ins: $HOME/.vst3/XQ_ZEV.vst3, $HOME/.lv2/XQ_ZEV.lv2"
    echo "Standalone app: $artefacts/Standalone/XQ_ZEV"
    echo "Renderer: $build_dir/tools/xqzev-render"
    echo "Rendering the demo into out/ ..."
    set -- --demo
fi
exec "$build_dir/tools/xqzev-render" "$@"
