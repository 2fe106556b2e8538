#!/bin/sh
# The source archive is enough to rebuild the codec libraries: unpacked,
# its codecs/build.sh builds every library from codecs/debian-sources with
# our patches and fetches nothing (apt-get is not to be found), and the
# same archives come from the same packages as in the build.
#   rebuild_codecs.sh SOURCE_TAR WIN_BUILD_DIR WORK_DIR
set -u
tar_path="$1" win="$2" work="$3"
rm -rf "$work" && mkdir -p "$work/no-fetch" || exit 1
printf '#!/bin/sh\necho "apt-get called: the source archive should need no download" >&2\nexit 1\n' \
    >"$work/no-fetch/apt-get"
chmod +x "$work/no-fetch/apt-get"
tar xzf "$tar_path" -C "$work" || { echo "FAIL: cannot unpack $tar_path"; exit 1; }
source_dir="$work/$(basename "$tar_path" .tar.gz)"
PATH="$work/no-fetch:$PATH" sh "$source_dir/codecs/build.sh" "$work/codecs" >"$work/build.log" 2>&1 \
    || { tail -20 "$work/build.log"; echo "FAIL: codecs/build.sh from the source archive"; exit 1; }
sort "$win/codecs/lib-packages" >"$work/expected"
sort "$work/codecs/lib-packages" >"$work/rebuilt"
diff "$work/expected" "$work/rebuilt" || { echo "FAIL: the rebuilt libraries differ from the build's"; exit 1; }
echo "source archive: $(wc -l <"$work/rebuilt") libraries rebuilt with no download"
