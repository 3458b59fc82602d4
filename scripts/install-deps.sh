#!/usr/bin/env bash
# Installs, with apt-get, every Debian package the build, the tests and the window need
# that this machine does not have yet. Runs through sudo when not root.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  qt6-base-dev libgl-dev
  libhwy-dev
  libgtest-dev libbenchmark-dev
  fonts-ipafont-gothic
  xvfb xdotool imagemagick
  qt6-image-formats-plugins qt6-translations-l10n
  libdeflate-dev libexpected-dev pngcheck
  clang clang-format libfuzzer-14-dev
  python3-distributed
  desktop-file-utils lintian groff man-db dpkg-dev file help2man bash-completion
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
