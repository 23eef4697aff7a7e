#!/usr/bin/env bash
# Builds and runs every benchmark; each ends with its summary lines. The product's benchmark
# (build/bench/product_productBench) prints "plugin rtf X device_rtf Y ratio Z".
#   scripts/bench.sh [benchmark options]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh >&2

build_dir="${QV_BUILD_DIR:-build}"
if [ ! -f "$build_dir/build.ninja" ]; then
	cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build_dir" --target benchmarks -j "${QV_JOBS:-$(nproc)}"

shopt -s nullglob
for bench in "$build_dir"/bench/*; do
	[ -x "$bench" ] || continue
	echo "== $(basename "$bench")"
	"$bench" --benchmark_min_time=0.2 "$@"
done
