#!/usr/bin/env bash
# Measures the tool at work on many pictures: pairs per second for a batch of 1000 pairs of
# 256x100 PNG pictures at --jobs 1 and --jobs 2, and frames per second for stacking 100 frames
# of 1920x1080 JPEG, each with the time split between decoding, blending and encoding.
# Usage: tools/bench/batch.sh [PATH-TO-PIXELBLEND]   (default: build/bin/pixelblend)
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
