#!/usr/bin/python3
"""Writes the quality benchmark's mixtures and their ground-truth stems.

Each item is a stereo 44.1 kHz float WAV mixture, ITEM.wav, with ITEM.sines.wav,
ITEM.transients.wav and ITEM.noise.wav beside it; the stems sum to the mixture exactly. A
source's class is its truth: a plucked note is sines from its first sample, a drum hit is
transients, a whisper is noise. Everything is seeded and made from Debian packages (FluidSynth
with the General MIDI soundfont, Hydrogen's drum kits, espeak-ng), so two runs write the same
files.

    corpus.py [--held-out] OUTDIR     (--held-out: mixtures never used for tuning)
"""

import os
import struct
import subprocess
import sys
import tempfile

import numpy as np
import soundfile as sf
from scipy import signal

RATE = 44100
SECONDS = 10.0
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
KITS = "/usr/share/hydrogen/data/drumkits"
PARTS = ("sines", "transients", "noise")


def length():
    return int(SECONDS * RATE)


def pan(mono, position):
    """Constant-power pan, position from -1 (left) to 1 (right)."""
    angle = (position + 1.0) * np.pi / 4.0
    return np.stack([mono * np.cos(angle), mono * np.sin(angle)], axis=1)


def rms(x):
    return float(np.sqrt(np.mean(np.square(x)) + 1e-20))


def at_level(x, db):
    return x * (10.0 ** (db / 20.0) / rms(x))


# ---- synthetic sources ----------------------------------------------------------------------

def harmonic_tone(rng, f0, start, duration, vibrato=0.0, glide_to=None, decay=None, partials=10):
    """A harmonic tone; f0 glides to glide_to, vibrato in semitones at 5.5 Hz, an exponential
    decay (seconds to -60 dB) for plucked and struck notes, else a soft attack and release."""
    n = length()
    out = np.zeros(n)
    i0 = int(start * RATE)
    m = min(int(duration * RATE), n - i0)
    t = np.arange(m) / RATE
    f = np.full(m, f0) if glide_to is None else f0 * (glide_to / f0) ** (t / duration)
    if vibrato:
        f = f * 2.0 ** (vibrato / 12.0 * np.sin(2 * np.pi * 5.5 * t + rng.uniform(0, 6.28)))
    phase = 2 * np.pi * np.cumsum(f) / RATE
    if decay is None:
        env = np.minimum(1.0, np.minimum(t / 0.04, (duration - t) / 0.08))
    else:
        env = np.exp(-6.9 * t / decay) * np.minimum(1.0, t / 0.002)
    tone = np.zeros(m)
    for k in range(1, partials + 1):
        if f0 * k >= RATE * 0.45:
            break
        # Stiffness spreads the partials of struck notes a little.
        stretch = np.sqrt(1 + 0.0004 * k * k) if decay is not None else 1.0
        amp = rng.uniform(0.5, 1.0) / k
        pdecay = 1.0 if decay is None else np.exp(-6.9 * t * (k - 1) * 0.15 / decay)
        tone += amp * pdecay * np.sin(k * stretch * phase + rng.uniform(0, 6.28))
    out[i0:i0 + m] = tone * np.maximum(env, 0.0)
    return out


def click(rng, start, kind):
    """A click (a few samples) or a burst (a short decaying noise)."""
    n = length()
    out = np.zeros(n)
    i0 = int(start * RATE)
    if kind == "click":
        m = 64
        x = rng.standard_normal(m) * np.exp(-np.arange(m) / 6.0)
    else:
        m = int(0.03 * RATE)
        x = rng.standard_normal(m) * np.exp(-np.arange(m) / (0.006 * RATE))
        x = signal.lfilter([1, -0.5], [1], x)
    m = min(m, n - i0)
    out[i0:i0 + m] = x[:m]
    return out


def coloured_noise(rng, colour):
    n = length()
    white = rng.standard_normal(n)
    if colour == "white":
        return white
    spectrum = np.fft.rfft(white)
    f = np.maximum(np.fft.rfftfreq(n, 1.0 / RATE), 20.0)
    spectrum /= f ** (0.5 if colour == "pink" else 1.0)
    x = np.fft.irfft(spectrum, n)
    return x / np.std(x)


