#!/usr/bin/env bash
# Fetches Debian's asmjit source package of the installed libasmjit-dev version into
# external/asmjit/ (git-ignored). Debian's libasmjit.a is not position independent, so the build
# compiles this source into a PIC static library that also links into the plug-in's shared object.
# The machine needs no deb-src lines: a private source list and private apt state folders are used.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$root/external/asmjit"

version="$(dpkg-query -W -f='${Version}' libasmjit-dev 2>/dev/null || true)"
if [ -z "$version" ]; then
	echo "fetchAsmjitSource: libasmjit-dev is not installed" >&2
	exit 1
fi

if [ -f "$dest/.version" ] && [ "$(cat "$dest/.version")" = "$version" ] && [ -f "$dest/src/CMakeLists.txt" ]; then
	echo "fetchAsmjitSource: asmjit $version present"
	exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# apt downloads as its own user, which must reach the folders
chmod 755 "$work"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"

# The deb-src twin of every deb entry the machine already uses for Debian
cat > "$work/sources.list" <<LIST
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
LIST

apt_opts=(
	-o "Dir::Etc::SourceList=$work/sources.list"
	-o "Dir::Etc::SourceParts=/dev/null"
	-o "Dir::State::Lists=$work/lists"
	-o "Dir::Cache=$work/cache"
	-o "APT::Sandbox::User=root"
)
echo "fetchAsmjitSource: fetching asmjit $version"
apt-get -qq "${apt_opts[@]}" update
# apt checks the files against the hashes of the signed release file; dpkg-source need not
# look for the uploader's key again
(cd "$work/src" && apt-get -qq "${apt_opts[@]}" source --download-only "asmjit=$version" \
	&& dpkg-source --no-check -x ./*.dsc unpacked >/dev/null)

rm -rf "$dest"
mkdir -p "$dest"
mv "$work/src/unpacked" "$dest/src"
echo "$version" > "$dest/.version"
echo "fetchAsmjitSource: asmjit $version in $dest/src"
