# libde265: the HEVC decoder under libheif, static, decoder library only.
# DE265_WITHOUT_THREADS (our mend) turns its locks and waits into no-ops:
# it decodes on the caller's thread only. Its CMake build never sets
# HAVE___MINGW_ALIGNED_MALLOC (only its autotools build checks), so its
# pictures would come from the runtime DLL's _aligned_malloc, past the
# plug-in's --wrap heap; MinGW's own aligned blocks are made by malloc.
# Its SSE code is chosen at run time.
cmake_build de265 "$src/libde265" de265 "$toolchain" \
    -DBUILD_SHARED_LIBS=OFF -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF \
    -DCMAKE_CXX_FLAGS="-DDE265_WITHOUT_THREADS -DHAVE___MINGW_ALIGNED_MALLOC"
mkdir -p "$out/include/de265/libde265"
cp "$src/libde265/libde265/de265.h" "$src/de265-build/libde265/de265-version.h" "$out/include/de265/libde265/"
cp "$src/de265-build/libde265/libde265.a" "$out/lib/"
