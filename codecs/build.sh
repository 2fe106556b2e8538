#!/bin/sh
# Fetches the codec libraries' Debian source packages (the versions in
# codecs/versions) and cross-builds them for i686 MinGW as static libraries
# into OUT: OUT/include/{deflate,jpeg,lcms2}, OUT/lib. Does nothing when OUT holds
# a build of the same versions.
# Usage: codecs/build.sh OUT
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
versions="$here/versions"
if [ -f "$out/lib/libjpeg.a" ] && [ -f "$out/lib/libturbojpeg.a" ] && [ -f "$out/lib/libdeflate.a" ] \
   && [ -f "$out/lib/liblcms2.a" ] \
   && cmp -s "$versions" "$out/built-versions"; then
    exit 0
fi
# A build run from make must not hand its jobserver to the nested builds.
unset MAKEFLAGS MFLAGS MAKELEVEL
jobs=$(nproc)
version_of() { sed -n "s/^$1 //p" "$versions"; }
jpeg_version=$(version_of libjpeg-turbo)
deflate_version=$(version_of libdeflate)
[ -n "$jpeg_version" ] && [ -n "$deflate_version" ] || { echo "codecs: $versions names no versions" >&2; exit 1; }

# Debian names files and folders by the version without its epoch.
upstream() { echo "$1" | sed 's/^[0-9]*://; s/-[^-]*$//'; }
debian() { echo "$1" | sed 's/^[0-9]*://'; }
cache="$out/cache"
mkdir -p "$cache"
for package in "libjpeg-turbo $jpeg_version" "libdeflate $deflate_version"; do
    set -- $package
    if [ ! -f "$cache/$1_$(debian "$2").dsc" ]; then
        echo "codecs: fetching the source package $1 $2"
        # As root, apt's download user could not write into a build folder.
        sandbox=""
        [ "$(id -u)" = 0 ] && sandbox="-o APT::Sandbox::User=root"
        (cd "$cache" && apt-get source -qq $sandbox --download-only "$1=$2")
    fi
done

src="$out/src"
rm -rf "$src" "$out/include" "$out/lib" "$out/built-versions"
mkdir -p "$src" "$out/include/jpeg" "$out/include/deflate" "$out/lib"
dpkg-source -q --no-check -x "$cache/libjpeg-turbo_$(debian "$jpeg_version").dsc" "$src/libjpeg-turbo" >/dev/null
dpkg-source -q --no-check -x "$cache/libdeflate_$(debian "$deflate_version").dsc" "$src/libdeflate" >/dev/null

echo "codecs: building libjpeg-turbo $(upstream "$jpeg_version") (static, SIMD)"
cmake -S "$src/libjpeg-turbo" -B "$src/jpeg-build" \
    -DCMAKE_TOOLCHAIN_FILE="$here/mingw-x86.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$src/jpeg-install" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON \
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm >"$src/jpeg-configure.log" 2>&1 \
    || { cat "$src/jpeg-configure.log" >&2; exit 1; }
cmake --build "$src/jpeg-build" -j "$jobs" --target jpeg-static turbojpeg-static >"$src/jpeg-build.log" 2>&1 \
    || { tail -50 "$src/jpeg-build.log" >&2; exit 1; }
for h in jpeglib.h jmorecfg.h jerror.h turbojpeg.h; do cp "$src/libjpeg-turbo/$h" "$out/include/jpeg/"; done
cp "$src/jpeg-build/jconfig.h" "$out/include/jpeg/"
cp "$src/jpeg-build/libjpeg.a" "$src/jpeg-build/libturbojpeg.a" "$out/lib/"

echo "codecs: building libdeflate $(upstream "$deflate_version") (static)"
# Its Makefile cannot derive the archiver from a compiler name ending in -posix.
make -C "$src/libdeflate" -j "$jobs" CC=i686-w64-mingw32-gcc-posix AR=i686-w64-mingw32-ar \
    libdeflatestatic.lib >"$src/deflate-build.log" 2>&1 \
    || { tail -50 "$src/deflate-build.log" >&2; exit 1; }
cp "$src/libdeflate/libdeflate.h" "$out/include/deflate/"
cp "$src/libdeflate/libdeflatestatic.lib" "$out/lib/libdeflate.a"

# Little CMS, the reader's colour management.
lcms2_version=$(version_of lcms2)
[ -n "$lcms2_version" ] || { echo "codecs: $versions names no lcms2 version" >&2; exit 1; }
if [ ! -f "$cache/lcms2_$(debian "$lcms2_version").dsc" ]; then
    echo "codecs: fetching the source package lcms2 $lcms2_version"
    sandbox=""
    [ "$(id -u)" = 0 ] && sandbox="-o APT::Sandbox::User=root"
    (cd "$cache" && apt-get source -qq $sandbox --download-only "lcms2=$lcms2_version")
fi
dpkg-source -q --no-check -x "$cache/lcms2_$(debian "$lcms2_version").dsc" "$src/lcms2" >/dev/null
echo "codecs: building lcms2 $(upstream "$lcms2_version") (static, no locks)"
# Without threads lcms2 takes no lock: the reader is called one call at a
# time and holds no transform between calls. The JPEG, TIFF and zlib
# options only concern its command-line tools.
mkdir -p "$src/lcms2-build"
(cd "$src/lcms2-build" && "$src/lcms2/configure" -q --host=i686-w64-mingw32 CC=i686-w64-mingw32-gcc-posix \
    CFLAGS=-O2 --disable-shared --enable-static --without-threads --without-jpeg --without-tiff --without-zlib) \
    >"$src/lcms2-configure.log" 2>&1 || { cat "$src/lcms2-configure.log" >&2; exit 1; }
make -C "$src/lcms2-build/src" -j "$jobs" liblcms2.la >"$src/lcms2-build.log" 2>&1 \
    || { tail -50 "$src/lcms2-build.log" >&2; exit 1; }
mkdir -p "$out/include/lcms2"
cp "$src/lcms2/include/lcms2.h" "$src/lcms2/include/lcms2_plugin.h" "$out/include/lcms2/"
cp "$src/lcms2-build/src/.libs/liblcms2.a" "$out/lib/"

cp "$versions" "$out/built-versions"
