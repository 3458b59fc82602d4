#!/usr/bin/env bash
# Times pixelblend on picture files against the tools people use instead, doing the same job (two
# pictures in, the per-channel maximum or the average out): ImageMagick, GraphicsMagick, the libvips
# command line, Pillow and OpenCV. The tools take turns, one run each per round, and for every case
# the script prints one row of a Markdown table: each tool's median wall time, pixelblend's ratio to
# the fastest of the others, the peak memory of each (maximum resident set, median of the rounds)
# and the size of each output file.
#
#   tools/bench/files.sh [PIXELBLEND] [ROUNDS]
#
# PIXELBLEND defaults to build/bin/pixelblend, ROUNDS (runs of each command) to 5; SIZES (default
# "1920x1080 4096x4096"), FORMATS (of png, jpg and bmp) and MODES (of average and brighten) choose
# the cases. tools/bench/install-peers.sh installs the other tools and GNU time; PYTHON names
# another interpreter than Debian's python3 (it needs Pillow, numpy and OpenCV).
#
# How each tool does the job, each with its own command line or a few lines of Python, as a user
# would write them; every one of them gives exactly pixelblend's pixels, the average rounded down
# included (the script checks that before it times anything):
#   maximum: convert A B -compose Lighten -composite OUT; gm composite -compose Lighten B A OUT;
#            vips bandrank "A B" OUT --index 1; ImageChops.lighter; cv2.max
#   average: convert A B -evaluate-sequence mean OUT; gm convert A B -average OUT;
#            vips add A B SUM.v, then vips linear SUM.v OUT 0.5 0 --uchar (the command line runs
#            one operation a process, so libvips' average is two processes, both timed, the
#            larger peak memory counted); ImageChops.add(a, b, scale=2.0);
#            (cv2.add(a, b, dtype=cv2.CV_16U) >> 1) as 8 bits
# Each tool writes PNG at its own default level; JPEG everywhere at quality 75, pixelblend's
# (and most of the others') default, so that sizes compare. libvips reads and writes BMP through
# its ImageMagick loader and saver, as Debian builds it.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
pixelblend=$(realpath "${1:-$root/build/bin/pixelblend}")
rounds=${2:-5}
python=${PYTHON:-/usr/bin/python3}
[ -x "$pixelblend" ] || { echo "files.sh: no pixelblend at $pixelblend: build it first" >&2; exit 1; }
for command in convert gm vips /usr/bin/time; do
  command -v "$command" > /dev/null || { echo "files.sh: $command is missing: tools/bench/install-peers.sh" >&2; exit 1; }
