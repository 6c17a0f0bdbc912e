#!/usr/bin/python3
"""The benchmark's baseline: harmonic/percussive separation by median filtering with a residual
(Fitzgerald, "Harmonic/percussive separation using median filtering", DAFx 2010; the margin and
the residual after Driedger, Müller and Disch, "Extending harmonic-percussive separation of audio
signals", ISMIR 2014), with the settings a user of the common Python tools gets: a 2048-point
Hann STFT, hop 512, median kernels of 31 frames and 31 bins, margin 2 and soft masks of power 2.
Harmonic is sines, percussive is transients, the residual is noise.

    hpss.py CORPUS OUTDIR
"""

import os
import sys

import numpy as np
import soundfile as sf
from scipy import ndimage, signal

PARTS = ("sines", "transients", "noise")
N_FFT = 2048
HOP = 512
KERNEL = 31
MARGIN = 2.0
POWER = 2.0


def softmask(x, reference, power):
    """x^p / (x^p + reference^p), 0/0 split evenly, as the common tools do."""
    z = np.maximum(x, reference)
    small = z < np.finfo(np.float64).tiny
    z = np.where(small, 1.0, z)
    xp = (x / z) ** power
    rp = (reference / z) ** power
    return np.where(small, 0.5, xp / (xp + rp))


def stft(x):
    _, _, z = signal.stft(x, nperseg=N_FFT, noverlap=N_FFT - HOP, window="hann",
                          boundary="even", padded=True)
    return z


def istft(z, n):
    _, x = signal.istft(z, nperseg=N_FFT, noverlap=N_FFT - HOP, window="hann", boundary=True)
    return x[:n]


def separate_channel(x):
    z = stft(x)
    mag = np.abs(z)
    harm = ndimage.median_filter(mag, size=(1, KERNEL), mode="reflect")
    perc = ndimage.median_filter(mag, size=(KERNEL, 1), mode="reflect")
    mask_h = softmask(harm, perc * MARGIN, POWER)
    mask_p = softmask(perc, harm * MARGIN, POWER)
    sines = istft(z * mask_h, len(x))
    transients = istft(z * mask_p, len(x))
    return {"sines": sines, "transients": transients, "noise": x - sines - transients}


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    corpus, outdir = sys.argv[1:]
    os.makedirs(outdir, exist_ok=True)
    for f in sorted(os.listdir(corpus)):
        if not f.endswith(".wav") or any(f.endswith(f".{p}.wav") for p in PARTS):
            continue
        x, rate = sf.read(os.path.join(corpus, f), always_2d=True, dtype="float64")
        channels = [separate_channel(x[:, c]) for c in range(x.shape[1])]
        for p in PARTS:
            stem = np.stack([ch[p] for ch in channels], axis=1)
            sf.write(os.path.join(outdir, f"{f[:-4]}.{p}.wav"), stem.astype(np.float32), rate,
                     subtype="FLOAT")


if __name__ == "__main__":
    main()
