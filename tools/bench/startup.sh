#!/usr/bin/env bash
# Times how long a run of the tool takes when it has next to nothing to do: `pixelblend --version`
# and the average of two 16x16 PNG pictures, against ImageMagick's `convert -version` and the same
# average by `convert`, taking turns, and prints the median and the fastest of many runs of each
# as a Markdown table, with each median's ratio to that of `convert -version`.
#
#   tools/bench/startup.sh [PIXELBLEND] [RUNS]
#
# PIXELBLEND defaults to build/bin/pixelblend, RUNS (of each command) to 200. Both blends write
# their PNG to standard output, thrown away, so that the figures are the processes' own and not
# the disk's (a file written by pixelblend waits for the disk before it replaces OUT). Needs
# ImageMagick's convert (imagemagick).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
pixelblend=$(realpath "${1:-$root/build/bin/pixelblend}")
runs=${2:-200}
[ -x "$pixelblend" ] || { echo "startup.sh: no pixelblend at $pixelblend: build it first" >&2; exit 1; }
command -v convert > /dev/null || { echo "startup.sh: ImageMagick's convert is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 16x16 -seed 1 plasma:fractal -depth 8 -type TrueColor "$work/a.png"
convert -size 16x16 -seed 2 plasma:fractal -depth 8 -type TrueColor "$work/b.png"

names=("\`pixelblend --version\`" "\`pixelblend average\` of two 16x16 PNG" "\`convert -version\`"
  "\`convert -evaluate-sequence mean\` of two 16x16 PNG")
run() { # INDEX: one run of that command
  case $1 in
    0) "$pixelblend" --version ;;
    1) "$pixelblend" average "$work/a.png" "$work/b.png" -o - -q ;;
    2) convert -version ;;
    3) convert "$work/a.png" "$work/b.png" -evaluate-sequence mean png:- ;;
  esac > /dev/null
}

declare -a micros=("" "" "" "")
for ((round = 0; round < runs; ++round)); do
  for index in 0 1 2 3; do
    start=${EPOCHREALTIME/./}
    run "$index" || { echo "startup.sh: failed: ${names[index]}" >&2; exit 1; }
    end=${EPOCHREALTIME/./}
    micros[index]+="$((end - start)) "
  done
done

statistic() { # median|fastest: of the microseconds on standard input, in milliseconds
  tr ' ' '\n' | sed '/^$/d' | sort -n |
    awk -v what="$1" '{ v[NR] = $1 } END { printf "%.1f", (what == "median" ? v[int((NR + 1) / 2)] : v[1]) / 1000 }'
}

reference=$(statistic median <<< "${micros[2]}")
echo "| command ($runs runs each) | median ms | fastest ms | median to \`convert -version\` |"
echo "|---|---|---|---|"
for index in 0 1 2 3; do
  median=$(statistic median <<< "${micros[index]}")
  printf '| %s | %s | %s | %s |\n' "${names[index]}" "$median" "$(statistic fastest <<< "${micros[index]}")" \
    "$(awk -v m="$median" -v r="$reference" 'BEGIN { printf "%.2f", m / r }')"
done
