#!/bin/sh
# Usage: desktop_session.sh PROGRAM [ARGUMENT...]
# Runs PROGRAM on a private X server (Xvfb) with a window manager (openbox), as a person's
# desktop would show it, and ends with its status. The server and the window manager end
# with it.
set -u
for tool in Xvfb openbox xdotool xprop; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh"; exit 1; }
done
xvfb=""
wm=""
cleanup() {
    [ -z "$wm" ] || kill "$wm" 2>/dev/null
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null
}
trap cleanup EXIT
for signal in HUP INT TERM; do
    trap "cleanup; xvfb=''; wm=''; trap - $signal; kill -$signal \$\$" "$signal"
done

# A free display; another test may take the same one at the same moment, so a server that
# ends at once means: try the next.
display=""
for n in 71 72 73 74 75 76 77 78 79; do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -ac -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    i=0
    while kill -0 "$xvfb" 2>/dev/null && ! DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; do
        i=$((i + 1)); [ $i -lt 100 ] || break; sleep 0.1
    done
    if DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; then
        display=":$n"; break
    fi
    kill "$xvfb" 2>/dev/null; xvfb=""
done
[ -n "$display" ] || { echo "no X server could be started"; exit 1; }
export DISPLAY="$display"

openbox --sm-disable >/dev/null 2>&1 &
wm=$!
i=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    i=$((i + 1)); [ $i -lt 100 ] || { echo "openbox did not start"; exit 1; }; sleep 0.1
done

QT_QPA_PLATFORM=xcb "$@"
