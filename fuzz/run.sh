#!/bin/sh
# Builds the fuzz target of varomel-tags (the fuzz preset) and runs it for a bounded time.
#
#   fuzz/run.sh [SECONDS]   fuzz for SECONDS (default 300), then print the figures
#   fuzz/run.sh 0           only run every seed and every corpus input once (a quick check)
#
# The corpus grows in build-fuzz/fuzz/corpus from one run to the next; an input that makes
# the target fail (a crash, a sanitizer report, a short decode against the reference, more
# than TIMEOUT seconds, default 10, or more than 2 GB) is saved in build-fuzz/fuzz/crashes, and
# the script then exits non-zero.
# Replay one with: build-fuzz/fuzz/varomel-tags-fuzz FILE
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-300}
limits="-timeout=${TIMEOUT:-10} -rss_limit_mb=2048"
work=build-fuzz/fuzz
fuzzer=$work/varomel-tags-fuzz

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p "$work/corpus" "$work/crashes"
# Seeds are made again when the script that makes them has changed since.
if [ ! -d "$work/seeds" ] || [ -n "$(find fuzz/make-seeds.sh -newer "$work/seeds")" ]; then
    rm -rf "$work/seeds"
    fuzz/make-seeds.sh "$work/seeds"
fi

# The target writes each input to a file: keep those in memory, and away from other runs.
scratch=$(mktemp -d "$([ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-19/bin/llvm-symbolizer # reports name the source lines

if [ "$seconds" -eq 0 ]; then
    # shellcheck disable=SC2086 # the limits are separate options
    "$fuzzer" $limits -runs=0 "$work/corpus" "$work/seeds"
    exit
fi
log=$work/last-run.log
status=0
# shellcheck disable=SC2086
"$fuzzer" $limits -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/crashes/" \
    "$work/corpus" "$work/seeds" 2>"$log" || status=$?
grep -E 'inline 8-bit counters|DONE|Slowest unit|stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb|ERROR|SUMMARY' "$log" || true
echo "corpus: $(find "$work/corpus" -type f | wc -l) inputs; crashes saved: $(find "$work/crashes" -type f | wc -l); full log: $log"
exit "$status"
