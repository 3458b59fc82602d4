#!/usr/bin/env bash
# Fails, naming the files, when a C++ source differs from what clang-format makes of it under
# the project's .clang-format. With --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(find app blend pictures pixels runtime surfaces tests tools window \
  -name '*.cpp' -o -name '*.h' | sort)
if [ "${1:-}" = --fix ]; then
  clang-format -i "${sources[@]}"
else
  clang-format --dry-run --Werror "${sources[@]}"
fi
