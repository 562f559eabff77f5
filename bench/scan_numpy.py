#!/usr/bin/env python3
"""The scan's anchor: the same computation written with plain numpy, frames
in blocks of BLOCK through numpy.fft.rfft. Per position p = W, 2W, ... (hop =
W): the row of 1024 ratios (float32) and the change by the "bands" measure
of bench/CHANGE_MEASURE.md (band powers of Hann spectra, four spans, running
medians over +-2 s); with --measure mean-abs the earlier measure instead.

usage: scan_numpy.py FILE.wav [BLOCK] [--measure bands|mean-abs] [--no-rows] [--values OUT]
Prints the nanoseconds the computation took with W = H = 1024 (the file is
read first, untimed). --no-rows leaves the ratio rows out (the changes only,
as `belvik-ratio --scan --top K` needs); --values writes every position's
"sample<TAB>value" to OUT, for checking against the tool.
"""
import argparse
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from change_measure_proto import (BASELINE_SECONDS, FFT_SIZE, NBINS, SPANS, SPREAD_FLOOR, band_edges,  # noqa: E402
                                  floor_power, span_windows)

# Positions per block of the running medians: a block's windows of the
# values stay in the second-level cache.
MEDIAN_BLOCK = 2048


def logbands_and_rows(frames, width, block, rows):
    """The natural log of every window's Hann band powers (plus the floor),
    and a checksum of the ratio rows (after / before, float32) of every
    position when `rows`."""
    n = len(frames)
    edges = band_edges(width)
    floor = (np.diff(edges) * floor_power(width))[None, :]
    out = np.empty((n, len(edges) - 1))
    checksum = 0.0
    previous = None
    for start in range(0, n, block):
        spec = np.fft.rfft(frames[start : start + block], n=FFT_SIZE, axis=1)
        if rows:
            power = spec.real[:, :NBINS] ** 2 + spec.imag[:, :NBINS] ** 2
            if previous is not None:
                power = np.concatenate([previous, power])
            with np.errstate(divide="ignore", invalid="ignore"):
                ratio = (power[1:] / power[:-1]).astype(np.float32)
            checksum += float(ratio[:, 1].sum())
            previous = power[-1:]
        p = hann_power(spec, width)
        out[start : start + block] = np.log(np.add.reduceat(p, edges[:-1] - edges[0], axis=1) + floor)
    return out, checksum


def hann_power(spec, width):
    """|Hann spectrum|^2 of bins 1 .. 1023 from bins 0 .. 1024 of the
    rectangular one, W dividing 2048: 0.5 X[k] - 0.25 X[k - m] - 0.25 X[k + m],
    X[-j] = X[2048 - j] = conj X[j], formed as a quarter of
    2 X[k] - X[k - m] - X[k + m] on slices, the few mirrored bins apart."""
    m = FFT_SIZE // width
    h = 2 * spec[:, 1:NBINS]
    h[:, m - 1 :] -= spec[:, : NBINS - m]
    if m > 1:
        h[:, : m - 1] -= np.conj(spec[:, m - 1 : 0 : -1])
    h[:, : NBINS - m] -= spec[:, 1 + m : NBINS + 1]
    h[:, NBINS - m :] -= np.conj(spec[:, NBINS - 1 : NBINS - m : -1])
    p = h.real**2
    p += h.imag**2
    p *= 1 / 16
    return p


def running_median(x, half):
    """The median of the values (NaN left out) within +-half positions,
    clipped to the series: the windows without NaN in blocks through
    numpy.partition, the rest one by one."""
    n = len(x)
    out = np.full(n, np.nan)
    valid = np.flatnonzero(np.isfinite(x))
    if len(valid) == 0:
        return out
    first, last = valid[0], valid[-1]
    # Positions whose whole window lies within the finite values.
    inner_lo, inner_hi = first + half, last - half
    if inner_hi >= inner_lo:
        views = np.lib.stride_tricks.sliding_window_view(x[first : last + 1], 2 * half + 1)
        for s in range(inner_lo, inner_hi + 1, MEDIAN_BLOCK):
            e = min(s + MEDIAN_BLOCK, inner_hi + 1)
            out[s:e] = np.partition(views[s - half - first : e - half - first], half, axis=1)[:, half]
    for i in list(range(0, min(inner_lo, n))) + list(range(max(inner_hi + 1, inner_lo, 0), n)):
        w = x[max(0, i - half) : i + half + 1]
        w = w[np.isfinite(w)]
        if len(w):
            out[i] = np.median(w)
    return out


