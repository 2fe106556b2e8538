#!/bin/sh
# The release archive: packed from the build, it holds exactly the built
# plug-ins and the user readme, and the unpacked plug-ins export and import
# a clip through plughost.
#   check_dist.sh ROOT WINE_RUN DIST_DIR WORK_DIR
set -u
root="$1" run="$2" dist="$3" work="$4"
py=/usr/bin/python3
rm -rf "$work" && mkdir -p "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

zip="$work/release.zip"
"$py" "$root/scripts/make_dist.py" "$dist" "$zip" >/dev/null || { echo "FAIL: make_dist"; exit 1; }
"$py" - "$zip" "$work/unpacked" <<'PY' || fail "archive contents"
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = sorted(z.namelist())
if names != ["Kesmond.aui", "README.txt", "Vantrel.auo"]:
    sys.exit("archive holds %s" % names)
z.extractall(sys.argv[2])
readme = z.read("README.txt")
if not readme.startswith(b"\xef\xbb\xbf") or b"\n" in readme.replace(b"\r\n", b""):
    sys.exit("README.txt is not UTF-8 with BOM and CRLF line ends")
readme.decode("utf-8")
PY
for f in Vantrel.auo Kesmond.aui; do
    cmp -s "$dist/$f" "$work/unpacked/$f" || fail "$f differs from the built one"
done

u="Z:$work/unpacked"
cd "$work" || exit 1
"$run" "$dist/plughost.exe" export "$u/Vantrel.auo" "Z:$work/clip.png" --frames 3 --size 33x17 >export.txt 2>&1 \
    || fail "export through the unpacked Vantrel.auo"
[ -s clip_0002.png ] || fail "clip_0002.png not written"
"$run" "$dist/plughost.exe" import "$u/Kesmond.aui" "Z:$work/clip_0001.png" --bmp "Z:$work/frame1.bmp" >import.txt 2>&1 \
    || fail "import through the unpacked Kesmond.aui"
"$py" "$root/tests/reader/check_import.py" frame1.bmp clip_0001.png >/dev/null || fail "imported pixels differ"

[ "$failures" = 0 ] && echo "release archive: all checks passed"
exit "$failures"
