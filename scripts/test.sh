#!/usr/bin/env bash
# Builds Belvik with its tests and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build g++ qt6-base-dev libqt6test6 libgtest-dev \
    xvfb xauth x11-apps imagemagick sox ffmpeg
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j2
