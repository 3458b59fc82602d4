#!/usr/bin/env bash
# Measures the tool at work on many pictures: pairs per second for a batch of 1000 pairs of
# 256x100 PNG pictures at --jobs 1 and --jobs 2, against the same batch in a pool of two Python
# processes with OpenCV, and frames per second for stacking 100 frames of 1920x1080 JPEG, each with
# the time split between decoding, blending and encoding.
# Usage: tools/bench/batch.sh [PATH-TO-PIXELBLEND]   (default: build/bin/pixelblend)
# The pool needs Debian's python3 with OpenCV (python3-opencv, tools/bench/install-peers.sh);
# PYTHON names another interpreter, and without OpenCV the pool is left out.
set -euo pipefail
cd "$(dirname "$0")/../.."
tool=$(realpath "${1:-build/bin/pixelblend}")
[ -x "$tool" ] || { echo "no pixelblend at $tool: build it first" >&2; exit 2; }
command -v convert >/dev/null || { echo "ImageMagick's convert makes the pictures: scripts/install-deps.sh" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

seconds_since() { awk -v now="$(date +%s.%N)" -v start="$1" 'BEGIN { print now - start }'; }

# Peak resident memory of a command in MiB, where GNU time is there to tell it.
peak_memory() {
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f %M -o memory.txt "$@" >/dev/null
        awk '{ printf "%.0f MiB", $1 / 1024 }' memory.txt
    else
        "$@" >/dev/null
        echo "unknown"
    fi
}

echo "== batch: 1000 pairs of 256x100 PNG"
mkdir pairs
convert -seed 1 -size 256x100 plasma:fractal -depth 8 pairs/base.png
convert -seed 2 -size 256x100 plasma:fractal -depth 8 pairs/top.png
modes=(weighted average brighten darken additive)
for i in $(seq 1 1000); do
    cp pairs/base.png "pairs/b$i.png"
    cp pairs/top.png "pairs/t$i.png"
    echo "{\"mode\": \"${modes[i % 5]}\", \"base\": \"b$i.png\", \"top\": \"t$i.png\", \"out\": \"o$i.png\"}"
done >pairs/list.jsonl

for jobs in 1 2; do
    rm -f pairs/o*.png
    start=$(date +%s.%N)
    "$tool" batch pairs/list.jsonl --jobs "$jobs" --json --quiet >report.jsonl || true
    wall=$(seconds_since "$start")
    ours_rate=$(awk -v ok="$(grep -c '"status":"ok"' report.jsonl)" -v wall="$wall" 'BEGIN { print ok / wall }')
    awk -v jobs="$jobs" -v wall="$wall" '
        { for (i = 1; i <= NF; i++) if (split($i, kv, ":") == 2) { gsub(/[{}"]/, "", kv[1]); sum[kv[1]] += kv[2] } }
        /"status":"ok"/ { ok++ }
        END {
            total = sum["decode_ms"] + sum["blend_ms"] + sum["encode_ms"]
            printf "--jobs %d: %d pairs in %.2f s = %.0f pairs/s; per pair %.3f ms decoding (%.0f%%), %.3f ms blending (%.1f%%), %.3f ms encoding (%.0f%%)\n",
                jobs, ok, wall, ok / wall, sum["decode_ms"] / ok, 100 * sum["decode_ms"] / total,
                sum["blend_ms"] / ok, 100 * sum["blend_ms"] / total, sum["encode_ms"] / ok, 100 * sum["encode_ms"] / total
        }' FS=, report.jsonl
done

# The same manifest, the same rules bit for bit, in the pool a Python user would write: two
# processes, each reading a pair with OpenCV, blending with OpenCV and numpy, and writing PNG at
# OpenCV's default level. It does not wait for each file to reach the disk, as pixelblend does.
python=${PYTHON:-/usr/bin/python3}
if "$python" -c 'import cv2' 2>/dev/null; then
    cat >pool.py <<'PYTHON'
import json
import os
import sys
import time
from multiprocessing import Pool

import cv2
import numpy as np

folder = os.path.dirname(sys.argv[1])


def blend(line):
    job = json.loads(line)
    base = cv2.imread(os.path.join(folder, job["base"]))
    top = cv2.imread(os.path.join(folder, job["top"]))
    mode = job["mode"]
    if mode == "weighted":
        strength = job.get("strength", 127)
        mixed = (top.astype(np.int32) * strength + base.astype(np.int32) * (255 - strength)) // 255
        result = mixed.astype(np.uint8)
    elif mode == "average":
        result = (cv2.add(base, top, dtype=cv2.CV_16U) >> 1).astype(np.uint8)
    elif mode == "brighten":
        result = cv2.max(base, top)
    elif mode == "darken":
        result = cv2.min(base, top)
    else:
        result = cv2.add(base, top)
    return cv2.imwrite(os.path.join(folder, sys.argv[2] + job["out"]), result)


if __name__ == "__main__":
    start = time.monotonic()
    with open(sys.argv[1]) as manifest, Pool(2) as pool:
        written = sum(pool.imap(blend, manifest, chunksize=8))
    print(written, time.monotonic() - start)
PYTHON
    start=$(date +%s.%N)
    "$python" pool.py pairs/list.jsonl pool- >pool.txt
    read -r written inside <pool.txt
    wall=$(seconds_since "$start")
    for i in 1 2 3 4 5; do
        cmp -s <(convert "pairs/o$i.png" rgb:-) <(convert "pairs/pool-o$i.png" rgb:-) ||
            { echo "the pool's pair $i differs from pixelblend's" >&2; exit 1; }
    done
    awk -v n="$written" -v wall="$wall" -v inside="$inside" -v ours="$ours_rate" 'BEGIN {
        printf "Python pool of 2 with OpenCV: %d pairs in %.2f s = %.0f pairs/s (%.0f pairs/s once Python and OpenCV are loaded); --jobs 2 is %.2fx that (%.2fx)\n",
            n, wall, n / wall, n / inside, ours / (n / wall), ours / (n / inside)
    }'
else
    echo "Python pool with OpenCV: left out, OpenCV is missing for $python (tools/bench/install-peers.sh)"
fi

echo "== frames: stacking 100 frames of 1920x1080 JPEG"
mkdir frames
for seed in 1 2 3 4; do
    convert -seed "$seed" -size 1920x1080 plasma:fractal -quality 90 "frames/seed$seed.jpg"
done
for i in $(seq -w 1 100); do
    cp "frames/seed$(( (10#$i) % 4 + 1 )).jpg" "frames/f$i.jpg"
done
for threads in 1 2; do
    start=$(date +%s.%N)
    line=$("$tool" brighten frames/f*.jpg -o trails.png --threads "$threads" --verbose)
    wall=$(seconds_since "$start")
    # "brighten 1920x1080 100 frames B ms, decode D ms, encode E ms"
    echo "$line" | sed 's/,//g' | awk -v threads="$threads" -v wall="$wall" '{
        printf "--threads %d: 100 frames in %.2f s = %.1f frames/s; decoding %.0f ms, blending %.0f ms, encoding %.0f ms\n",
            threads, wall, 100 / wall, $8, $5, $11
    }'
done
echo "peak memory of the stack: $(peak_memory "$tool" brighten frames/f*.jpg -o trails.png --quiet)"
echo "one decoded frame: $(( 1920 * 1080 * 4 / 1024 / 1024 )) MiB"