def swelling(rng, x, rate_hz=0.3):
    """Noise that breathes: a slow random envelope, never silent."""
    t = np.arange(len(x)) / RATE
    env = 0.6 + 0.4 * np.sin(2 * np.pi * rate_hz * t + rng.uniform(0, 6.28))
    return x * env


def synthetic(seed, style, balance):
    rng = np.random.default_rng(seed)
    sines = np.zeros((length(), 2))
    notes = [110.0, 146.8, 196.0, 220.0, 261.6, 293.7, 329.6, 392.0, 440.0, 523.3]
    t = 0.2
    while t < SECONDS - 0.8:
        f0 = float(rng.choice(notes)) * (2 if rng.uniform() < 0.3 else 1)
        if style == "tones":
            d = rng.uniform(0.6, 1.6)
            x = harmonic_tone(rng, f0, t, d, vibrato=rng.uniform(0.1, 0.5))
        elif style == "glides":
            d = rng.uniform(0.7, 1.5)
            x = harmonic_tone(rng, f0, t, d, vibrato=0.15, glide_to=f0 * rng.uniform(0.7, 1.5))
        else:
            d = rng.uniform(0.8, 2.0)
            x = harmonic_tone(rng, f0, t, d, decay=d, partials=14)
        sines += pan(x, rng.uniform(-0.7, 0.7))
        # Two voices overlap most of the time.
        t += d * rng.uniform(0.45, 0.9)
    transients = np.zeros((length(), 2))
    t = 0.1
    while t < SECONDS - 0.1:
        kind = "click" if rng.uniform() < 0.5 else "burst"
        transients += pan(click(rng, t, kind) * rng.uniform(0.4, 1.0), rng.uniform(-0.8, 0.8))
        t += rng.uniform(0.12, 0.5)
    colour = {"tones": "white", "glides": "pink", "struck": "brown"}[style]
    noise = np.stack([swelling(rng, coloured_noise(rng, colour)) for _ in range(2)], axis=1)
    return scale_parts(sines, transients, noise, balance)


def scale_parts(sines, transients, noise, balance):
    """Levels in dB RMS of each part (transients by their level where they sound)."""
    s_db, t_db, n_db = balance
    active = np.abs(transients).max(axis=1) > 1e-4
    t_rms = rms(transients[active]) if active.any() else 1.0
    return {
        "sines": at_level(sines, s_db),
        "transients": transients * (10.0 ** (t_db / 20.0) / t_rms),
        "noise": at_level(noise, n_db),
    }


# ---- realistic sources ----------------------------------------------------------------------

def midi_file(path, tracks, bpm=100):
    """A type-1 MIDI file; each track is (program, channel, [(beat, length, pitch, velocity)])."""
    tpq = 480

    def vlq(v):
        out = [v & 0x7F]
        v >>= 7
        while v:
            out.insert(0, (v & 0x7F) | 0x80)
            v >>= 7
        return bytes(out)

    chunks = []
    tempo = int(60e6 / bpm)
    conductor = b"\x00\xff\x51\x03" + tempo.to_bytes(3, "big") + b"\x00\xff\x2f\x00"
    chunks.append(b"MTrk" + struct.pack(">I", len(conductor)) + conductor)
    for program, ch, notes in tracks:
        events = []
        for beat, dur, pitch, vel in notes:
            events.append((int(beat * tpq), 0x90 | ch, pitch, vel))
            events.append((int((beat + dur) * tpq), 0x80 | ch, pitch, 0))
        events.sort(key=lambda e: (e[0], e[1] & 0xF0 == 0x90))
        data = bytearray(b"\x00" + bytes([0xC0 | ch, program]))
        # Reverb and chorus sends off: their tails would be neither class.
        data += b"\x00" + bytes([0xB0 | ch, 91, 0]) + b"\x00" + bytes([0xB0 | ch, 93, 0])
        now = 0
        for tick, status, pitch, vel in events:
            data += vlq(tick - now) + bytes([status, pitch, vel])
            now = tick
        data += b"\x00\xff\x2f\x00"
        chunks.append(b"MTrk" + struct.pack(">I", len(data)) + bytes(data))
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(chunks), tpq)
    with open(path, "wb") as f:
        f.write(header + b"".join(chunks))


