#!/usr/bin/env bash
# The project's main job until the plug-in exists: build everything and run the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build_dir=build
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" -j "$(nproc)"
cmake --build "$build_dir" --target benchmarks -j "$(nproc)" 2>/dev/null || true

shopt -s nullglob
for bench in "$build_dir"/bench/*; do
	[ -x "$bench" ] || continue
	echo "== $(basename "$bench")"
	"$bench" --benchmark_min_time=0.2 "$@"
done
