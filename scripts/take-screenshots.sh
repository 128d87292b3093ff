#!/bin/sh
# Usage: scripts/take-screenshots.sh [BUILD_FOLDER]
# Takes docs/splash.png, docs/main-window.png (a light desktop theme) and
# docs/main-window-dark.png (GTK's dark Adwaita) from the real program, as a new user first
# sees it, on a private X server with a window manager (tests/support/desktop_session.sh),
# with a throw-away home and settings folder so that no real settings are touched.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" != --on-desktop ]; then
    build=$(cd "${1:-$top/build}" && pwd)
    exec sh "$top/tests/support/desktop_session.sh" sh "$0" --on-desktop "$build"
fi
app="$2/app/varomel"
for tool in xdotool xwininfo xprop import; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh"; exit 1; }
done

# The window named Varomel with the frame the window manager gave it, as the screen shows it.
shoot_window() {
    picture=$1
    id=$(xdotool search --sync --onlyvisible --name '^Varomel$' | head -n 1)
    info=$(xwininfo -id "$id")
    x=$(echo "$info" | awk '/Absolute upper-left X/ { print $4 }')
    y=$(echo "$info" | awk '/Absolute upper-left Y/ { print $4 }')
    w=$(echo "$info" | awk '/Width:/ { print $2 }')
    h=$(echo "$info" | awk '/Height:/ { print $2 }')
    # left, right, top, bottom
    set -- $(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    import -window root -crop "$((w + $1 + $2))x$((h + $3 + $4))+$((x - $1))+$((y - $3))" +repage "$picture"
}

shoot() { # LOOK PICTURE [SPLASH_PICTURE]
    shot=$(mktemp -d)
    mkdir -p "$shot/home" "$shot/config"
    printf '[Varomel]\nText1=/home/alex/Music/MP3/\n' >"$shot/config/Torvane.ini"
    if [ "$1" = dark ]; then
        set -- "$@" QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark
    fi
    look=$1 picture=$2 splash=$3
    shift 3
    env "$@" HOME="$shot/home" XDG_CONFIG_HOME="$shot/config" "$app" 2>/dev/null &
    program=$!
    if [ -n "$splash" ]; then # shown for four seconds, centred
        sleep 1.5
        import -window root -crop 480x290+272+239 +repage "$splash"
    fi
    sleep 6 # the splash has gone and the window manager has framed the window
    shoot_window "$picture"
    kill "$program"
    wait "$program" 2>/dev/null || true
    rm -rf "$shot"
    echo "$look look: $picture"
}

shoot light "$top/docs/main-window.png" "$top/docs/splash.png"
shoot dark "$top/docs/main-window-dark.png" ""
