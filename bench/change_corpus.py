#!/usr/bin/python3
"""A labelled corpus for the scan's change measure: synthetic recordings where
the sound changes at known times, and recordings and stretches where it does
not.

usage: change_corpus.py OUTDIR [--seed N]

Writes OUTDIR/NN_name.wav (16-bit mono, 16 to 48 kHz, 12 to 60 s) and
OUTDIR/labels.json:

    {"seed": N, "files": {"NN_name.wav": {"rate": R, "seconds": S,
        "changes": [{"time": t, "category": c}, ...],
        "steady": [[t0, t1, kind], ...]}}}

A change is the time (s) where one sound gives way to another; "steady" spans
hold a stationary sound where no pick may fall, each kept STEADY_MARGIN from
every change: kind "tonal" (tones, harmonics, vibrato, drifts, a machine's
hum), "noise" (noise, also with a tone under it) or "silence" (digital). The same
seed gives the same files bit for bit (numpy's generator and espeak-ng's
speech); another seed gives other frequencies, levels, times and sentences of
the same categories, for a held-out check. Needs numpy, scipy and espeak-ng.
"""
import argparse
import json
import os
import subprocess
import tempfile

import numpy as np
from scipy.io import wavfile
from scipy.signal import resample_poly, lfilter
from math import gcd

RATES = [16000, 22050, 32000, 44100, 48000]
# No steady span comes closer than this to a change: a pick that near a change
# is a miss or a duplicate, not a pick inside a steady sound.
STEADY_MARGIN = 0.3

SENTENCES = [
    "The quick brown fox jumps over the lazy dog near the river bank.",
    "It was a bright cold day in April, and the clocks were striking thirteen.",
    "Please call Stella and ask her to bring these things with her from the store.",
    "Six spoons of fresh snow peas, five thick slabs of blue cheese, and maybe a snack.",
    "We also need a small plastic snake and a big toy frog for the kids.",
    "She can scoop these things into three red bags, and we will go meet her.",
    "The birch canoe slid on the smooth planks while the sun went down.",
    "Glue the sheet to the dark blue background before the paint dries.",
    "A large size in stockings is hard to sell in the summer months.",
    "Rice is often served in round bowls with a little green tea.",
]
VOICES = ["en+m3", "en+f2", "en-us+m1", "en+f4", "en-gb-x-rp+m5", "en-us+f3"]


class Segments:
    """A recording built from consecutive stretches; every join is a change."""

    def __init__(self, rate):
        self.rate = rate
        self.parts = []
        self.kinds = []  # (start, end, steady)
        self.changes = []
        self.n = 0

    def add(self, samples, steady, category=None):
        """steady: the kind of stationary sound ("tonal", "noise",
        "silence"), or None for one that is not."""
        if self.n > 0:
            self.changes.append((self.n / self.rate, category))
        self.kinds.append((self.n, self.n + len(samples), steady))
        self.parts.append(samples)
        self.n += len(samples)

    def signal(self):
        return np.concatenate(self.parts)


def seconds(rng, lo, hi):
    return float(rng.uniform(lo, hi))


def tone(rate, n, f, amp=1.0, phase=0.0):
    t = np.arange(n) / rate
    return amp * np.sin(2 * np.pi * f * t + phase)


def harmonic(rate, n, f0, rng, count=8, amp=1.0):
    t = np.arange(n) / rate
    out = np.zeros(n)
    for k in range(1, count + 1):
        if k * f0 < rate / 2 * 0.9:
            out += np.sin(2 * np.pi * k * f0 * t + rng.uniform(0, 2 * np.pi)) / k
    return amp * out / np.sqrt(np.mean(out**2))


def white(rng, n):
    return rng.standard_normal(n)


def pink(rng, n):
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.arange(len(spectrum), dtype=float)
    f[0] = 1
    out = np.fft.irfft(spectrum / np.sqrt(f), n)
    return out / np.sqrt(np.mean(out**2))


def brown(rng, n):
    spectrum = np.fft.rfft(rng.standard_normal(n))
    f = np.arange(len(spectrum), dtype=float)
    f[0] = 1
    out = np.fft.irfft(spectrum / f, n)
    return out / np.sqrt(np.mean(out**2))


