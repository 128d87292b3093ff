#!/bin/sh
# Usage: gui_session.sh PREFIX HOME_FOLDER
# Uses the installed program as a person would, on a private X server: starts it as an
# ordinary user, loads the samples (answering No to the question), presses "Start
# Converting", waits for "Done." and closes the box. Ends with status 0 when the three
# samples arrived as MP3 files on that user's desktop.
set -u
prefix=$1
home=$2
program=""
chosen=$(mktemp)
cleanup() {
    [ -z "$program" ] || kill "$program" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    rm -f "$chosen"
}
trap cleanup EXIT
# Xvfb takes a free display itself (it holds the display's lock while it looks) and says
# which on the given descriptor: a display picked by looking first could be taken by another
# server between the look and the start.
Xvfb -displayfd 3 -screen 0 1280x800x24 -ac -nolisten tcp 3>"$chosen" >/dev/null 2>&1 &
xvfb=$!
i=0
until grep -q . "$chosen"; do
    kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb did not start"; exit 1; }
    i=$((i + 1)); [ $i -lt 100 ] || { echo "Xvfb chose no display"; exit 1; }; sleep 0.1
done
display=":$(head -n 1 "$chosen")"
export DISPLAY="$display"
i=0
until xdotool getdisplaygeometry >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -lt 50 ] || { echo "Xvfb did not start"; exit 1; }; sleep 0.1
done

setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$home" \
    XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_RUNTIME_DIR="$home/run" DISPLAY="$display" QT_QPA_PLATFORM=xcb "$prefix/bin/varomel" &
program=$!

# The main window, once the splash screen (if any) has gone.
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Varomel$' | head -n 1)
[ -n "$window" ] || { echo "the main window did not appear"; exit 1; }
sleep 6 # the splash screen of a first start shows for four seconds
window=$(xdotool search --onlyvisible --name '^Varomel$' | tail -n 1)
eval "$(xdotool getwindowgeometry --shell "$window")"

click() { # x y within the window
    xdotool mousemove $((X + $1)) $((Y + $2)) click 1
    sleep 0.7
}
click 400 183       # "Load Sample/Example Files"
xdotool key Escape  # No, don't open the folder
sleep 0.5
click 268 275       # "Start Converting"

i=0
until [ "$(ls "$home/Desktop/"*.mp3 2>/dev/null | wc -l)" -ge 3 ]; do
    i=$((i + 1)); [ $i -lt 600 ] || { echo "the MP3 files did not arrive"; exit 1; }; sleep 0.1
done
sleep 1
xdotool key Return # "Done."
ls -l "$home/Desktop"
