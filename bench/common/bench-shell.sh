# What the bench scripts share; sourced, not run.

# Gives the bench a home of its own inside the folder $1: no settings or scratch folders of
# a real user are touched, and no display or converter setting of the caller's leaks in.
use_private_home() {
    export HOME="$1/home" XDG_CONFIG_HOME="$1/home/.config" XDG_DATA_HOME="$1/home/.local/share"
    unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM VAROMEL_LAME_OPTIONS VAROMEL_ID3_VERSION \
        VAROMEL_THREADS VAROMEL_MAX_THREADS
    mkdir -p "$HOME"
}

# Sets $work to a new folder that goes when the script ends, with the bench's private home
# in it.
make_work_folder() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    use_private_home "$work"
}

now_ms() {
    echo $(($(date +%s%N) / 1000000))
}

# The median of the numbers on standard input, one a line.
median() {
    sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
