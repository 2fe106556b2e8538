#!/bin/sh
# Exports the built-in moving test pattern, 1280x720 and 48 frames, with
# Vantrel.auo to out/demo/ as PNG and as JPEG, and lists what was written.
#   scripts/demo.sh BUILD_DIR
set -e
build="$(cd "${1:?usage: scripts/demo.sh BUILD_DIR}" && pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/out/demo"
mkdir -p "$out"
rm -f "$out"/clip_*.png "$out"/clip_*.jpg
cd "$root"
for ext in png jpg; do
    BUILD="$build" scripts/plughost export "$build/dist/Vantrel.auo" "out/demo/clip.$ext" \
        --frames 48 --size 1280x720 >"$out/export-$ext.log"
    tail -n +2 "$out/export-$ext.log" | head -2
done
echo "out/demo:"
cd "$out" && ls -l clip_*.png clip_*.jpg

# The round trip: the first PNG frame back through Kesmond.aui, its pixels
# compared with the file that was exported.
cd "$root"
echo "import out/demo/clip_0000.png:"
BUILD="$build" scripts/plughost import "$build/dist/Kesmond.aui" out/demo/clip_0000.png \
    --bmp out/demo/imported_0000.bmp
if /usr/bin/python3 tests/reader/check_import.py out/demo/imported_0000.bmp out/demo/clip_0000.png >/dev/null; then
    echo "round trip: the imported pixels equal the exported frame"
else
    echo "round trip: the imported pixels DIFFER from the exported frame"
    exit 1
fi
