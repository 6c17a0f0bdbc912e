#!/usr/bin/env bash
# The main job: installs what is missing, builds the Release configuration, installs the VST3
# and LV2 bundles, the tools and the app for the current user, then renders: the given
# arguments are passed to xqzev-render (see ./run.sh --help), and with none it renders the
# built-in demo into out/.
#   ./run.sh --package     builds the Debian package into dist/ instead (nothing installed)
#   ./run.sh --uninstall   removes what ./run.sh installed in your home
set -euo pipefail
root="$(cd "$(dirname "$(readlink -f "$0")")" && pwd)"

# Standard output is the renderer's alone: `cat a.flac | ./run.sh - -o - | aplay` must get
# nothing but audio, even when something is installed first. Everything said before the
# renderer starts (ours, apt's, the tools') goes to stderr; fd 3 keeps stdout for it.
exec 3>&1 1>&2

mode=install
case "${1:-}" in
    --package) mode=package; shift ;;
    --uninstall) mode=uninstall; shift ;;
esac

# Everything ./run.sh puts in a home, for --uninstall; the presets folder keeps a user's own.
vst3_preset_root="$HOME/.vst3/presets/Wrenly _ Audio Plugins/XQ_ZEV"
home_files=(
    "$HOME/.vst3/XQ_ZEV.vst3" "$HOME/.lv2/XQ_ZEV.lv2" "$HOME/.lv2/XQ_ZEV_MultiOut.lv2"
    "$HOME/.lv2/XQ_ZEV-presets.lv2"
    "$HOME/.local/bin/xqzev" "$HOME/.local/bin/xqzev-render" "$HOME/.local/bin/xqzev-batch"
    "$HOME/.local/bin/xqzev-presets"
    "$HOME/.local/share/applications/xqzev.desktop"
    "$HOME/.local/share/icons/hicolor/scalable/apps/xqzev.svg"
)
if [ "$mode" = uninstall ]; then
    site="$(/usr/bin/python3 -m site --user-site)"
    for f in "${home_files[@]}" "$site"/xqzev*.so "$site/xqzev_batch.py"; do
        if [ -e "$f" ]; then
            rm -rf "$f"
            echo "Removed $f"
        fi
    done
    if [ -d "$vst3_preset_root" ]; then
        # Only the factory files: presets a user saved there stay.
        while IFS= read -r name; do
            rm -f "$vst3_preset_root/$name.vstpreset"
        done < <(sed -n 's/.*<PRESET name="\([^"]*\)".*/\1/p' "$root/resources/presets/factory.xml"
                 echo Default)
        rmdir "$vst3_preset_root" 2>/dev/null || true
        echo "Removed the factory presets from $vst3_preset_root"
    fi
    exit 0
fi

if [ "$mode" = package ]; then
    "$root/scripts/deps.sh" build package
else
    "$root/scripts/deps.sh" build
fi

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
        --target XQ_ZEV_VST3 XQ_ZEV_LV2 XQ_ZEV_MultiOut_LV2 XQ_ZEV_Standalone xqzev-render \
                 xqzev-presets xqzev; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "run.sh: the build failed; the whole log is $log" >&2
    exit 1
fi

if [ "$mode" = package ]; then
    rm -f "$root"/dist/xqzev_*.deb
    "$root/packaging/build-deb.sh" "$build_dir" "$root/dist"
    echo "Install it with: sudo apt install $(ls "$root"/dist/xqzev_*.deb)"
    echo "(./run.sh --uninstall first removes what ./run.sh put in your home, which would"
    echo "shadow the package: hosts load ~/.vst3 and ~/.lv2 first, PATH finds ~/.local/bin first)"
    exit 0
fi

