#!/usr/bin/env bash
# Builds and runs every benchmark; each ends with its summary lines. The product's benchmark
# (build/bench/product_productBench) prints "plugin rtf X device_rtf Y ratio Z". A benchmark
# that fails does not stop the others: the failed ones are named at the end and the script then
# exits non-zero.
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
failed=()
for bench in "$build_dir"/bench/*; do
	[ -f "$bench" ] && [ -x "$bench" ] || continue
	name="$(basename "$bench")"
	echo "== $name"
	status=0
	"$bench" --benchmark_min_time=0.2 "$@" || status=$?
	if [ "$status" -ne 0 ]; then
		echo "== $name failed (status $status)"
		failed+=("$name")
	fi
done

if [ "${#failed[@]}" -ne 0 ]; then
	echo "== failed benchmarks: ${failed[*]}"
	exit 1
fi
echo "== all benchmarks ran"
