# libjpeg-turbo: static, SIMD. Without thread-local storage: MinGW emulates
# it with heap blocks made on a thread's first decode (and abort() when they
# cannot be), only to cache the CPU check, which gives every thread the
# same answer.
cmake_build jpeg "$src/libjpeg-turbo" "jpeg-static turbojpeg-static" "$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$src/jpeg-install" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON \
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm -DHAVE_THREAD_LOCAL=OFF
install_headers jpeg "$src/libjpeg-turbo/jpeglib.h" "$src/libjpeg-turbo/jmorecfg.h" \
    "$src/libjpeg-turbo/jerror.h" "$src/libjpeg-turbo/turbojpeg.h" "$src/jpeg-build/jconfig.h"
cp "$src/jpeg-build/libjpeg.a" "$src/jpeg-build/libturbojpeg.a" "$out/lib/"
