#!/bin/sh
# Measures what the batch costs per file around the converter, on many short files, against
# a bare shell loop and against SoundConverter (where it is installed), and checks that music
# keeps the hardware's pace:
#   1. FILES files of 0.5 s (default 400) in FOLDERS folders (default 40), two jobs:
#      `varomel --batch -k --jobs 2`, SoundConverter `-b -r -j 2` (mp3, VBR quality 2), a bare
#      `xargs -P2` loop of `oggdec | lame -V2`, and a bare `xargs -P2` loop of the converter's
#      own tools (`varomel-decode | lame -V2; varomel-tags`);
#   2. one job at a time on SERIAL of those files (default 100): `varomel --batch --jobs 1`
#      against the converter's own tools run one file after the other;
#   3. LONG tagged stereo files of 60 s (default 10; 0 skips): `varomel --batch --jobs 2`
#      against the bare `xargs -P2` loop of `oggdec | lame -V2`.
# Each figure is the median of RUNS rounds (default 3); each round runs every variant once,
# in turn, so that a busy moment of the machine hits all of them. Besides the wall-clock
# time, each variant's processor time (user + system of its whole process tree) is printed:
# on a busy machine that says more. The load average is printed at the start and the end.
#
# Usage: bench/batch/short-files.sh [BUILD_DIR]   (default: build)
set -eu

app=$(cd "${1:-build}/app" && pwd)
runs=${RUNS:-3}
files=${FILES:-400}
folders=${FOLDERS:-40}
serial=${SERIAL:-100}
long=${LONG:-10}
. "$(dirname "$0")/../common/bench-shell.sh"
make_work_folder

load() {
    cut -d' ' -f1-3 /proc/loadavg
}

# One tagged 0.5 s file, copied under names unique across the tree (the batch puts every
# MP3 into one folder).
make_tree() { # folder count
    sox -R -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 0.5 sine 440 sine 660
    oggenc -Q -t "Short" -a "Varomel" -l "Benchmark" -N 1 -o "$work/short.ogg" "$work/short.wav"
    per_folder=$((($2 + folders - 1) / folders))
    n=0
    while [ "$n" -lt "$2" ]; do
        dir="$1/folder $((n / per_folder))"
        mkdir -p "$dir"
        cp "$work/short.ogg" "$dir/file $n.ogg"
        n=$((n + 1))
    done
}

make_music() { # folder count
    mkdir -p "$1"
    n=1
    while [ "$n" -le "$2" ]; do
        sox -R -n -r 44100 -c 2 -b 16 "$work/music.wav" \
            synth 60 sine $((200 + n * 7)) sine 277 synth 60 sine mix 330 \
            synth 60 pinknoise mix tremolo 3 40 gain -12
        oggenc -Q -t "Track $n" -a "Varomel" -l "Benchmark" -N "$n" \
            -o "$1/track $n.ogg" "$work/music.wav"
        n=$((n + 1))
    done
}

fresh_out() {
    rm -rf "$work/out"
    mkdir "$work/out"
}

# Appends the milliseconds a command takes to $1.wall and the processor time it and its
# children use to $1.cpu, with a fresh output folder.
timed() { # name command...
    name=$1
    shift
    fresh_out
    start=$(now_ms)
    (
        "$@" >/dev/null 2>&1
        times >"$work/times" # the children's line counts only in the shell that waited
    )
    echo $(($(now_ms) - start)) >>"$work/$name.wall"
    awk 'NR == 2 { gsub(/[ms]/, " "); print int(($1 * 60 + $2 + $3 * 60 + $4) * 1000) }' \
        "$work/times" >>"$work/$name.cpu"
}

batch() { # jobs tree
    "$app/varomel" --batch -k --jobs "$1" -o "$work/out" "$2"
}

soundconverter_run() { # tree
    soundconverter -b -r -f mp3 -m vbr -q 2 -j 2 -o "$work/out" "$1"
}

# The bare commands for one file, as a shell of their own runs them.
# shellcheck disable=SC2016 # expanded by that shell
own_tools='out="$0/$(basename "$1" .ogg).mp3"
"$app/varomel-decode" "$1" | lame --quiet -V2 - "$out" && "$app/varomel-tags" "$1" "$out"'
# shellcheck disable=SC2016
plain_tools='oggdec -Q -o - "$1" | lame --quiet -V2 - "$0/$(basename "$1" .ogg).mp3"'

