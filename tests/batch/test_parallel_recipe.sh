#!/bin/sh
# The README's recipe for converting a library on several machines with GNU parallel, run on
# this machine with two local workers into one shared output folder: every MP3 must appear
# once, whole, in the library's tree, and a second run must convert nothing.
#
# Usage: test_parallel_recipe.sh APP_DIR
set -eu
app=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export PATH="$app:$PATH"
mkdir -p "$HOME" "$work/music" "$work/mp3"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Four albums of three one-second files; every album has a "01 Intro".
sox -R -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 1 sine 440
for album in "A/One" "A/Two" "B/One" "C/Live at home"; do
    mkdir -p "$work/music/$album"
    for track in "01 Intro" "02 Song" "03 End"; do
        oggenc -Q -t "$track" -o "$work/music/$album/$track.ogg" "$work/tone.wav"
    done
done

# The recipe, with local workers instead of --sshloginfile and blocks of 5 files.
recipe() {
    cd "$work/music" &&
        find . -iname '*.ogg' -print0 |
        parallel --will-cite --pipe --recend '\0' -N 5 -j 2 \
            varomel -b -u -k -0 --files-from - -o "$work/mp3"
}
recipe 2>"$work/first.log" || { cat "$work/first.log" >&2; fail "the recipe failed"; }

inputs=$(cd "$work/music" && find . -name '*.ogg' | sed 's/\.ogg$/.mp3/' | sort)
outputs=$(cd "$work/mp3" && find . -type f ! -name .varomel.sqlite | sort)
[ "$inputs" = "$outputs" ] || fail "the MP3 files are not the library's tree: $outputs"
cd "$work/mp3"
find . -type f -name '*.mp3' | while IFS= read -r mp3; do
    lame --quiet --decode "$mp3" "$work/check.wav" || fail "$mp3 does not decode"
    seconds=$(soxi -D "$work/check.wav")
    awk -v s="$seconds" 'BEGIN { exit !(s > 0.95 && s < 1.05) }' || fail "$mp3 lasts $seconds s"
done

recipe 2>"$work/second.log" || { cat "$work/second.log" >&2; fail "the second run failed"; }
converted=$(grep -c ' converted, ' "$work/second.log" || true)
[ "$converted" -gt 0 ] || fail "no closing line in the second run"
if grep ' converted, ' "$work/second.log" | grep -qv '^0 converted, 0 failed, '; then
    cat "$work/second.log" >&2
    fail "the second run converted again"
fi
echo "PASS: 12 MP3 files, once each, whole; the second run converted nothing"
