#!/usr/bin/python3
"""Scores change detection on a labelled corpus (bench/change_corpus.py):
belvik-ratio's scan, the numpy prototype's measures and aubio's onset detectors
side by side, per category and overall, at each width.

usage:
  change_score.py CORPUS --tool build/tools/belvik-ratio [--measure NAME]
                  [--proto NAME ...] [--no-aubio] [--widths 1024,2048,256]
                  [--threshold DB | --threshold default]

Top-K mode (the default): each method gives K picks per file, K the number of
labelled changes there (files without a change get none):
  - the tool: `belvik-ratio --scan --width W --top K FILE` (`--measure NAME`
    added when given);
  - a prototype measure: the same ranking and picking computed in numpy
    (bench/change_measure_proto.py);
  - aubio: `aubioonset -O METHOD -t T -M 0.2` for each of its eight methods;
    it has no strength per onset, so its top K are the onsets at the lowest
    threshold T of THRESHOLDS that gives at most K of them (aubio's own
    means: a higher threshold keeps the stronger onsets).
Threshold mode (--threshold): every file, the steady ones too, gives the
picks over the threshold: the tool with `--threshold DB` (or, where the tool
has no such option, its scan lines over DB at least W apart); a prototype
with its own default where DB is "default"; aubio with the one threshold per
method (from THRESHOLDS) that gives the best overall F on these files, so
aubio is tuned on the very files it is scored on.

Hit rule, the same for every method and fixed: a pick is a hit when it lies
within TOL = max(0.1 s, W / rate) of a labelled change; pairs are matched
closest first, each label and each pick at most once. Precision and recall are
counted per category of the file (every file holds one category); F = 2PR /
(P + R). A pick that lies inside a labelled steady span (a stationary sound
at least 0.3 s from every change) is counted as a steady pick, in every mode;
those in tonal spans (tones, vibrato, drifts, hum) are also counted apart.
aubio's results are cached in CORPUS/aubio_cache.json; its onset at 0 s (the
file's first frame, reported for every file) is left out.
"""
import argparse
import concurrent.futures as cf
import json
import os
import subprocess
import sys
from collections import defaultdict

import numpy as np

TOL_SECONDS = 0.1
AUBIO_METHODS = ["energy", "hfc", "complex", "phase", "specdiff", "kl", "mkl", "specflux"]
THRESHOLDS = [0.05, 0.1, 0.2, 0.3, 0.5, 0.7, 1.0, 1.5, 2.0, 3.0, 5.0, 8.0]
AUBIO_MINIOI = 0.2


def tolerance(width, rate):
    return max(TOL_SECONDS, width / rate)


def match(picks, labels, tol):
    """Hits: label indices matched, closest pairs first, each once."""
    pairs = sorted((abs(p - l), i, j) for i, p in enumerate(picks) for j, l in enumerate(labels) if abs(p - l) <= tol)
    used_p, used_l = set(), set()
    for d, i, j in pairs:
        if i not in used_p and j not in used_l:
            used_p.add(i)
            used_l.add(j)
    return used_l, used_p


class Tally:
    def __init__(self):
        self.tp = defaultdict(int)
        self.fp = defaultdict(int)
        self.n = defaultdict(int)
        self.steady = defaultdict(int)
        self.tonal = defaultdict(int)

    def add(self, category, picks, labels, spans, tol):
        hit_l, hit_p = match(picks, labels, tol)
        self.tp[category] += len(hit_l)
        self.n[category] += len(labels)
        self.fp[category] += len(picks) - len(hit_p)
        self.steady[category] += sum(1 for p in picks if any(a <= p <= b for a, b, _ in spans))
        self.tonal[category] += sum(1 for p in picks if any(a <= p <= b and k == "tonal" for a, b, k in spans))

    def prf(self, cats):
        tp = sum(self.tp[c] for c in cats)
        fp = sum(self.fp[c] for c in cats)
        n = sum(self.n[c] for c in cats)
        p = tp / (tp + fp) if tp + fp else (1.0 if n == 0 else 0.0)
        r = tp / n if n else 1.0
        f = 2 * p * r / (p + r) if p + r else 0.0
        return p, r, f

    def steadypicks(self, cats=None):
        return sum(v for c, v in self.steady.items() if cats is None or c in cats)

    def tonalpicks(self):
        return sum(self.tonal.values())


