#!/usr/bin/env bash
# Installs what is missing, builds the Release programs and opens the window.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to open the window on; the command-line tool works without one: build/bin/pixelblend --help"
  exit 1
fi
exec build/bin/pixelblend-gui "$@"
