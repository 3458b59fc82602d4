#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite twice: once in the
# Release build, once under AddressSanitizer and UndefinedBehaviorSanitizer.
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
