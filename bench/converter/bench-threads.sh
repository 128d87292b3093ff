#!/bin/sh
# Measures a long file encoded on several threads and prints the figures:
#   1. one 600 s stereo Vorbis file through `varomel --batch` (every core for the one file)
#      against `oggdec | lame -V2` and the same batch held to one thread (--threads 1, as
#      before the converter cut files into segments); ffmpeg too where it is installed;
#   2. one 60 s file as the window converts it (one file at a time, the script started in a
#      scratch folder, no pause): every core against one thread;
#   3. a batch of one 600 s and two 60 s files with -j 2, and ten 60 s files with -j 2, each
#      against --threads 1;
#   4. the converter's own scaling on the 600 s file with VAROMEL_THREADS 1, 2 and 4;
#   5. the converter's peak memory (resident) for a 3-hour file on every core.
# With BEFORE=APP_DIR (an application folder whose converter is an earlier one: its
# ogg2mp3.sh and varomel-convert beside this build's programs), figures 1 to 3 are measured
# with it too, in the same rounds; SKIP_MEMORY=1 leaves figures 4 and 5 out.
# Each figure is the median of RUNS runs (default 3); figures that are compared run in turn,
# one of each at a time, so that a change in the machine's load touches all alike.
#
# Usage: bench/converter/bench-threads.sh [BUILD_DIR]   (default: build)
set -eu

app=$(cd "${1:-build}/app" && pwd)
runs=${RUNS:-3}
. "$(dirname "$0")/../common/bench-shell.sh"
make_work_folder
mkdir -p "$work/in" "$work/tens"

music() { # seconds, output .ogg
    sox -R -n -r 44100 -c 2 -b 16 "$work/music.wav" \
        synth "$1" sine 220 sine 277 synth "$1" sine mix 330 \
        synth "$1" pinknoise mix tremolo 3 40 gain -12
    oggenc -Q -o "$2" "$work/music.wav"
    rm -f "$work/music.wav"
}

timed() { # prints the milliseconds the command takes, its output folder made fresh
    rm -rf "$work/out"
    mkdir "$work/out"
    start=$(now_ms)
    "$@" >/dev/null 2>&1
    echo $(($(now_ms) - start))
}

batch() { "$app/varomel" --batch -o "$work/out" "$@"; }
before() { "$BEFORE/varomel" --batch -o "$work/out" "$@"; }
bare() { oggdec -Q -o - "$1" | lame --quiet -V2 - "$work/out/bare.mp3"; }
ffmpeg_one() { ffmpeg -v quiet -i "$1" -c:a libmp3lame -q:a 2 "$work/out/ff.mp3"; }

script_one() { # threads, input: the window's way, the script in a scratch folder
    rm -rf "$work/scratch"
    mkdir "$work/scratch"
    cp "$2" "$work/scratch/vesk.ogg"
    cp "$2" "$work/scratch/vesk.nfo"
    (cd "$work/scratch" && VAROMEL_THREADS=$1 "${3:-$app}/ogg2mp3.sh")
}

convert_only() { # threads, input
    rm -f "$work/part.mp3" "$work/done.mp3"
    VAROMEL_THREADS=$1 "$app/varomel-convert" "$2" "$work/part.mp3" "$work/done.mp3" -- -V2
}

report() { # label, file of figures
    printf '%-58s %6s ms\n' "$1" "$(median <"$2")"
}

music 600 "$work/in/long.ogg"
music 60 "$work/in/one.ogg"
cp "$work/in/one.ogg" "$work/in/two.ogg"
for i in 01 02 03 04 05 06 07 08 09 10; do cp "$work/in/one.ogg" "$work/tens/t$i.ogg"; done
have_ffmpeg=$(command -v ffmpeg >/dev/null && echo yes || echo no)