def category_of(name, info):
    if info["changes"]:
        return info["changes"][0]["category"]
    return "steady"


def run_tool(tool, path, width, top, threshold, measure):
    cmd = [tool, "--scan", "--width", str(width)]
    if measure:
        cmd += ["--measure", measure]
    if top is not None:
        cmd += ["--top", str(top)]
    elif threshold is not None:
        cmd += ["--threshold", str(threshold)]
    out = subprocess.run(cmd + [path], capture_output=True, text=True)
    if out.returncode != 0 and threshold is not None:
        # A tool without --threshold: its scan lines over the threshold, at
        # least W apart, as --top picks them.
        full = subprocess.run([tool, "--scan", "--width", str(width)] + (["--measure", measure] if measure else [])
                              + [path], capture_output=True, text=True, check=True)
        rows = [line.split("\t") for line in full.stdout.splitlines()[1:]]
        vals = [(float(r[2]), int(r[0]), float(r[1])) for r in rows if r[2]]
        vals.sort(key=lambda v: (-v[0], v[1]))
        taken = []
        for v, pos, t in vals:
            if v < threshold:
                break
            if all(abs(pos - q) >= width for q, _ in taken):
                taken.append((pos, t))
        return [t for _, t in taken]
    if out.returncode != 0:
        raise SystemExit(f"{' '.join(cmd)} {path}: {out.stderr.strip()}")
    return [float(line.split("\t")[1]) for line in out.stdout.splitlines()[1:] if line.strip()]


def aubio_all(corpus, files, jobs):
    cache_path = os.path.join(corpus, "aubio_cache.json")
    cache = {}
    if os.path.exists(cache_path):
        with open(cache_path) as f:
            cache = json.load(f)
    todo = [(n, m, t) for n in files for m in AUBIO_METHODS for t in THRESHOLDS if f"{n}|{m}|{t}" not in cache]

    def one(item):
        n, m, t = item
        out = subprocess.run(["aubioonset", "-i", os.path.join(corpus, n), "-O", m, "-t", str(t), "-M",
                              str(AUBIO_MINIOI)], capture_output=True, text=True, check=True)
        # aubio reports the file's first frame as an onset whatever it holds;
        # no other method can pick there, so it is left out.
        return item, [float(x) for x in out.stdout.split() if float(x) > 0.0]

    if todo:
        print(f"running aubioonset {len(todo)} times ...", file=sys.stderr)
        with cf.ThreadPoolExecutor(jobs) as ex:
            for (n, m, t), onsets in ex.map(one, todo):
                cache[f"{n}|{m}|{t}"] = onsets
        with open(cache_path, "w") as f:
            json.dump(cache, f)
    return cache


def aubio_topk(cache, name, method, k):
    for t in THRESHOLDS:
        onsets = cache[f"{name}|{method}|{t}"]
        if len(onsets) <= k:
            return onsets
    return cache[f"{name}|{method}|{THRESHOLDS[-1]}"][:k]


def score(labels, picks_of, width):
    """picks_of(name, info) -> times; a Tally over all files."""
    tally = Tally()
    for name, info in labels["files"].items():
        picks = picks_of(name, info)
        tally.add(category_of(name, info), picks, [c["time"] for c in info["changes"]], info["steady"],
                  tolerance(width, info["rate"]))
    return tally


