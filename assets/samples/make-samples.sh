#!/bin/sh
# Makes the sample OGG Vorbis files in Samples/: short tunes synthesised with sox, fully
# tagged; one has accented Latin and Japanese text, one a cover picture drawn here with
# ImageMagick. Run it again only to change the samples, then commit the new files.
# Needs sox, oggenc and vorbiscomment (vorbis-tools), ImageMagick's convert and identify.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out="$here/Samples"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Writes a tune as WAV: $1 = output, then "pitch:seconds" notes, pitch in semitones from
# A440. Each note is a plucked string over a soft sine an octave lower. sox -R keeps the
# pluck's noise the same on every run.
tune() {
    output=$1
    shift
    i=0
    for note in "$@"; do
        pitch=${note%%:*}
        length=${note#*:}
        sox -R -n -r 44100 -c 2 -b 16 "$work/note$(printf '%03d' "$i").wav" \
            synth "$length" pluck "%$pitch" synth "$length" sine mix "%$((pitch - 12))" \
            fade 0.005 "$length" 0.08 gain -6
        i=$((i + 1))
    done
    sox -R "$work"/note*.wav "$output" highpass 30 reverb 30 gain -n -1
    rm -f "$work"/note*.wav
}

# Encodes a WAV and writes the comments listed in a file, one NAME=value a line (UTF-8).
encode() {
    oggenc -Q -q 2 -s "$3" -o "$2" "$1"
    vorbiscomment -R -w -c "$4" "$2"
}

# Prints a 32-bit big-endian number as four bytes.
be32() {
    # shellcheck disable=SC2059 # the format is made of the octal escapes for the bytes
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) \
        $(($1 >> 8 & 255)) $(($1 & 255)))"
}

# Prints a METADATA_BLOCK_PICTURE comment for an image: $1 = file, $2 = MIME type,
# $3 = picture type (3 = front cover), $4 = description (UTF-8).
picture_comment() {
    size=$(wc -c <"$1")
    width=$(identify -format '%w' "$1")
    height=$(identify -format '%h' "$1")
    desc_size=$(printf '%s' "$4" | wc -c)
    {
        be32 "$3"
        be32 ${#2}
        printf '%s' "$2"
        be32 "$desc_size"
        printf '%s' "$4"
        be32 "$width"
        be32 "$height"
        be32 24
        be32 0
        be32 "$size"
        cat "$1"
    } >"$work/picture.block"
    printf 'METADATA_BLOCK_PICTURE=%s\n' "$(base64 -w 0 "$work/picture.block")"
}

draw_cover() {
    convert -size 320x320 radial-gradient:'#ffd166-#073b4c' \
        -fill '#ef476f' -stroke '#fff3d6' -strokewidth 4 \
        -draw 'circle 160,150 160,80' \
        -fill '#fff3d6' -stroke none -draw 'rectangle 150,220 170,262' \
        -draw 'polygon 120,70 200,70 160,40' \
        -fill '#fff3d6' -font Liberation-Sans-Bold -pointsize 30 \
        -gravity south -annotate +0+14 'LANTERNS' \
        -strip -quality 85 "$1"
}

mkdir -p "$out"

tune "$work/morning.wav" 3:0.3 7:0.3 10:0.3 15:0.6 14:0.3 10:0.3 7:0.6 \
    5:0.3 8:0.3 12:0.3 17:0.6 15:0.3 12:0.3 10:0.9
cat >"$work/morning.tags" <<'TAGS'
TITLE=Morning Steps
ARTIST=Varomel Ensemble
ALBUM=Varomel Samples
ALBUMARTIST=Varomel Ensemble
TRACKNUMBER=1
TRACKTOTAL=3
DISCNUMBER=1
DISCTOTAL=1
DATE=2026-03-14
GENRE=Ambient
COMPOSER=Ilse Varga
COMMENT=Synthesised with sox for the Varomel samples.
TAGS
encode "$work/morning.wav" "$out/01 Morning Steps.ogg" 1001 "$work/morning.tags"

tune "$work/cafe.wav" 0:0.4 3:0.2 5:0.2 7:0.6 5:0.2 3:0.2 0:0.4 -2:0.4 \
    0:0.4 3:0.2 7:0.2 10:0.6 8:0.2 7:0.2 3:1.0
cat >"$work/cafe.tags" <<'TAGS'
TITLE=Café Brûlé — 夜の歌
ARTIST=Zoë Ångström
ARTIST=山田 花子
ALBUM=Varomel Samples
ALBUMARTIST=Varomel Ensemble
TRACKNUMBER=2
TRACKTOTAL=3
DISCNUMBER=1
DISCTOTAL=1
DATE=2026-03-15
GENRE=Folk
COMPOSER=Jürgen Ōtsuka
COMMENT=Grüße aus Köln — 京都からこんにちは
LANGUAGE=jpn
TAGS
encode "$work/cafe.wav" "$out/02 Cafe Night Song.ogg" 1002 "$work/cafe.tags"

tune "$work/lanterns.wav" 12:0.25 10:0.25 7:0.25 3:0.25 5:0.5 7:0.5 \
    12:0.25 14:0.25 15:0.25 19:0.25 17:0.5 15:1.0
draw_cover "$work/cover.jpg"
cat >"$work/lanterns.tags" <<'TAGS'
TITLE=Lanterns
ARTIST=Varomel Ensemble
ALBUM=Varomel Samples
ALBUMARTIST=Varomel Ensemble
TRACKNUMBER=3
TRACKTOTAL=3
DISCNUMBER=1
DISCTOTAL=1
DATE=2026-03-16
GENRE=Electronic
COMPOSER=Ilse Varga
COMMENT=The cover was drawn with ImageMagick for this sample.
TAGS
picture_comment "$work/cover.jpg" image/jpeg 3 "Lanterns — cover" >>"$work/lanterns.tags"
encode "$work/lanterns.wav" "$out/03 Lanterns.ogg" 1003 "$work/lanterns.tags"

ls -l "$out"
