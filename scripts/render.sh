#!/usr/bin/env bash
# The render step of the main job, on a built tree: the firmware (the synthetic set unless
# --firmware names a file) goes into the firmware folder of a private home, and our host renders a
# generated signal and a small MIDI file through QuorvelFX.so into out/render.wav.
#   scripts/render.sh [--firmware FILE] [--wav FILE] [render options]
# --firmware FILE takes that Virus TI firmware (.bin); --wav FILE writes there instead of
# out/render.wav. Every other option goes to the host's render and wins over the defaults:
# --signal sine|silence|impulse, --frequency Hz, --amplitude 0..1, --seconds S, --rate Hz,
# --in FILE.wav, --midi FILE.mid, --block frames, --tail seconds.
# Without a usable firmware it fails, naming the firmware folder, and writes no WAV.
set -euo pipefail
caller_dir="$(pwd)"
cd "$(dirname "$0")/.."
root="$(pwd)"

build_dir="${QV_BUILD_DIR:-$root/build}"
plugin="$build_dir/product/QuorvelFX.so"
host="$build_dir/product/host/quorvelHost"
firmware_builder="$build_dir/device/synthetic/writeSyntheticFirmware"
wav="$root/out/render.wav"

say() { echo "render: $*" >&2; }
# a file named relative to where the script was called from
abspath() { case "$1" in /*) echo "$1" ;; *) echo "$caller_dir/$1" ;; esac; }

firmware=""
render_args=()
while [ $# -gt 0 ]; do
	case "$1" in
		--firmware|--wav|--in|--midi)
			[ $# -ge 2 ] || { say "$1 needs a file"; exit 2; }
			case "$1" in
				--firmware) firmware="$(abspath "$2")" ;;
				--wav) wav="$(abspath "$2")" ;;
				*) render_args+=("$1" "$(abspath "$2")") ;;
			esac
			shift 2 ;;
		--plugin|--out) say "$1 is chosen by this script"; exit 2 ;;
		*) render_args+=("$1"); shift ;;
	esac
done

for tool in "$plugin" "$host" "$firmware_builder"; do
	[ -e "$tool" ] || { say "$tool is missing: run scripts/main.sh"; exit 1; }
done

# A private home: settings, documents and the firmware folder of this run only
T="$(mktemp -d "${TMPDIR:-/tmp}/quorvelMain.XXXXXX")"
trap 'rm -rf "$T"' EXIT
roms="$T/Documents/Veltrane/QuorvelFX/roms"
mkdir -p "$roms" "$T/work" "$T/.config"

no_firmware() {
	say "no usable firmware: $1"
	say "the plug-in looks for a Virus TI firmware (.bin) in $roms/ (for your own use: ~/Documents/Veltrane/QuorvelFX/roms/)"
	rm -f "$wav"
	exit 1
}

if [ -z "$firmware" ]; then
	"$firmware_builder" "$T/synthetic" > /dev/null
	firmware="$T/synthetic/virus_ti.bin"
fi
[ -f "$firmware" ] || no_firmware "$firmware does not exist"
cp "$firmware" "$roms/"

export HOME="$T"
# the plug-in's log lines go to stderr only when asked: this script reads them
export QUORVEL_LOG=1
export XDG_CONFIG_HOME="$T/.config"
export XDG_DATA_HOME="$T/.local/share"
export XDG_CACHE_HOME="$T/.cache"
unset DISPLAY WAYLAND_DISPLAY XDG_DOCUMENTS_DIR

mkdir -p "$(dirname "$wav")"
rm -f "$wav"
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

mv "$T/render.wav" "$wav"
say "wrote $wav"
grep '^rtf ' "$T/render.log" | tail -n1
