#!/usr/bin/env bash
# The Debian package as its users get it, built from this build folder:
#   test_package.sh BUILD_DIR HOST_TEST
# lintian passes it; it holds what the README says; unpacked into a scratch root, its renderer
# renders, its module imports, JUCE's VST3 hosting loads its plug-in, lilv finds its LV2
# plug-in and presets, and its desktop entry validates. As root, where no xqzev package is
# installed, it is also installed and purged, and the purge must leave nothing.
set -euo pipefail
build="$(cd "$1" && pwd)"
host_test="$2"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "test_package: $*" >&2; exit 1; }

"$root/packaging/build-deb.sh" "$build" "$work" 2>/dev/null
deb="$(echo "$work"/xqzev_*.deb)"
[ -f "$deb" ] || fail "no package was made"
echo "$(basename "$deb"): $(du -h "$deb" | cut -f1)"

# lintian: no error and no warning (informational tags are listed, not fatal).
lintian --fail-on error,warning --info "$deb" 2>&1 | grep -v "root privileges" || true
lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian reports errors or warnings"

# What the README says the package installs.
contents="$work/contents.txt"
dpkg-deb --contents "$deb" | sed -E 's|^([^ ]+ +){5}\./|/|; s|/$||' >"$contents"
while read -r path; do
    grep -qx "$path" "$contents" || fail "the package lacks $path"
done <<'EOF'
/usr/bin/xqzev
/usr/bin/xqzev-render
/usr/bin/xqzev-batch
/usr/bin/xqzev-presets
/usr/lib/vst3/XQ_ZEV.vst3/Contents/x86_64-linux/XQ_ZEV.so
/usr/lib/lv2/XQ_ZEV.lv2/manifest.ttl
/usr/lib/lv2/XQ_ZEV.lv2/libXQ_ZEV.so
/usr/lib/lv2/XQ_ZEV_MultiOut.lv2/manifest.ttl
/usr/lib/lv2/XQ_ZEV_MultiOut.lv2/libXQ_ZEV_MultiOut.so
/usr/lib/lv2/XQ_ZEV-presets.lv2/manifest.ttl
/usr/share/vst3/presets/Wrenly _ Audio Plugins/XQ_ZEV/Drum Attack.vstpreset
/usr/share/vst3/presets/Wrenly _ Audio Plugins/XQ_ZEV/Default.vstpreset
/usr/lib/python3/dist-packages/xqzev_batch.py
/usr/share/applications/xqzev.desktop
/usr/share/icons/hicolor/48x48/apps/xqzev.png
/usr/share/icons/hicolor/scalable/apps/xqzev.svg
/usr/share/man/man1/xqzev.1.gz
/usr/share/man/man1/xqzev-render.1.gz
/usr/share/man/man1/xqzev-batch.1.gz
/usr/share/man/man1/xqzev-presets.1.gz
/usr/share/doc/xqzev/XQ_manual.pdf
/usr/share/doc/xqzev/copyright
/usr/share/doc/xqzev/changelog.gz
EOF
grep -q '^/usr/lib/python3/dist-packages/xqzev\.cpython-311-.*\.so$' "$contents" ||
    fail "the package lacks the Python module"

# Unpacked into a scratch root, everything works from there.
scratch="$work/root"
dpkg-deb -x "$deb" "$scratch"
version="$("$scratch/usr/bin/xqzev-render" --version)"
[ "$version" = "$("$build/tools/xqzev-render" --version)" ] || fail "version $version"
(cd "$work" && "$scratch/usr/bin/xqzev-render" -q --demo -o demo/)
[ -s "$work/demo/demo.wav" ] && [ -s "$work/demo/demo-noise.wav" ] || fail "the demo did not render"
PYTHONPATH="$scratch/usr/lib/python3/dist-packages" /usr/bin/python3 -c "
import xqzev
assert xqzev.__version__ == '${version#xqzev-render }', xqzev.__version__
assert 'Drum Attack' in xqzev.presets()
"
PYTHONPATH="$scratch/usr/lib/python3/dist-packages" "$scratch/usr/bin/xqzev-batch" --version >/dev/null
man -l "$scratch/usr/share/man/man1/xqzev-render.1.gz" 2>/dev/null | grep -q -- "--stems-dir" ||
    fail "the renderer's manual page lacks its options"

XQZEV_VST3_BINARY="$scratch/usr/lib/vst3/XQ_ZEV.vst3/Contents/x86_64-linux/XQ_ZEV.so" \
    "$host_test" --gtest_filter='Host.IdentityIsAnEffectFromOurFactory:Host.LatencyFollowsTheSampleRate' \
    >"$work/host.log" 2>&1 || { cat "$work/host.log" >&2; fail "JUCE's VST3 hosting refused the packaged plug-in"; }

# Both LV2 plug-ins, each with the factory presets; the multi-output one with its eight
# outputs, the stereo one with its two, as sessions know them.
for uri in https://example.com/plugins/xq_zev https://example.com/plugins/xq_zev_multi_out; do
    LV2_PATH="$scratch/usr/lib/lv2" lv2ls | grep -qx "$uri" || fail "lv2ls does not list $uri"
    LV2_PATH="$scratch/usr/lib/lv2" lv2info "$uri" >"$work/lv2info.txt"
    for preset in Default "Drum Attack" "Tame Transients" "Tonal Only" "Noise Only" "Remove Hiss" \
                  "Gentle Rebalance"; do
        grep -q "^[[:space:]]*$preset[[:space:]]*\$" "$work/lv2info.txt" ||
            fail "lv2info lists no preset $preset for $uri"
    done
    outputs="$(grep -c 'Symbol: *audio_out_' "$work/lv2info.txt" || true)"
    case "$uri" in
        *multi_out) want=8 ;;
        *) want=2 ;;
    esac
    [ "$outputs" = "$want" ] || fail "$uri has $outputs audio outputs, not $want"
done
# Every preset a factory one for hosts: each carries a comment.
for ttl in "$scratch"/usr/lib/lv2/XQ_ZEV*.lv2/manifest.ttl; do
    labels="$(grep -c 'rdfs:label' "$ttl" || true)"
    comments="$(grep -c 'rdfs:comment' "$ttl" || true)"
    # The plug-in's manifest labels the plug-in's UI nowhere; its only label is the preset's.
    [ "$labels" = "$comments" ] || fail "$ttl: $labels presets but $comments comments"
done

desktop-file-validate "$scratch/usr/share/applications/xqzev.desktop" ||
    fail "the desktop entry does not validate"

# Installed and purged for real, only where that is ours to do.
if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W -f='${Status}' xqzev 2>/dev/null | grep -q installed; then
    dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
    installed="$(dpkg -L xqzev)"
    /usr/bin/xqzev-render --version >/dev/null || fail "the installed renderer does not run"
    /usr/bin/python3 -c "import xqzev" || fail "Debian's python3 does not find the module"
    dpkg --purge xqzev >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "purge failed"; }
    while IFS= read -r path; do
        # Folders that other packages share (/usr/lib/lv2) may stay; nothing of ours does.
        case "$path" in
            *xqzev*|*XQ_ZEV*) [ ! -e "$path" ] || fail "the purge left $path" ;;
            *) [ -d "$path" ] || [ ! -e "$path" ] || fail "the purge left $path" ;;
        esac
    done <<<"$installed"
    echo "installed and purged: nothing left"
fi
echo "package OK"
