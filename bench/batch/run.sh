#!/bin/sh
# Measures the batch mode against a bare shell loop and prints the figures:
#   1. ten tagged stereo files of 60 s: `varomel --batch` with --jobs 1 and --jobs 2 against
#      `oggdec | lame -V2` run one file after the other and with `xargs -P2`, all in one run;
#   2. start-up: `varomel --batch` (and `varomel-batch`, which it execs) on one short file to
#      its exit, against `oggdec | lame` on the same file.
# Each figure is the median of RUNS runs (default 3; 9 for the start-up).
#
# Usage: bench/batch/run.sh [BUILD_DIR]   (default: build)
set -eu

app=$(cd "${1:-build}/app" && pwd)
runs=${RUNS:-3}
. "$(dirname "$0")/../common/bench-shell.sh"
make_work_folder
mkdir -p "$work/in"

make_inputs() {
    for i in 01 02 03 04 05 06 07 08 09 10; do
        sox -R -n -r 44100 -c 2 -b 16 "$work/music.wav" \
            synth 60 sine $((200 + ${i#0} * 7)) sine 277 synth 60 sine mix 330 \
            synth 60 pinknoise mix tremolo 3 40 gain -12
        oggenc -Q -t "Track $i" -a "Varomel" -l "Benchmark" -N "$i" \
            -o "$work/in/track $i.ogg" "$work/music.wav"
    done
    sox -R -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 1 sine 440
    oggenc -Q -t "Short" -o "$work/short.ogg" "$work/short.wav"
}

fresh_out() {
    rm -rf "$work/out"
    mkdir "$work/out"
}

# Prints the milliseconds a command takes, with a fresh output folder.
timed() {
    fresh_out
    start=$(now_ms)
    "$@" >/dev/null 2>&1
    echo $(($(now_ms) - start))
}

batch() { # jobs
    "$app/varomel" --batch --jobs "$1" -o "$work/out" "$work/in"
}

bare_one() { # input
    oggdec -Q -o - "$1" | lame --quiet -V2 - "$work/out/$(basename "$1" .ogg).mp3"
}

bare_serial() {
    for f in "$work/in"/*.ogg; do
        bare_one "$f"
    done
}

bare_parallel() {
    find "$work/in" -name '*.ogg' -print0 |
        xargs -0 -P2 -I{} sh -c 'oggdec -Q -o - "$1" | lame --quiet -V2 - "$2/$(basename "$1" .ogg).mp3"' \
            sh {} "$work/out"
}

make_inputs
if grep -q varomel-decode "$app/ogg2mp3.sh"; then decoder=varomel-decode; else decoder=oggdec; fi
echo "input: 10 tagged stereo Vorbis files of 60 s; converter's decoder: $decoder; $(nproc) cores"

# Each round runs every variant once, so that a busy moment of the machine hits all of them.
: >"$work/j1"; : >"$work/j2"; : >"$work/s"; : >"$work/p"
i=0
while [ "$i" -lt "$runs" ]; do
    timed batch 1 >>"$work/j1"
    timed bare_serial >>"$work/s"
    timed batch 2 >>"$work/j2"
    timed bare_parallel >>"$work/p"
    i=$((i + 1))
done
j1=$(median <"$work/j1"); j2=$(median <"$work/j2")
s=$(median <"$work/s"); p=$(median <"$work/p")
echo "varomel --batch --jobs 1: $j1 ms   bare loop: $s ms"
echo "varomel --batch --jobs 2: $j2 ms   bare xargs -P2: $p ms"
awk -v j1="$j1" -v j2="$j2" -v s="$s" -v p="$p" 'BEGIN {
    printf "jobs 1 / bare serial   = %.3f (goal <= 1.1)\n", j1 / s
    printf "jobs 2 / bare xargs -P2 = %.3f (goal <= 1.1)\n", j2 / p
    printf "jobs 2 speed-up over jobs 1 = %.2fx\n", j1 / j2 }'

startup() {
    timed "$app/varomel" --batch -o "$work/out" "$work/short.ogg"
}
# The terminal program alone: what the hand-over from the window program costs.
startup_direct() {
    timed "$app/varomel-batch" -o "$work/out" "$work/short.ogg"
}
bare_short() {
    timed bare_one "$work/short.ogg"
}
: >"$work/b"; : >"$work/d"; : >"$work/o"
i=0
while [ "$i" -lt 9 ]; do
    startup >>"$work/b"
    startup_direct >>"$work/d"
    bare_short >>"$work/o"
    i=$((i + 1))
done
echo "one 1 s file: varomel --batch $(median <"$work/b") ms   varomel-batch $(median <"$work/d") ms" \
    "  oggdec | lame $(median <"$work/o") ms"