def sliding_max(x, reach):
    """The largest value within +-reach positions, NaN counting as -inf."""
    filled = np.nan_to_num(x, nan=-np.inf)
    padded = np.concatenate([np.full(reach, -np.inf), filled, np.full(reach, -np.inf)])
    return np.lib.stride_tricks.sliding_window_view(padded, 2 * reach + 1).max(axis=1)


def bands(logs, width, rate):
    """The ranked change of every position i = 1 .. n - 1 (p = i W)."""
    n = len(logs)
    edges = band_edges(width)
    weights = np.sqrt(np.diff(edges).astype(float))
    weights /= weights.sum()
    sums = np.concatenate([np.zeros((1, logs.shape[1])), np.cumsum(logs, axis=0)])
    half = max(1, int(round(BASELINE_SECONDS * rate / width)))
    total = np.zeros(n - 1)
    seen = set()
    for seconds in SPANS:
        L = span_windows(width, rate, seconds)
        if L in seen:
            continue
        seen.add(L)
        raw = np.full(n - 1, np.nan)
        if n >= 2 * L:
            # Positions L .. n - L: the windows' sums after less those before.
            d = sums[2 * L :] - 2 * sums[L : n - L + 1] + sums[: n - 2 * L + 1]
            d *= (10 / np.log(10)) / L
            d *= d
            raw[L - 1 : n - L] = np.sqrt(d @ weights)
        excess = raw - running_median(raw, half)
        spread = running_median(np.abs(excess), half)
        excess *= SPREAD_FLOOR / np.maximum(spread, SPREAD_FLOOR)
        if L > 1:
            top = sliding_max(raw, L - 1)
            excess = np.where(np.nan_to_num(raw, nan=-np.inf) >= top, excess, np.minimum(excess, 0.0))
        total += np.nan_to_num(excess, nan=0.0)
    return total


def meanabs(frames, block, rows):
    """The earlier measure: the mean over bins 1 .. 1023 of |10 log10 R2|."""
    windows = len(frames)
    changes, checksum = [], 0.0
    for start in range(0, windows - 1, block):
        spectra = np.fft.rfft(frames[start : min(start + block + 1, windows)], n=FFT_SIZE, axis=1)[:, :NBINS]
        power = spectra.real**2 + spectra.imag**2
        before, after = power[:-1], power[1:]
        with np.errstate(divide="ignore", invalid="ignore"):
            ratio = (after / before).astype(np.float32)
            counted = (before != 0) & (after != 0)
            counted[:, 0] = False
            terms = np.where(counted, np.abs(10 * np.log10(ratio)), 0.0)
            n = counted.sum(axis=1)
            changes.append(np.where(n > 0, terms.sum(axis=1) / np.maximum(n, 1), np.nan))
        if rows:
            checksum += float(ratio[:, 1].sum())
    return np.concatenate(changes), checksum


def scan(samples, rate, width, block, measure="bands", rows=True):
    """Every position's change at p = width, 2 width, ... (hop = width), and a
    checksum of the ratio rows."""
    windows = len(samples) // width
    frames = samples[: windows * width].reshape(windows, width)
    if measure == "mean-abs":
        return meanabs(frames, block, rows)
    logs, checksum = logbands_and_rows(frames, width, block, rows)
    return bands(logs, width, rate), checksum


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("file")
    ap.add_argument("block", nargs="?", type=int, default=256)
    ap.add_argument("--measure", default="bands", choices=["bands", "mean-abs"])
    ap.add_argument("--no-rows", action="store_true")
    ap.add_argument("--width", type=int, default=1024)
    ap.add_argument("--values")
    args = ap.parse_args()
    with open(args.file, "rb") as f:
        head = f.read(44)
    rate = int.from_bytes(head[24:28], "little")
    samples = np.fromfile(args.file, dtype="<i2", offset=44)
    begin = time.perf_counter()
    changes, _ = scan(samples, rate, args.width, args.block, args.measure, not args.no_rows)
    elapsed = time.perf_counter() - begin
    if args.values:
        with open(args.values, "w") as f:
            for i, v in enumerate(changes):
                f.write(f"{(i + 1) * args.width}\t{v:.9g}\n")
    print(f"{elapsed * 1e9:.0f}")


if __name__ == "__main__":
    main()
