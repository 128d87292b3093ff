#!/bin/sh
# Conversion run figures. Usage: bench/run/run.sh [build-dir] [input] [converter-script]
# Without an input, a 5 MB file of random bytes is made; without a converter script, one that
# converts by copying stands in. Ten files with the product's 3000 ms pause, three times.
set -eu
build=${1:-build}
input=${2:-}
script=${3:-}
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
if [ -z "$input" ]; then
  input=$(mktemp --suffix=.ogg)
  head -c 5000000 /dev/urandom > "$input"
fi
echo "input: $input ($(stat -c %s "$input") bytes); converter: ${script:-copying stand-in}"
for run in 1 2 3; do
  echo "run $run:"
  "$build/bench/bench_run" "$input" 10 3000 $script
done
