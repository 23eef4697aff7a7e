#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian 12 machine. Safe to run again.
set -euo pipefail

packages=(
	build-essential cmake ninja-build pkg-config ccache
	libgtest-dev libgmock-dev googletest libbenchmark-dev
	libasmjit-dev libresample1-dev
	a56
	juce-modules-source
	clang-14 libclang-rt-14-dev
	fonts-dseg libpng-dev libfreetype-dev
	xvfb xauth imagemagick libxcursor-dev
	xdotool fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
	echo "setup: all packages present"
	exit 0
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

echo "setup: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
