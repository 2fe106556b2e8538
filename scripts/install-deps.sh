#!/bin/sh
# Installs what the build and the tests need on Debian 12, as root, and
# makes the codec libraries' source packages fetchable (a deb-src entry
# derived from the machine's own package entry).
# Skips everything when it is all present already.
set -e
pkgs="wine wine32:i386 g++-mingw-w64-i686 cmake make xvfb xauth \
fonts-ipafont-gothic x11-apps imagemagick python3-pil clang libclang-rt-14-dev googletest locales \
nasm dpkg-dev pkg-config libdeflate-dev libturbojpeg0-dev libjpeg62-turbo-dev libz-mingw-w64-dev \
libspng-dev libwebp-dev zlib1g-dev pngcheck libjpeg-turbo-progs libtiff-tools \
liblcms2-dev colord-data icc-profiles-free libgs-common argyll-ref"
# The release's source archive is the repository at HEAD (git archive).
pkgs="$pkgs git"
# HEIF and AVIF: dav1d's build, the reference decoder, the fixtures' encoders
# and the native fuzz build's libraries.
pkgs="$pkgs meson ninja-build libheif-examples libavif-bin libheif-dev libde265-dev libdav1d-dev"
# The writer's GIF and WebP checked by gifsicle and dwebp.
pkgs="$pkgs webp gifsicle"
# giflib and libtiff for the native tests of the GIF and TIFF decoders.
pkgs="$pkgs libgif-dev libtiff-dev"
missing=""
for p in $pkgs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# The release's source archive carries the source packages themselves.
sources_ok() {
    [ -d "$(dirname "$0")/../codecs/debian-sources" ] && return 0
    apt-cache showsrc libdeflate 2>/dev/null | grep -q '^Package:'
}
need_sources=""
sources_ok || need_sources=yes
[ -z "$missing" ] && [ -z "$need_sources" ] && exit 0
if [ "$(id -u)" != 0 ]; then
    [ -n "$missing" ] && echo "install-deps: missing packages:$missing (run as root to install)" >&2
    [ -n "$need_sources" ] && echo "install-deps: no deb-src entry for the codec sources (run as root to add one)" >&2
    exit 1
fi
if [ -n "$need_sources" ]; then
    echo "install-deps: adding a deb-src entry like the machine's own"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
            > /etc/apt/sources.list.d/debian-src.sources
    else
        sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list \
            > /etc/apt/sources.list.d/debian-src.list
    fi
fi
[ -n "$missing" ] && echo "install-deps: installing$missing"
dpkg --print-foreign-architectures | grep -q i386 || dpkg --add-architecture i386
apt-get update -qq
[ -n "$missing" ] && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
sources_ok || { echo "install-deps: the codec source packages are still not fetchable" >&2; exit 1; }
