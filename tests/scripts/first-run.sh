#!/usr/bin/env bash
# A first run of ./run.sh, from a fresh home, as the README's pipe example: ./run.sh has the
# plug-ins, presets and tools to install before the renderer starts, and the player must still
# get nothing but audio (aplay plays into ALSA's null device: no sound card needed). Then the
# tools it installed run by name, as the README calls them.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"

line="$(grep -m1 -o '^cat a\.flac | \./run\.sh - .*| aplay' "$root/README.md")" || {
    echo "first-run.sh: no pipe example (cat a.flac | ./run.sh - ... | aplay) in README.md" >&2
    exit 1
}

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# The fresh home must not mean a cold compiler cache.
export CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir)}"
mkdir -p "$scratch/home" "$scratch/work"
printf 'pcm.!default { type null }\nctl.!default { type null }\n' >"$scratch/home/.asoundrc"
ln -s "$root/run.sh" "$scratch/work/run.sh"
/usr/bin/python3 -c '
import sys, numpy as np, soundfile as sf
t = np.arange(44100) / 44100
y = 0.3 * np.sin(2 * np.pi * 440 * t) + 0.02 * np.random.default_rng(1).standard_normal(t.size)
sf.write(sys.argv[1], np.stack([y, y[::-1]], 1), 44100)' "$scratch/work/a.flac"

echo "The README's pipe example from a fresh home: $line"
status=0
(cd "$scratch/work" && HOME="$scratch/home" bash -o pipefail -c "$line") \
    2>"$scratch/stderr" || status=$?
fail() {
    cat "$scratch/stderr" >&2
    echo "first-run.sh: $1" >&2
    exit 1
}
[ "$status" = 0 ] || fail "the pipe failed with status $status"
grep -q "^Playing WAVE 'stdin'" "$scratch/stderr" || fail "aplay did not get a WAV stream"
grep -q '^Installed ' "$scratch/stderr" || fail "run.sh installed nothing: not a first run"

bin="$scratch/home/.local/bin"
grep -q "^run.sh: $bin is not on PATH" "$scratch/stderr" || fail "no word on putting $bin on PATH"
for tool in xqzev-render xqzev-batch xqzev-presets; do
    [ -x "$bin/$tool" ] || fail "$tool was not installed in $bin"
done
(cd "$scratch/work" && HOME="$scratch/home" PATH="$bin:$PATH" &&
    xqzev-render --version && xqzev-batch --version && xqzev-presets --vst3-folder) \
    >"$scratch/stdout" 2>"$scratch/stderr" || fail "the installed tools do not run by name"

# The app beside them, in the desktop's menus, and everything gone again with --uninstall.
[ -x "$bin/xqzev" ] || fail "the app was not installed as $bin/xqzev"
desktop="$scratch/home/.local/share/applications/xqzev.desktop"
desktop-file-validate "$desktop" || fail "the desktop entry does not validate"
grep -qx "Exec=$bin/xqzev %f" "$desktop" || fail "the desktop entry does not start $bin/xqzev"
[ -f "$scratch/home/.local/share/icons/hicolor/scalable/apps/xqzev.svg" ] || fail "no icon"
(cd "$scratch/work" && HOME="$scratch/home" ./run.sh --uninstall) 2>"$scratch/stderr" ||
    fail "./run.sh --uninstall failed"
left="$(cd "$scratch/home" && find . -type f ! -name .asoundrc ! -path './.cache/*')"
[ -z "$left" ] || fail "./run.sh --uninstall left: $left"
