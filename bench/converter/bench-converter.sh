#!/bin/sh
# Measures the converter on a 5-minute file and prints the figures:
#   1. ogg2mp3.sh against a bare "oggdec | lame" on the same file (the script's overhead),
#      and the script's speed as a multiple of real time;
#   2. the length check: varomel-decode with and without it (decoding only), the difference
#      against the whole conversion; and varomel-decode against oggdec, decoding only;
#   3. the tag step (varomel-tags) on a file with a 500 kB cover, against the whole
#      conversion of that file.
# Each figure is the median of RUNS runs (default 5). Figures that are compared run in turn,
# one of each at a time, so that a change in the machine's load touches both alike.
#
# Usage: bench/converter/bench-converter.sh [APP_DIR]   (default: build/app)
set -eu

app=$(cd "${1:-build/app}" && pwd)
runs=${RUNS:-5}
seconds=300
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/../common/bench-shell.sh"

# Five minutes of chords with some noise, so that both codecs have real work to do.
make_music() {
    sox -R -n -r 44100 -c 2 -b 16 "$work/music.wav" \
        synth "$seconds" sine 220 sine 277 synth "$seconds" sine mix 330 \
        synth "$seconds" pinknoise mix tremolo 3 40 gain -12
    oggenc -Q -o "$work/music.ogg" "$work/music.wav"
}

# About 500 kB of PNG: noise does not compress.
make_cover() {
    convert -size 408x408 xc: +noise Random -depth 8 -strip "$work/cover.png"
    size=$(wc -c <"$work/cover.png")
    {
        printf '\0\0\0\003\0\0\0\011image/png\0\0\0\0'
        printf '\0\0\001\230\0\0\001\230\0\0\0\030\0\0\0\0'
        # shellcheck disable=SC2059 # the format is made of the octal escapes for the bytes
        printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((size >> 24 & 255)) \
            $((size >> 16 & 255)) $((size >> 8 & 255)) $((size & 255)))"
        cat "$work/cover.png"
    } >"$work/cover.block"
    cp "$work/music.ogg" "$work/covered.ogg"
    printf 'TITLE=Benchmark\nARTIST=Varomel\nMETADATA_BLOCK_PICTURE=%s\n' \
        "$(base64 -w 0 "$work/cover.block")" >"$work/tags.txt"
    vorbiscomment -R -w -c "$work/tags.txt" "$work/covered.ogg"
}

# Prints the milliseconds one conversion of $1 by the script takes (copying excluded).
time_script() {
    rm -rf "$work/scratch"
    mkdir "$work/scratch"
    cp "$1" "$work/scratch/vesk.ogg"
    cp "$1" "$work/scratch/vesk.nfo"
    start=$(now_ms)
    (cd "$work/scratch" && "$app/ogg2mp3.sh")
    echo $(($(now_ms) - start))
}

time_bare() {
    start=$(now_ms)
    oggdec -Q -o - "$1" | lame --quiet -V2 - "$work/bare.mp3"
    echo $(($(now_ms) - start))
}

# Decoding alone, to /dev/null: "$@" is the decoder's command before the file.
time_decode() {
    start=$(now_ms)
    "$@" "$work/music.ogg" >/dev/null
    echo $(($(now_ms) - start))
}

# The tag step as the script runs it, on a fresh copy of lame's output each time.
time_tags() {
    cp "$work/untagged.mp3" "$work/scratch/vesk.mp3.part"
    start=$(now_ms)
    (cd "$work/scratch" && "$app/varomel-tags" vesk.ogg vesk.mp3.part)
    echo $(($(now_ms) - start))
}

# Runs two timings (commands given as strings) in turn, RUNS times each; prints both medians.
paired() {
    : >"$work/first.ms"
    : >"$work/second.ms"
    i=0
    while [ "$i" -lt "$runs" ]; do
        eval "$1" >>"$work/first.ms"
        eval "$2" >>"$work/second.ms"
        i=$((i + 1))
    done
    echo "$(median <"$work/first.ms") $(median <"$work/second.ms")"
}

repeat() {
    i=0
    while [ "$i" -lt "$runs" ]; do
        "$@"
        i=$((i + 1))
    done | median
}

make_music
make_cover
echo "input: $seconds s stereo Vorbis, $(wc -c <"$work/music.ogg") bytes; $runs runs each, median"

set -- $(paired 'time_script "$work/music.ogg"' 'time_bare "$work/music.ogg"')
script_ms=$1
bare_ms=$2
echo "script: $script_ms ms   bare oggdec|lame: $bare_ms ms"
awk -v s="$script_ms" -v b="$bare_ms" -v len="$seconds" 'BEGIN {
    printf "script / bare = %.3f (goal < 1.05)\n", s / b
    printf "script speed  = %.0fx real time\n", len * 1000 / s }'

set -- $(paired 'time_decode "$app/varomel-decode"' \
    'time_decode "$app/varomel-decode" --no-length-check')
checked_ms=$1
unchecked_ms=$2
oggdec_ms=$(repeat time_decode oggdec -Q -o -)
echo "decoding only: varomel-decode $checked_ms ms, without the length check" \
    "$unchecked_ms ms; oggdec $oggdec_ms ms"
awk -v c="$checked_ms" -v u="$unchecked_ms" -v s="$script_ms" 'BEGIN {
    printf "length check / conversion = %.2f%% (goal < 1%%)\n", 100 * (c - u) / s }'

covered_ms=$(repeat time_script "$work/covered.ogg")
oggdec -Q -o - "$work/covered.ogg" | lame --quiet -V2 - "$work/untagged.mp3"
mkdir -p "$work/scratch"
cp "$work/covered.ogg" "$work/scratch/vesk.ogg"
tags_ms=$(repeat time_tags)
echo "cover: $(wc -c <"$work/cover.png") bytes; conversion: $covered_ms ms   tag step: $tags_ms ms"
awk -v t="$tags_ms" -v c="$covered_ms" 'BEGIN {
    printf "tag step / conversion = %.2f%% (goal < 2%%)\n", 100 * t / c }'
