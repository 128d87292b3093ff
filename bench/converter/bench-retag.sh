#!/bin/sh
# Measures what a retag costs against a conversion: the script on a file whose tags alone
# changed, with the MP3 made of it before placed beside it as vesk.old.mp3 (its audio kept,
# the tags written anew), against the script converting the same file, for a 5-minute file
# and a 3-second one, each with a 500 kB cover. Both runs make the same MP3, which is checked.
# Each figure is the median of RUNS runs (default 5), the two timings run in turn.
#
# Usage: bench/converter/bench-retag.sh [APP_DIR]   (default: build/app)
set -eu

app=$(cd "${1:-build/app}" && pwd)
runs=${RUNS:-5}
retag_tool=$(cd "$(dirname "$0")/../../tests/converter" && pwd)/mutagen_retag.py
. "$(dirname "$0")/../common/bench-shell.sh"
make_work_folder

# $1 seconds of chords with some noise into $2.ogg, tagged, then retagged into $2-retagged.ogg
# (a new title and a 500 kB cover: noise does not compress).
make_source() {
    sox -R -n -r 44100 -c 2 -b 16 "$work/$2.wav" \
        synth "$1" sine 220 sine 277 synth "$1" sine mix 330 \
        synth "$1" pinknoise mix tremolo 3 40 gain -12
    oggenc -Q -t "Before" -a "Varomel" -o "$work/$2.ogg" "$work/$2.wav"
    [ -f "$work/cover.png" ] || convert -size 408x408 xc: +noise Random -depth 8 -strip "$work/cover.png"
    cp "$work/$2.ogg" "$work/$2-retagged.ogg"
    /usr/bin/python3 "$retag_tool" "$work/$2-retagged.ogg" --set TITLE=After \
        --picture "$work/cover.png"
}

# Runs the script on $1 in a fresh scratch folder, beside $2 as vesk.old.mp3 where given;
# prints its milliseconds and leaves the MP3 as $work/last.mp3.
time_script() {
    rm -rf "$work/scratch"
    mkdir "$work/scratch"
    cp "$1" "$work/scratch/vesk.ogg"
    cp "$1" "$work/scratch/vesk.nfo"
    [ -z "${2:-}" ] || cp "$2" "$work/scratch/vesk.old.mp3"
    start=$(now_ms)
    (cd "$work/scratch" && "$app/ogg2mp3.sh")
    echo $(($(now_ms) - start))
    mv "$work/scratch/vesk.mp3" "$work/last.mp3"
}

# Measures $1 seconds of audio.
measure() {
    make_source "$1" "s$1"
    time_script "$work/s$1.ogg" >/dev/null
    mv "$work/last.mp3" "$work/before.mp3"
    : >"$work/convert.ms"
    : >"$work/retag.ms"
    i=0
    while [ "$i" -lt "$runs" ]; do
        time_script "$work/s$1-retagged.ogg" >>"$work/convert.ms"
        mv "$work/last.mp3" "$work/converted.mp3"
        time_script "$work/s$1-retagged.ogg" "$work/before.mp3" >>"$work/retag.ms"
        cmp -s "$work/last.mp3" "$work/converted.mp3" || {
            echo "the retag's MP3 differs from the conversion's" >&2
            exit 1
        }
        i=$((i + 1))
    done
    convert_ms=$(median <"$work/convert.ms")
    retag_ms=$(median <"$work/retag.ms")
    echo "$1 s, MP3 of $(wc -c <"$work/before.mp3") bytes: conversion $convert_ms ms," \
        "retag $retag_ms ms" \
        "($(awk -v r="$retag_ms" -v c="$convert_ms" 'BEGIN { printf "%.1f", 100 * r / c }')%)"
}

echo "$runs runs each, median; the same MP3 both ways"
measure 300
measure 3
