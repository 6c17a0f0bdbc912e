#!/usr/bin/env bash
# Makes the Debian package from a Release build:
#   packaging/build-deb.sh BUILD_DIR OUT_DIR
# BUILD_DIR holds the plug-ins, the app, xqzev-render, xqzev-presets and the Python module
# (./run.sh --package builds them). Writes OUT_DIR/xqzev_VERSION_ARCH.deb and prints its path
# on stderr; standard output stays empty, as everywhere in our scripts.
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "Usage: packaging/build-deb.sh BUILD_DIR OUT_DIR" >&2
    exit 2
fi
build="$(cd "$1" && pwd)"
mkdir -p "$2"
out="$(cd "$2" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"

artefacts="$build/plugin/XQ_ZEV_artefacts/Release"
multi_out="$build/plugin/XQ_ZEV_MultiOut_artefacts/Release/LV2/XQ_ZEV_MultiOut.lv2"
render="$build/tools/xqzev-render"
presets="$build/tools/xqzev-presets"
for f in "$artefacts/VST3/XQ_ZEV.vst3" "$artefacts/LV2/XQ_ZEV.lv2" "$multi_out" \
         "$artefacts/Standalone/XQ_ZEV" "$render" "$presets" "$build/python/xqzev-batch"; do
    if [ ! -e "$f" ]; then
        echo "build-deb.sh: $f is missing: build the Release targets first (./run.sh --package)" >&2
        exit 1
    fi
done

# The project's one version number, as the tools report it.
version="$("$render" --version | cut -d' ' -f2)"
arch="$(dpkg --print-architecture)"
# Reproducible: every date in the package is the last commit's.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
pkg="$stage/xqzev"
doc="$pkg/usr/share/doc/xqzev"
site="$pkg/usr/lib/python3/dist-packages"
install -d "$pkg/DEBIAN" "$pkg/usr/bin" "$pkg/usr/lib/vst3" "$pkg/usr/lib/lv2" "$site" \
    "$pkg/usr/share/applications" "$pkg/usr/share/man/man1" "$doc"

# The plug-ins and their factory presets, where hosts look for every user's.
cp -r "$artefacts/VST3/XQ_ZEV.vst3" "$pkg/usr/lib/vst3/"
cp -r "$artefacts/LV2/XQ_ZEV.lv2" "$multi_out" "$pkg/usr/lib/lv2/"
install -d "$pkg/usr/lib/lv2/XQ_ZEV-presets.lv2"
"$presets" --lv2 "$pkg/usr/lib/lv2/XQ_ZEV-presets.lv2"
vst3_presets="$pkg/usr/share/vst3/presets/$("$presets" --vst3-folder)"
install -d "$vst3_presets"
"$presets" --vst3 "$vst3_presets"

# The commands, the Python module they share with Python users, and the app.
install -m 0755 "$artefacts/Standalone/XQ_ZEV" "$pkg/usr/bin/xqzev"
install -m 0755 "$render" "$presets" "$pkg/usr/bin/"
install -m 0755 "$build/python/xqzev-batch" "$pkg/usr/bin/"
install -m 0644 "$build"/python/xqzev*.so "$build/python/xqzev_batch.py" "$site/"

# The desktop entry and its icon at the sizes menus and file managers ask for.
install -m 0644 "$here/xqzev.desktop" "$pkg/usr/share/applications/"
for size in 16 22 24 32 48 64 128 256; do
    icons="$pkg/usr/share/icons/hicolor/${size}x${size}/apps"
    install -d "$icons"
    rsvg-convert -w "$size" -h "$size" "$root/resources/icon/xqzev.svg" -o "$icons/xqzev.png"
done
install -d "$pkg/usr/share/icons/hicolor/scalable/apps"
install -m 0644 "$root/resources/icon/xqzev.svg" "$pkg/usr/share/icons/hicolor/scalable/apps/"

# Manual pages: the tools' from their own --help, so that they cannot drift from it; the app's
# written by hand, as it has no command-line options.
man1="$pkg/usr/share/man/man1"
help2man --no-info --no-discard-stderr --name "render audio files through XQ_ZEV" \
    --output "$man1/xqzev-render.1" "$render"
