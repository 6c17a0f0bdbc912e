#!/usr/bin/env bash
# The main job: installs what is missing, builds the Release configuration, installs the VST3
# and LV2 bundles for the current user, then renders: the given arguments are passed to
# xqzev-render (see ./run.sh --help), and with none it renders the built-in demo into out/.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"

"$root/scripts/deps.sh"

build_dir="$root/build-release"
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DXQZEV_BUILD_TESTS=OFF -DXQZEV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target XQ_ZEV_VST3 XQ_ZEV_LV2 XQ_ZEV_Standalone xqzev-render

artefacts="$build_dir/plugin/XQ_ZEV_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/XQ_ZEV.vst3" "$HOME/.lv2/XQ_ZEV.lv2"
cp -r "$artefacts/VST3/XQ_ZEV.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/XQ_ZEV.lv2" "$HOME/.lv2/"

echo
echo "Installed: $HOME/.vst3/XQ_ZEV.vst3 and $HOME/.lv2/XQ_ZEV.lv2"
echo "Standalone app: $artefacts/Standalone/XQ_ZEV"
echo "Renderer: $build_dir/tools/xqzev-render"
echo

if [ $# -eq 0 ]; then
    echo "Rendering the demo into out/ ..."
    set -- --demo
fi
exec "$build_dir/tools/xqzev-render" "$@"
