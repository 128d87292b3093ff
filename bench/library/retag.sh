#!/bin/sh
# Measures `-u` on a library whose sources were retagged (one tag changed in each: the MP3
# files get new tags, their audio kept) against converting the same sources, and prints the
# figures:
#   1. 20 tagged sources of 60 s, 10 of them retagged: `-u` against converting those 10
#      again (goal: at most 0.2x);
#   2. FILES sources of 60 s (default 1,000), every one retagged: `-u` against converting them
#      all, the run that made the library's MP3 files (goal: at most 0.05x).
# Each source is a copy of one 60 s stereo Ogg Vorbis file, in 10 album folders; the tags are
# changed with vorbiscomment, as a tagger changes them. Times are single runs of the whole
# batch (converting 1,000 files once takes minutes); SMALL=1 runs only the first part.
#
# Usage: [FILES=N] [SMALL=1] bench/library/retag.sh [BUILD_DIR]   (default: build)
set -eu

app=$(cd "${1:-build}/app" && pwd)
files=${FILES:-1000}
. "$(dirname "$0")/../common/bench-shell.sh"
make_work_folder

# Prints the milliseconds a command takes; its closing line goes to $work/closing.
timed() {
    start=$(now_ms)
    "$@" 2>"$work/err" >/dev/null
    end=$(now_ms)
    tail -1 "$work/err" | sed "s| into $work/[^,]*\.$|.|; s| in $work/[^,]*||" >"$work/closing"
    echo $((end - start))
}

# A library of $2 copies of the tagged source in $1, ten album folders.
make_library() {
    i=1
    while [ "$i" -le "$2" ]; do
        album="$1/Album $((i % 10))"
        mkdir -p "$album"
        cp "$work/source.ogg" "$album/Track $i.ogg"
        i=$((i + 1))
    done
}

# One tag changed in the first $2 sources of the library in $1, by file name order.
retag_library() {
    find "$1" -name '*.ogg' | sort | head -n "$2" | while IFS= read -r f; do
        vorbiscomment -a -t "GENRE=Retagged" "$f"
    done
}

sox -R -n -r 44100 -c 2 -b 16 "$work/source.wav" synth 60 sine 330 sine 550 gain -3
oggenc -Q -o "$work/source.ogg" -t "Title" -a "Artist" -l "Album" "$work/source.wav"
echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

# --- 1. 10 of 20 retagged ----------------------------------------------------------------
make_library "$work/lib20" 20
timed "$app/varomel" -b -u -k -o "$work/out20" "$work/lib20" >/dev/null
retag_library "$work/lib20" 10
retagged=$(timed "$app/varomel" -b -u -k -o "$work/out20" "$work/lib20")
echo "20 sources, 10 retagged, -u: $retagged ms ($(cat "$work/closing"))"
find "$work/lib20" -name '*.ogg' | sort | head -n 10 >"$work/ten"
tr '\n' '\0' <"$work/ten" >"$work/ten.nul"
again=$(timed "$app/varomel" -b -0 --files-from "$work/ten.nul" -o "$work/again20")
echo "the same 10 converted again: $again ms ($(cat "$work/closing"))"
echo "ratio: $(awk "BEGIN { printf \"%.3f\", $retagged / $again }") (goal <= 0.2)"
[ "${SMALL:-0}" = 1 ] && exit 0

# --- 2. every source of a large library retagged ------------------------------------------
make_library "$work/lib" "$files"
full=$(timed "$app/varomel" -b -u -k -o "$work/out" "$work/lib")
echo "$files sources of 60 s converted: $full ms ($(cat "$work/closing"))"
retag_library "$work/lib" "$files"
retagged=$(timed "$app/varomel" -b -u -k -o "$work/out" "$work/lib")
echo "$files retagged, -u: $retagged ms ($(cat "$work/closing"))"
echo "ratio: $(awk "BEGIN { printf \"%.3f\", $retagged / $full }") (goal <= 0.05)"
