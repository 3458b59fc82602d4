#!/usr/bin/env bash
# Installs, with apt-get, every Debian package the build, the tests and the window need
# that this machine does not have yet. Runs as root as it is, through sudo otherwise. While
# another install holds the package manager's lock (an unattended upgrade, a second terminal), it
# waits for it for up to two minutes instead of failing at once.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  qt6-base-dev libgl-dev
  libhwy-dev
  libgtest-dev libbenchmark-dev
  fonts-ipafont-gothic
  xvfb xdotool imagemagick
  qt6-image-formats-plugins qt6-translations-l10n
  libdeflate-dev zlib1g-dev libjpeg62-turbo-dev libisal-dev libexpected-dev pngcheck python3-pil
  clang clang-format libfuzzer-14-dev
  python3-distributed
  desktop-file-utils lintian groff man-db dpkg-dev file help2man bash-completion appstream
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps.sh: run it as root, or install sudo" >&2; exit 1; }
  sudo=(sudo)
fi

# Runs apt-get with the arguments; while another process holds one of its locks, tries again until
# two minutes have passed. apt-get's own lock timeout covers dpkg's lock, not that of the package
# lists, so both are waited for here.
wait_seconds=120
Apt()
{
  local log deadline=$((SECONDS + wait_seconds)) status waited=
  log=$(mktemp)
  while true; do
    status=0
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout="$wait_seconds" "$@" 2>"$log" || status=$?
    if [ "$status" -ne 0 ] && grep -q -e 'Could not get lock' -e 'Unable to acquire' "$log" && [ "$SECONDS" -lt "$deadline" ]; then
      [ -n "$waited" ] || echo "Waiting up to $wait_seconds seconds for another package manager to finish..." >&2
      waited=1
      sleep 5
      continue
    fi
    cat "$log" >&2
    rm -f "$log"
    return "$status"
  done
}

echo "Installing: ${missing[*]}"
Apt update -q
Apt install -y -q --no-install-recommends "${missing[@]}"
