#!/usr/bin/env bash
# Times pixelblend on picture files against ImageMagick and Pillow doing the same job (two
# pictures in, the per-channel maximum or the average out), in one run with the tools taking
# turns, and prints each tool's median time, pixelblend's ratio to the faster of the two others,
# and the size of each output file.
#
#   tools/bench/files.sh [PIXELBLEND] [ROUNDS]
#
# PIXELBLEND defaults to build/bin/pixelblend, ROUNDS (runs of each command) to 5; SIZES and
# FORMATS (of png, bmp and jpg) choose the cases, all of them when unset. Needs
# ImageMagick's convert and Debian's python3 with Pillow (imagemagick, python3-pil); PYTHON names
# another interpreter.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
pixelblend=$(realpath "${1:-$root/build/bin/pixelblend}")
rounds=${2:-5}
python=${PYTHON:-/usr/bin/python3}
command -v convert > /dev/null || { echo "files.sh: ImageMagick's convert is missing" >&2; exit 1; }
"$python" -c 'import PIL' 2> /dev/null || { echo "files.sh: Pillow is missing for $python" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Photo-like pictures: a smooth fractal with fine noise over it, so that neither compresses
# unnaturally well or badly.
make_picture() { # SIZE SEED OUT
  convert -size "$1" -seed "$2" plasma:fractal -attenuate 0.3 +noise Gaussian -depth 8 -type TrueColor "$3"
}

seconds_of() { # COMMAND...: the wall time of one run, in seconds
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1 || { echo "files.sh: failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

pillow_lighter='import sys
from PIL import Image, ImageChops
ImageChops.lighter(Image.open(sys.argv[1]), Image.open(sys.argv[2])).save(sys.argv[3])'

printf '%-4s %-9s %-9s %9s %9s %9s %7s %10s %10s %10s\n' format size mode pixelblend magick pillow ratio \
  "out bytes" "magick" "pillow"
for size in ${SIZES:-1920x1080 4096x4096}; do
  make_picture "$size" 1 "$work/base.png"
  make_picture "$size" 2 "$work/top.png"
  convert "$work/base.png" "BMP3:$work/base.bmp"
  convert "$work/top.png" "BMP3:$work/top.bmp"
  convert "$work/base.png" -quality 90 "$work/base.jpg"
  convert "$work/top.png" -quality 90 "$work/top.jpg"
  for format in ${FORMATS:-png bmp jpg}; do
    a=$work/base.$format
    b=$work/top.$format
    for mode in average brighten; do
      declare -a ours=() magick=() pillow=()
      for ((round = 0; round < rounds; ++round)); do
        ours+=("$(seconds_of "$pixelblend" "$mode" "$a" "$b" -o "$work/ours.$format")")
        magick+=("$(seconds_of convert "$a" "$b" -compose Lighten -composite "$work/magick.$format")")
        pillow+=("$(seconds_of "$python" -c "$pillow_lighter" "$a" "$b" "$work/pillow.$format")")
      done
      t_ours=$(printf '%s\n' "${ours[@]}" | median)
      t_magick=$(printf '%s\n' "${magick[@]}" | median)
      t_pillow=$(printf '%s\n' "${pillow[@]}" | median)
      ratio=$(awk -v o="$t_ours" -v m="$t_magick" -v p="$t_pillow" 'BEGIN { printf "%.3f", o / (m < p ? m : p) }')
      printf '%-4s %-9s %-9s %8.3fs %8.3fs %8.3fs %7s %10d %10d %10d\n' "$format" "$size" "$mode" "$t_ours" \
        "$t_magick" "$t_pillow" "$ratio" "$(stat -c %s "$work/ours.$format")" \
        "$(stat -c %s "$work/magick.$format")" "$(stat -c %s "$work/pillow.$format")"
      echo "     where the time goes: $("$pixelblend" "$mode" "$a" "$b" -o "$work/ours.$format" --verbose)"
    done
  done
done
