#!/bin/sh
# Where the processor time of a batch of many short files goes, in ms a file: by program
# (the batch itself, the converter script's shell, each tool), and across programs by kind of
# work (starting a program, the dynamic linker, finding room for new files). Then the system
# calls of the batch's own thread, in ms of wall-clock time a file: what holds up both jobs.
# Needs perf (software events are enough).
#
# Usage: bench/batch/per-step.sh [BUILD_DIR]   (default: build; FILES=400 FOLDERS=40)
set -eu

app=$(cd "${1:-build}/app" && pwd)
files=${FILES:-400}
folders=${FOLDERS:-40}
. "$(dirname "$0")/../common/bench-shell.sh"
make_work_folder

sox -R -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 0.5 sine 440 sine 660
oggenc -Q -t "Short" -a "Varomel" -l "Benchmark" -N 1 -o "$work/short.ogg" "$work/short.wav"
per_folder=$(((files + folders - 1) / folders))
n=0
while [ "$n" -lt "$files" ]; do
    mkdir -p "$work/tree/folder $((n / per_folder))"
    cp "$work/short.ogg" "$work/tree/folder $((n / per_folder))/file $n.ogg"
    n=$((n + 1))
done

batch() {
    rm -rf "$work/out"
    mkdir "$work/out"
    "$@" "$app/varomel-batch" --batch -k --jobs 2 -o "$work/out" "$work/tree" >/dev/null 2>&1
}

echo "$files files of 0.5 s in $folders folders, two jobs; load average $(cut -d' ' -f1-3 /proc/loadavg)"
batch perf record -q -F 4000 -e task-clock -o "$work/perf.data"
# Each sample stands for 1/4000 s.
perf report -i "$work/perf.data" --sort comm --stdio -F sample,comm 2>/dev/null |
    awk -v files="$files" '!/^#/ && NF >= 2 { total += $1; printf "  %-16s %5.2f ms a file\n", $2, $1 / 4 / files }
        END { printf "  %-16s %5.2f ms a file\n", "all", total / 4 / files }'
echo "across programs:"
perf report -i "$work/perf.data" --sort sym --stdio -F sample,sym 2>/dev/null | awk -v files="$files" '
    !/^#/ && NF >= 3 {
        s = $3
        if (s ~ /^(intel_check_word|handle_intel|init_cpu_features|update_active|get_common_indices|get_common_cache_info)/)
            start += $1
        else if (s ~ /^(_dl_|do_lookup_x|check_match)/)
            link += $1
        else if (s ~ /^(recently_deleted|find_inode_bit|find_get_block_common|__brelse)$/)
            inode += $1
    }
    END {
        printf "  processor detection at each program start: %5.2f ms a file\n", start / 4 / files
        printf "  dynamic linker (symbol lookup, relocation): %5.2f ms a file\n", link / 4 / files
        printf "  new files (ext4 passing recently freed inodes): %5.2f ms a file\n", inode / 4 / files
    }'
echo "the batch's own thread, system calls (wall ms a file; poll is its wait for the jobs):"
batch perf trace -s --no-inherit -o "$work/trace.txt"
awk -v files="$files" '$2 ~ /^[0-9]+$/ && $4 ~ /^[0-9.]+$/ && $4 / files >= 0.02 {
    printf "  %-16s %6.2f calls %5.2f ms a file\n", $1, $2 / files, $4 / files }' "$work/trace.txt"
