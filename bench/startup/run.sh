#!/bin/sh
# Start-up time and queue figures. Usage: bench/startup/run.sh [build-dir] [platform]
# platform: offscreen (default) or xcb (then run it with DISPLAY set, e.g. under Xvfb).
set -eu
build=${1:-build}
platform=${2:-offscreen}
export QT_QPA_PLATFORM=$platform XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
runs=10
times=""
i=0
while [ $i -lt $runs ]; do
  launched=$(date +%s%N)
  painted=$("$build/bench/bench_startup" "$build/app")
  times="$times $(( (painted - launched) / 1000000 ))"
  i=$((i + 1))
done
median=$(printf '%s\n' $times | sort -n | awk '{a[NR]=$1} END {print (a[int((NR+1)/2)] + a[int(NR/2)+1]) / 2}')
echo "launch to first paint of the main window, $runs runs ($platform), ms:$times; median $median ms"
"$build/bench/bench_queue"
