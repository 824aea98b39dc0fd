#!/bin/sh
# Builds the frame fuzzer with clang's libFuzzer and runs it for a bounded time.
# Usage: run_fuzz.sh <seconds> <work dir>
set -eu
here=$(cd "$(dirname "$0")" && pwd)
src="$here/../.."
seconds=${1:-20}
work=${2:-$(mktemp -d)}
mkdir -p "$work/corpus"
# Seeds: a few real frames of each codec, marked as a key frame.
for pair in libx264:h264 libx265:hevc; do
    codec=${pair%%:*} format=${pair#*:}
    seed="$work/corpus/seed-$format"
    [ -f "$seed" ] && continue
    printf '\001' > "$seed"
    ffmpeg -v quiet -f lavfi -i testsrc=size=64x64:rate=25 -frames:v 3 -c:v "$codec" -bf 0 \
        -x265-params log-level=none -f "$format" - >> "$seed" 2>/dev/null || rm -f "$seed"
done
flags=$(pkg-config --cflags --libs libavcodec libavutil libswscale Qt6Gui)
# shellcheck disable=SC2086
clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -I"$src" \
    "$here/frame_fuzz.cpp" "$src/nal_scan.cpp" "$src/video_decoder.cpp" "$src/scaler.cpp" \
    $flags -o "$work/frame_fuzz"
"$work/frame_fuzz" -max_total_time="$seconds" -rss_limit_mb=1024 -print_final_stats=0 "$work/corpus" 2>&1 | tail -3
