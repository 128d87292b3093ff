#!/bin/sh
# Adding a folder tree of 10,000 folders and 100,000 files, against find over the same tree.
# Then the same 100,000 files in one flat folder.
# Usage: bench/folders/run.sh [build-dir] [platform] [tree-dir] [flat-dir]
# platform: offscreen (default) or xcb (then run it with DISPLAY set, e.g. under Xvfb).
set -eu
build=${1:-build}
platform=${2:-offscreen}
tree=${3:-${TMPDIR:-/tmp}/varomel-bench-tree}
flat=${4:-${TMPDIR:-/tmp}/varomel-bench-flat}
export QT_QPA_PLATFORM=$platform XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
runs=5

median() { sort -n | awk '{a[NR]=$1} END {print (a[int((NR+1)/2)] + a[int(NR/2)+1]) / 2}'; }
elapsed_ms() { start=$(date +%s%N); "$@" >/dev/null; echo $(( ($(date +%s%N) - start) / 1000000 )); }

measure() {
  folder=$1
  echo "== $folder: $(find "$folder" -type d | wc -l) folders, $(find "$folder" -type f | wc -l) files"
  find "$folder" -iname '*.ogg' >/dev/null # warm the cache for both
  echo "find matches: $(find "$folder" -iname '*.ogg' | wc -l)"
  find_times=""
  i=0
  while [ $i -lt $runs ]; do
    find_times="$find_times $(elapsed_ms find "$folder" -iname '*.ogg')"
    i=$((i + 1))
  done
  echo "find -iname '*.ogg', ms:$find_times; median $(printf '%s\n' $find_times | median) ms"
  i=0
  while [ $i -lt $runs ]; do
    "$build/bench/bench_folders" walk "$folder"
    i=$((i + 1))
  done
}

[ -d "$tree" ] || "$build/bench/bench_folders" make-tree "$tree"
[ -d "$flat" ] || "$build/bench/bench_folders" make-flat-tree "$flat"
measure "$tree"
measure "$flat"
