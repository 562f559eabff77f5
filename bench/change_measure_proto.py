#!/usr/bin/python3
"""The scan's change measures written with numpy, for research and as the
reference of core/change_measure.cpp (bench/CHANGE_MEASURE.md defines them).

usage: change_measure_proto.py FILE.wav [--width W] [--measure NAME] [--top K | --threshold DB | --all]
Prints "time(s)<TAB>value" of the picks, highest first (--all: "sample<TAB>value"
of every position).

Measures (NAME):
  mean-abs   today's: mean over bins 1..1023 of |10 log10 R2| of the
             rectangular spectra where both are non-zero; picks at least W
             apart.
  bands      the measure of bench/CHANGE_MEASURE.md (the default).
  single     about the issue's prototype: one window each side, mean |d| over
             the bands, less the running median, picks 0.1 s apart.
  bands:key=value,...   a research variant of bands (see configure()).
Positions are p = W, 2W, ... (hop = W, the scan's default).
"""
import argparse
import functools

import numpy as np
from scipy.io import wavfile

FFT_SIZE = 2048
NBINS = 1024

# --- the measure's constants (bench/CHANGE_MEASURE.md) ---
BANDS_PER_OCTAVE = 6
# Spans each side, in seconds, each at least one window: the windows of a
# position, and the means of the windows within ~0.1, 0.4 and 1 s of it.
SPANS = (0.0, 0.1, 0.4, 1.0)
# Half the running median's reach.
BASELINE_SECONDS = 2.0
# The least spread of a span's baseline, in dB.
SPREAD_FLOOR = 0.3
# Picks at least max(2 W, this) apart: the longest span.
SPACING_SECONDS = 1.0
# The detection list's threshold on the ranked value (dB).
DEFAULT_THRESHOLD = 8.0


def read(path):
    rate, x = wavfile.read(path)
    return rate, x.astype(np.float64)


def windows(samples, width):
    n = len(samples) // width
    return samples[: n * width].reshape(n, width)


def rect_spectra(frames):
    """Bins 0..1024 of the 2048-point transform of each zero-padded window."""
    return np.fft.fft(frames, n=FFT_SIZE, axis=1)[:, : NBINS + 1]


def hann_from_rect(spec, width):
    """The periodic-Hann spectrum from the rectangular one, W dividing 2048:
    0.5 X[k] - 0.25 X[k - m] - 0.25 X[k + m], m = 2048 / W."""
    m = FFT_SIZE // width
    k = np.arange(NBINS + 1)

    def at(j):
        # X has period 2048 and X[2048 - j] = conj X[j].
        j = np.asarray(j) % FFT_SIZE
        mirrored = j > NBINS
        v = spec[:, np.where(mirrored, FFT_SIZE - j, j)]
        return np.where(mirrored, np.conj(v), v)

    return 0.5 * spec - 0.25 * at(k - m) - 0.25 * at(k + m)


def hann_spectra(frames, width):
    if FFT_SIZE % width == 0:
        return hann_from_rect(rect_spectra(frames), width)
    n = np.arange(width)
    w = 0.5 - 0.5 * np.cos(2 * np.pi * n / width)
    return np.fft.fft(frames * w, n=FFT_SIZE, axis=1)[:, : NBINS + 1]


