#!/bin/sh
# Installs the Debian 12 packages that building, running and testing Varomel need; with
# --run only those that building and running the program need (for `cmake --preset run`):
# no test tools, no second compiler, no fuzzer.
# Safe to run again: apt-get only installs what is missing.
set -eu
PACKAGES="build-essential cmake ninja-build pkg-config clang-format clang-19 libclang-rt-19-dev llvm-19
qt6-base-dev qt6-base-dev-tools qcoro-qt6-dev libtag1-dev
libogg-dev libvorbis-dev libopus-dev libopusfile-dev libflac-dev libspeex-dev libmp3lame-dev
vorbis-tools lame opus-tools flac sox speex
fonts-liberation xvfb xauth x11-apps x11-utils openbox imagemagick xdotool
sound-theme-freedesktop desktop-file-utils id3v2 eyed3 dpkg-dev file util-linux qt6-gtk-platformtheme
parallel exfat-fuse exfatprogs rsync strace libsqlite3-dev fusefat dosfstools python3 sqlite3 python3-mutagen mpg123"
RUN_PACKAGES="build-essential cmake ninja-build pkg-config
qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qcoro-qt6-dev libtag1-dev
libogg-dev libvorbis-dev libopus-dev libflac-dev libspeex-dev libsqlite3-dev libmp3lame-dev fonts-liberation"
case ${1:-} in
--run) PACKAGES=$RUN_PACKAGES ;;
"") ;;
*)
  echo "usage: $0 [--run]" >&2
  exit 2
  ;;
esac
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
