# giflib: static, its whole library (decoder and encoder: the reader reads
# GIF with it, the writer writes it). Its Makefile builds shared libraries
# and tools for the host, so the library's sources are compiled here.
mkdir -p "$src/gif-build"
for file in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
    i686-w64-mingw32-gcc-posix -std=gnu99 -O2 -Wall -c "$src/giflib/$file.c" -o "$src/gif-build/$file.o" \
        2>>"$src/gif-build.log" || { tail -50 "$src/gif-build.log" >&2; exit 1; }
done
rm -f "$src/gif-build/libgif.a"
i686-w64-mingw32-ar rcs "$src/gif-build/libgif.a" "$src"/gif-build/*.o
install_headers gif "$src/giflib/gif_lib.h"
cp "$src/gif-build/libgif.a" "$out/lib/"
