# libspng over our zlib. Its SSE2 defilters are compiled in unconditionally,
# and GCC's intrinsics headers need -msse2 on i686: the reader uses it only
# where the CPU has SSE2. Without SPNG_SHARED it fails to configure; only
# the static target is built. Users compile with -DSPNG_STATIC.
cmake_build spng "$src/libspng" spng_static "$toolchain" -DCMAKE_C_FLAGS=-msse2 \
    -DSPNG_SHARED=ON -DSPNG_STATIC=ON -DBUILD_EXAMPLES=OFF \
    -DZLIB_LIBRARY="$out/lib/libz.a" -DZLIB_INCLUDE_DIR="$out/include/zlib"
install_headers spng "$src/libspng/spng/spng.h"
cp "$src/spng-build/libspng_static.a" "$out/lib/libspng.a"
