#!/usr/bin/env bash
# Builds the benchmarks (default build type) and runs each goal side by side
# with its anchor in one run, printing every figure as a ratio to its anchor.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build g++ pkg-config qt6-base-dev libcli11-dev libbenchmark-dev libsndfile1-dev libkissfft-dev libqcustomplot-dev qt6-svg-dev python3-numpy librsvg2-bin python3 hyperfine
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBELVIK_BUILD_BENCH=ON -DBELVIK_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench --target core_bench ui_bench belvik-ratio sndfile_load
results=$(mktemp)
runs=$(mktemp)
trap 'rm -f "$results" "$runs"' EXIT
# The detail view's redraw has counters of its own, which the CSV report
# takes only when every benchmark of the run has them: it runs apart below.
for bench in core_bench ui_bench; do
    QT_QPA_PLATFORM=offscreen build-bench/bench/$bench --benchmark_filter='-BM_detail_redraw' --benchmark_format=csv \
        --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_(median|max)"' >>"$results"
done

# time_ns NAME [STATISTIC]: the median (or max) real time of a benchmark, in nanoseconds.
time_ns() {
    awk -F, -v name="\"$1_${2:-median}\"" '$1 == name {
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

echo "median of 5 runs (loads of an hour: of 8); ratio = Belvik / anchor"
echo "measured on $(nproc) cores at load average $(cut -d' ' -f1-3 /proc/loadavg), $(free -m | awk 'NR == 2 { print $7 }') MB available of $(free -m | awk 'NR == 2 { print $2 }'), $(free -m | awk 'NR == 2 { print $6 }') MB of it page cache"
ratio "load 100 MB vs libsndfile into a new buffer" "<= 0.667" BM_loadwav_100MB/real_time BM_libsndfile_100MB/real_time
# An hour loaded 8 times in a row: the median against libsndfile's, and the
# slowest of ours against libsndfile's median.
for kind in s16:16-bit s24:24-bit f32:float; do
    ours=$(time_ns "BM_loadwav_hour/${kind%%:*}/iterations:1/repeats:8/real_time")
    worst=$(time_ns "BM_loadwav_hour/${kind%%:*}/iterations:1/repeats:8/real_time" max)
    theirs=$(time_ns "BM_libsndfile_hour/${kind%%:*}/iterations:1/repeats:8/real_time")
    theirworst=$(time_ns "BM_libsndfile_hour/${kind%%:*}/iterations:1/repeats:8/real_time" max)
    awk -v k="${kind#*:}" -v a="$ours" -v w="$worst" -v b="$theirs" -v bw="$theirworst" 'BEGIN {
        printf "%-46s %10.3f ms / %10.3f ms = %7.4f   (goal: <= 0.667)\n", "load an hour of " k ", median", a / 1e6, b / 1e6, a / b
        printf "%-46s %10.3f ms / %10.3f ms = %7.4f   (goal: <= 1; libsndfile worst %.3f ms)\n", "load an hour of " k ", worst of 8", w / 1e6, b / 1e6, w / b, bw / 1e6 }'
done
# The batch tool's whole run on an hour (its load, one ratio, its exit), 8
# runs in a row, beside a program that reads the file with libsndfile.
for kind in :16-bit _s24:24-bit _f32:float; do
    file="${TMPDIR:-/tmp}/belvik_bench${kind%%:*}_172800000.wav"
    hyperfine -N --runs 8 --style none --export-json "$runs" "build-bench/tools/belvik-ratio $file" \
        "build-bench/bench/sndfile_load $file" >/dev/null
    /usr/bin/python3 - "$runs" "${kind#*:}" <<'EOF'
import json, statistics, sys
ours, theirs = (r["times"] for r in json.load(open(sys.argv[1]))["results"])
a, w, b = statistics.median(ours) * 1e3, max(ours) * 1e3, statistics.median(theirs) * 1e3
print("%-46s %10.3f ms / %10.3f ms = %7.4f   (goal: <= 0.667)" % ("belvik-ratio, an hour of " + sys.argv[2] + ", median", a, b, a / b))
print("%-46s %10.3f ms / %10.3f ms = %7.4f   (goal: <= 1; libsndfile worst %.3f ms)"
      % ("belvik-ratio, an hour of " + sys.argv[2] + ", worst of 8", w, b, w / b, max(theirs) * 1e3))
EOF
done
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
# The detail view's redraw of an hour at 48 kHz at each zoom: the median and
# the worst frame of five runs.
detail=$(mktemp)
QT_QPA_PLATFORM=offscreen build-bench/bench/ui_bench --benchmark_filter='BM_detail_redraw' --benchmark_format=csv \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null >"$detail"
grep -E '_(median|max)"' "$detail" >>"$results"
awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) { if ($i == "\"worst_ms\"") w = i; if ($i == "\"worst_cpu_ms\"") c = i }; next }
    $1 ~ /_median"$/ { split($1, p, "/"); median[p[2]] = $3 }
    $1 ~ /_max"$/ { split($1, p, "/"); worst[p[2]] = $w; cpu[p[2]] = $c }
    END { n = split("172800000 48000 4096 32", order, " ")
          for (i = 1; i <= n; ++i) printf "%-46s %7.3f ms median, worst %7.3f ms (%6.3f ms on the CPU)   (goal: < 16 ms)\n",
              "detail view redraw, hour, " order[i] " shown", median[order[i]], worst[order[i]], cpu[order[i]] }' "$detail"
rm -f "$detail"
ratio "detail redraw of a whole hour vs every sample" "<= 0.05" BM_detail_redraw/172800000/manual_time BM_detail_every_sample
ratio "detail levels of an hour, once vs every sample" "none" BM_detail_levels BM_detail_every_sample

awk -v t="$(time_ns BM_click_painted_plot_open/44100/real_time)" 'BEGIN {
    printf "%-46s %10.1f us                         (goal: none)\n", "the same with the ratio plot window open, 44100", t / 1e3 }'
