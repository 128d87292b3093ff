#!/bin/sh
# Measures what the batch costs per file around the converter, on many short files:
#   1. FILES files of 0.5 s (default 2,000) in FOLDERS folders (default 200): `varomel --batch
#      --jobs 2` against a bare `xargs -P2` loop of `varomel-decode | lame -V2` plus
#      `varomel-tags`, in files per second;
#   2. one job at a time on SERIAL of those files (default 200): `varomel --batch --jobs 1`
#      against the same bare commands run one file after the other, in ms per file.
# Each figure is the median of RUNS rounds (default 3); each round runs every variant once,
# so that a busy moment of the machine hits all of them.
#
# Usage: bench/batch/short-files.sh [BUILD_DIR]   (default: build)
set -eu

app=$(cd "${1:-build}/app" && pwd)
runs=${RUNS:-3}
files=${FILES:-2000}
folders=${FOLDERS:-200}
serial=${SERIAL:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A home of its own: no settings or scratch folders of a real user are touched.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM VAROMEL_LAME_OPTIONS VAROMEL_ID3_VERSION
mkdir -p "$HOME"

now_ms() {
    echo $(($(date +%s%N) / 1000000))
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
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

fresh_out() {
    rm -rf "$work/out"
    mkdir "$work/out"
}

# Appends the milliseconds a command takes to $1.wall and the processor time it and its
# children use to $1.cpu, with a fresh output folder. On a busy machine the processor time
# says more than the wall time.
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
    "$app/varomel" --batch --jobs "$1" -o "$work/out" "$2"
}

# The bare commands for one file, as a shell of their own runs them.
# shellcheck disable=SC2016 # expanded by that shell
bare_script='out="$0/$(basename "$1" .ogg).mp3"
"$app/varomel-decode" "$1" | lame --quiet -V2 - "$out" && "$app/varomel-tags" "$1" "$out"'

bare() { # parallel tree
    find "$2" -name '*.ogg' -print0 | app="$app" xargs -0 -P"$1" -n1 sh -c "$bare_script" "$work/out"
}

make_tree "$work/many" "$files"
make_tree "$work/few" "$serial"
echo "input: $files files of 0.5 s in $folders folders (and $serial for one job); $(nproc) cores"

i=0
while [ "$i" -lt "$runs" ]; do
    timed b2 batch 2 "$work/many"
    timed x2 bare 2 "$work/many"
    timed b1 batch 1 "$work/few"
    timed x1 bare 1 "$work/few"
    i=$((i + 1))
done
m() { median <"$work/$1"; }
awk -v b2="$(m b2.wall)" -v x2="$(m x2.wall)" -v b1="$(m b1.wall)" -v x1="$(m x1.wall)" \
    -v cb2="$(m b2.cpu)" -v cx2="$(m x2.cpu)" -v cb1="$(m b1.cpu)" -v cx1="$(m x1.cpu)" \
    -v many="$files" -v few="$serial" 'BEGIN {
    printf "varomel --batch --jobs 2: %.1f files/s   bare xargs -P2: %.1f files/s\n",
        many * 1000 / b2, many * 1000 / x2
    printf "batch / bare rate = %.3f (goal >= 0.9)\n", x2 / b2
    printf "one job at a time: varomel --batch %.1f ms a file   bare loop %.1f ms a file\n",
        b1 / few, x1 / few
    printf "processor time a file, jobs 2: batch %.1f ms   bare %.1f ms\n", cb2 / many, cx2 / many
    printf "processor time a file, one job: batch %.1f ms   bare %.1f ms\n", cb1 / few, cx1 / few }'
