# libdeflate: static. Its Makefile cannot derive the archiver from a
# compiler name ending in -posix.
make -C "$src/libdeflate" -j "$jobs" CC=i686-w64-mingw32-gcc-posix AR=i686-w64-mingw32-ar \
    libdeflatestatic.lib >"$src/deflate-build.log" 2>&1 \
    || { tail -50 "$src/deflate-build.log" >&2; exit 1; }
install_headers deflate "$src/libdeflate/libdeflate.h"
cp "$src/libdeflate/libdeflatestatic.lib" "$out/lib/libdeflate.a"
