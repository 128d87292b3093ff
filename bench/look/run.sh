#!/bin/sh
# Splash wait, hover and picture figures. Usage: bench/look/run.sh [build-dir] [platform]
# platform: offscreen (default) or xcb (then run it with DISPLAY set, e.g. under Xvfb).
set -eu
build=${1:-build}
export QT_QPA_PLATFORM=${2:-offscreen} XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
"$build/bench/bench_look" "$build/app"
