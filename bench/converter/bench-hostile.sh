#!/bin/sh
# Measures the converter's tools on inputs made to hurt them, and prints the figures:
#   1. varomel-decode's peak memory on a 5-minute stereo Vorbis file and on a 5-minute Opus
#      file, as made and with every audio page's position set to -1 ("no position"), and the
#      same Opus cut into 2.5 ms packets (goal: under 10 MB whatever the positions);
#   2. varomel-tags on a file with 80,000 comments of distinct names (goal: under 0.5 s).
# Each figure is the median of RUNS runs (default 5).
#
# Usage: bench/converter/bench-hostile.sh [APP_DIR]   (default: build/app)
set -eu

app=$(cd "${1:-build/app}" && pwd)
positions="$(cd "$(dirname "$0")/../.." && pwd)/scripts/ogg-positions.py"
runs=${RUNS:-5}
seconds=300
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() {
    sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# Runs "$@" RUNS times; prints the median of the GNU time field $field.
measure() {
    field=$1
    shift
    i=0
    while [ "$i" -lt "$runs" ]; do
        /usr/bin/time -f "$field" -o "$work/time.txt" "$@" >/dev/null 2>&1
        cat "$work/time.txt"
        i=$((i + 1))
    done | median
}

sox -R -n -r 48000 -c 2 -b 16 "$work/music.wav" \
    synth "$seconds" sine 220 sine 277 synth "$seconds" sine mix 330 \
    synth "$seconds" pinknoise mix tremolo 3 40 gain -12
oggenc -Q -o "$work/vorbis.ogg" "$work/music.wav"
opusenc --quiet "$work/music.wav" "$work/opus.opus"
opusenc --quiet --framesize 2.5 --bitrate 64 "$work/music.wav" "$work/tiny.opus"
for name in vorbis.ogg opus.opus tiny.opus; do
    "$positions" "$work/$name" "$work/none-$name" -1 2
done

echo "varomel-decode peak memory (maximum resident set, KB), $runs runs each, median:"
for name in vorbis.ogg opus.opus tiny.opus; do
    with=$(measure %M "$app/varomel-decode" "$work/$name" "$work/out.wav")
    without=$(measure %M "$app/varomel-decode" "$work/none-$name" "$work/out.wav")
    echo "  $name ($(wc -c <"$work/$name") bytes): positions kept $with KB, every position -1 $without KB"
done
"$app/varomel-decode" "$work/none-vorbis.ogg" "$work/out.wav" 2>&1 | sed 's/^/  note: /'
echo "  samples: $(soxi -s "$work/out.wav") decoded from the file without positions, $(soxi -s "$work/music.wav") encoded"

sox -R -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 1 sine 440
oggenc -Q -o "$work/names.ogg" "$work/short.wav"
seq 1 80000 | sed 's/^/NAME/; s/$/=value/' >"$work/names.txt"
vorbiscomment -w -c "$work/names.txt" "$work/names.ogg"
lame --quiet "$work/short.wav" "$work/untagged.mp3"
copy_tags() {
    cp "$work/untagged.mp3" "$work/tagged.mp3"
    /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$app/varomel-tags" "$work/names.ogg" \
        "$work/tagged.mp3"
    cat "$work/time.txt"
}
i=0
while [ "$i" -lt "$runs" ]; do
    copy_tags
    i=$((i + 1))
done >"$work/tags.txt"
wall=$(cut -d' ' -f1 <"$work/tags.txt" | median)
cpu=$(awk '{ print $2 + $3 }' "$work/tags.txt" | median)
echo "varomel-tags, 80,000 distinct names ($(wc -c <"$work/names.ogg") bytes): ${wall} s wall," \
    "${cpu} s processor (median of $runs; goal under 0.5 s); MP3 $(wc -c <"$work/tagged.mp3") bytes"
