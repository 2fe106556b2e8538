# zlib: static. The real zconf.h is the one its build generates.
cmake_build zlib "$src/zlib" zlibstatic "$toolchain"
install_headers zlib "$src/zlib/zlib.h" "$src/zlib-build/zconf.h"
cp "$src/zlib-build/libzlibstatic.a" "$out/lib/libz.a"