help2man --no-info --no-discard-stderr --name "render audio files through XQ_ZEV on a Dask cluster" \
    --output "$man1/xqzev-batch.1" "$build/python/xqzev-batch"
help2man --no-info --no-discard-stderr --name "write XQ_ZEV's factory presets for plug-in hosts" \
    --output "$man1/xqzev-presets.1" "$presets"
install -m 0644 "$here/xqzev.1" "$man1/"
# help2man dates its pages today; the package's date is the commit's.
month="$(LC_ALL=C date -u -d "@$SOURCE_DATE_EPOCH" '+%B %Y')"
sed -i "1s/\"[A-Z][a-z]* [0-9]\{4\}\"/\"$month\"/" "$man1"/xqzev-*.1
gzip -9n "$man1"/*.1

# Documentation: the manual, the copyright and a changelog (a native package's).
install -m 0644 "$root/resources/XQ_manual.pdf" "$here/copyright" "$doc/"
install -D -m 0644 "$here/xqzev.doc-base" "$pkg/usr/share/doc-base/xqzev"
{
    echo "xqzev ($version) unstable; urgency=medium"
    echo
    echo "  * Release $version: the plug-in (VST3, LV2), the app, xqzev-render,"
    echo "    xqzev-batch, xqzev-presets and the Python module, packaged for Debian."
    echo
    echo " -- Wrenly | Audio Plugins <support@example.com>  $(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")"
} >"$stage/changelog"
gzip -9n -c "$stage/changelog" >"$doc/changelog.gz"

# Lean binaries (debugging symbols are not shipped) and the permissions Debian expects.
while IFS= read -r -d '' f; do
    if file -b "$f" | grep -q '^ELF'; then
        strip --strip-unneeded --remove-section=.comment --remove-section=.note "$f"
    fi
done < <(find "$pkg/usr" -type f -print0)
find "$pkg" -type d -exec chmod 0755 {} +
find "$pkg/usr" -type f -exec chmod 0644 {} +
chmod 0755 "$pkg"/usr/bin/*

# Dependencies: the libraries the binaries link (dpkg-shlibdeps), and Python's.
mkdir -p "$stage/debian"
printf 'Source: xqzev\n\nPackage: xqzev\nArchitecture: any\n' >"$stage/debian/control"
elves=()
while IFS= read -r -d '' f; do
    file -b "$f" | grep -q '^ELF' && elves+=("-e$f")
done < <(find "$pkg/usr" -type f -print0)
shlibs="$(cd "$stage" && dpkg-shlibdeps -O "${elves[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
if [ -z "$shlibs" ]; then
    echo "build-deb.sh: dpkg-shlibdeps found no library dependencies" >&2
    exit 1
fi
python="python3 (>= 3.11), python3 (<< 3.12), python3-numpy"

cat >"$pkg/DEBIAN/control" <<EOF
Package: xqzev
Version: $version
Architecture: $arch
Maintainer: Wrenly | Audio Plugins <support@example.com>
Installed-Size: $(du -sk --apparent-size "$pkg/usr" | cut -f1)
Depends: $shlibs, $python
Recommends: python3-distributed
Suggests: ardour
Section: sound
Priority: optional
Homepage: https://example.com
Description: sines, transients and noise separation for audio (plug-in and tools)
 XQ_ZEV splits sound in the frequency domain into sines (steady partials),
 transients (short, percussive events) and noise (the rest), and lets you
 rebalance, solo or mute each part above a chosen frequency, with a live
 spectrum display.
 .
 This package holds the VST3 and LV2 plug-ins with their factory presets
 (VST3 hosts can route each part to a track of its own; for LV2 hosts the
 "XQ_ZEV Multi-Out" plug-in gives each part outputs of its own),
 the standalone app (xqzev) that plays, compares and exports files, the
 offline renderer xqzev-render, the batch tool xqzev-batch for Dask clusters,
 xqzev-presets, and the Python module xqzev.
EOF
find "$pkg" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$pkg" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$pkg/DEBIAN/md5sums"
chmod 0644 "$pkg/DEBIAN/control" "$pkg/DEBIAN/md5sums"

deb="$out/xqzev_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >/dev/null
echo "Package: $deb" >&2
