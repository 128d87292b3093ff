#!/bin/sh
# Measures an up-to-date `-u` run on a 10,000-file library whose MP3 files the output
# folder's record knows, and prints the figures: the wall-clock time (median of RUNS runs,
# default 5) and the peak resident memory of the batch, against the goal of 1 s and 50 MB.
# The record is filled by a real batch whose converter is a stand-in that copies one tiny MP3
# (converting 10,000 files for real would take an hour here, and only the record's part is
# measured). The library: 10,000 tiny Ogg files in 1,000 folders, converted with -k.
#
# Usage: bench/library/record.sh [BUILD_DIR]   (default: build)
set -eu

build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-5}
. "$(dirname "$0")/../common/bench-shell.sh"
make_work_folder

sox -R -n -r 8000 -c 1 -b 16 "$work/tiny.wav" synth 0.2 sine 440
oggenc -Q -o "$work/tiny.ogg" "$work/tiny.wav"
lame --quiet "$work/tiny.wav" "$work/tiny.mp3"
lib="$work/lib" out="$work/mp3"
for a in $(seq -w 1 100); do
    for b in $(seq -w 1 10); do
        mkdir -p "$lib/Artist $a/Album $b"
        for t in $(seq -w 1 10); do
            cp "$work/tiny.ogg" "$lib/Artist $a/Album $b/$t Song.ogg"
        done
    done
done

# The batch program beside a converter that copies the tiny MP3.
mkdir -p "$work/app"
cp "$build/app/varomel-batch" "$work/app/"
printf '#!/bin/sh\ncp "%s" vesk.mp3\nrm -f vesk.nfo\n' "$work/tiny.mp3" >"$work/app/ogg2mp3.sh"
chmod +x "$work/app/ogg2mp3.sh"
start=$(now_ms)
"$work/app/varomel-batch" -u -k -j 2 -o "$out" "$lib" 2>"$work/fill.log" || true
echo "filling: $(tail -1 "$work/fill.log") in $(($(now_ms) - start)) ms"
echo "record: $(sqlite3 "$out/.varomel.sqlite" 'SELECT count(*) FROM mp3') entries," \
    "$(stat -c %s "$out/.varomel.sqlite") bytes"

# Each run under a small Python parent that reports the child's peak resident memory.
measure() {
    python3 -c '
import resource, subprocess, sys, time
start = time.monotonic()
ran = subprocess.run(sys.argv[1:], stderr=subprocess.PIPE)
ms = (time.monotonic() - start) * 1000
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(f"{ms:.0f} {peak // 1024} {ran.stderr.decode().splitlines()[-1]}")
' "$build/app/varomel-batch" -u -k -o "$out" "$lib"
}
: >"$work/t"; : >"$work/m"
i=0
while [ "$i" -lt "$runs" ]; do
    measure >"$work/one"
    cut -d' ' -f1 "$work/one" >>"$work/t"
    cut -d' ' -f2 "$work/one" >>"$work/m"
    i=$((i + 1))
done
echo "closing line: $(cut -d' ' -f3- "$work/one")"
echo "up to date by the record, 10,000 files: $(median <"$work/t") ms (goal < 1000)," \
    "peak resident memory $(sort -n "$work/m" | tail -1) MiB (goal < 50)"
