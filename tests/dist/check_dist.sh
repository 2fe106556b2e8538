#!/bin/sh
# The release archives: packed from the build, the zip holds exactly the
# built plug-ins, the readme, the licence and the notices, the source
# archive the repository and the linked libraries' source packages
# (check_archives.py); the unpacked plug-ins export and import a clip
# through plughost.
#   check_dist.sh ROOT WINE_RUN DIST_DIR WIN_BUILD_DIR WORK_DIR
set -u
root="$1" run="$2" dist="$3" win="$4" work="$5"
py=/usr/bin/python3
rm -rf "$work" && mkdir -p "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

zip="$work/release.zip"
"$py" "$root/scripts/make_dist.py" "$dist" "$win" "$zip" >/dev/null || { echo "FAIL: make_dist"; exit 1; }
"$py" "$root/tests/dist/check_archives.py" "$root" "$win" "$zip" "$work/release-source.tar.gz" "$work/unpacked" \
    || fail "archive contents"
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
