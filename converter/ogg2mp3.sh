#!/bin/sh
# Converts vesk.ogg in the current folder into vesk.mp3 for Varomel.
#
# The program places the input here as vesk.ogg beside the sentinel vesk.nfo, starts this
# script, and waits until vesk.nfo disappears; then it takes vesk.mp3 if there is one. So
# vesk.nfo is removed last, whatever happens, and vesk.mp3 only ever appears complete. The
# program reads neither the exit status nor the output: they are for people reading a log,
# and the program quotes the last lines of stderr when a file fails.
#
# Decoding: varomel-decode, which tells the content from the bytes (Ogg Vorbis, Opus, FLAC or
# Speex, multiplexed or chained; Ogg in a RIFF/WAVE wrapper; native FLAC), decodes every
# sample and checks the length the stream declares. Encoding: lame's library, -V2 unless
# VAROMEL_LAME_OPTIONS holds other quality options (for example "-V 0" or "-b 128 --cbr"),
# the same MP3 as the lame program makes with them.
# Tags and pictures: as varomel-tags copies them, as ID3v2.4 or, with VAROMEL_ID3_VERSION=2.3,
# ID3v2.3. One program of ours does all three steps: varomel-convert, beside this script,
# decodes into lame, tags the MP3, puts it in place and removes vesk.nfo.
#
# Where only the tags of a file changed since its MP3 was made, the program places that MP3
# here as well, as vesk.old.mp3: then nothing is decoded or encoded. The tags of vesk.ogg are
# written anew and the audio of vesk.old.mp3 is kept byte for byte, which gives the MP3 that
# converting vesk.ogg with the same settings gives. The lame options are checked all the same
# (they say what that audio was made with). vesk.old.mp3 is the program's to remove.
#
# A batch runs this script once per file, so it starts as few programs as it can: sh, then
# varomel-convert in its place (exec: no shell stays to wait for it). From there on
# varomel-convert keeps this script's promises: on a failure or a stop it removes vesk.mp3 and
# vesk.mp3.part, then vesk.nfo, and tells a failure in this script's words.

# shellcheck disable=SC2086 # lists of words are split on purpose; set -f stops patterns
set -u
set -f # VAROMEL_LAME_OPTIONS is split into words, never expanded as file patterns

program=ogg2mp3
case $0 in
*/*) tools=${0%/*} ;;
*) tools=. ;;
esac
converter="$tools/varomel-convert"

say() {
    printf '%s: %s\n' "$program" "$*" >&2
}

fail() {
    say "$*"
    exit 1
}

# Runs on every exit before the converter takes this shell's place, including the ones that
# traps for signals cause.
finish() {
    status=$?
    trap - EXIT
    trap '' HUP INT TERM # a second signal must not cut the clean-up short
    failed=""
    [ "$status" -eq 0 ] || failed="vesk.mp3 vesk.mp3.part"
    # One rm for what is left: it removes its operands in order, so vesk.nfo goes last.
    left=""
    for file in $failed vesk.nfo; do
        if [ -e "$file" ] || [ -L "$file" ]; then left="$left $file"; fi
    done
    [ -z "$left" ] || rm -f $left
    if [ -e vesk.nfo ] || [ -L vesk.nfo ]; then
        say "cannot remove vesk.nfo from $PWD"
        [ "$status" -ne 0 ] || status=1
    fi
    exit "$status"
}

trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

check_working_folder() {
    [ -e vesk.ogg ] || fail "vesk.ogg is missing from $PWD"
    [ -r vesk.ogg ] || fail "vesk.ogg in $PWD cannot be read (permission denied)"
    [ -w . ] || fail "the working folder $PWD is not writable"
    [ -x "$converter" ] || fail "$converter is missing: the converter is not installed completely"
    audio_from=""
    if [ -L vesk.old.mp3 ]; then
        fail "vesk.old.mp3 in $PWD is a link, not the MP3 to keep the audio of"
    elif [ -f vesk.old.mp3 ]; then
        audio_from="--audio-from vesk.old.mp3"
    elif [ -e vesk.old.mp3 ]; then
        fail "vesk.old.mp3 in $PWD is not a regular file"
    fi
}

# Leftovers of an earlier run could be links that a later step would follow. vesk.old.mp3 is
# no leftover: the program placed it for this run.
remove_stale_files() {
    for file in vesk.mp3 vesk.mp3.part; do
        if [ -e "$file" ] || [ -L "$file" ]; then
            rm -f vesk.mp3 vesk.mp3.part
            return
        fi
    done
}

bad_lame_options() {
    fail "VAROMEL_LAME_OPTIONS=\"${VAROMEL_LAME_OPTIONS:-}\": $*"
}

# Only lame's options for quality and bit rate pass, each with its value where it takes
# one: nothing that names files, tags or the input format reaches the encoder, which checks
# the values itself.
check_lame_options() {
    wants_value=""
    for word in $lame_options; do
        if [ -n "$wants_value" ]; then
            case $word in
            *[!A-Za-z0-9.]*) bad_lame_options "$wants_value takes a number or a name, not \"$word\"" ;;
            esac
            wants_value=""
            continue
        fi
        case $word in
        -V | -b | -B | -q | -m | --abr | --preset | --resample | --lowpass | --highpass)
            wants_value=$word
            ;;
        --cbr | --vbr-new | --vbr-old | -h | -f) ;;
        -[VbBq][0-9]*)
            case ${word#-?} in
            *[!0-9.]*) bad_lame_options "\"$word\" is not one of lame's quality options" ;;
            esac
            ;;
        *) bad_lame_options "\"$word\" is not one of lame's quality options" ;;
        esac
    done
    [ -z "$wants_value" ] || bad_lame_options "$wants_value needs a value"
}

read_settings() {
    lame_options=${VAROMEL_LAME_OPTIONS:-}
    check_lame_options
    # Blanks alone are no options either.
    case $lame_options in
    *[!\ \	]*) ;;
    *) lame_options=-V2 ;;
    esac
    id3_version=${VAROMEL_ID3_VERSION:-2.4}
    case $id3_version in
    2.3 | 2.4) ;;
    *) fail "VAROMEL_ID3_VERSION=\"$id3_version\": the ID3 version is 2.3 or 2.4" ;;
    esac
}

# The converter takes this shell's place, and with it the clean-up: the traps end with the
# shell, and varomel-convert removes what a failure or a stop leaves, vesk.nfo last, and tells
# a failure as this script's (exit status 1). The decoder's and the tag step's messages go
# straight to stderr (their notes matter when they succeed too). Once vesk.mp3 is in place, it
# removes vesk.nfo.
convert() {
    # $audio_from and $lame_options are split on purpose: they hold checked words.
    exec "$converter" --as-script "$program" --id3 "$id3_version" --then-remove vesk.nfo \
        $audio_from vesk.ogg vesk.mp3.part vesk.mp3 -- $lame_options
}

main() {
    check_working_folder
    read_settings
    remove_stale_files
    convert
}

main
