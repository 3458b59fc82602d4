#!/usr/bin/env bash
# Installs, with apt-get, the other tools the bench scripts time pixelblend against: ImageMagick,
# GraphicsMagick, the libvips command line, Pillow, OpenCV for Python and GNU time for peak
# memory. They serve the benchmarks alone, so neither the build nor the tests need them and
# scripts/install-deps.sh leaves them out. Runs as root as it is, through sudo otherwise.
set -euo pipefail

packages=(imagemagick graphicsmagick libvips-tools python3-pil python3-numpy python3-opencv time)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2> /dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo > /dev/null || { echo "install-peers.sh: run it as root, or install sudo" >&2; exit 1; }
  sudo=(sudo)
fi

echo "Installing: ${missing[*]}"
# Another install may hold dpkg's lock for a while (an unattended upgrade): wait for it.
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=120 update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=120 install -y -q --no-install-recommends \
  "${missing[@]}"
