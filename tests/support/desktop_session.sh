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
chosen=""
cleanup() { # and wait, so that the display is free again when this ends
    [ -z "$wm" ] || { kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null; }
    [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }
    [ -z "$chosen" ] || rm -f "$chosen"
}
trap cleanup EXIT
for signal in HUP INT TERM; do
    trap "cleanup; xvfb=''; wm=''; trap - $signal; kill -$signal \$\$" "$signal"
done

# Xvfb takes a free display itself (it holds the display's lock while it looks) and says
# which on the given descriptor.
chosen=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -ac -nolisten tcp 3>"$chosen" >/dev/null 2>&1 &
xvfb=$!
i=0
until [ -s "$chosen" ] && grep -q . "$chosen"; do
    kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb did not start"; exit 1; }
    i=$((i + 1)); [ $i -lt 100 ] || { echo "Xvfb chose no display"; exit 1; }; sleep 0.1
done
export DISPLAY=":$(head -n 1 "$chosen")"

openbox --sm-disable >/dev/null 2>&1 &
wm=$!
i=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    i=$((i + 1)); [ $i -lt 100 ] || { echo "openbox did not start"; exit 1; }; sleep 0.1
done

QT_QPA_PLATFORM=xcb "$@"