@functools.lru_cache(maxsize=None)
def band_edges(width, minbins=2):
    """Bands of bins 1..1023: about 1/6 octave, at least `minbins` of the
    window's own bins (minbins * 2048 / W transform bins) wide, the last
    ending at 1023."""
    least = max(minbins, minbins * FFT_SIZE // width)
    edges = [1]
    while edges[-1] < NBINS:
        lo = edges[-1]
        hi = max(lo + least, int(round(lo * 2 ** (1 / BANDS_PER_OCTAVE))))
        edges.append(min(hi, NBINS))
    if edges[-1] - edges[-2] < least and len(edges) > 2:
        del edges[-2]
    return np.array(edges)


def floor_power(width, q=1.0):
    """Expected Hann power per bin of rounding noise (step q): W * 3/8 * q^2/12."""
    return width * 0.375 * q * q / 12.0


def band_powers(spec, width, q=1.0, minbins=2):
    p = spec.real**2 + spec.imag**2
    e = band_edges(width, minbins)
    bands = np.add.reduceat(p[:, e[0] : e[-1]], e[:-1] - e[0], axis=1)
    return bands + (np.diff(e) * floor_power(width, q))[None, :]


def span_windows(width, rate, seconds):
    return max(1, int(round(seconds * rate / width)))


def distance(before, after, norm="mean", cap=None, weights=None):
    """Over bands of d = 10 log10 after/before (dB): the mean of |d| or the
    root mean square of d, each |d| capped at `cap` dB."""
    d = np.abs(10 * np.log10(after / before))
    if cap is not None:
        d = np.minimum(d, cap)
    if weights is not None:
        if norm == "rms":
            return np.sqrt(np.sum(d * d * weights, axis=1) / weights.sum())
        return np.sum(d * weights, axis=1) / weights.sum()
    if norm == "rms":
        return np.sqrt(np.mean(d * d, axis=1))
    return np.mean(d, axis=1)


def raw_values(samples, rate, width, cfg):
    """Per position i (p = (i+1) W) and per span: the distance of the mean band
    powers of the L windows after p to that of the L windows before; NaN where
    the recording holds fewer than L windows on a side."""
    minbins = int(cfg.get("minbins", 2))
    bands = band_powers(hann_spectra(windows(samples, width), width), width, minbins=minbins)
    weights = None
    if cfg.get("weight") == "sqrt":
        weights = np.sqrt(np.diff(band_edges(width, minbins)).astype(float))
    n = len(bands)
    out = []
    idx = np.arange(1, n)  # position between window idx-1 and idx
    seen = set()
    for s in cfg["spans"]:
        L = span_windows(width, rate, s)
        if cfg.get("dedupe") == "1":
            # A span no longer than a shorter one in windows counts once.
            if L in seen:
                out.append(np.full(len(idx), np.nan))
                continue
            seen.add(L)
        d = np.full(len(idx), np.nan)
        if n >= 2 * L:
            # Means of L consecutive windows, summed directly (a running sum
            # over a whole recording loses quiet stretches after loud ones).
            source = np.log(bands) if cfg.get("logmean") == "1" else bands
            means = np.lib.stride_tricks.sliding_window_view(source, L, axis=0).mean(axis=2)
            if cfg.get("logmean") == "1":
                means = np.exp(means)
            full = np.arange(L, n - L + 1)  # positions idx with L windows each side
            d[full - 1] = distance(means[full - L], means[full], cfg["norm"], cfg["cap"], weights)
        out.append(d)
    return np.array(out)


def running_median(x, half):
    """The median of the values (NaN left out) within +-half positions."""
    n = len(x)
    out = np.full(n, np.nan)
    for i in range(n):
        w = x[max(0, i - half) : i + half + 1]
        w = w[np.isfinite(w)]
        if len(w):
            out[i] = np.median(w)
    return out


def ranked(samples, rate, width, cfg):
    """Per position: the sum over spans of the distance less its running
    median over +-baseline seconds; a span that does not fit adds nothing."""
    raw = raw_values(samples, rate, width, cfg)
    half = max(1, int(round(cfg["baseline"] * rate / width)))
    total = np.zeros(raw.shape[1])
    lengths = [span_windows(width, rate, s) for s in cfg["spans"]]
    for r, L in zip(raw, lengths):
        med = running_median(r, half)
        excess = r - med
        if cfg.get("scale") == "mad":
            mad = running_median(np.abs(excess), half)
            excess = excess / np.maximum(mad, cfg.get("madfloor", 1.0)) * cfg.get("madfloor", 1.0)
        if cfg.get("peaks") == "1" and L > 1:
            # A long span's value counts only at its peak: the slopes either
            # side of a change are not changes.
            filled = np.nan_to_num(r, nan=-np.inf)
            top = np.array([filled[max(0, i - L + 1) : i + L].max() for i in range(len(r))])
            excess = np.where(filled >= top, excess, np.minimum(excess, 0.0))
        total += np.nan_to_num(excess, nan=0.0)
    return total, raw


def today(samples, width):
    frames = windows(samples, width)
    spec = rect_spectra(frames)[:, :NBINS]
    p = spec.real**2 + spec.imag**2
    b, a = p[:-1], p[1:]
    with np.errstate(divide="ignore", invalid="ignore"):
        ok = (a != 0) & (b != 0)
        ok[:, 0] = False
        t = np.where(ok, np.abs(10 * np.log10(a / b)), 0.0)
        n = ok.sum(axis=1)
        return np.where(n > 0, t.sum(axis=1) / np.maximum(n, 1), np.nan)


def pick(values, spacing, top=None, threshold=None):
    """Highest first (the earlier of equal ones), each at least `spacing`
    positions from every higher one; the top K or all over the threshold."""
    order = sorted((i for i in range(len(values)) if np.isfinite(values[i])), key=lambda i: (-values[i], i))
    taken = []
    for i in order:
        if top is not None and len(taken) >= top:
            break
        if threshold is not None and values[i] < threshold:
            break
        if all(abs(i - j) >= spacing for j in taken):
            taken.append(i)
    return taken


def spacing_positions(width, rate, seconds=SPACING_SECONDS):
    """At least max(2W, `seconds`) apart, in positions of hop W."""
    return max(2, int(np.ceil(seconds * rate / width)))


# The default and research variants (bench/CHANGE_MEASURE.md tells which won).
CONFIGS = {
    "bands": dict(spans=SPANS, norm="rms", cap=None, baseline=BASELINE_SECONDS, spacing=SPACING_SECONDS,
                  scale="mad", madfloor=SPREAD_FLOOR, weight="sqrt", dedupe="1", minbins=2, peaks="1",
                  logmean="1"),
    # Close to the prototype: one window each side, mean |d| over
    # bands, less the running median, picks 0.1 s apart.
    "single": dict(spans=(0.0,), norm="mean", cap=None, baseline=BASELINE_SECONDS, spacing=0.1),
}


def configure(name):
    """A named config, or NAME:key=value,... over "bands" for research."""
    base, _, rest = name.partition(":")
    cfg = dict(CONFIGS[base])
    for item in filter(None, rest.split(",")):
        k, v = item.split("=")
        if k == "spans":
            cfg[k] = tuple(float(x) for x in v.split("/"))
        elif k in ("cap", "baseline", "madfloor", "spacing", "minbins"):
            cfg[k] = None if v == "none" else float(v)
        else:
            cfg[k] = v
    return cfg


def values_of(samples, rate, width, measure):
    if measure == "mean-abs":
        return today(samples, width), 1
    cfg = configure(measure)
    return ranked(samples, rate, width, cfg)[0], spacing_positions(width, rate, cfg["spacing"])


@functools.lru_cache(maxsize=64)
def _load(path):
    return read(path)


def detect(path, width, measure, top=None, threshold=None):
    """Pick times (s), for bench/change_score.py."""
    rate, samples = _load(path)
    values, spacing = values_of(samples, rate, width, measure)
    if top is None and threshold is None:
        threshold = DEFAULT_THRESHOLD
    return [(i + 1) * width / rate for i in pick(values, spacing, top, threshold)]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("file")
    ap.add_argument("--width", type=int, default=1024)
    ap.add_argument("--measure", default="bands")
    ap.add_argument("--top", type=int)
    ap.add_argument("--threshold", type=float)
    ap.add_argument("--all", action="store_true", help="every position's sample and value instead of picks")
    args = ap.parse_args()
    rate, samples = read(args.file)
    values, spacing = values_of(samples, rate, args.width, args.measure)
    if args.all:
        for i, v in enumerate(values):
            print(f"{(i + 1) * args.width}\t{v:.9g}")
        return
    for i in pick(values, spacing, args.top, args.threshold if args.top is None else None):
        print(f"{(i + 1) * args.width / rate:.6f}\t{values[i]:.4f}")


if __name__ == "__main__":
    main()
