#!/bin/sh
# ffprobe must read every frame of a camsim video dump, at each quality.
set -eu
dump=$1 ffprobe=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for size in "1280 720" "640 360"; do
    set -- $size
    "$dump" "$1" "$2" 120 "$dir/v.h264"
    out=$("$ffprobe" -v error -count_frames -show_entries stream=codec_name,width,height,nb_read_frames \
        -of csv=p=0 "$dir/v.h264")
    [ "$out" = "h264,$1,$2,120" ] || { echo "ffprobe said: $out"; exit 1; }
done
