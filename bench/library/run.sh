#!/bin/sh
# Measures the batch on a music library and prints the figures:
#   1. a library of 10,000 tiny Ogg files in 1,000 folders whose MP3 files are all up to
#      date: `varomel -b -u -k` (looks at each pair and converts nothing) against
#      `rsync -a --dry-run` over the same tree already copied (the usual "what changed" walk);
#   2. peak memory of the batch with the 10,000 files queued and the conversion under way;
#   3. ten tagged stereo files of 60 s converted with and without --keep-folders and --name.
# Each time is the median of RUNS runs (default 5), the variants of 3 run in turn.
#
# Usage: [NAMING=0] bench/library/run.sh [BUILD_DIR]   (default: build)
set -eu

app=$(cd "${1:-build}/app" && pwd)
runs=${RUNS:-5}
. "$(dirname "$0")/../common/bench-shell.sh"
make_work_folder

# Prints the milliseconds a command takes.
timed() {
    start=$(now_ms)
    "$@" >/dev/null 2>&1
    echo $(($(now_ms) - start))
}

# --- 1. 10,000 files up to date ---------------------------------------------------------
sox -R -n -r 8000 -c 1 -b 16 "$work/tiny.wav" synth 0.2 sine 440
oggenc -Q -o "$work/tiny.ogg" "$work/tiny.wav"
lame --quiet "$work/tiny.wav" "$work/tiny.mp3"
lib="$work/lib" out="$work/mp3"
for a in $(seq -w 1 100); do
    for b in $(seq -w 1 10); do
        mkdir -p "$lib/Artist $a/Album $b" "$out/Artist $a/Album $b"
        for t in $(seq -w 1 10); do
            cp "$work/tiny.ogg" "$lib/Artist $a/Album $b/$t Song.ogg"
        done
    done
done
# The MP3 files of an earlier run: made after their inputs.
sleep 1
(cd "$lib" && find . -name '*.ogg') | while IFS= read -r f; do
    cp "$work/tiny.mp3" "$out/${f%.ogg}.mp3"
done
rsync -a "$lib/" "$work/mirror/"
files=$(find "$lib" -name '*.ogg' | wc -l)
folders=$(find "$lib" -mindepth 2 -type d | wc -l)
echo "library: $files tiny Ogg files in $folders folders, every MP3 up to date; $(nproc) cores"

closing=$("$app/varomel" -b -u -k -o "$out" "$lib" 2>&1 | tail -1)
echo "closing line: $closing"
: >"$work/u"; : >"$work/r"
i=0
while [ "$i" -lt "$runs" ]; do
    timed "$app/varomel" -b -u -k -o "$out" "$lib" >>"$work/u"
    timed rsync -a --dry-run "$lib/" "$work/mirror/" >>"$work/r"
    i=$((i + 1))
done
u=$(median <"$work/u"); r=$(median <"$work/r")
echo "varomel -b -u -k, all up to date: $u ms (goal < 300)   rsync -a --dry-run: $r ms"
[ -d "$HOME/.local/share/Varomel/jobs" ] && echo "scratch folders were made" || echo "no scratch folder made, no converter started"

# --- 2. peak memory with 10,000 files queued ---------------------------------------------
"$app/varomel-batch" -k -j 1 -o "$work/fresh" "$lib" 2>"$work/memory.log" &
pid=$!
# Until the first file is done: the queue, the plan and every file's length are in memory.
while ! grep -q '^1 of ' "$work/memory.log" 2>/dev/null && kill -0 "$pid" 2>/dev/null; do
    sleep 0.2
done
peak=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
kill -TERM "$pid"
wait "$pid" || true
echo "peak resident memory, 10,000 files queued and converting: $((peak / 1024)) MiB (goal < 50)"

# NAMING=0 leaves out the third part, which converts music for minutes.
[ "${NAMING:-1}" = 0 ] && exit 0

# --- 3. --keep-folders and --name on ten tagged 60-second files --------------------------
for i in 01 02 03 04 05 06 07 08 09 10; do
    mkdir -p "$work/in/Album $i"
    sox -R -n -r 44100 -c 2 -b 16 "$work/music.wav" \
        synth 60 sine $((200 + ${i#0} * 7)) sine 277 synth 60 sine mix 330 \
        synth 60 pinknoise mix tremolo 3 40 gain -12
    oggenc -Q -t "Track $i" -a "Varomel" -l "Benchmark $i" -N "$i" \
        -o "$work/in/Album $i/track $i.ogg" "$work/music.wav"
done
plain() {
    rm -rf "$work/out"
    "$app/varomel" -b -j 2 -o "$work/out" "$work/in"
}
named() {
    rm -rf "$work/out"
    "$app/varomel" -b -j 2 -k --name '{artist}/{album}/{track} {title}' -o "$work/out" "$work/in"
}
: >"$work/p"; : >"$work/n"
i=0
while [ "$i" -lt "$runs" ]; do
    timed plain >>"$work/p"
    timed named >>"$work/n"
    i=$((i + 1))
done
p=$(median <"$work/p"); n=$(median <"$work/n")
echo "10 tagged 60 s files, 2 jobs: plain $p ms   -k --name $n ms"
awk -v p="$p" -v n="$n" 'BEGIN { printf "-k --name / plain = %.3f (goal <= 1.02)\n", n / p }'
# What naming adds, apart from the conversion and the machine's noise: the same batches with
# --dry-run, which plan every MP3 (reading the tags for --name) and convert nothing.
: >"$work/dp"; : >"$work/dn"
i=0
while [ "$i" -lt 15 ]; do
    timed "$app/varomel" -b --dry-run -o "$work/out" "$work/in" >>"$work/dp"
    timed "$app/varomel" -b --dry-run -k --name '{artist}/{album}/{track} {title}' \
        -o "$work/out" "$work/in" >>"$work/dn"
    i=$((i + 1))
done
dp=$(median <"$work/dp"); dn=$(median <"$work/dn")
echo "planning alone (--dry-run, median of 15): plain $dp ms   -k --name $dn ms"
awk -v p="$p" -v d=$((dn - dp)) 'BEGIN { printf "naming cost / plain conversion = %.4f\n", d / p }'
