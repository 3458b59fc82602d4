#!/usr/bin/env bash
# Times the mean and the median of a stack of JPEG frames (50 of 1920x1080 unless told otherwise)
# with pixelblend against ImageMagick's -evaluate-sequence mean|median and a numpy stack of the
# frames decoded by Pillow (np.mean and np.median over the frames), in one run with the tools
# taking turns. Prints each tool's median time, pixelblend's ratio to the fastest of the others,
# each tool's peak memory, and whether pixelblend's bytes equal numpy's rounded down.
#
#   tools/bench/stacks.sh [PIXELBLEND] [ROUNDS] [FRAMES] [SIZE]
#
# PIXELBLEND defaults to build/bin/pixelblend, ROUNDS to 3, FRAMES to 50, SIZE to 1920x1080. Needs
# ImageMagick's convert and Debian's python3 with Pillow and numpy (imagemagick, python3-pil,
# python3-numpy); PYTHON names another interpreter, and STACKS="mean" or "median" times one alone
# (ImageMagick's median of 50 frames takes minutes).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
pixelblend=$(realpath "${1:-$root/build/bin/pixelblend}")
rounds=${2:-3}
frames=${3:-50}
size=${4:-1920x1080}
python=${PYTHON:-/usr/bin/python3}
command -v convert > /dev/null || { echo "stacks.sh: ImageMagick's convert is missing" >&2; exit 1; }
"$python" -c 'import PIL, numpy' 2> /dev/null || { echo "stacks.sh: Pillow or numpy is missing for $python" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# One photo-like scene, and every frame that scene under noise of its own, as a tripod series.
convert -size "$size" -seed 1 plasma:fractal -depth 8 -type TrueColor scene.png
for ((frame = 1; frame <= frames; ++frame)); do
  convert scene.png -seed "$frame" -attenuate 0.6 +noise Gaussian -quality 92 "$(printf 'f%03d.jpg' "$frame")"
done

numpy_stack='import sys
import numpy as np
from PIL import Image
stack = np.stack([np.asarray(Image.open(path).convert("RGB")) for path in sys.argv[3:]])
if sys.argv[1] == "mean":
    result = np.floor(np.mean(stack, axis=0))
else:
    result = np.floor(np.median(stack, axis=0))
Image.fromarray(result.astype(np.uint8)).save(sys.argv[2])'

same_pixels='import sys
import numpy as np
from PIL import Image
a, b = (np.asarray(Image.open(path).convert("RGB")) for path in sys.argv[1:3])
print("yes" if np.array_equal(a, b) else "no (%d channels differ)" % np.count_nonzero(a != b))'

seconds_of() { # COMMAND...: the wall time of one run, in seconds
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1 || { echo "stacks.sh: failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1e9 }'
}

peak_mib() { # COMMAND...: the peak resident memory of one run, in MiB
  /usr/bin/time -f %M -o memory.txt "$@" > /dev/null 2>&1
  awk '{ printf "%.0f", $1 / 1024 }' memory.txt
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "$frames JPEG frames of $size"
printf '%-7s %10s %10s %10s %7s %11s %11s %11s %s\n' stack pixelblend magick numpy ratio "ours MiB" "magick MiB" \
  "numpy MiB" "same as numpy"
for stack in ${STACKS:-mean median}; do
  mode=$([ "$stack" = mean ] && echo average || echo median)
  declare -a ours=() magick=() numpy=()
  for ((round = 0; round < rounds; ++round)); do
    ours+=("$(seconds_of "$pixelblend" "$mode" f*.jpg -o ours.png -q)")
    magick+=("$(seconds_of convert f*.jpg -evaluate-sequence "$stack" magick.png)")
    numpy+=("$(seconds_of "$python" -c "$numpy_stack" "$stack" numpy.png f*.jpg)")
  done
  t_ours=$(printf '%s\n' "${ours[@]}" | median)
  t_magick=$(printf '%s\n' "${magick[@]}" | median)
  t_numpy=$(printf '%s\n' "${numpy[@]}" | median)
  ratio=$(awk -v o="$t_ours" -v m="$t_magick" -v n="$t_numpy" 'BEGIN { printf "%.3f", o / (m < n ? m : n) }')
  printf '%-7s %9.3fs %9.3fs %9.3fs %7s %11s %11s %11s %s\n' "$stack" "$t_ours" "$t_magick" "$t_numpy" "$ratio" \
    "$(peak_mib "$pixelblend" "$mode" f*.jpg -o ours.png -q)" \
    "$(peak_mib convert f*.jpg -evaluate-sequence "$stack" magick.png)" \
    "$(peak_mib "$python" -c "$numpy_stack" "$stack" numpy.png f*.jpg)" \
    "$("$python" -c "$same_pixels" ours.png numpy.png)"
  echo "        where the time goes: $("$pixelblend" "$mode" f*.jpg -o ours.png --verbose)"
done
awk -v n="$frames" -v size="$size" 'BEGIN { split(size, s, "x"); printf "N x W x H x 3 = %.0f MiB\n", n * s[1] * s[2] * 3 / 1048576 }'
