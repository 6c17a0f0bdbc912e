#!/usr/bin/python3
"""Scores separations against the corpus's ground truth and prints the table.

    score.py CORPUS METHOD=DIR [METHOD=DIR ...]

DIR holds ITEM.sines.wav, ITEM.transients.wav and ITEM.noise.wav (or ITEM-sines.wav, …) for each item of CORPUS
(ITEM.wav with its three truth stems beside it). Per part: SDR (10 log10 of the truth's energy
over the error's) and scale-invariant SDR (the truth scaled to fit the estimate best), both
channels pooled, the first and last second left out, where the separations that prime their
filters with silence differ from the file. Estimates are aligned with the input (the renderer
removes its latency); a constant lag can be given as METHOD=DIR@SAMPLES.
"""

import os
import sys

import numpy as np
import soundfile as sf

PARTS = ("sines", "transients", "noise")
EDGE_SECONDS = 1.0


def sdr(truth, estimate):
    err = np.sum((truth - estimate) ** 2)
    return 10 * np.log10(np.sum(truth**2) / max(err, 1e-20))


def si_sdr(truth, estimate):
    alpha = np.dot(truth, estimate) / max(np.dot(truth, truth), 1e-20)
    target = alpha * truth
    return 10 * np.log10(np.sum(target**2) / max(np.sum((estimate - target) ** 2), 1e-20))


def load(path, lag=0):
    x, rate = sf.read(path, always_2d=True, dtype="float64")
    if lag:
        x = np.concatenate([x[lag:], np.zeros((lag, x.shape[1]))])
    return x, rate


def score_item(corpus, item, folder, lag):
    scores = {}
    for part in PARTS:
        truth, rate = load(os.path.join(corpus, f"{item}.{part}.wav"))
        # The renderer names stems ITEM-PART.wav, the scripts here ITEM.PART.wav.
        path = os.path.join(folder, f"{item}.{part}.wav")
        if not os.path.exists(path):
            path = os.path.join(folder, f"{item}-{part}.wav")
        est, _ = load(path, lag)
        edge = int(EDGE_SECONDS * rate)
        n = min(len(truth), len(est))
        t = truth[edge:n - edge].T.reshape(-1)
        e = est[edge:n - edge].T.reshape(-1)
        scores[part] = (sdr(t, e), si_sdr(t, e))
    return scores


def items_of(corpus):
    return sorted(f[:-4] for f in os.listdir(corpus)
                  if f.endswith(".wav") and not any(f.endswith(f".{p}.wav") for p in PARTS))


def table(corpus, methods):
    items = items_of(corpus)
    rows = []
    results = {}
    for name, folder, lag in methods:
        for item in items:
            results[(name, item)] = score_item(corpus, item, folder, lag)
    header = "| item | method | " + " | ".join(f"{p} SDR | {p} SI-SDR" for p in PARTS) + " |"
    rows.append(header)
    rows.append("|" + "---|" * (2 + 2 * len(PARTS)))
    for item in items + ["mean"]:
        for name, _, _ in methods:
            if item == "mean":
                cells = [np.mean([results[(name, i)][p][k] for i in items])
                         for p in PARTS for k in (0, 1)]
            else:
                cells = [results[(name, item)][p][k] for p in PARTS for k in (0, 1)]
            rows.append(f"| {item} | {name} | " + " | ".join(f"{c:.1f}" for c in cells) + " |")
    return "\n".join(rows), results


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    methods = []
    for arg in sys.argv[2:]:
        name, folder = arg.split("=", 1)
        lag = 0
        if "@" in folder:
            folder, lag = folder.rsplit("@", 1)
            lag = int(lag)
        methods.append((name, folder, lag))
    text, _ = table(sys.argv[1], methods)
    print(text)


if __name__ == "__main__":
    main()
