#!/bin/sh
# plughost export end to end: files listed and written, a blob taken, an
# abort honoured, the quality set through the plug-in's dialog, frames from
# a raw file, scripts/plughost run from another folder, and a failed export
# and a frame too large for memory reported through the exit code.
#   plughost_export.sh WINE_RUN PLUGHOST_EXE VANTREL_AUO WORK_DIR SCRIPT BUILD_DIR
set -u
run="$1" plughost="$2" module="$3" work="$4" script="$5" build="$6"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
export_to() { "$run" "$plughost" export "$module" "$@" >out.txt 2>err.txt; }

export_to clip.png --frames 3 --size 16x8 || fail "3-frame export exited $?"
for i in 0000 0001 0002; do
    [ -s "clip_$i.png" ] || fail "clip_$i.png not written"
    grep -q "clip_$i.png" out.txt || fail "clip_$i.png not listed"
done
grep -q "^result 1" out.txt || fail "result line missing"

printf '%s' '-%03d' >blob.bin
head -c 251 /dev/zero >>blob.bin
export_to blob.bmp --frames 2 --blob blob.bin || fail "blob export exited $?"
[ -s blob-001.bmp ] || fail "blob pattern not used"

export_to abort.bmp --frames 5 --abort-after 2 || fail "aborted export exited $?"
[ -s abort_0001.bmp ] && [ ! -e abort_0002.bmp ] || fail "abort after 2 not honoured"

export_to missing/clip.png --frames 2
status=$?
[ "$status" = 1 ] || fail "export into a missing folder exited $status, want 1"
grep -q "^result 0" out.txt || fail "failed export did not print result 0"

# A frame that fits the host's sizes but not this process's memory.
export_to huge.bmp --frames 1 --size 30000x23000
status=$?
[ "$status" = 2 ] || fail "a frame too large for memory exited $status, want 2"
grep -q "no memory for one 30000x23000 frame" err.txt || fail "no clear message for a frame too large: $(cat err.txt)"
[ ! -e huge_0000.bmp ] || fail "a frame too large for memory wrote a file"

# The quality reaches the file: the JPEG's luma table is quality 30's
# (the standard table's first entry 16, scaled by 5000 / 30 %).
export_to q.jpg --frames 1 --size 64x48 --quality 30 || fail "quality export exited $?"
grep -q "^quality: 30" out.txt || fail "quality not reported: $(cat out.txt err.txt)"
luma=$(/usr/bin/python3 -c "from PIL import Image; print(Image.open('q_0000.jpg').quantization[0][0])")
[ "$luma" = 27 ] || fail "quality 30 gave a first luma entry of $luma, want 27"
export_to bad-q.jpg --frames 1 --quality 101
[ "$?" = 2 ] || fail "quality 101 was not refused"

# Raw frames as the host hands them (16x8: 48-byte rows, 384 bytes a
# frame): a BMP's pixels are those bytes; past the file's last frame the
# clip starts again; a file of no whole number of frames is refused.
head -c 768 /dev/urandom >raw.bin
export_to raw.bmp --size 16x8 --raw raw.bin || fail "raw export exited $?"
grep -q "^result 1, 2 frames" out.txt || fail "raw export: $(cat out.txt)"
frame_of() { dd if=raw.bin bs=384 skip="$1" count=1 2>/dev/null; }
pixels_of() { tail -c +55 "$1"; }
frame_of 1 >raw.1 && pixels_of raw_0001.bmp | cmp -s - raw.1 || fail "raw frame 1 not written as given"
export_to again.bmp --size 16x8 --raw raw.bin --frames 3 || fail "raw export of 3 frames exited $?"
frame_of 0 >raw.0 && pixels_of again_0002.bmp | cmp -s - raw.0 || fail "frame 2 of a 2-frame file is not its first"
head -c 700 /dev/urandom >ragged.bin
export_to ragged.bmp --size 16x8 --raw ragged.bin
[ "$?" = 2 ] || fail "a raw file of no whole number of frames was not refused"

# From another folder, with the build folder given relative to it.
mkdir -p elsewhere/deeper && cd elsewhere/deeper || exit 1
relative=$(/usr/bin/python3 -c "import os, sys; print(os.path.relpath(sys.argv[1]))" "$build")
BUILD="$relative" sh "$script" export "$relative/dist/Vantrel.auo" here.png --frames 1 --size 8x8 >out.txt 2>err.txt \
    || fail "scripts/plughost from another folder exited $?: $(cat err.txt)"
[ -s here_0000.png ] || fail "scripts/plughost from another folder wrote nothing"
cd ../..

[ "$failures" = 0 ] && echo "plughost export: all checks passed"
exit "$failures"
