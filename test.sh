#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite twice: once in the
# Release build, once under AddressSanitizer and UndefinedBehaviorSanitizer; then builds the
# fuzz targets with Clang, replays their seeds and fuzzes each for a short, fixed time.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
  local folder=$1
  shift
  cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=Release "$@"
  cmake --build "$folder" -j "$jobs"
  ctest --test-dir "$folder" --output-on-failure -j "$jobs"
}

run_suite build
run_suite build-sanitize -DPIXELBLEND_SANITIZE=ON
run_suite build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DPIXELBLEND_FUZZ=ON
