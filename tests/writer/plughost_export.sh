#!/bin/sh
# plughost export end to end: files listed and written, a blob taken, an
# abort honoured, and a failed export and a frame too large for memory
# reported through the exit code.
#   plughost_export.sh WINE_RUN PLUGHOST_EXE VANTREL_AUO WORK_DIR
set -u
run="$1" plughost="$2" module="$3" work="$4"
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

[ "$failures" = 0 ] && echo "plughost export: all checks passed"
exit "$failures"