# With the package installed, hosts already see its plug-ins in /usr/lib: a second copy in the
# home would show twice in VST3 hosts and shadow it in LV2 hosts.
packaged=0
if dpkg-query -W -f='${Status}' xqzev 2>/dev/null | grep -q "install ok installed"; then
    packaged=1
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
multi_out="$build_dir/plugin/XQ_ZEV_MultiOut_artefacts/Release/LV2/XQ_ZEV_MultiOut.lv2"
# The plug-ins and their factory presets: the presets where VST3 hosts look for a plug-in's,
# and as a bundle of LV2 presets beside the plug-ins' own bundles (the stereo LV2 plug-in and
# the multi-output one, whose parts have outputs of their own, share it).
install_plugins() {
    install_bundle "$artefacts/VST3/XQ_ZEV.vst3" "$HOME/.vst3"
    install_bundle "$artefacts/LV2/XQ_ZEV.lv2" "$HOME/.lv2"
    install_bundle "$multi_out" "$HOME/.lv2"
    presets="$build_dir/preset-files"
    rm -rf "$presets" && mkdir -p "$presets/vst3" "$presets/XQ_ZEV-presets.lv2"
    "$build_dir/tools/xqzev-presets" --vst3 "$presets/vst3"
    "$build_dir/tools/xqzev-presets" --lv2 "$presets/XQ_ZEV-presets.lv2"
    # Hosts name the folder after the vendor with the characters some file systems forbid replaced;
    # the tool computes it. Presets a user saved there stay.
    vst3_presets="$HOME/.vst3/presets/$("$build_dir/tools/xqzev-presets" --vst3-folder)"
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
}
if [ "$packaged" = 1 ]; then
    echo "run.sh: the xqzev package is installed: hosts load its plug-ins and presets from" \
         "/usr/lib/vst3 and /usr/lib/lv2, so this build's are not installed in your home" \
         "(sudo apt remove xqzev, then ./run.sh, to use them)"
else
    install_plugins
fi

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
install_file "$build_dir/tools/xqzev-presets" 0755 "$bin"
install_file "$build_dir/python/xqzev-batch" 0755 "$bin"
# The app as a command, with a desktop entry so that menus list it and file managers open
# audio files with it; the entry names the command by its path, in case PATH lacks $bin.
if ! cmp -s "$artefacts/Standalone/XQ_ZEV" "$bin/xqzev"; then
    install -D -m 0755 "$artefacts/Standalone/XQ_ZEV" "$bin/xqzev"
    echo "Installed $bin/xqzev"
fi
sed "s|^Exec=xqzev |Exec=$bin/xqzev |" "$root/packaging/xqzev.desktop" >"$build_dir/xqzev.desktop"
install_file "$build_dir/xqzev.desktop" 0644 "$HOME/.local/share/applications"
install_file "$root/resources/icon/xqzev.svg" 0644 "$HOME/.local/share/icons/hicolor/scalable/apps"
case ":$PATH:" in
    *":$bin:"*) ;;
    *) echo "run.sh: $bin is not on PATH; add it: echo 'export PATH=\"\$HOME/.local/bin:\$PATH\"' >> ~/.bashrc" ;;
esac

if [ $# -eq 0 ]; then
    if [ "$packaged" = 1 ]; then
        echo "Plug-ins: the package's, /usr/lib/vst3/XQ_ZEV.vst3, /usr/lib/lv2/XQ_ZEV.lv2 and"
        echo "    /usr/lib/lv2/XQ_ZEV_MultiOut.lv2 (\"XQ_ZEV Multi-Out\": each part on outputs of its own)"
    else
        echo "Plug-ins: $HOME/.vst3/XQ_ZEV.vst3, $HOME/.lv2/XQ_ZEV.lv2 and"
        echo "    $HOME/.lv2/XQ_ZEV_MultiOut.lv2 (\"XQ_ZEV Multi-Out\": each part on outputs of its own)"
    fi
    echo "Tools in $bin: xqzev-render and xqzev-batch (each takes --help), xqzev-presets"
    echo "Python: Debian's /usr/bin/python3, which has numpy (module in $site):"
    echo "    /usr/bin/python3 -c 'import xqzev; help(xqzev)'"
    echo "App (open, play, compare and export files): $bin/xqzev [song.flac], or XQ_ZEV in the menu"
    echo "Rendering the demo into out/ ..."
    set -- --demo
fi
exec "$build_dir/tools/xqzev-render" "$@" 1>&3 3>&-
