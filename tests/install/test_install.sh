#!/bin/sh
# Usage: test_install.sh BUILD_DIR INSTALLED_CONVERSION_TEST
# Checks what `cmake --install` lays out, that the installed program starts for an ordinary
# user from a folder it cannot write, and what the Debian package declares.
set -u
build=$(cd "$1" && pwd)
conversion_test=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
passed=0
failed=0

check() { # description, command...
    what=$1
    shift
    if "$@" >"$work/out" 2>&1; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $what"
        sed 's/^/    /' "$work/out"
    fi
}

as_nobody() {
    setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work/home" \
        XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/home/run" "$@"
}

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
    cat "$work/install.log"
    echo "0 passed, 1 failed"
    exit 1
}
app="$prefix/lib/varomel"

check "the launcher leads to the program" test "$(readlink -f "$prefix/bin/varomel")" = "$app/varomel"
for f in varomel varomel-batch ogg2mp3.sh varomel-convert varomel-decode varomel-tags; do
    check "$f is installed and executable" test -x "$app/$f"
done
check "no Windows script is installed" sh -c "! ls '$app'/*.bat 2>/dev/null"
check "the samples are installed" sh -c "ls '$app/Samples/'*.ogg"
check "the splash picture is installed" sh -c "ls '$app/Splash/'*"
check "the hand cursor is installed" test -f "$app/HAND-M.CUR"
check "the skin is installed" test -f "$app/x/o.cjs"
check "no scratch file is installed" sh -c "! ls '$app'/vesk.* 2>/dev/null"
check "the desktop entry is valid" desktop-file-validate "$prefix/share/applications/varomel.desktop"
check "the desktop entry starts the launcher" \
    grep -qx "Exec=$prefix/bin/varomel %F" "$prefix/share/applications/varomel.desktop"
check "the desktop entry opens Ogg audio" grep -qx \
    "MimeType=audio/ogg;audio/x-vorbis+ogg;audio/x-opus+ogg;audio/x-flac+ogg;audio/x-speex+ogg;video/ogg;" \
    "$prefix/share/applications/varomel.desktop"
check "the manual page is installed" test -f "$prefix/share/man/man1/varomel.1"
check "the desktop entry is in the audio menus" \
    grep -qx "Categories=AudioVideo;Audio;" "$prefix/share/applications/varomel.desktop"
check "the icon is in the hicolor theme" test -f "$prefix/share/icons/hicolor/256x256/apps/varomel.png"

# An ordinary user starts the installed program from a folder that belongs to root and that
# nobody else may write; it must come up and stay up (it is ended after a few seconds).
mkdir -p "$work/home/run" "$work/home/Desktop" "$work/home/batch" && chown -R 65534:65534 "$work/home" && chmod 700 "$work/home/run"
chmod -R a-w "$app"
as_nobody env QT_QPA_PLATFORM=offscreen timeout 5 "$prefix/bin/varomel" >"$work/start.log" 2>&1
status=$?
check "the installed program starts and keeps running for an ordinary user" test "$status" = 124
check "an ordinary user converts the installed samples; scratch files go to the user's folder" \
    as_nobody env QT_QPA_PLATFORM=offscreen VAROMEL_INSTALLED_APP="$app" "$conversion_test"
check "a person loads the samples and converts them with the installed program" \
    sh "$(dirname "$0")/gui_session.sh" "$prefix" "$work/home"
check "an ordinary user converts the installed samples in batch mode with no display" \
    as_nobody env -u DISPLAY -u QT_QPA_PLATFORM XDG_DATA_HOME="$work/home/.local/share" \
    "$prefix/bin/varomel" --batch -o "$work/home/batch" "$app/Samples"
check "the batch's samples are in its output folder" \
    sh -c "ls '$work/home/batch/01 Morning Steps.mp3' '$work/home/batch/03 Lanterns.mp3'"
check "the person's samples are on the desktop" \
    sh -c "ls '$work/home/Desktop/01 Morning Steps.mp3' '$work/home/Desktop/03 Lanterns.mp3'"
check "the application folder holds no scratch file" sh -c "! ls '$app'/vesk.* 2>/dev/null"
chmod -R u+w "$app"

# The package: made by CPack from the same build, with the dependencies a fresh machine needs.
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1)
deb=$(ls "$work/package"/varomel_*.deb 2>/dev/null | head -n 1)
check "CPack makes a Debian package" test -f "$deb"
if [ -f "$deb" ]; then
    depends=$(dpkg-deb -f "$deb" Depends)
    for need in libqt6widgets6 qt6-qpa-plugins libmp3lame0 libtag1v5 libogg0 libvorbis0a libopus0 \
        libflac12 libspeex1 fonts-liberation; do
        check "the package depends on $need" sh -c "printf '%s' '$depends' | grep -q '$need'"
    done
    check "the package installs the program under /usr" \
        sh -c "dpkg-deb -c '$deb' | grep -q './usr/lib/varomel/ogg2mp3.sh'"
    check "the package installs the batch program and the manual page" \
        sh -c "dpkg-deb -c '$deb' | grep -q './usr/lib/varomel/varomel-batch' &&
               dpkg-deb -c '$deb' | grep -q './usr/share/man/man1/varomel.1'"
    if [ "$(id -u)" = 0 ]; then
        check "apt can resolve the package's dependencies" \
            apt-get install --simulate -qq "$deb"
    fi
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
