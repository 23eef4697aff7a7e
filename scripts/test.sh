#!/usr/bin/env bash
# Set-up, configure, build and run the whole test suite.
#   scripts/test.sh                 Release build in build/
#   QV_SANITIZER=address scripts/test.sh   ASan+UBSan build in build-address/
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

sanitizer="${QV_SANITIZER:-}"
build_dir="build${sanitizer:+-$sanitizer}"
jobs="$(nproc)"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" -DQV_SANITIZER="$sanitizer"
cmake --build "$build_dir" -j "$jobs"
ctest --test-dir "$build_dir" -j "$jobs" --output-on-failure --timeout 600 "$@"
