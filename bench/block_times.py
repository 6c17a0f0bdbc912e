#!/usr/bin/python3
"""Block times on a noisy machine: runs xqzev_block_bench several times, alternating between
the builds given, and prints per row the median of the runs' p99.9 and maximum (as % of the
period) with their range. One run's tail is at the mercy of whatever else the host does in
those seconds; the median of many short runs, taken side by side, compares builds fairly.

    sudo bench/block_times.py [--runs N] [--seconds S] [--rates R,...] [--block B]
                              [--instances K] BENCH [BENCH ...]

Each BENCH is a path to an xqzev_block_bench binary; "control" rows (the same pacing around a
spin of the mean time) are printed for the first. Runs under `chrt -f 20`, so needs root."""

import argparse
import statistics
import subprocess
import sys


def run_once(bench, seconds, rates, block, instances, control):
    args = ["chrt", "-f", "20", bench, str(seconds), rates, str(block), "off",
            "control" if control else "none", str(instances)]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    rows = {}
    rate = None
    for line in out.splitlines()[1:]:
        fields = line.split()
        if fields[0] == "control":
            rows[(rate, "control")] = (float(fields[7]), float(fields[8]), float(fields[4]))
        else:
            rate = fields[0]
            rows[(rate, "plugin")] = (float(fields[8]), float(fields[9]), float(fields[5]))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--seconds", type=float, default=2.0)
    parser.add_argument("--rates", default="96000,192000,384000")
    parser.add_argument("--block", type=int, default=64)
    parser.add_argument("--instances", type=int, default=1)
    parser.add_argument("benches", nargs="+")
    opts = parser.parse_args()

    results = {bench: [] for bench in opts.benches}
    for _ in range(opts.runs):
        for i, bench in enumerate(opts.benches):
            results[bench].append(run_once(bench, opts.seconds, opts.rates, opts.block,
                                           opts.instances, control=(i == 0)))

    print(f"{opts.runs} runs of {opts.seconds} s, {opts.block}-sample blocks, "
          f"{opts.instances} stereo instance(s); p99.9 and max in % of the period: "
          "median [lowest, highest]")
    for rate in opts.rates.split(","):
        for bench in opts.benches:
            for kind in ("plugin", "control"):
                runs = [r[(rate, kind)] for r in results[bench] if (rate, kind) in r]
                if not runs:
                    continue
                p999, worst, mean = (sorted(col) for col in zip(*runs))
                label = bench if kind == "plugin" else "  control"
                print(f"{rate:>7} {label:<40} mean {statistics.median(mean):6.1f} us"
                      f"  p99.9 {statistics.median(p999):6.1f} [{p999[0]:.0f}, {p999[-1]:.0f}]"
                      f"  max {statistics.median(worst):7.1f} [{worst[0]:.0f}, {worst[-1]:.0f}]")
    return 0


if __name__ == "__main__":
    sys.exit(main())
