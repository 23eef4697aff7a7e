#!/usr/bin/env bash
# The main job: set-up, the plug-in QuorvelFX.so with our host and the firmware builder, the
# synthetic firmware set, then a render of a generated signal and a small MIDI file through the
# plug-in into out/render.wav.
#   scripts/main.sh [--firmware FILE] [render options]
# The options are those of scripts/render.sh, which does the render step. A rerun with nothing
# changed skips the set-up and the build (QV_JOBS limits its parallel jobs). Benchmarks:
# scripts/bench.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

build_dir="$root/${QV_BUILD_DIR:-build}"
plugin="$build_dir/product/QuorvelFX.so"
host="$build_dir/product/host/quorvelHost"
firmware_builder="$build_dir/device/synthetic/writeSyntheticFirmware"

say() { echo "main: $*" >&2; }

# Runs a step with its output on stderr and a progress line at least once a second
step() {
	local label="$1"; shift
	local start=$SECONDS
	"$@" >&2 &
	local pid=$!
	while kill -0 "$pid" 2>/dev/null; do
		sleep 1
		if kill -0 "$pid" 2>/dev/null; then say "$label ($((SECONDS - start)) s)"; fi
	done
	wait "$pid"
}

# What the last set-up and build were made from: the commit, the working tree's changes and these
# scripts
fingerprint() {
	{
		git rev-parse HEAD 2>/dev/null || echo "no git"
		git status --porcelain 2>/dev/null || true
		git diff 2>/dev/null || true
		cat scripts/main.sh scripts/setup.sh
	} | sha1sum | cut -d' ' -f1
}

stamp="$build_dir/.main-job"
current="$(fingerprint)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$current" ] && [ -x "$plugin" ] && [ -x "$host" ] && [ -x "$firmware_builder" ]; then
	say "set-up and build are up to date"
else
	step "set-up" bash scripts/setup.sh
	if [ ! -f "$build_dir/build.ninja" ]; then
		step "configuring" cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
	fi
	step "building the plug-in, the host and the firmware builder" \
		cmake --build "$build_dir" --target QuorvelFX_VST quorvelHost writeSyntheticFirmware -j "${QV_JOBS:-$(nproc)}"
	echo "$current" > "$stamp"
fi

QV_BUILD_DIR="$build_dir" exec bash scripts/render.sh "$@"
