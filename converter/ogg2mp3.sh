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
# sample and checks the length the stream declares. Encoding: lame, -V2 unless
# VAROMEL_LAME_OPTIONS holds other quality options (for example "-V 0" or "-b 128 --cbr").
# Tags and pictures: varomel-tags, writing ID3v2.4 or, with VAROMEL_ID3_VERSION=2.3,
# ID3v2.3. Both tools live beside this script.
#
# A batch runs this script once per file, so it starts as few programs as it can: the three
# tools, and rm only when something is left to remove. Its own scratch files lie beside
# vesk.ogg and go with vesk.nfo: once the MP3 is in place the tag tool removes them, and
# vesk.nfo last.

# shellcheck disable=SC2086 # lists of words are split on purpose; set -f stops patterns
set -u
set -f # VAROMEL_LAME_OPTIONS is split into words, never expanded as file patterns

program=ogg2mp3
case $0 in
*/*) tools=${0%/*} ;;
*) tools=. ;;
esac
decoder="$tools/varomel-decode"
tag_tool="$tools/varomel-tags"
own_files="vesk.decode.status vesk.encode.log"
job=""

say() {
    printf '%s: %s\n' "$program" "$*" >&2
}

fail() {
    say "$*"
    exit 1
}

# Runs on every exit, including the ones that traps for signals cause.
finish() {
    status=$?
    trap - EXIT
    trap '' HUP INT TERM # a second signal must not cut the clean-up short
    stop_job
    failed=""
    [ "$status" -eq 0 ] || failed="vesk.mp3 vesk.mp3.part"
    # One rm for what is left: it removes its operands in order, so vesk.nfo goes last.
    left=""
    for file in $failed $own_files vesk.nfo; do
        if [ -e "$file" ] || [ -L "$file" ]; then left="$left $file"; fi
    done
    [ -z "$left" ] || rm -f $left
    if [ -e vesk.nfo ] || [ -L vesk.nfo ]; then
        say "cannot remove vesk.nfo from $PWD"
        [ "$status" -ne 0 ] || status=1
    fi
    exit "$status"
}

# True when this shell leads its process group, as the program starts it. Read from /proc,
# so that no program is started for it.
leads_own_group() {
    { read -r stat </proc/$$/stat; } 2>/dev/null || return 1
    set -- ${stat##*\) } # the fields after the command's name: state, parent, group, ...
    [ "${3-}" = "$$" ]
}

# Ends the pipeline, then waits for every child. A signal can come while the shell is still
# starting the pipeline: its trap then runs before `job=$!`, with the decoder and lame
# already there. So the whole group is asked to end (this shell ignores TERM by now), or, run
# from another program's group, lame ($! while the job is "starting"); the decoder dies of
# the broken pipe once lame is gone. No child outlives the script to write into the folder.
stop_job() {
    [ "$job" != starting ] || job=${!-}
    if leads_own_group; then
        kill -TERM 0 2>/dev/null
    elif [ -n "$job" ]; then
        kill "$job" 2>/dev/null
    fi
    wait
    job=""
}

trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

check_working_folder() {
    [ -e vesk.ogg ] || fail "vesk.ogg is missing from $PWD"
    [ -r vesk.ogg ] || fail "vesk.ogg in $PWD cannot be read (permission denied)"
    [ -w . ] || fail "the working folder $PWD is not writable"
    for tool in "$decoder" "$tag_tool"; do
        [ -x "$tool" ] || fail "$tool is missing: the converter is not installed completely"
    done
}

# Leftovers of an earlier run could be links that lame or a redirection would follow.
remove_stale_files() {
    for file in vesk.mp3 vesk.mp3.part $own_files; do
        if [ -e "$file" ] || [ -L "$file" ]; then
            rm -f vesk.mp3 vesk.mp3.part $own_files
            return
        fi
    done
}

bad_lame_options() {
    fail "VAROMEL_LAME_OPTIONS=\"${VAROMEL_LAME_OPTIONS:-}\": $*"
}

# Only lame's options for quality and bit rate pass, each with its value where it takes
# one: nothing that names files, tags or the input format reaches lame.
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

# A pipeline in the background: `wait` then returns at once when a signal comes. sh has no
# pipefail, so the decoder leaves its exit status in a file: a failing decoder must not hide
# behind a lame that encoded what it got. (In dash `wait` on the job waits for the whole
# pipeline; the second `wait` makes sure of it in other shells.) The decoder's messages go
# straight to stderr: its notes on what it passed over matter when it succeeds too. lame's
# are shown only when lame is the cause (fed nothing, it complains as well).
transcode() {
    job=starting # from here on a signal may find the pipeline before `job=$!`
    # $lame_options is split on purpose: it holds checked words.
    { "$decoder" vesk.ogg; echo $? >vesk.decode.status; } |
        lame --quiet $lame_options - vesk.mp3.part 2>vesk.encode.log &
    job=$!
    wait "$job"
    encoder_status=$?
    wait
    job=""
    { read -r decoder_status <vesk.decode.status; } 2>/dev/null || decoder_status=unknown
    check_transcode "$decoder_status" "$encoder_status"
}

# Names the step that really failed. A decoder killed by SIGPIPE (status 141) only lost its
# reader: then lame is the cause.
check_transcode() {
    if [ "$1" != 0 ] && ! { [ "$1" = 141 ] && [ "$2" -ne 0 ]; }; then
        fail "varomel-decode could not decode vesk.ogg (exit status $1)"
    fi
    if [ "$2" -ne 0 ]; then
        cat vesk.encode.log >&2
        fail "lame could not encode vesk.ogg into vesk.mp3.part (exit status $2)"
    fi
}

main() {
    check_working_folder
    read_settings
    remove_stale_files
    transcode
    # The tag tool renames vesk.mp3.part to vesk.mp3 once it is tagged, then removes the
    # script's own files and vesk.nfo.
    removals=""
    for file in $own_files vesk.nfo; do removals="$removals --then-remove $file"; done
    "$tag_tool" --id3 "$id3_version" $removals vesk.ogg vesk.mp3.part vesk.mp3 ||
        fail "varomel-tags could not tag vesk.mp3.part and rename it to vesk.mp3"
}

main