def fluidsynth(rng, program, pitches, bpm, work):
    notes = []
    beat = 0.0
    total = SECONDS * bpm / 60.0
    while beat < total - 1:
        dur = float(rng.choice([0.5, 1.0, 1.0, 2.0]))
        chord = rng.choice(pitches, size=int(rng.integers(1, 3)), replace=False)
        for p in chord:
            notes.append((beat, dur * 0.95, int(p), int(rng.integers(70, 110))))
        beat += dur
    mid = os.path.join(work, "notes.mid")
    wav = os.path.join(work, "notes.wav")
    midi_file(mid, [(program, 0, notes)], bpm)
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.5", "-r",
                    str(RATE), "-F", wav, SOUNDFONT, mid], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    x, rate = sf.read(wav, always_2d=True)
    assert rate == RATE
    return fit(x)


def fit(x):
    out = np.zeros((length(), 2))
    if x.shape[1] == 1:
        x = np.repeat(x, 2, axis=1)
    m = min(len(x), length())
    out[:m] = x[:m]
    return out


def drums(rng, kit, bpm, names=("bassdrum", "snare", "hihat-closed")):
    """A rock pattern in eighths from a Hydrogen kit: kick, snare, hi-hat, found by the words
    in their file names."""
    folder = os.path.join(KITS, kit)
    files = sorted(os.listdir(folder))

    def sample(*words):
        for f in files:
            if all(w in f.lower() for w in words) and f.endswith((".flac", ".wav", ".aiff")):
                x, rate = sf.read(os.path.join(folder, f), always_2d=True)
                if rate != RATE:
                    x = signal.resample_poly(x, RATE, rate, axis=0)
                return x if x.shape[1] == 2 else np.repeat(x[:, :1], 2, axis=1)
        raise FileNotFoundError(f"{kit}: no sample named {words}")

    kick, snare, hat = (sample(name) for name in names)
    out = np.zeros((length() + RATE, 2))
    eighth = 30.0 / bpm
    step = 0
    while step * eighth < SECONDS - 0.2:
        i = int(step * eighth * RATE)
        gain = rng.uniform(0.7, 1.0)
        out[i:i + len(hat)] += 0.5 * gain * hat[: len(out) - i]
        if step % 4 == 0 or (step % 8 == 5 and rng.uniform() < 0.5):
            out[i:i + len(kick)] += gain * kick[: len(out) - i]
        if step % 4 == 2:
            out[i:i + len(snare)] += gain * snare[: len(out) - i]
        step += 1
    return out[: length()]


def whisper(rng, work, text):
    wav = os.path.join(work, "whisper.wav")
    subprocess.run(["espeak-ng", "-v", "en+whisper", "-s", "140", "-w", wav, text], check=True)
    x, rate = sf.read(wav)
    x = signal.resample_poly(x, RATE, rate)
    out = np.zeros(length())
    i = 0
    while i < length():
        m = min(len(x), length() - i)
        out[i:i + m] = x[:m]
        i += m + int(0.3 * RATE)
    return pan(out, 0.1)


def breath(rng):
    """Breath: noise through a slowly moving band-pass, in and out every two seconds or so."""
    n = length()
    x = rng.standard_normal(n)
    b, a = signal.butter(2, [500 / (RATE / 2), 4000 / (RATE / 2)], "band")
    x = signal.lfilter(b, a, x)
    t = np.arange(n) / RATE
    env = np.clip(np.sin(2 * np.pi * t / 2.2 + rng.uniform(0, 6.28)), 0, None) ** 0.7
    return np.stack([x * env, signal.lfilter(b, a, rng.standard_normal(n)) * env], axis=1)