def rms(x):
    return np.sqrt(np.mean(x**2))


_speech_cache = {}


def speech(rate, n, voice, rng, workdir):
    """espeak-ng sentences in one voice, leading silence trimmed, cut to n samples."""
    order = rng.permutation(len(SENTENCES))
    pitch = int(rng.integers(30, 70))
    pieces, total = [], 0
    for i in order:
        key = (voice, pitch, int(i), rate)
        if key not in _speech_cache:
            path = os.path.join(workdir, "s.wav")
            subprocess.run(["espeak-ng", "-v", voice, "-p", str(pitch), "-s", "160", "-w", path, SENTENCES[i]],
                           check=True)
            r, x = wavfile.read(path)
            x = x.astype(float)
            nz = np.nonzero(np.abs(x) > 50)[0]
            x = x[nz[0] : nz[-1] + 1]
            g = gcd(rate, r)
            _speech_cache[key] = resample_poly(x, rate // g, r // g)
        piece = _speech_cache[key]
        pieces.append(piece)
        total += len(piece)
        if total >= n:
            break
    out = np.concatenate(pieces)
    while len(out) < n:
        out = np.concatenate([out, out])
    out = out[:n]
    out = out / rms(out)
    # Room tone 50 dB under the voice: a recorded voice pauses in the room's
    # noise, not in digital silence as the synthesiser does.
    return out + pink(rng, n) * 10 ** (-50 / 20)


def frac_freq(rng, rate):
    """A frequency that puts no whole number of periods in any window 256..2048."""
    while True:
        f = float(rng.uniform(150, 3000))
        if abs(f * 256 / rate - round(f * 256 / rate)) > 0.2:
            return round(f, 3)


def whole_freq(rng, rate):
    """Whole periods in every window of 256 samples or a multiple of it."""
    return rate * int(rng.integers(1, 24)) / 256


# Each recipe returns (Segments or signal builder, overlays) through a Segments.

def r_tone(rng, rate, whole):
    s = Segments(rate)
    cat = "tone_whole" if whole else "tone_frac"
    pick = whole_freq if whole else frac_freq
    f = pick(rng, rate)
    for j in range(3):
        n = int(seconds(rng, 5, 12) * rate)
        s.add(tone(rate, n, f, phase=rng.uniform(0, 6.28)), "tonal", cat)
        g = f
        while abs(np.log2(g / f)) < 0.05:
            g = pick(rng, rate)
        f = g
    return s


def r_harmonic(rng, rate):
    s = Segments(rate)
    f0 = float(rng.uniform(90, 400))
    for j in range(3):
        n = int(seconds(rng, 5, 12) * rate)
        s.add(harmonic(rate, n, f0, rng), "tonal", "harmonic_pitch")
        f0 = f0 * 2 ** (rng.choice([-1, 1]) * rng.integers(1, 6) / 12)
    return s


def r_level(rng, rate, step):
    s = Segments(rate)
    kind = ["tone", "harmonic", "pink", "white"][int(rng.integers(0, 4))]
    n = int(seconds(rng, 6, 14) * rate) * 3
    if kind == "tone":
        x = tone(rate, n, frac_freq(rng, rate))
    elif kind == "harmonic":
        x = harmonic(rate, n, float(rng.uniform(100, 300)), rng)
    elif kind == "pink":
        x = pink(rng, n)
    else:
        x = white(rng, n)
    up = rng.integers(0, 2) * 2 - 1
    cuts = [0, n // 3 + int(rng.integers(-rate, rate)), 2 * n // 3 + int(rng.integers(-rate, rate)), n]
    gains = [1.0, 10 ** (up * step / 20), 1.0]
    cat = f"level_{step}"
    for j in range(3):
        s.add(x[cuts[j] : cuts[j + 1]] * gains[j], "tonal" if kind in ("tone", "harmonic") else "noise", cat)
    return s


def r_noise_tone(rng, rate):
    s = Segments(rate)
    start_noise = bool(rng.integers(0, 2))
    noise = [white, pink, brown][int(rng.integers(0, 3))]
    for j in range(3):
        n = int(seconds(rng, 5, 12) * rate)
        if (j % 2 == 0) == start_noise:
            x, kind = noise(rng, n) * 10 ** (rng.uniform(-6, 3) / 20), "noise"
        else:
            x = harmonic(rate, n, float(rng.uniform(100, 500)), rng, count=int(rng.integers(1, 6))) / np.sqrt(2)
            kind = "tonal"
        s.add(x, kind, "noise_tone")
    return s


def r_speech_noise(rng, rate, workdir):
    s = Segments(rate)
    voice = VOICES[int(rng.integers(0, len(VOICES)))]
    start_speech = bool(rng.integers(0, 2))
    noise = [white, pink, brown][int(rng.integers(0, 3))]
    for j in range(3):
        n = int(seconds(rng, 5, 12) * rate)
        if (j % 2 == 0) == start_speech:
            s.add(speech(rate, n, voice, rng, workdir), None, "speech_noise")
        else:
            s.add(noise(rng, n) * 10 ** (rng.uniform(-12, 0) / 20), "noise", "speech_noise")
    return s


def r_speakers(rng, rate, workdir):
    s = Segments(rate)
    a, b = rng.choice(len(VOICES), 2, replace=False)
    for j, v in enumerate([a, b, a]):
        n = int(seconds(rng, 6, 12) * rate)
        s.add(speech(rate, n, VOICES[v], rng, workdir), None, "speakers")
    return s


def r_silence(rng, rate, workdir):
    s = Segments(rate)
    s.add(np.zeros(int(seconds(rng, 3, 10) * rate)), "silence")
    n = int(seconds(rng, 8, 20) * rate)
    kind = int(rng.integers(0, 4))
    if kind == 0:
        x = tone(rate, n, frac_freq(rng, rate))
    elif kind == 1:
        x = pink(rng, n)
    elif kind == 2:
        x = speech(rate, n, VOICES[int(rng.integers(0, len(VOICES)))], rng, workdir)
    else:
        x = harmonic(rate, n, float(rng.uniform(80, 300)), rng)
    # Quiet onsets too: level is set for the whole file later.
    s.add(x * 10 ** (rng.uniform(-20, 0) / 20), [("tonal"), "noise", None, "tonal"][kind], "silence_onset")
    return s


def r_transient(rng, rate):
    """Clicks or door-like thumps over a steady background."""
    n = int(seconds(rng, 14, 30) * rate)
    bg_kind = int(rng.integers(0, 3))
    if bg_kind == 0:
        bg = pink(rng, n) * 0.05
    elif bg_kind == 1:
        bg = tone(rate, n, frac_freq(rng, rate)) * 0.1 + white(rng, n) * 0.01
    else:
        bg = brown(rng, n) * 0.1
    x = bg.copy()
    door = bool(rng.integers(0, 2))
    count = int(rng.integers(2, 4))
    times = np.sort(rng.uniform(2, n / rate - 2, count))
    while np.any(np.diff(times) < 3):
        times = np.sort(rng.uniform(2, n / rate - 2, count))
    changes, busy = [], []
    for t in times:
        i = int(t * rate)
        if door:
            m = int(0.6 * rate)
            tt = np.arange(m) / rate
            thump = np.sin(2 * np.pi * rng.uniform(50, 120) * tt) * np.exp(-tt / 0.08)
            rattle = lfilter([1], [1, -0.9], white(rng, m)) * 0.05 * np.exp(-tt / 0.15)
            x[i : i + m] += (thump + rattle)[: len(x) - i] * rng.uniform(0.5, 2)
            busy.append((t, t + 0.6))
        else:
            m = int(0.004 * rate)
            click = white(rng, m) * np.exp(-np.arange(m) / (0.001 * rate))
            x[i : i + m] += click * rng.uniform(0.5, 2)
            busy.append((t, t + 0.01))
        changes.append((i / rate, "transient"))
    return x, changes, [(0, n / rate, "tonal" if bg_kind == 1 else "noise")], busy


def r_machine(rng, rate):
    n = int(seconds(rng, 16, 30) * rate)
    t = np.arange(n) / rate
    f0 = float(rng.uniform(25, 60))
    hum = np.zeros(n)
    for k in range(1, 12):
        hum += np.sin(2 * np.pi * k * f0 * t + rng.uniform(0, 6.28)) / k**1.5
    rot = float(rng.uniform(3, 8))
    hum *= 1 + 0.2 * np.sin(2 * np.pi * rot * t)
    hum = hum / rms(hum) + 0.3 * brown(rng, n)
    c = float(rng.uniform(0.35, 0.65)) * n / rate
    i = int(c * rate)
    x = hum.copy()
    if rng.integers(0, 2):
        fw = float(rng.uniform(1500, 5000))
        ramp = np.clip((t - c) / 0.05, 0, 1)
        x += 0.1 * ramp * np.sin(2 * np.pi * fw * (1 + 0.002 * np.sin(2 * np.pi * rot * t)) * t)
        busy_end = n / rate
        steady_after = True
    else:
        period = 1 / rot * int(rng.integers(1, 3))
        m = int(0.03 * rate)
        k = np.arange(m) / rate
        knock = np.sin(2 * np.pi * rng.uniform(300, 900) * k) * np.exp(-k / 0.008)
        for tk in np.arange(c, n / rate - 0.05, period):
            j = int(tk * rate)
            x[j : j + m] += knock[: len(x) - j] * 2.0
        steady_after = False
    steady = [(0, c, "tonal")] + ([(c, n / rate, "tonal")] if steady_after else [])
    return x, [(i / rate, "machine")], steady, []


def r_low_snr(rng, rate):
    s = Segments(rate)
    kind = int(rng.integers(0, 3))
    n = int(seconds(rng, 6, 12) * rate) * 3
    noise = [white, pink][int(rng.integers(0, 2))](rng, n)
    cuts = [0, n // 3 + int(rng.integers(-rate, rate)), 2 * n // 3 + int(rng.integers(-rate, rate)), n]
    if kind == 0:
        # A harmonic tone 10 dB under the noise comes and goes.
        x = harmonic(rate, n, float(rng.uniform(150, 400)), rng) * 10 ** (-10 / 20)
        gains = [0, 1, 0]
    elif kind == 1:
        # A tone under the noise (0 dB) steps by 10 dB.
        x = tone(rate, n, frac_freq(rng, rate))
        gains = [1, 10 ** (rng.choice([-10, 10]) / 20), 1]
    else:
        # Speech-shaped band noise 6 dB under the noise comes and goes.
        b = np.fft.rfft(rng.standard_normal(n))
        f = np.fft.rfftfreq(n, 1 / rate)
        lo = float(rng.uniform(300, 1500))
        b[(f < lo) | (f > 2 * lo)] = 0
        x = np.fft.irfft(b, n)
        x = x / rms(x) * 10 ** (-6 / 20)
        gains = [0, 1, 0]
    for j in range(3):
        s.add(noise[cuts[j] : cuts[j + 1]] + gains[j] * x[cuts[j] : cuts[j + 1]], "noise", "low_snr")
    return s


def r_steady(rng, rate, kind):
    n = int(seconds(rng, 12, 40) * rate)
    t = np.arange(n) / rate
    if kind == "steady_frac":
        x = tone(rate, n, frac_freq(rng, rate))
    elif kind == "steady_whole":
        x = tone(rate, n, whole_freq(rng, rate))
    elif kind == "steady_harmonic":
        x = harmonic(rate, n, float(rng.uniform(90, 300)), rng)
    elif kind == "steady_noise_hum":
        x = pink(rng, n) * 0.3 + tone(rate, n, rng.choice([50.0, 60.0]))
    elif kind == "vibrato":
        f = float(rng.uniform(200, 900))
        depth, rate_v = float(rng.uniform(0.01, 0.04)), float(rng.uniform(4, 7))
        phase = 2 * np.pi * np.cumsum(f * (1 + depth * np.sin(2 * np.pi * rate_v * t))) / rate
        x = np.sin(phase) * (1 + 0.2 * np.sin(2 * np.pi * rate_v * t + 1))
    elif kind == "drift_pitch":
        f1, f2 = float(rng.uniform(200, 500)), float(rng.uniform(500, 1200))
        f = f1 * (f2 / f1) ** (t / t[-1])
        x = np.sin(2 * np.pi * np.cumsum(f) / rate)
    elif kind == "drift_level":
        x = harmonic(rate, n, float(rng.uniform(100, 300)), rng) * 10 ** ((-20 + 20 * t / t[-1]) / 20)
    return x, [], [(0, n / rate, "noise" if kind == "steady_noise_hum" else "tonal")], []


def quantise(x, level_db):
    x = x / rms(x) * 32767 * 10 ** (level_db / 20)
    return np.clip(np.round(x), -32768, 32767).astype(np.int16)


def steady_spans(spans, changes, busy, duration):
    """The spans less STEADY_MARGIN around each change and any busy stretch."""
    cut = [(t - STEADY_MARGIN, t + STEADY_MARGIN) for t, _ in changes]
    cut += [(a - STEADY_MARGIN, b + STEADY_MARGIN) for a, b in busy]
    out = []
    for a, b, kind in spans:
        pieces = [(max(a, 0.0), min(b, duration))]
        for c0, c1 in cut:
            nxt = []
            for p0, p1 in pieces:
                if c1 <= p0 or c0 >= p1:
                    nxt.append((p0, p1))
                else:
                    if c0 > p0:
                        nxt.append((p0, c0))
                    if c1 < p1:
                        nxt.append((c1, p1))
            pieces = nxt
        out += [(round(p0, 4), round(p1, 4), kind) for p0, p1 in pieces if p1 - p0 > 0.2]
    return out


def recipes():
    plan = []
    plan += [("tone_frac", lambda g, r, w: r_tone(g, r, False))] * 4
    plan += [("tone_whole", lambda g, r, w: r_tone(g, r, True))] * 3
    plan += [("harmonic_pitch", lambda g, r, w: r_harmonic(g, r))] * 4
    plan += [("level_6", lambda g, r, w: r_level(g, r, 6))] * 4
    plan += [("level_20", lambda g, r, w: r_level(g, r, 20))] * 3
    plan += [("noise_tone", lambda g, r, w: r_noise_tone(g, r))] * 4
    plan += [("speech_noise", lambda g, r, w: r_speech_noise(g, r, w))] * 4
    plan += [("speakers", lambda g, r, w: r_speakers(g, r, w))] * 3
    plan += [("silence_onset", lambda g, r, w: r_silence(g, r, w))] * 6
    plan += [("transient", lambda g, r, w: r_transient(g, r))] * 4
    plan += [("machine", lambda g, r, w: r_machine(g, r))] * 4
    plan += [("low_snr", lambda g, r, w: r_low_snr(g, r))] * 4
    for kind in ["steady_frac", "steady_whole", "steady_harmonic", "steady_noise_hum", "vibrato", "vibrato",
                 "drift_pitch", "drift_level"]:
        plan.append((kind, lambda g, r, w, kind=kind: r_steady(g, r, kind)))
    return plan


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("outdir")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    labels = {"seed": args.seed, "steady_margin": STEADY_MARGIN, "files": {}}
    with tempfile.TemporaryDirectory() as work:
        for index, (name, make) in enumerate(recipes()):
            rng = np.random.default_rng([args.seed, index])
            rate = RATES[int(rng.integers(0, len(RATES)))]
            made = make(rng, rate, work)
            if isinstance(made, Segments):
                x = made.signal()
                changes = made.changes
                spans = [(a / rate, b / rate, st) for a, b, st in made.kinds if st]
                busy = []
            else:
                x, changes, spans, busy = made
            # Whole-file level from -40 to -8 dBFS RMS: the measure must not care.
            level = float(rng.uniform(-40, -8))
            if name.startswith("silence"):
                level = float(rng.uniform(-45, -15))
            pcm = quantise(x, level)
            duration = len(pcm) / rate
            fname = f"{index:02d}_{name}.wav"
            wavfile.write(os.path.join(args.outdir, fname), rate, pcm)
            labels["files"][fname] = {
                "rate": rate,
                "seconds": round(duration, 4),
                "changes": [{"time": round(t, 5), "category": c} for t, c in changes],
                "steady": steady_spans(spans, changes, busy, duration),
            }
    with open(os.path.join(args.outdir, "labels.json"), "w") as f:
        json.dump(labels, f, indent=1)
    n = sum(len(v["changes"]) for v in labels["files"].values())
    print(f"{len(labels['files'])} files, {n} changes in {args.outdir}")


if __name__ == "__main__":
    main()
