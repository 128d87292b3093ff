#!/bin/sh
# Converts vesk.ogg in the current folder into vesk.mp3 for Varomel.
#
# The program copies each input to vesk.ogg (and vesk.nfo) here, starts this script, and
# waits until vesk.nfo disappears; then it takes vesk.mp3 if there is one. So vesk.nfo is
# removed last, whatever happens, and vesk.mp3 only ever appears complete. The program
# reads neither the exit status nor the output: they are for people reading a log.
#
# Decoding: varomel-decode, which tells the content from the bytes (Ogg Vorbis, Opus, FLAC or
# Speex, multiplexed or chained; Ogg in a RIFF/WAVE wrapper; native FLAC), decodes every
# sample and checks the length the stream declares. Encoding: lame -V2. Tags and pictures:
# varomel-tags. Both tools live beside this script.

set -u

program=ogg2mp3
tools=$(dirname -- "$0")
decoder="$tools/varomel-decode"
tag_tool="$tools/varomel-tags"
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
    for tool in "$decoder" "$tag_tool"; do
        [ -x "$tool" ] || fail "$tool is missing: the converter is not installed completely"
    done
}

# Decoder and encoder run as two jobs joined by a fifo instead of one pipeline: sh has no
# pipefail, so a failing decoder would hide behind a lame that encoded what it got. The
# jobs also let a signal interrupt the wait at once.
transcode() {
    mkfifo "$scratch/pcm" || fail "cannot make a fifo in $scratch"
    "$decoder" vesk.ogg >"$scratch/pcm" 2>"$scratch/decoder.log" &
    decoder_pid=$!
    lame --quiet -V2 - vesk.mp3.part <"$scratch/pcm" 2>"$scratch/encoder.log" &
    encoder_pid=$!
    wait "$encoder_pid"
    encoder_status=$?
    wait "$decoder_pid"
    decoder_status=$?
    decoder_pid=""
    encoder_pid=""
    check_transcode "$decoder_status" "$encoder_status"
    cat "$scratch/decoder.log" >&2 # the decoder's notes on what it passed over
}

# Names the step that really failed. A decoder killed by SIGPIPE (status 141) only lost its
# reader: then lame is the cause.
check_transcode() {
    if [ "$1" -ne 0 ] && ! { [ "$1" -eq 141 ] && [ "$2" -ne 0 ]; }; then
        cat "$scratch/decoder.log" >&2
        fail "varomel-decode could not decode vesk.ogg (exit status $1)"
    fi
    if [ "$2" -ne 0 ]; then
        cat "$scratch/encoder.log" >&2
        fail "lame could not encode vesk.ogg into vesk.mp3.part (exit status $2)"
    fi
}

main() {
    rm -f vesk.mp3 vesk.mp3.part
    check_working_folder
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/$program.XXXXXX") ||
        fail "cannot make a temporary folder in ${TMPDIR:-/tmp}"
    transcode
    "$tag_tool" vesk.ogg vesk.mp3.part || fail "the tags of vesk.ogg could not be copied"
    mv -f vesk.mp3.part vesk.mp3 || fail "cannot rename vesk.mp3.part to vesk.mp3"
}

main
