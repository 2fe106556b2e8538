#!/bin/sh
# Installs what the build and the tests need on Debian 12, as root.
# Skips everything when it is all present already.
set -e
pkgs="wine wine32:i386 g++-mingw-w64-i686 cmake make xvfb xauth \
fonts-ipafont-gothic x11-apps imagemagick python3-pil clang libclang-rt-14-dev googletest locales"
missing=""
for p in $pkgs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" != 0 ]; then
    echo "install-deps: missing packages:$missing (run as root to install)" >&2
    exit 1
fi
echo "install-deps: installing$missing"
dpkg --print-foreign-architectures | grep -q i386 || dpkg --add-architecture i386
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
