#!/usr/bin/env bash
# The separation quality benchmark, run by hand (a few minutes): writes the corpus, separates it
# with the real-time mode, the studio mode and the median-filter baseline, and prints the table
# of SDR and SI-SDR per part against the ground truth; then the studio mode's speed on one core
# and its memory on a 30-minute stereo file.
#   bench/quality/run.sh [WORKDIR]     (default build/quality)
#   bench/quality/run.sh --no-speed    the table only
#   bench/quality/run.sh --held-out    the table on mixtures never used for tuning
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
exec 1>&2

speed=1
held_out=()
work="$root/build/quality"
for arg in "$@"; do
    case "$arg" in
        --no-speed) speed=0 ;;
        --held-out) held_out=(--held-out) speed=0 work="$root/build/quality-held-out" ;;
        *) work="$arg" ;;
    esac
done

./scripts/deps.sh build quality
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=time_macros
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target xqzev-render
render="$root/build/tools/xqzev-render"
python=/usr/bin/python3

mkdir -p "$work"
"$python" bench/quality/corpus.py "${held_out[@]}" "$work/corpus"

for mode in realtime studio; do
    mkdir -p "$work/$mode"
    for f in "$work"/corpus/*.wav; do
        case "$f" in *.sines.wav | *.transients.wav | *.noise.wav) continue ;; esac
        "$render" -q --float --separation "$mode" --stems-dir "$work/$mode/" -o "$work/$mode/" "$f"
    done
done
"$python" bench/quality/hpss.py "$work/corpus" "$work/baseline"

"$python" bench/quality/score.py "$work/corpus" realtime="$work/realtime" \
    baseline="$work/baseline" studio="$work/studio" | tee "$work/table.md"

if [ "$speed" = 1 ]; then
    # Five minutes of the realistic mixtures for the speed, thirty for the memory.
    "$python" - "$work" <<'EOF'
import sys, numpy as np, soundfile as sf
work = sys.argv[1]
x = np.concatenate([sf.read(f"{work}/corpus/{n}.wav")[0] for n in
                    ("real-piano-drums-whisper", "real-guitar-drums-breath")])
sf.write(f"{work}/five-minutes.wav", np.tile(x, (15, 1)), 44100, subtype="PCM_16")
sf.write(f"{work}/thirty-minutes.wav", np.tile(x, (90, 1)), 44100, subtype="PCM_16")
EOF
    for mode in realtime studio; do
        /usr/bin/time -f "%U %M" -o "$work/time.txt" \
            "$render" -q -j 1 --separation "$mode" -o "$work/out.wav" "$work/five-minutes.wav"
        read -r cpu kb <"$work/time.txt"
        echo "$mode: $(echo "300 / $cpu" | bc -l | xargs printf '%.1f')x real time on one core" \
            "(stereo 44.1 kHz, 5 minutes in ${cpu} s of CPU)"
    done
    /usr/bin/time -f "%M" -o "$work/time.txt" \
        "$render" -q --separation studio --stems -o "$work/out.wav" "$work/thirty-minutes.wav"
    echo "studio: $(($(cat "$work/time.txt") / 1024)) MB peak memory for a 30-minute stereo file" \
        "with stems"
    rm -f "$work"/out*.wav
fi