def table(columns, cats, title):
    """columns: [(label, Tally)]"""
    print(f"\n## {title}\n")
    head = "| category | n | " + " | ".join(c for c, _ in columns) + " |"
    print(head)
    print("|" + "---|" * (2 + len(columns)))
    anyt = columns[0][1]
    for c in cats + ["ALL"]:
        use = [x for x in cats] if c == "ALL" else [c]
        n = sum(anyt.n[x] for x in use)
        cells = []
        for _, t in columns:
            p, r, f = t.prf(use)
            cells.append(f"{f:.2f} ({p:.2f}/{r:.2f})")
        print(f"| {c} | {n} | " + " | ".join(cells) + " |")
    print("| picks in steady spans (of them tonal) | | "
          + " | ".join(f"{t.steadypicks()} ({t.tonalpicks()})" for _, t in columns) + " |")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("corpus")
    ap.add_argument("--tool", help="belvik-ratio to score")
    ap.add_argument("--measure", action="append", default=[],
                    help="score the tool with --measure NAME (repeatable; '' for its default)")
    ap.add_argument("--proto", action="append", default=[], help="score a numpy prototype measure (repeatable)")
    ap.add_argument("--no-aubio", action="store_true")
    ap.add_argument("--widths", default="1024,2048,256")
    ap.add_argument("--threshold", help="threshold mode: a value in dB for the tool, or 'default'")
    ap.add_argument("--jobs", type=int, default=2)
    args = ap.parse_args()

    with open(os.path.join(args.corpus, "labels.json")) as f:
        labels = json.load(f)
    files = list(labels["files"])
    cats = sorted({category_of(n, i) for n, i in labels["files"].items()} - {"steady"})
    cats.append("steady")
    widths = [int(w) for w in args.widths.split(",")]
    thr_mode = args.threshold is not None
    thr_value = None if args.threshold in (None, "default") else float(args.threshold)

    cache = None if args.no_aubio else aubio_all(args.corpus, files, args.jobs)
    protos = {}
    if args.proto:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import change_measure_proto as proto

    if thr_mode and args.tool and thr_value is None:
        ap.error("the tool's threshold mode needs a value in dB")
    tool_measures = args.measure if args.measure else ([None] if args.tool else [])
    print(f"corpus {args.corpus} (seed {labels.get('seed')}), {len(files)} files, "
          f"{sum(len(i['changes']) for i in labels['files'].values())} changes; "
          f"mode {'threshold ' + args.threshold if thr_mode else 'top K'}; hit within max({TOL_SECONDS} s, W/rate)")
    for width in widths:
        columns = []
        for m in tool_measures:
            def picks(name, info, m=m):
                k = len(info["changes"])
                if not thr_mode and k == 0:
                    return []
                return run_tool(args.tool, os.path.join(args.corpus, name), width, None if thr_mode else k,
                                thr_value, m)
            columns.append((f"tool {m or ''}".strip(), score(labels, picks, width)))
        for pname in args.proto:
            def picks(name, info, pname=pname):
                k = len(info["changes"])
                if not thr_mode and k == 0:
                    return []
                return proto.detect(os.path.join(args.corpus, name), width, pname,
                                    top=None if thr_mode else k, threshold=thr_value)
            columns.append((f"proto {pname}", score(labels, picks, width)))
        if cache is not None:
            best = None
            for m in AUBIO_METHODS:
                if thr_mode:
                    cand = [(score(labels, lambda n, i: cache[f"{n}|{m}|{t}"], width), t) for t in THRESHOLDS]
                    tally, t = max(cand, key=lambda c: c[0].prf(cats)[2])
                    lab = f"aubio {m} t={t}"
                else:
                    tally = score(labels, lambda n, i: aubio_topk(cache, n, m, len(i["changes"])), width)
                    lab = f"aubio {m}"
                if best is None or tally.prf(cats)[2] > best[1].prf(cats)[2]:
                    best = (lab, tally)
            columns.append((f"best: {best[0]}", best[1]))
        table(columns, cats, f"W = {width}: F (precision/recall)")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
