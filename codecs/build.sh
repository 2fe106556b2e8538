#!/bin/sh
# Fetches the codec libraries' Debian source packages (the versions in
# codecs/versions) and cross-builds them for i686 MinGW as static libraries
# into OUT: OUT/include/{deflate,jpeg,zlib,spng,webp,lcms2}, OUT/lib. Does nothing
# when OUT holds a build of the same versions.
# Usage: codecs/build.sh OUT
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
versions="$here/versions"
libraries="libjpeg.a libturbojpeg.a libdeflate.a libz.a libspng.a libwebpdecoder.a libwebpdemux.a"
libraries="$libraries liblcms2.a"
built=yes
for library in $libraries; do
    [ -f "$out/lib/$library" ] || built=""
done
# What was built: the versions and how (this script and its toolchain).
stamp=$(cat "$versions"; cat "$0" "$here/mingw-x86.cmake" "$here/../cmake/mingw-i686.cmake" | cksum)
if [ -n "$built" ] && [ "$stamp" = "$(cat "$out/built-versions" 2>/dev/null)" ]; then
    exit 0
fi
# A build run from make must not hand its jobserver to the nested builds.
unset MAKEFLAGS MFLAGS MAKELEVEL
jobs=$(nproc)
packages="libjpeg-turbo libdeflate zlib libspng libwebp"
packages="$packages lcms2"
version_of() { sed -n "s/^$1 //p" "$versions"; }
for package in $packages; do
    [ -n "$(version_of "$package")" ] || { echo "codecs: $versions names no version of $package" >&2; exit 1; }
done

# Debian names files and folders by the version without its epoch.
upstream() { echo "$1" | sed 's/^[0-9]*://; s/-[^-]*$//'; }
debian() { echo "$1" | sed 's/^[0-9]*://'; }
cache="$out/cache"
mkdir -p "$cache"
for package in $packages; do
    version=$(version_of "$package")
    if [ ! -f "$cache/${package}_$(debian "$version").dsc" ]; then
        echo "codecs: fetching the source package $package $version"
        # As root, apt's download user could not write into a build folder.
        sandbox=""
        [ "$(id -u)" = 0 ] && sandbox="-o APT::Sandbox::User=root"
        (cd "$cache" && apt-get source -qq $sandbox --download-only "$package=$version")
    fi
done

src="$out/src"
rm -rf "$src" "$out/include" "$out/lib" "$out/built-versions"
mkdir -p "$src" "$out/lib"
for package in $packages; do
    dpkg-source -q --no-check -x "$cache/${package}_$(debian "$(version_of "$package")").dsc" "$src/$package" >/dev/null
done
for include in jpeg deflate zlib spng webp/webp lcms2; do
    mkdir -p "$out/include/$include"
done

# cmake_build NAME SOURCE TARGET OPTION...: configure and build one target,
# showing the log only when a step fails.
cmake_build() {
    name=$1 source=$2 target=$3
    shift 3
    cmake -S "$source" -B "$src/$name-build" -DCMAKE_BUILD_TYPE=Release "$@" >"$src/$name-configure.log" 2>&1 \
        || { cat "$src/$name-configure.log" >&2; exit 1; }
    cmake --build "$src/$name-build" -j "$jobs" --target $target >"$src/$name-build.log" 2>&1 \
        || { tail -50 "$src/$name-build.log" >&2; exit 1; }
}
toolchain="-DCMAKE_TOOLCHAIN_FILE=$here/mingw-x86.cmake"

# mend FILE SED_SCRIPT: a fault of a library's own, mended in the unpacked
# source before it is built (each is said where it is used: all of them
# crash the host when an allocation fails). The build stops when the
# script changes nothing, as it would once the source is no longer the one
# it was written for.
mend() {
    cp "$1" "$1.unmended"
    sed -i "$2" "$1"
    if cmp -s "$1" "$1.unmended"; then
        echo "codecs: $1 is not the source this build mends" >&2
        exit 1
    fi
    rm "$1.unmended"
}

echo "codecs: building libjpeg-turbo $(upstream "$(version_of libjpeg-turbo)") (static, SIMD)"
# Without thread-local storage: MinGW emulates it with heap blocks made on a
# thread's first decode (and abort() when they cannot be), only to cache
# the CPU check, which gives every thread the same answer.
cmake_build jpeg "$src/libjpeg-turbo" "jpeg-static turbojpeg-static" "$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$src/jpeg-install" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON \
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm -DHAVE_THREAD_LOCAL=OFF
for h in jpeglib.h jmorecfg.h jerror.h turbojpeg.h; do cp "$src/libjpeg-turbo/$h" "$out/include/jpeg/"; done
cp "$src/jpeg-build/jconfig.h" "$out/include/jpeg/"
cp "$src/jpeg-build/libjpeg.a" "$src/jpeg-build/libturbojpeg.a" "$out/lib/"

