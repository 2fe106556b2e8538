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
