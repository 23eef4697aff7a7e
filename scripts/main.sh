#!/usr/bin/env bash
# The main job: set-up, the plug-in QuorvelFX.so with our host and the firmware builder, the
# synthetic firmware set, then a render of a generated signal and a small MIDI file through the
# plug-in into out/render.wav.
#   scripts/main.sh [--firmware FILE] [render options]
# --firmware FILE takes that Virus TI firmware (.bin) instead of the synthetic one. Every other
# option goes to the host's render and wins over the defaults: --signal sine|silence|impulse,
# --frequency Hz, --amplitude 0..1, --seconds S, --rate Hz, --in FILE.wav, --midi FILE.mid,
# --block frames, --tail seconds.
# A rerun with nothing changed skips the set-up and the build. Benchmarks: scripts/bench.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

build_dir="$root/${QV_BUILD_DIR:-build}"
out_dir="$root/out"
plugin="$build_dir/product/QuorvelFX.so"
host="$build_dir/product/host/quorvelHost"
firmware_builder="$build_dir/device/synthetic/writeSyntheticFirmware"

say() { echo "main: $*" >&2; }

firmware=""
render_args=()
while [ $# -gt 0 ]; do
	case "$1" in
		--firmware)
			[ $# -ge 2 ] || { say "--firmware needs a file"; exit 2; }
			firmware="$2"; shift 2 ;;
		--firmware=*) firmware="${1#--firmware=}"; shift ;;
		*) render_args+=("$1"); shift ;;
	esac
done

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
		cmake --build "$build_dir" --target QuorvelFX_VST quorvelHost writeSyntheticFirmware -j "$(nproc)"
	echo "$current" > "$stamp"
fi

# A private home: settings, documents and the firmware folder of this run only
T="$(mktemp -d "${TMPDIR:-/tmp}/quorvelMain.XXXXXX")"
trap 'rm -rf "$T"' EXIT
roms="$T/Documents/Veltrane/QuorvelFX/roms"
mkdir -p "$roms" "$T/work" "$T/.config"

no_firmware() {
	say "no usable firmware: $1"
	say "the plug-in looks for a Virus TI firmware (.bin) in $roms/ (for your own use: ~/Documents/Veltrane/QuorvelFX/roms/)"
	rm -f "$out_dir/render.wav"
	exit 1
}

if [ -z "$firmware" ]; then
	step "writing the synthetic firmware set" "$firmware_builder" "$build_dir/synthetic-firmware"
	firmware="$build_dir/synthetic-firmware/virus_ti.bin"
fi
[ -f "$firmware" ] || no_firmware "$firmware does not exist"
cp "$firmware" "$roms/"

export HOME="$T"
export XDG_CONFIG_HOME="$T/.config"
export XDG_DATA_HOME="$T/.local/share"
export XDG_CACHE_HOME="$T/.cache"
unset DISPLAY WAYLAND_DISPLAY XDG_DOCUMENTS_DIR

mkdir -p "$out_dir"
rm -f "$out_dir/render.wav"
args=(render --plugin "$plugin" --out "$T/render.wav"
	--signal sine --frequency 440 --amplitude 0.25 --seconds 2 --rate 48000 --block 512 --tail 1
	--midi "$root/product/render/notes.mid" "${render_args[@]}")

# The render runs in an empty working folder, which the plug-in also searches for firmware
set +e
(cd "$T/work" && "$host" "${args[@]}") 2>&1 | tee "$T/render.log" >&2
status=${PIPESTATUS[0]}
set -e

if grep -q "Failed to create device" "$T/render.log"; then
	no_firmware "$(grep -m1 "Failed to create device" "$T/render.log" | sed 's/.*Failed to create device: //')"
fi
if [ "$status" -ne 0 ] || [ ! -f "$T/render.wav" ]; then
	say "the render failed (status $status)"
	exit 1
fi

mv "$T/render.wav" "$out_dir/render.wav"
say "wrote out/render.wav"
grep '^rtf ' "$T/render.log" | tail -n1
