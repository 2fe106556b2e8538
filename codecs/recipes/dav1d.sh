# dav1d: the AV1 decoder under libheif, static, with its 32-bit x86
# assembly (nasm). Meson, cross-built by a file naming the plug-ins' compiler.
cat >"$src/dav1d-cross.txt" <<CROSS
[binaries]
c = 'i686-w64-mingw32-gcc-posix'
ar = 'i686-w64-mingw32-ar'
strip = 'i686-w64-mingw32-strip'
nasm = 'nasm'

[host_machine]
system = 'windows'
cpu_family = 'x86'
cpu = 'i686'
endian = 'little'
CROSS
meson setup "$src/dav1d-build" "$src/dav1d" --cross-file "$src/dav1d-cross.txt" \
    --buildtype release --default-library static -Denable_asm=true -Denable_tools=false \
    -Denable_examples=false -Denable_tests=false -Denable_docs=false -Dlogging=false \
    -Dbitdepths=8,16 >"$src/dav1d-configure.log" 2>&1 \
    || { cat "$src/dav1d-configure.log" >&2; exit 1; }
ninja -C "$src/dav1d-build" -j "$jobs" src/libdav1d.a >"$src/dav1d-build.log" 2>&1 \
    || { tail -50 "$src/dav1d-build.log" >&2; exit 1; }
mkdir -p "$out/include/dav1d/dav1d"
cp "$src/dav1d/include/dav1d/"*.h "$src/dav1d-build/include/dav1d/version.h" "$out/include/dav1d/dav1d/"
cp "$src/dav1d-build/src/libdav1d.a" "$out/lib/"
