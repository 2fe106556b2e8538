# libwebp: the reader's decoder and demuxer and the writer's encoder
# (libwebp.a, which carries its own copy of the decoding code), static, no
# threads. SSE2 and SSE4.1 code is compiled in and chosen by libwebp's own
# CPU check.
cmake_build webp "$src/libwebp" "webpdecoder webpdemux webp" "$toolchain" \
    -DBUILD_SHARED_LIBS=OFF -DWEBP_USE_THREAD=OFF \
    -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF \
    -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF \
    -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
mkdir -p "$out/include/webp/webp"
cp "$src/libwebp/src/webp/decode.h" "$src/libwebp/src/webp/demux.h" "$src/libwebp/src/webp/types.h" \
    "$src/libwebp/src/webp/mux_types.h" "$src/libwebp/src/webp/encode.h" "$out/include/webp/webp/"
cp "$src/webp-build/libwebpdecoder.a" "$src/webp-build/libwebpdemux.a" "$src/webp-build/libwebp.a" "$out/lib/"
