#!/usr/bin/env bash
# Builds the WAV fuzz target with clang++ and runs it for SECONDS (default 60)
# on WORKERS processes (default 2), seeded with the malformed-file corpus.
# Prints the number of executions; exits 1 on any finding, which is kept in
# build-fuzz/fuzz-run/findings. New inputs it finds stay in build-fuzz/fuzz-run/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
workers=${2:-2}
bash scripts/deps.sh cmake ninja-build clang libclang-rt-14-dev qt6-base-dev libcli11-dev libgtest-dev libqcustomplot-dev qt6-svg-dev librsvg2-bin
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DBELVIK_FUZZ=ON >/dev/null
cmake --build build-fuzz --target belvik_fuzz_wav belvik-make-corpus
bash fuzz/run.sh "$PWD/build-fuzz/fuzz/belvik_fuzz_wav" "$PWD/build-fuzz/tests/corpus/belvik-make-corpus" \
    "$PWD/build-fuzz/fuzz-run" "$seconds" "$workers"
