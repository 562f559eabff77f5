#!/usr/bin/env python3
"""The scan's anchor: the same computation written with numpy, one vectorised
rfft over all frames (about 8 GB for an hour at 48 kHz), or over blocks of
BLOCK frames at a time.

usage: scan_numpy.py FILE.wav [BLOCK]
Prints the nanoseconds the computation took with W = H = 1024 (the file is read
first, untimed)."""
import sys
import time

import numpy as np

FFT_SIZE, BINS = 2048, 1024


def scan(samples, width, block):
    """C(p) at p = width, 2 width, ... (hop = width), and a checksum of the ratios."""
    windows = len(samples) // width
    frames = samples[: windows * width].astype(np.float32).reshape(windows, width)
    changes, checksum = [], 0.0
    for start in range(0, windows - 1, block):
        chunk = frames[start : min(start + block + 1, windows)]
        spectra = np.fft.rfft(chunk, n=FFT_SIZE, axis=1)[:, :BINS]
        power = spectra.real**2 + spectra.imag**2
        before, after = power[:-1], power[1:]
        with np.errstate(divide="ignore", invalid="ignore"):
            ratio = (after / before).astype(np.float32)
            counted = (before != 0) & (after != 0)
            counted[:, 0] = False
            terms = np.where(counted, np.abs(10 * np.log10(ratio)), 0.0)
            n = counted.sum(axis=1)
            changes.append(np.where(n > 0, terms.sum(axis=1) / np.maximum(n, 1), np.nan))
        checksum += float(ratio[:, 1].sum())
    return np.concatenate(changes), checksum


def main():
    path = sys.argv[1]
    block = int(sys.argv[2]) if len(sys.argv) > 2 else 1 << 40
    samples = np.fromfile(path, dtype="<i2", offset=44)
    begin = time.perf_counter()
    changes, _ = scan(samples, 1024, block)
    elapsed = time.perf_counter() - begin
    print(f"{elapsed * 1e9:.0f}")


if __name__ == "__main__":
    main()