bare() { # parallel tree [script]
    find "$2" -name '*.ogg' -print0 |
        app="$app" xargs -0 -P"$1" -n1 sh -c "${3:-$own_tools}" "$work/out"
}

oggdec_lame() { # tree
    bare 2 "$1" "$plain_tools"
}

make_tree "$work/many" "$files"
make_tree "$work/few" "$serial"
[ "$long" -eq 0 ] || make_music "$work/music" "$long"
peer=""
if command -v soundconverter >/dev/null 2>&1; then
    peer=soundconverter
    # Its first start builds caches; no round should pay for that.
    soundconverter_run "$work/few" >/dev/null 2>&1 || peer=""
fi
echo "input: $files files of 0.5 s in $folders folders (and $serial for one job); $long of 60 s;" \
    "$(nproc) cores; load average at the start: $(load)"

i=0
while [ "$i" -lt "$runs" ]; do
    timed b2 batch 2 "$work/many"
    [ -z "$peer" ] || timed s2 soundconverter_run "$work/many"
    timed o2 oggdec_lame "$work/many"
    timed x2 bare 2 "$work/many"
    timed b1 batch 1 "$work/few"
    timed x1 bare 1 "$work/few"
    if [ "$long" -gt 0 ]; then
        timed bl batch 2 "$work/music"
        timed ol oggdec_lame "$work/music"
    fi
    i=$((i + 1))
done
echo "load average at the end: $(load); $runs rounds, medians"
m() { if [ -s "$work/$1" ]; then median <"$work/$1"; else echo 0; fi; }
awk -v b2="$(m b2.wall)" -v s2="$(m s2.wall)" -v o2="$(m o2.wall)" -v x2="$(m x2.wall)" \
    -v b1="$(m b1.wall)" -v x1="$(m x1.wall)" -v bl="$(m bl.wall)" -v ol="$(m ol.wall)" \
    -v cb2="$(m b2.cpu)" -v cs2="$(m s2.cpu)" -v co2="$(m o2.cpu)" -v cx2="$(m x2.cpu)" \
    -v cb1="$(m b1.cpu)" -v cx1="$(m x1.cpu)" -v cbl="$(m bl.cpu)" -v col="$(m ol.cpu)" \
    -v many="$files" -v few="$serial" -v long="$long" 'BEGIN {
    printf "%d short files, two jobs (wall ms, files/s, processor ms a file):\n", many
    printf "  varomel --batch -k --jobs 2   %6d ms  %6.1f/s  %5.1f ms\n", b2, many * 1000 / b2, cb2 / many
    if (s2 > 0)
        printf "  soundconverter -b -r -j 2     %6d ms  %6.1f/s  %5.1f ms\n", s2, many * 1000 / s2, cs2 / many
    printf "  bare oggdec | lame, xargs -P2 %6d ms  %6.1f/s  %5.1f ms\n", o2, many * 1000 / o2, co2 / many
    printf "  bare own tools, xargs -P2     %6d ms  %6.1f/s  %5.1f ms\n", x2, many * 1000 / x2, cx2 / many
    if (s2 > 0)
        printf "batch / soundconverter time = %.3f (goal <= 0.95)\n", b2 / s2
    else
        printf "batch / soundconverter time: not measured (soundconverter is not installed)\n"
    printf "batch / bare oggdec | lame time = %.3f (goal <= 1.11)\n", b2 / o2
    printf "batch / bare own tools time = %.3f\n", b2 / x2
    printf "one job at a time: varomel --batch %.1f ms a file   bare own tools %.1f ms a file\n",
        b1 / few, x1 / few
    printf "processor time a file, one job: batch %.1f ms   bare own tools %.1f ms\n", cb1 / few, cx1 / few
    if (long > 0) {
        printf "%d files of 60 s, two jobs: varomel --batch %d ms (%.1f s processor)   bare oggdec | lame %d ms (%.1f s)\n",
            long, bl, cbl / 1000, ol, col / 1000
        printf "music: batch / bare oggdec | lame time = %.3f (goal <= 1.02)\n", bl / ol
    } }'
