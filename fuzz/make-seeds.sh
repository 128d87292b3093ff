#!/bin/sh
# Makes the fuzz target's seed inputs in DIR: tiny tagged files of each codec the tools
# read and a tagged MP3, one they refuse, one cut short and one that is no Ogg at all; files whose pages give
# no positions, one with a tag after its last page, and one with thousands of comments (so
# that a slow path through them exceeds the time limit per input). Every sound is a tone
# made here with sox, every picture a few pixels made with ImageMagick.
#
#   fuzz/make-seeds.sh DIR
set -eu
positions="$(dirname "$0")/../scripts/ogg-positions.py"
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
seeds=$1
mkdir -p "$seeds"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Four bytes, big-endian, as a FLAC picture block writes its numbers.
be32() {
    printf "\\$(printf %03o $(($1 >> 24 & 255)))\\$(printf %03o $(($1 >> 16 & 255)))"
    printf "\\$(printf %03o $(($1 >> 8 & 255)))\\$(printf %03o $(($1 & 255)))"
}

# A METADATA_BLOCK_PICTURE comment value: type, MIME type, description, size, then the image.
picture_comment() {
    mime=image/png
    description=front
    size=$(wc -c <"$1")
    {
        be32 3
        be32 ${#mime}
        printf %s "$mime"
        be32 ${#description}
        printf %s "$description"
        be32 2 && be32 2 && be32 24 && be32 0
        be32 "$size"
        cat "$1"
    } | base64 -w0
}

sox -R -n -r 8000 -c 1 -b 16 "$work/tone.wav" synth 0.05 sine 440
convert -size 2x2 xc:orange "$work/cover.png"

oggenc -Q -o "$seeds/vorbis.ogg" -c "TITLE=Seed" -c "ARTIST=One" -c "ARTIST=Two" \
    -c "TRACKNUMBER=3" -c "TRACKTOTAL=9" -c "COMMENT=Caf$(printf '\303\251')" \
    -c "METADATA_BLOCK_PICTURE=$(picture_comment "$work/cover.png")" "$work/tone.wav"
opusenc --quiet --title Seed --artist One --comment DISCNUMBER=1 --comment DISCTOTAL=2 \
    "$work/tone.wav" "$seeds/opus.opus"
flac -s -f --ogg --no-padding -T TITLE=Seed -T DATE=2001 --picture "3|image/png|front|2x2x24|$work/cover.png" \
    -o "$seeds/flac.oga" "$work/tone.wav"
speexenc --quiet "$work/tone.wav" "$seeds/speex.spx"
flac -s -f --no-padding -T TITLE=Seed -o "$seeds/native-flac.ogg" "$work/tone.wav"
head -c 300 "$seeds/vorbis.ogg" >"$seeds/cut-short.ogg"
printf 'RIFF\044\0\0\0WAVEfmt ' >"$seeds/not-ogg.ogg"
"$positions" "$seeds/vorbis.ogg" "$seeds/vorbis-no-positions.ogg" -1 2
"$positions" "$seeds/vorbis.ogg" "$seeds/vorbis-no-last-position.ogg" -1 -1
"$positions" "$seeds/opus.opus" "$seeds/opus-no-positions.opus" -1 2
{ cat "$seeds/vorbis.ogg" && printf 'TAG%0125d' 0; } >"$seeds/vorbis-id3v1.ogg"
seq 1 4000 | sed 's/^/NAME/; s/$/=v/' >"$work/names.txt"
cp "$seeds/vorbis.ogg" "$seeds/many-names.ogg"
vorbiscomment -w -c "$work/names.txt" "$seeds/many-names.ogg"
# An MP3 with an ID3v2 tag before its audio and an ID3v1 tag after it: what a retag keeps the
# audio of.
lame --quiet --tt Seed --ta One --add-id3v2 "$work/tone.wav" "$seeds/tagged.mp3"
