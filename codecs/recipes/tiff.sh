# libtiff: static, C only, over our zlib, libdeflate and libjpeg-turbo
# (deflate, JPEG, old JPEG, PixarLog, and its own LZW, PackBits, CCITT,
# ThunderScan, NeXT, LogLuv). LZMA, ZSTD, WebP, JBIG and LERC are left out:
# we build none of their libraries (our libwebp is decoder-only). No tools,
# tests, contrib or docs; the plug-ins open files through TIFFClientOpen.
cmake_build tiff "$src/tiff" tiff "$toolchain" \
    -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
    -Dtiff-install=OFF -Dcxx=OFF -Dtiff-opengl=OFF \
    -Dzlib=ON -DZLIB_LIBRARY="$out/lib/libz.a" -DZLIB_INCLUDE_DIR="$out/include/zlib" \
    -Dlibdeflate=ON -DDeflate_LIBRARY="$out/lib/libdeflate.a" -DDeflate_INCLUDE_DIR="$out/include/deflate" \
    -Djpeg=ON -Dold-jpeg=ON -DJPEG_LIBRARY="$out/lib/libjpeg.a" -DJPEG_INCLUDE_DIR="$out/include/jpeg" \
    -Djpeg12=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Djbig=OFF -Dlerc=OFF
install_headers tiff "$src/tiff/libtiff/tiff.h" "$src/tiff/libtiff/tiffio.h" "$src/tiff/libtiff/tiffvers.h" \
    "$src/tiff-build/libtiff/tiffconf.h"
cp "$src/tiff-build/libtiff/libtiff.a" "$out/lib/"
