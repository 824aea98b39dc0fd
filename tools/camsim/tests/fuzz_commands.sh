#!/bin/sh
# Builds the command fuzzer with clang and runs it for a bounded time.
#   fuzz_commands.sh SOURCE_DIR SECONDS
set -eu
src=$1 seconds=${2:-15}
command -v clang++ >/dev/null || { echo "no clang++: skipped"; exit 0; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
root=$(cd "$src/../.." && pwd)
clang++ -std=c++20 -O1 -gline-tables-only -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$src" -I"$root/talkback" $(pkg-config --cflags libavcodec libavutil) \
    "$src/tests/fuzz_commands.cpp" "$src/camera.cpp" "$src/wire.cpp" "$src/playback.cpp" "$src/sd_card.cpp" \
    "$src/options.cpp" "$src/clip.cpp" "$src/picture.cpp" "$src/font.cpp" "$src/yuv.cpp" "$src/audio_tone.cpp" \
    "$root/talkback/g711.cpp" -o "$dir/fuzz_commands"
"$dir/fuzz_commands" -max_total_time="$seconds" -rss_limit_mb=1024 "$dir" 2>&1 | tail -3
