#!/usr/bin/python3
"""Files per second of xqzev-batch's task on a local Dask cluster with 1 and with 2 workers.

    PYTHONPATH=build/python /usr/bin/python3 bench/batch_bench.py [files] [seconds]

Each worker is a process with one thread; the cluster is started and warmed up before the
clock runs, so the figures are the steady rate of a farm, not its start-up.
"""

import os
import sys
import tempfile
import time

import numpy as np
import soundfile as sf
from dask.distributed import Client, LocalCluster

import xqzev_batch


def main():
    files = int(sys.argv[1]) if len(sys.argv) > 1 else 16
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    with tempfile.TemporaryDirectory() as tmp:
        rng = np.random.default_rng(0)
        inputs = []
        for i in range(files + 1):
            t = np.arange(int(44100 * seconds)) / 44100
            y = np.stack([0.3 * np.sin(2 * np.pi * (200 + 40 * i) * t),
                          0.3 * np.sin(2 * np.pi * (300 + 40 * i) * t)]).T
            y += 0.05 * rng.standard_normal(y.shape)
            path = os.path.join(tmp, "in%02d.wav" % i)
            sf.write(path, y, 44100, subtype="PCM_24")
            inputs.append(path)

        rates = {}
        for workers in (1, 2):
            with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                              dashboard_address=None) as cluster, Client(cluster) as client:
                out = os.path.join(tmp, "out%d" % workers)
                task = lambda p: client.submit(xqzev_batch.render_file, p,
                                               os.path.join(out, os.path.basename(p)), None,
                                               {}, pure=False)
                # Warm-up: every worker imports xqzev and renders once.
                client.gather([task(inputs[0]) for _ in range(workers)])
                start = time.perf_counter()
                client.gather([task(p) for p in inputs[1:]])
                elapsed = time.perf_counter() - start
                rates[workers] = files / elapsed
                print("%d worker(s): %d files of %.0f s stereo in %.2f s: %.2f files/s, "
                      "%.0fx real time" % (workers, files, seconds, elapsed, rates[workers],
                                           rates[workers] * seconds))
        print("scaling, 2 workers over 1: %.2f" % (rates[2] / rates[1]))


if __name__ == "__main__":
    main()