for round in $(seq "$runs"); do
    timed batch "$work/in/long.ogg" >>"$work/long-batch"
    timed batch --threads 1 "$work/in/long.ogg" >>"$work/long-batch-1"
    timed bare "$work/in/long.ogg" >>"$work/long-bare"
    [ "$have_ffmpeg" = no ] || timed ffmpeg_one "$work/in/long.ogg" >>"$work/long-ffmpeg"
    timed script_one "$(nproc)" "$work/in/one.ogg" >>"$work/window"
    timed script_one 1 "$work/in/one.ogg" >>"$work/window-1"
    timed batch -j 2 "$work/in/long.ogg" "$work/in/one.ogg" "$work/in/two.ogg" >>"$work/mixed"
    timed batch -j 2 --threads 1 "$work/in/long.ogg" "$work/in/one.ogg" "$work/in/two.ogg" \
        >>"$work/mixed-1"
    timed batch -j 2 "$work/tens" >>"$work/tens-new"
    timed batch -j 2 --threads 1 "$work/tens" >>"$work/tens-1"
    if [ -n "${BEFORE:-}" ]; then
        timed before "$work/in/long.ogg" >>"$work/long-before"
        timed script_one 1 "$work/in/one.ogg" "$BEFORE" >>"$work/window-before"
        timed before -j 2 "$work/in/long.ogg" "$work/in/one.ogg" "$work/in/two.ogg" \
            >>"$work/mixed-before"
        timed before -j 2 "$work/tens" >>"$work/tens-before"
    fi
    [ -n "${SKIP_MEMORY:-}" ] || for threads in 1 2 4; do
        timed convert_only "$threads" "$work/in/long.ogg" >>"$work/scaling-$threads"
    done
done

echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), medians of $runs"
report "600 s file, varomel --batch (every core)" "$work/long-batch"
report "600 s file, varomel --batch --threads 1" "$work/long-batch-1"
report "600 s file, oggdec | lame -V2" "$work/long-bare"
[ "$have_ffmpeg" = no ] || report "600 s file, ffmpeg -c:a libmp3lame -q:a 2" "$work/long-ffmpeg"
[ "$have_ffmpeg" = yes ] || echo "(ffmpeg is not installed: no figure for it)"
report "60 s file, the window's script (every core)" "$work/window"
report "60 s file, the window's script (one thread)" "$work/window-1"
report "600 s + 2 x 60 s, -j 2" "$work/mixed"
report "600 s + 2 x 60 s, -j 2 --threads 1" "$work/mixed-1"
report "10 x 60 s, -j 2" "$work/tens-new"
report "10 x 60 s, -j 2 --threads 1" "$work/tens-1"
if [ -n "${BEFORE:-}" ]; then
    report "600 s file, varomel --batch, the earlier converter" "$work/long-before"
    report "60 s file, the window's script, the earlier converter" "$work/window-before"
    report "600 s + 2 x 60 s, -j 2, the earlier converter" "$work/mixed-before"
    report "10 x 60 s, -j 2, the earlier converter" "$work/tens-before"
fi
[ -z "${SKIP_MEMORY:-}" ] || exit 0
for threads in 1 2 4; do
    report "600 s file, varomel-convert, VAROMEL_THREADS=$threads" "$work/scaling-$threads"
done

# Memory: three hours of audio, as FLAC (quick to make), on every core.
sox -R -n -r 44100 -c 2 -b 16 -t wav - synth 10800 sine 220 synth 10800 pinknoise mix \
    tremolo 3 40 gain -12 | flac -s -0 -o "$work/in/hours.flac" -
rm -f "$work/part.mp3" "$work/done.mp3"
VAROMEL_THREADS=$(nproc) /usr/bin/time -f '%M' -o "$work/memory" \
    "$app/varomel-convert" "$work/in/hours.flac" "$work/part.mp3" "$work/done.mp3" -- -V2
echo "3-hour file, varomel-convert on every core: peak resident $(($(cat "$work/memory") / 1024)) MB"
