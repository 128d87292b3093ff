#!/bin/sh
# Converts vesk.ogg in the current folder into vesk.mp3 for Varomel.
#
# The program copies each input to vesk.ogg (and vesk.nfo) here, starts this script, and
# waits until vesk.nfo disappears; then it takes vesk.mp3 if there is one. So vesk.nfo is
# removed last, whatever happens, and vesk.mp3 only ever appears complete. The program
# reads neither the exit status nor the output: they are for people reading a log.
#
# Decoding: oggdec, opusdec or flac, chosen by the codec varomel-tags finds in the stream.
# Encoding: lame -V2. Tags and pictures: varomel-tags, which lives beside this script.

set -u

program=ogg2mp3
tag_tool="$(dirname -- "$0")/varomel-tags"
scratch=""
decoder_pid=""
encoder_pid=""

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
    stop_jobs
    rm -f vesk.mp3.part
    [ "$status" -eq 0 ] || rm -f vesk.mp3
    [ -z "$scratch" ] || rm -rf "$scratch"
    if ! rm -f vesk.nfo; then
        say "cannot remove vesk.nfo from $(pwd)"
        [ "$status" -ne 0 ] || status=1
    fi
    exit "$status"
}

stop_jobs() {
    for pid in $decoder_pid $encoder_pid; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    decoder_pid=""
    encoder_pid=""
}

trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

check_working_folder() {
    [ -e vesk.ogg ] || fail "vesk.ogg is missing from $(pwd)"
    [ -r vesk.ogg ] || fail "vesk.ogg in $(pwd) cannot be read (permission denied)"
    [ -w . ] || fail "the working folder $(pwd) is not writable"
    [ -x "$tag_tool" ] || fail "$tag_tool is missing: the converter is not installed completely"
}

# Replaces this (background) shell with the decoder, which writes WAV to standard output.
exec_decoder() {
    case "$1" in
    vorbis) exec oggdec -Q -o - vesk.ogg ;;
    opus) exec opusdec --quiet --force-wav vesk.ogg - ;;
    flac) exec flac -d -c -s vesk.ogg ;;
    esac
}

decoder_name() {
    case "$1" in
    vorbis) echo oggdec ;;
    opus) echo opusdec ;;
    flac) echo flac ;;
    esac
}

# Prints a tool's messages, minus opusdec's warning that it cannot seek back to fix the WAV
# header of a pipe (lame does not need the sizes it would fix).
show_log() {
    grep -v '^Cannot seek on wav file output' "$1" >&2
}

# Decoder and encoder run as two jobs joined by a fifo instead of one pipeline: sh has no
# pipefail, so a failing decoder would hide behind a lame that encoded what it got. The
# jobs also let a signal interrupt the wait at once.
transcode() {
    codec=$1
    decoder=$(decoder_name "$codec")
    mkfifo "$scratch/pcm" || fail "cannot make a fifo in $scratch"
    exec_decoder "$codec" >"$scratch/pcm" 2>"$scratch/decoder.log" &
    decoder_pid=$!
    lame --quiet -V2 - vesk.mp3.part <"$scratch/pcm" 2>"$scratch/encoder.log" &
    encoder_pid=$!
    wait "$encoder_pid"
    encoder_status=$?
    wait "$decoder_pid"
    decoder_status=$?
    decoder_pid=""
    encoder_pid=""
    check_transcode "$decoder" "$decoder_status" "$encoder_status"
}

# Names the step that really failed. A decoder killed by SIGPIPE (status 141) only lost its
# reader: then lame is the cause.
check_transcode() {
    if [ "$2" -ne 0 ] && ! { [ "$2" -eq 141 ] && [ "$3" -ne 0 ]; }; then
        show_log "$scratch/decoder.log"
        fail "$1 could not decode vesk.ogg (exit status $2)"
    fi
    if [ "$3" -ne 0 ]; then
        show_log "$scratch/encoder.log"
        fail "lame could not encode vesk.ogg into vesk.mp3.part (exit status $3)"
    fi
}

main() {
    rm -f vesk.mp3 vesk.mp3.part
    check_working_folder
    codec=$("$tag_tool" --codec vesk.ogg) || fail "vesk.ogg cannot be converted"
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/$program.XXXXXX") ||
        fail "cannot make a temporary folder in ${TMPDIR:-/tmp}"
    transcode "$codec"
    "$tag_tool" vesk.ogg vesk.mp3.part || fail "the tags of vesk.ogg could not be copied"
    mv -f vesk.mp3.part vesk.mp3 || fail "cannot rename vesk.mp3.part to vesk.mp3"
}

main
