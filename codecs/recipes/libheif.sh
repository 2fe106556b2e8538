# libheif over our libde265 and dav1d: decoders built in, no plug-in
# loading, no encoders, no threads of its own.
cmake_build heif "$src/libheif" heif "$toolchain" \
    -DBUILD_SHARED_LIBS=OFF -DENABLE_PLUGIN_LOADING=OFF -DWITH_EXAMPLES=OFF \
    -DENABLE_MULTITHREADING_SUPPORT=OFF -DENABLE_PARALLEL_TILE_DECODING=OFF \
    -DWITH_LIBDE265=ON -DWITH_LIBDE265_PLUGIN=OFF -DWITH_DAV1D=ON -DWITH_DAV1D_PLUGIN=OFF \
    -DWITH_X265=OFF -DWITH_AOM_ENCODER=OFF -DWITH_AOM_DECODER=OFF -DWITH_SvtEnc=OFF -DWITH_RAV1E=OFF \
    -DWITH_DEFLATE_HEADER_COMPRESSION=OFF \
    -DCMAKE_CXX_FLAGS="-DLIBDE265_STATIC_BUILD" \
    -DLIBDE265_INCLUDE_DIR="$out/include/de265" -DLIBDE265_LIBRARY="$out/lib/libde265.a" \
    -DDAV1D_INCLUDE_DIR="$out/include/dav1d" -DDAV1D_LIBRARY="$out/lib/libdav1d.a"
mkdir -p "$out/include/heif/libheif"
cp "$src/libheif/libheif/heif.h" "$src/heif-build/libheif/heif_version.h" "$out/include/heif/libheif/"
cp "$src/heif-build/libheif/libheif.a" "$out/lib/"