echo "codecs: building libdeflate $(upstream "$(version_of libdeflate)") (static)"
# Its Makefile cannot derive the archiver from a compiler name ending in -posix.
make -C "$src/libdeflate" -j "$jobs" CC=i686-w64-mingw32-gcc-posix AR=i686-w64-mingw32-ar \
    libdeflatestatic.lib >"$src/deflate-build.log" 2>&1 \
    || { tail -50 "$src/deflate-build.log" >&2; exit 1; }
cp "$src/libdeflate/libdeflate.h" "$out/include/deflate/"
cp "$src/libdeflate/libdeflatestatic.lib" "$out/lib/libdeflate.a"

echo "codecs: building zlib $(upstream "$(version_of zlib)") (static)"
cmake_build zlib "$src/zlib" zlibstatic "$toolchain"
# The real zconf.h is the one its build generates.
cp "$src/zlib/zlib.h" "$src/zlib-build/zconf.h" "$out/include/zlib/"
cp "$src/zlib-build/libzlibstatic.a" "$out/lib/libz.a"

# A list of text, sPLT or unknown chunks that cannot grow keeps the count
# of the entry it failed to add, and the clean-up frees that entry's
# pointers beyond the list: take the count back.
for list in text splt chunks; do
    array=${list%s}_list
    [ "$list" = chunks ] && array=chunk_list
    mend "$src/libspng/spng/spng.c" \
        "/void \*buf = spng__realloc(ctx, ctx->$array, ctx->n_$list \*/{n;s/if(buf == NULL) return SPNG_EMEM;/if(buf == NULL) { ctx->n_$list--; return SPNG_EMEM; }/}"
done
echo "codecs: building libspng $(upstream "$(version_of libspng)") (static, over that zlib)"
# Its SSE2 defilters are compiled in unconditionally, and GCC's intrinsics
# headers need -msse2 on i686: the reader uses it only where the CPU has
# SSE2. Without SPNG_SHARED it fails to configure; only the static target is
# built. Users compile with -DSPNG_STATIC.
cmake_build spng "$src/libspng" spng_static "$toolchain" -DCMAKE_C_FLAGS=-msse2 \
    -DSPNG_SHARED=ON -DSPNG_STATIC=ON -DBUILD_EXAMPLES=OFF \
    -DZLIB_LIBRARY="$out/lib/libz.a" -DZLIB_INCLUDE_DIR="$out/include/zlib"
cp "$src/libspng/spng/spng.h" "$out/include/spng/"
cp "$src/spng-build/libspng_static.a" "$out/lib/libspng.a"

echo "codecs: building libwebp $(upstream "$(version_of libwebp)") (static, decoder and demuxer, no threads)"
# SSE2 and SSE4.1 code is compiled in and chosen by libwebp's own CPU check.
# A Huffman table segment that cannot be allocated leaves its next pointer
# unset, and the clean-up follows it: set it first.
mend "$src/libwebp/src/utils/huffman_utils.c" 's/^  huffman_tables->curr_segment = root;$/&\n  root->next = NULL;/'
cmake_build webp "$src/libwebp" "webpdecoder webpdemux" "$toolchain" \
    -DBUILD_SHARED_LIBS=OFF -DWEBP_USE_THREAD=OFF \
    -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF \
    -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF \
    -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
for h in decode.h demux.h types.h mux_types.h; do cp "$src/libwebp/src/webp/$h" "$out/include/webp/webp/"; done
cp "$src/webp-build/libwebpdecoder.a" "$src/webp-build/libwebpdemux.a" "$out/lib/"
echo "codecs: building lcms2 $(upstream "$(version_of lcms2)") (static, no locks)"
# Without threads lcms2 takes no lock: the reader is called one call at a
# time and holds no transform between calls. The JPEG, TIFF and zlib
# options only concern its command-line tools.
mkdir -p "$src/lcms2-build"
(cd "$src/lcms2-build" && "$src/lcms2/configure" -q --host=i686-w64-mingw32 CC=i686-w64-mingw32-gcc-posix \
    CFLAGS=-O2 --disable-shared --enable-static --without-threads --without-jpeg --without-tiff --without-zlib) \
    >"$src/lcms2-configure.log" 2>&1 || { cat "$src/lcms2-configure.log" >&2; exit 1; }
make -C "$src/lcms2-build/src" -j "$jobs" liblcms2.la >"$src/lcms2-build.log" 2>&1 \
    || { tail -50 "$src/lcms2-build.log" >&2; exit 1; }
cp "$src/lcms2/include/lcms2.h" "$src/lcms2/include/lcms2_plugin.h" "$out/include/lcms2/"
cp "$src/lcms2-build/src/.libs/liblcms2.a" "$out/lib/"

echo "$stamp" > "$out/built-versions"
