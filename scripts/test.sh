#!/usr/bin/env bash
# Builds Belvik with its tests and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build g++ qt6-base-dev libcli11-dev libqt6test6 libgtest-dev libqcustomplot-dev qt6-svg-dev \
    xvfb xauth x11-apps x11-utils twm imagemagick sox ffmpeg clang libclang-rt-14-dev espeak-ng aubio-tools python3-scipy \
    python3-numpy librsvg2-bin dpkg-dev desktop-file-utils appstream man-db bash-completion \
    qt6-multimedia-dev libsamplerate0-dev pkgconf pulseaudio pulseaudio-utils
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j2

# Again with AddressSanitizer and UndefinedBehaviorSanitizer (any report fails
# the test), plus a one-minute fuzz run of the WAV load.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DBELVIK_SANITIZE=ON -DBELVIK_FUZZ=ON >/dev/null
cmake --build build-asan
UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0" \
    ctest --test-dir build-asan --output-on-failure -j2
