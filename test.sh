#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite twice: once in the
# Release build, once under AddressSanitizer and UndefinedBehaviorSanitizer; runs the
# operators' tests of a Clang build; then builds the fuzz targets with Clang, replays their
# seeds and fuzzes each for a short, fixed time.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# Unformatted code fails the run before anything is built; scripts/check-format.sh --fix mends it.
./scripts/check-format.sh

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

# Clang builds Highway's emulated 128-bit baseline where GCC builds the scalar one, so the
# operators' tests run once more with Clang to cover that fallback too.
cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++
cmake --build build-clang -j "$jobs" --target test_pixels
ctest --test-dir build-clang -R '^pixels\.' --no-tests=error --output-on-failure -j "$jobs"

run_suite build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DPIXELBLEND_FUZZ=ON
