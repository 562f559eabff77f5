#!/usr/bin/env bash
# Builds the benchmarks (default build type) and runs each goal side by side
# with its anchor in one run, printing every figure as a ratio to its anchor.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build g++ pkg-config qt6-base-dev libbenchmark-dev libsndfile1-dev libkissfft-dev
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBELVIK_BUILD_BENCH=ON -DBELVIK_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench --target core_bench
results=$(mktemp)
trap 'rm -f "$results"' EXIT
build-bench/bench/core_bench --benchmark_format=csv --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true 2>/dev/null | grep '_median"' >"$results"

# time_ns NAME: the median real time of a benchmark, in nanoseconds.
time_ns() {
    awk -F, -v name="\"$1_median\"" '$1 == name {
        t = $3; u = $5; f = (u == "ms") ? 1e6 : (u == "us") ? 1e3 : (u == "s") ? 1e9 : 1
        printf "%.0f", t * f }' "$results"
}
# ratio LABEL GOAL NAME ANCHOR: prints both times and NAME / ANCHOR.
ratio() {
    local a b
    a=$(time_ns "$3")
    b=$(time_ns "$4")
    awk -v l="$1" -v g="$2" -v a="$a" -v b="$b" -v n="$3" -v m="$4" 'BEGIN {
        printf "%-44s %12.1f us / %12.1f us = %6.3f   (goal: %s)\n", l, a / 1e3, b / 1e3, a / b, g }'
}

echo "median of 5 runs; ratio = Belvik / anchor"
ratio "load 100 MB vs libsndfile into a new buffer" "<= 0.667" BM_loadwav_100MB/real_time BM_libsndfile_100MB/real_time
ratio "computefft vs two KissFFT transforms" "< 1" BM_computefft/32 BM_kissfft2048_twice
ratio "fft 2048 vs one KissFFT transform" "none" BM_fft2048 BM_kissfft2048
