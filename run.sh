#!/usr/bin/env bash
# The main job: installs what is missing, builds the Release configuration, installs the VST3
# and LV2 bundles for the current user, then renders: the given arguments are passed to
# xqzev-render (see ./run.sh --help), and with none it renders the built-in demo into out/.
set -euo pipefail
root="$(cd "$(dirname "$(readlink -f "$0")")" && pwd)"

# Standard output is the renderer's alone: `cat a.flac | ./run.sh - -o - | aplay` must get
# nothing but audio, even when something is installed first. Everything said before the
# renderer starts (ours, apt's, the tools') goes to stderr; fd 3 keeps stdout for it.
exec 3>&1 1>&2

"$root/scripts/deps.sh" build

# Let ccache share results between build folders and clones of the repository. JUCE's core
# stamps __TIME__ into Time::getCompilationDate (which nothing here calls): without the
# sloppiness ccache recompiles it on every build.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=time_macros

# The build speaks only when it fails.
build_dir="$root/build-release"
log="$build_dir/run-build.log"
mkdir -p "$build_dir"
if ! { cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DXQZEV_BUILD_TESTS=OFF -DXQZEV_BUILD_BENCH=OFF &&
       cmake --build "$build_dir" -j "$(nproc)" \
        --target XQ_ZEV_VST3 XQ_ZEV_LV2 XQ_ZEV_Standalone xqzev-render xqzev-presets xqzev; } >"$log" 2>&1; then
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

# The factory presets, where VST3 hosts look for a plug-in's presets, and as a bundle of LV2
# presets beside the plug-in's own bundle.
presets="$build_dir/preset-files"
rm -rf "$presets" && mkdir -p "$presets/vst3" "$presets/XQ_ZEV-presets.lv2"
"$build_dir/presets/xqzev-presets" --vst3 "$presets/vst3"
"$build_dir/presets/xqzev-presets" --lv2 "$presets/XQ_ZEV-presets.lv2"
# Hosts name the folder after the vendor with the characters some file systems forbid replaced;
# the tool computes it. Presets a user saved there stay.
vst3_presets="$HOME/.vst3/presets/$("$build_dir/presets/xqzev-presets" --vst3-folder)"
changed=0
for f in "$presets"/vst3/*.vstpreset; do
    cmp -s "$f" "$vst3_presets/$(basename "$f")" || changed=1
done
if [ "$changed" = 1 ]; then
    mkdir -p "$vst3_presets"
    cp "$presets"/vst3/*.vstpreset "$vst3_presets/"
    echo "Installed the factory presets in $vst3_presets"
fi
# Earlier installs used the vendor name as it is, a folder no host reads.
old_vst3_presets="$HOME/.vst3/presets/Wrenly | Audio Plugins/XQ_ZEV"
if [ -d "$old_vst3_presets" ] && [ "$old_vst3_presets" != "$vst3_presets" ]; then
    for f in "$presets"/vst3/*.vstpreset; do
        old="$old_vst3_presets/$(basename "$f")"
        if [ -e "$old" ]; then
            rm -f "$old"
            echo "Removed $old, installed by an earlier version"
        fi
    done
    rmdir "$old_vst3_presets" "$(dirname "$old_vst3_presets")" 2>/dev/null || true
fi
install_bundle "$presets/XQ_ZEV-presets.lv2" "$HOME/.lv2"

# The Python module and the batch command, for this user and Debian's Python.
site="$(/usr/bin/python3 -m site --user-site)"
# install(1) replaces a file by a new one, so that a running Python keeps the one it loaded.
install_file() {
    if ! cmp -s "$1" "$3/$(basename "$1")"; then
        install -D -m "$2" "$1" "$3/$(basename "$1")"
        echo "Installed $3/$(basename "$1")"
    fi
}
for f in "$build_dir"/python/xqzev*.so "$build_dir/python/xqzev_batch.py"; do
    install_file "$f" 0644 "$site"
done
# The command-line tools side by side, where Debian's ~/.profile puts a user's programs on PATH.
bin="$HOME/.local/bin"
install_file "$build_dir/tools/xqzev-render" 0755 "$bin"
install_file "$build_dir/presets/xqzev-presets" 0755 "$bin"
install_file "$build_dir/python/xqzev-batch" 0755 "$bin"
case ":$PATH:" in
    *":$bin:"*) ;;
    *) echo "run.sh: $bin is not on PATH; add it: echo 'export PATH=\"\$HOME/.local/bin:\$PATH\"' >> ~/.bashrc" ;;
esac

if [ $# -eq 0 ]; then
    echo "Plug-ins: $HOME/.vst3/XQ_ZEV.vst3, $HOME/.lv2/XQ_ZEV.lv2"
    echo "Tools in $bin: xqzev-render and xqzev-batch (each takes --help), xqzev-presets"
    echo "Python: Debian's /usr/bin/python3, which has numpy (module in $site):"
    echo "    /usr/bin/python3 -c 'import xqzev; help(xqzev)'"
    echo "App (open, play, compare and export files): $artefacts/Standalone/XQ_ZEV [song.flac]"
    echo "Rendering the demo into out/ ..."
    set -- --demo
fi
exec "$build_dir/tools/xqzev-render" "$@" 1>&3 3>&-
