# Little CMS: static, no locks. Without threads lcms2 takes no lock: the
# reader is called one call at a time and holds no transform between calls.
# The JPEG, TIFF and zlib options only concern its command-line tools.
mkdir -p "$src/lcms2-build"
(cd "$src/lcms2-build" && "$src/lcms2/configure" -q --host=i686-w64-mingw32 CC=i686-w64-mingw32-gcc-posix \
    CFLAGS=-O2 --disable-shared --enable-static --without-threads --without-jpeg --without-tiff --without-zlib) \
    >"$src/lcms2-configure.log" 2>&1 || { cat "$src/lcms2-configure.log" >&2; exit 1; }
make -C "$src/lcms2-build/src" -j "$jobs" liblcms2.la >"$src/lcms2-build.log" 2>&1 \
    || { tail -50 "$src/lcms2-build.log" >&2; exit 1; }
install_headers lcms2 "$src/lcms2/include/lcms2.h" "$src/lcms2/include/lcms2_plugin.h"
cp "$src/lcms2-build/src/.libs/liblcms2.a" "$out/lib/"
