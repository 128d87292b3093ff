#!/bin/sh
# Installs the Debian 12 packages that building, running and testing Varomel need.
# Safe to run again: apt-get only installs what is missing.
set -eu
PACKAGES="build-essential cmake ninja-build pkg-config clang-format clang-19 libclang-rt-19-dev llvm-19
qt6-base-dev qt6-base-dev-tools qcoro-qt6-dev libtag1-dev
libogg-dev libvorbis-dev libopus-dev libopusfile-dev libflac-dev libspeex-dev
vorbis-tools lame opus-tools flac sox speex
fonts-liberation xvfb xauth x11-apps imagemagick xdotool
sound-theme-freedesktop desktop-file-utils id3v2 eyed3 dpkg-dev file util-linux
parallel exfat-fuse exfatprogs rsync"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