def realistic(seed, style, balance, work):
    rng = np.random.default_rng(seed)
    if style == "piano":
        sines = fluidsynth(rng, 0, [48, 52, 55, 60, 62, 64, 67, 69, 72], 96, work)
        transients = drums(rng, "ColomboAcousticDrumkit", 96)
        noise = whisper(rng, work, "the quiet voice keeps talking over the music, softly, "
                                   "without any pitch at all")
    elif style == "guitar":
        sines = fluidsynth(rng, 25, [40, 45, 50, 55, 59, 64, 67, 71], 112, work)
        sines += fluidsynth(rng, 48, [52, 55, 59, 60, 64], 112, work) * 0.6
        transients = drums(rng, "ColomboAcousticDrumkit", 112)
        noise = breath(rng)
    elif style == "epiano":
        sines = fluidsynth(rng, 4, [45, 52, 57, 60, 64, 69, 72, 76], 88, work)
        transients = drums(rng, "Millo_MultiLayered2", 88, ("bd_", "snare", "hhclosed"))
        noise = whisper(rng, work, "nobody hears the words, only the air that carries them "
                                   "across the room")
    else:  # strings and flute
        sines = fluidsynth(rng, 48, [43, 50, 55, 59, 62, 67], 120, work)
        sines += fluidsynth(rng, 73, [67, 69, 71, 74, 76, 79], 120, work) * 0.7
        transients = drums(rng, "Millo_MultiLayered2", 120, ("bd_", "snare", "hhclosed"))
        noise = breath(rng)
    return scale_parts(sines, transients, noise, balance)


ITEMS = [
    # name, kind, style, seed, (sines, transients, noise) in dB
    ("syn-tones-white", "synthetic", "tones", 11, (-18, -14, -32)),
    ("syn-glides-pink", "synthetic", "glides", 12, (-18, -16, -28)),
    ("syn-struck-brown", "synthetic", "struck", 13, (-20, -14, -26)),
    ("real-piano-drums-whisper", "realistic", "piano", 21, (-18, -16, -28)),
    ("real-guitar-drums-breath", "realistic", "guitar", 22, (-18, -17, -30)),
]

# Never used to choose or tune a method: other seeds, balances, instruments and a drum kit, to
# see whether what measures better on ITEMS carries over.
HELD_OUT = [
    ("held-syn-tones", "synthetic", "tones", 41, (-17, -15, -30)),
    ("held-syn-glides", "synthetic", "glides", 42, (-19, -15, -27)),
    ("held-syn-struck", "synthetic", "struck", 43, (-19, -13, -27)),
    ("held-epiano-drums-whisper", "realistic", "epiano", 51, (-17, -15, -27)),
    ("held-strings-drums-breath", "realistic", "strings", 52, (-19, -16, -29)),
]


def main():
    args = sys.argv[1:]
    items = ITEMS
    if args[:1] == ["--held-out"]:
        items, args = HELD_OUT, args[1:]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    outdir = args[0]
    os.makedirs(outdir, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        for name, kind, style, seed, balance in items:
            parts = (synthetic(seed, style, balance) if kind == "synthetic"
                     else realistic(seed, style, balance, work))
            # Float32 stems whose sum is written as the mixture, so that they add up exactly.
            stems = {p: parts[p].astype(np.float32) for p in PARTS}
            # Peaks at -1 dBFS: the real-time separation takes magnitudes up to full scale.
            peak = np.abs((parts["sines"] + parts["transients"]) + parts["noise"]).max()
            stems = {p: (stems[p] * (0.89 / peak)).astype(np.float32) for p in PARTS}
            mix = (stems["sines"] + stems["transients"]) + stems["noise"]
            sf.write(os.path.join(outdir, name + ".wav"), mix, RATE, subtype="FLOAT")
            for p in PARTS:
                sf.write(os.path.join(outdir, f"{name}.{p}.wav"), stems[p], RATE, subtype="FLOAT")
            print(f"{name}", file=sys.stderr)


if __name__ == "__main__":
    main()
