#!/usr/bin/env bash
# Builds the benchmarks (default build type) and runs each goal side by side
# with its anchor in one run, printing every figure as a ratio to its anchor.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build g++ pkg-config qt6-base-dev libcli11-dev libbenchmark-dev libsndfile1-dev libkissfft-dev libqcustomplot-dev qt6-svg-dev python3-numpy librsvg2-bin python3
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBELVIK_BUILD_BENCH=ON -DBELVIK_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench --target core_bench ui_bench belvik-ratio
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for bench in core_bench ui_bench; do
    QT_QPA_PLATFORM=offscreen build-bench/bench/$bench --benchmark_format=csv --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true 2>/dev/null | grep '_median"' >>"$results"
done

# time_ns NAME: the median real time of a benchmark, in nanoseconds.
time_ns() {
    awk -F, -v name="\"$1_median\"" '$1 == name {
        t = $3; u = $5; f = (u == "ms") ? 1e6 : (u == "us") ? 1e3 : (u == "s") ? 1e9 : 1
        printf "%.0f", t * f }' "$results"
}
# ratio LABEL GOAL NAME ANCHOR [N M]: prints both times and NAME / ANCHOR,
# each divided first by the count of items it processed (N and M) if given.
ratio() {
    local a b
    a=$(time_ns "$3")
    b=$(time_ns "$4")
    awk -v l="$1" -v g="$2" -v a="$a" -v b="$b" -v n="${5:-1}" -v m="${6:-1}" 'BEGIN {
        unit = (n > 1) ? "ns/item" : "us"; f = (n > 1) ? 1 : 1e3
        printf "%-46s %10.3f %s / %10.3f %s = %7.4f   (goal: %s)\n", l, a / n / f, unit, b / m / f, unit, (a / n) / (b / m), g }'
}

echo "median of 5 runs; ratio = Belvik / anchor"
ratio "load 100 MB vs libsndfile into a new buffer" "<= 0.667" BM_loadwav_100MB/real_time BM_libsndfile_100MB/real_time
ratio "load an hour of 24-bit vs libsndfile floats" "<= 0.667" BM_loadwav_hour/s24/real_time BM_libsndfile_hour/s24/real_time
ratio "load an hour of float vs libsndfile floats" "<= 0.667" BM_loadwav_hour/f32/real_time BM_libsndfile_hour/f32/real_time
ratio "computefft vs two KissFFT transforms" "< 1" BM_computefft/32 BM_kissfft2048_twice
ratio "fft 2048 vs one KissFFT transform" "none" BM_fft2048 BM_kissfft2048
ratio "waveform by columns vs QPainter line per pair" "none" BM_waveform/columns/10000000 BM_waveform_qpainter/1000000 10000000 1000000
ratio "waveform by columns vs our own segments" "none" BM_waveform/columns/10000000 BM_waveform/segments/1000000 10000000 1000000
awk -v t="$(time_ns BM_waveform/columns/10000000)" 'BEGIN {
    printf "%-46s %10.0f million samples/s          (goal: >= 1000)\n", "waveform drawing speed", 1e7 / t * 1e3 }'
ratio "refresh at 172.8 M samples vs 10 000" "<= 1.2, under 100 us" BM_refresh/172800000 BM_refresh/10000
ratio "refresh and its repaint, 172.8 M vs 10 000" "<= 1.2" BM_refresh_painted/172800000 BM_refresh_painted/10000

# The scan of an hour at 48 kHz (W = H = 1024, the bands measure) in memory,
# and numpy's computation alone, on the file the scan benchmark reads; numpy
# with Debian's Python and its own BLAS settings, blocks of 128 frames.
numpy_ns() {
    env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 bench/scan_numpy.py \
        "${TMPDIR:-/tmp}/belvik_bench_172800000.wav" "$@"
}
anchor() {
    local a b
    a=$(time_ns "$2")
    b=$3
    awk -v l="$1" -v g="$4" -v a="$a" -v b="$b" 'BEGIN {
        printf "%-46s %10.3f ms / %10.3f ms = %7.4f   (goal: %s)\n", l, a / 1e6, b / 1e6, a / b, g }'
}
anchor "scan of an hour in memory, 2 threads vs numpy" BM_scan_hour/2/0/1/real_time "$(numpy_ns 128)" "none"
anchor "the same, changes only" BM_scan_hour/2/0/0/real_time "$(numpy_ns 128 --no-rows)" "none"
anchor "the same, 1 thread" BM_scan_hour/1/0/1/real_time "$(numpy_ns 128)" "none"
anchor "the same, mean-abs, 2 threads vs numpy" BM_scan_hour/2/1/1/real_time "$(numpy_ns 128 --measure mean-abs)" "none"
# The goal: the whole process (the tool from start to exit) beside numpy's,
# rounds interleaved, median and worst.
/usr/bin/python3 bench/scan_process.py build-bench/tools/belvik-ratio "${TMPDIR:-/tmp}/belvik_bench_172800000.wav"

# Memory of a whole load and computation by the batch tool, per sample of an
# hour at 48 kHz: its peak resident size less that of a one-second file.
/usr/bin/python3 - "$PWD/build-bench/tools/belvik-ratio" "${TMPDIR:-/tmp}" <<'EOF'
import subprocess, sys, wave, os
tool, folder = sys.argv[1], sys.argv[2]
def peak(path):
    probe = ("import resource, subprocess, sys; subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL); "
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    out = subprocess.run(["/usr/bin/python3", "-c", probe, tool, "--width", "32", path], capture_output=True, text=True)
    return int(out.stdout) * 1024
second = os.path.join(folder, "belvik_bench_memory_second.wav")
with wave.open(second, "wb") as w:
    w.setnchannels(1), w.setsampwidth(2), w.setframerate(48000), w.writeframes(bytes(96000))
base, samples = peak(second), 48000 * 3600
for name, kind, goal in [("16-bit", "", 2), ("8-bit", "_u8", 2), ("mu-law", "_mulaw", 2), ("24-bit", "_s24", 4), ("float", "_f32", 4)]:
    grown = peak(os.path.join(folder, f"belvik_bench{kind}_{samples}.wav")) - base
    print("%-46s %10.3f bytes/sample, %6.1f MB beyond %d   (goal: <= %d + a fixed amount)"
          % ("memory of a load, an hour of " + name, grown / samples, (grown - goal * samples) / 2**20, goal, goal))
os.remove(second)
EOF

for n in 44100 172800000; do
    awk -v t="$(time_ns BM_click_painted/$n/real_time)" -v n="$n" 'BEGIN {
        printf "%-46s %10.1f us                         (goal: < 500 us)\n", "click on the spectrum and its repaint, " n, t / 1e3 }'
done
awk -v t="$(time_ns BM_click_painted_plot_open/44100/real_time)" 'BEGIN {
    printf "%-46s %10.1f us                         (goal: none)\n", "the same with the ratio plot window open, 44100", t / 1e3 }'
