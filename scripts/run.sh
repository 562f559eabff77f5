#!/usr/bin/env bash
# Builds Belvik and starts it; a WAV file given as argument is opened at start.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build g++ qt6-base-dev libcli11-dev libqcustomplot-dev qt6-svg-dev librsvg2-bin \
    qt6-multimedia-dev libsamplerate0-dev pkgconf
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target belvik belvik-ratio belvik-synth belvik_data
exec build/app/belvik "$@"
