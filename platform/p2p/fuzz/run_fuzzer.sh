#!/bin/sh
# Builds the frame fuzzer with clang and runs it for a bounded time.
#   run_fuzzer.sh BUILD_DIR [SECONDS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
src="$here/../src"
out="$1/p2p-fuzz"
secs="${2:-20}"
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$src" -I"$here/../include" \
    "$here/frame_fuzzer.cpp" "$src/wire.cpp" "$src/frame_reader.cpp" "$src/server_string.cpp" \
    -o "$out/frame_fuzzer"
# Seed: one legal frame of each stream so the fuzzer starts past the header.
printf '\000\001\003\002\000\000\004\000\000\000abcd\005\000\000\000\000\000\000\000' > "$out/corpus/session"
printf '\001\001\042\000\000\000\024\000\000\000CAMERA-0001\000\000\000\000\000\000\000\000\000' > "$out/corpus/control"
cd "$out"
exec ./frame_fuzzer -max_total_time="$secs" -rss_limit_mb=1024 -print_final_stats=1 corpus
