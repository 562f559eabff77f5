#!/usr/bin/env python3
"""The scan of an hour as a whole process, beside its numpy anchor in the same
run: `belvik-ratio --scan --width 1024` on the file (W = H = 1024, the default
measure, bands), and bench/scan_numpy.py computing the same in plain numpy,
each timed from start to exit (start-up, reading the file, the computation,
the output). Rounds interleave the two, so that a change in the machine's
load falls on both.

usage: scan_process.py TOOL FILE.wav [--rounds N] [--block B] [--only changes|rows]

Two computations, each against its own anchor:
  changes   the tool's lines (every position's change) to /dev/null; numpy
            the changes only (--no-rows);
  rows      the same and every position's 1024 ratios (--bins - to
            /dev/null, the lines to a file); numpy the ratio rows too.
Prints for each the tool's median and worst of 3 runs a round, numpy's
median and best of 1 run a round, and the ratio numpy / tool of each of the
tool's runs to numpy's run of the same round: their median and the worst
(lowest), against the goal; and the machine's load average over the run.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GOAL = 20.0


def timed(cmd, **kw):
    begin = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, **kw)
    return time.perf_counter() - begin


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("tool")
    ap.add_argument("file")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--block", type=int, default=128, help="numpy's frames per rfft block (tuned: 128)")
    ap.add_argument("--only", choices=["changes", "rows"], help="time one of the two computations alone")
    args = ap.parse_args()
    numpy = ["/usr/bin/python3", os.path.join(HERE, "scan_numpy.py"), args.file, str(args.block)]
    env = {k: v for k, v in os.environ.items() if k not in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE")}
    with tempfile.TemporaryDirectory() as folder:
        lines = os.path.join(folder, "lines.txt")
        runs = {
            "changes": ([args.tool, "--scan", "--width", "1024", args.file], numpy + ["--no-rows"]),
            "rows": ([args.tool, "--scan", "--width", "1024", "--bins", "-", "-o", lines, args.file], numpy),
        }
        if args.only:
            runs = {args.only: runs[args.only]}
        times = {name: ([], []) for name in runs}
        load = [os.getloadavg()[0]]
        for _ in range(args.rounds):
            for name, (tool, anchor) in runs.items():
                for _ in range(3):
                    times[name][0].append(timed(tool))
                times[name][1].append(timed(anchor, env=env))
            load.append(os.getloadavg()[0])
    print(f"{os.cpu_count()} processors, load average {min(load):.2f} to {max(load):.2f} over the run; "
          f"{args.rounds} rounds, numpy block {args.block}")
    for name, (tool, anchor) in times.items():
        # Each run of the tool against numpy's run in its round.
        ratios = [anchor[i // 3] / t for i, t in enumerate(tool)]
        print("%-40s %6.3f s (worst %6.3f) / numpy %6.3f s (best %6.3f): %5.1fx, worst %5.1fx   (goal: >= %.0fx)"
              % (f"scan of an hour, {name}, whole process", statistics.median(tool), max(tool),
                 statistics.median(anchor), min(anchor), statistics.median(ratios), min(ratios), GOAL))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