done
"$python" -c 'import PIL, numpy, cv2' 2> /dev/null ||
  { echo "files.sh: Pillow, numpy or OpenCV is missing for $python: tools/bench/install-peers.sh" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A label=([png]=PNG [jpg]=JPEG [bmp]=BMP)
tools=(pixelblend magick gm vips pillow opencv)
declare -A title=([pixelblend]=pixelblend [magick]=ImageMagick [gm]=GraphicsMagick [vips]=libvips [pillow]=Pillow
  [opencv]=OpenCV)

pillow_job='import sys
from PIL import Image, ImageChops
mode, a, b, out = sys.argv[1:5]
a, b = Image.open(a), Image.open(b)
(ImageChops.lighter(a, b) if mode == "brighten" else ImageChops.add(a, b, scale=2.0)).save(out)'

opencv_job='import sys
import cv2
import numpy as np
mode, a, b, out = sys.argv[1:5]
a, b = cv2.imread(a), cv2.imread(b)
result = cv2.max(a, b) if mode == "brighten" else (cv2.add(a, b, dtype=cv2.CV_16U) >> 1).astype(np.uint8)
cv2.imwrite(out, result, [cv2.IMWRITE_JPEG_QUALITY, 75] if out.endswith(".jpg") else [])'

same_pixels='import sys
import numpy as np
from PIL import Image
a, b = (np.asarray(Image.open(path).convert("RGB")) for path in sys.argv[1:3])
sys.exit(0 if np.array_equal(a, b) else 1)'

# Runs one command with its peak memory (KiB) appended to $work/peak.
measured() {
  /usr/bin/time -a -o "$work/peak" -f %M "$@" > "$work/stdout" 2> "$work/stderr" ||
    { echo "files.sh: failed: $*" >&2; cat "$work/stderr" >&2; exit 1; }
}

run() { # TOOL MODE A B OUT: one run of TOOL doing MODE
  local tool=$1 mode=$2 a=$3 b=$4 out=$5 quality=()
  [[ $out == *.jpg ]] && quality=(-quality 75)
  case $tool/$mode in
    pixelblend/*)
      measured "$pixelblend" "$mode" "$a" "$b" -o "$out" --verbose
      cp "$work/stdout" "$work/split"
      ;;
    magick/brighten) measured convert "$a" "$b" -compose Lighten -composite "${quality[@]}" "$out" ;;
    magick/average) measured convert "$a" "$b" -evaluate-sequence mean "${quality[@]}" "$out" ;;
    gm/brighten) measured gm composite -compose Lighten "${quality[@]}" "$b" "$a" "$out" ;;
    gm/average) measured gm convert "$a" "$b" -average "${quality[@]}" "$out" ;;
    vips/brighten) measured vips bandrank "$a $b" "$out" --index 1 ;;
    vips/average)
      measured vips add "$a" "$b" "$work/sum.v"
      measured vips linear "$work/sum.v" "$out" 0.5 0 --uchar
      rm -f "$work/sum.v"
      ;;
    pillow/*) measured "$python" -c "$pillow_job" "$mode" "$a" "$b" "$out" ;;
    opencv/*) measured "$python" -c "$opencv_job" "$mode" "$a" "$b" "$out" ;;
  esac
}

declare -A seconds=() peak=()
timed() { # TOOL MODE A B OUT: runs it, adding its wall time in seconds and its peak KiB to the tool's lists
  local start end
  : > "$work/peak"
  start=${EPOCHREALTIME/./}
  run "$@"
  end=${EPOCHREALTIME/./}
  seconds[$1]+="$(awk -v us=$((end - start)) 'BEGIN { printf "%.4f", us / 1e6 }') "
  peak[$1]+="$(sort -n "$work/peak" | tail -n 1) "
}

median() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Photo-like pictures: a smooth fractal with fine noise over it, so that neither compresses
# unnaturally well or badly.
make_picture() { # SIZE SEED OUT
  convert -size "$1" -seed "$2" plasma:fractal -attenuate 0.3 +noise Gaussian -depth 8 -type TrueColor "$3"
}

# Every tool must give pixelblend's pixels, or its times would compare different jobs.
make_picture 64x48 1 "$work/base.png"
make_picture 64x48 2 "$work/top.png"
for mode in ${MODES:-average brighten}; do
  for tool in "${tools[@]}"; do
    run "$tool" "$mode" "$work/base.png" "$work/top.png" "$work/$tool.png"
    "$python" -c "$same_pixels" "$work/pixelblend.png" "$work/$tool.png" ||
      { echo "files.sh: ${title[$tool]}'s $mode differs from pixelblend's" >&2; exit 1; }
  done
done

header="| picture | rule | pixelblend (s) | ImageMagick | GraphicsMagick | libvips | Pillow | OpenCV | ratio to the fastest |"
header+=" peak MiB: pixelblend, IM, GM, vips, Pillow, OpenCV | output KiB: pixelblend, IM, GM, vips, Pillow, OpenCV |"
echo "$header"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
load_before=$(cut -d ' ' -f 1-3 /proc/loadavg)
splits=()
for size in ${SIZES:-1920x1080 4096x4096}; do
  make_picture "$size" 1 "$work/base.png"
  make_picture "$size" 2 "$work/top.png"
  convert "$work/base.png" "BMP3:$work/base.bmp"
  convert "$work/top.png" "BMP3:$work/top.bmp"
  convert "$work/base.png" -quality 90 "$work/base.jpg"
  convert "$work/top.png" -quality 90 "$work/top.jpg"
  for format in ${FORMATS:-png jpg bmp}; do
    for mode in ${MODES:-average brighten}; do
      seconds=() peak=()
      # Each round starts with the next tool, so that none is always the one after the same other.
      for ((round = 0; round < rounds; ++round)); do
        for ((turn = 0; turn < ${#tools[@]}; ++turn)); do
          tool=${tools[(round + turn) % ${#tools[@]}]}
          timed "$tool" "$mode" "$work/base.$format" "$work/top.$format" "$work/$tool.$format"
        done
      done
      splits+=("${label[$format]} $(cat "$work/split")")
      times=() memory=() sizes=() fastest=
      for tool in "${tools[@]}"; do
        time=$(median <<< "${seconds[$tool]}")
        times+=("$(printf '%.3f' "$time")")
        memory+=("$(median <<< "${peak[$tool]}" | awk '{ printf "%.0f", $1 / 1024 }')")
        sizes+=("$(stat -c %s "$work/$tool.$format" | awk '{ printf "%.0f", $1 / 1024 }')")
        if [ "$tool" = pixelblend ]; then
          ours=$time
        elif [ -z "$fastest" ] || awk -v t="$time" -v f="$fastest_time" 'BEGIN { exit !(t < f) }'; then
          fastest=$tool fastest_time=$time
        fi
      done
      ratio=$(awk -v o="$ours" -v f="$fastest_time" 'BEGIN { printf "%.2f", o / f }')
      printf '| %s %s | %s | %s | %s (%s) | %s | %s |\n' "${label[$format]}" "$size" "$mode" \
        "$(printf '%s | ' "${times[@]}" | sed 's/ | $//')" "$ratio" "${title[$fastest]}" \
        "$(printf '%s, ' "${memory[@]}" | sed 's/, $//')" "$(printf '%s, ' "${sizes[@]}" | sed 's/, $//')"
    done
  done
done
echo
echo "Medians of $rounds rounds; load average $load_before at the start, $(cut -d ' ' -f 1-3 /proc/loadavg) at the end."
echo "Where pixelblend's time went (its --verbose line, last round):"
printf -- '- %s\n' "${splits[@]}"
