#!/bin/sh
# Builds the writer as it stood at commit 5f4f41d (before its own deflate),
# once, in a worktree of its own under DIR, for png_corpus_bench to run
# beside the shipped one; prints the module's path. Its codec sources come
# from this build's cache where it has them.
#   reference_writer.sh DIR CODEC_CACHE
set -e
dir=$1
cache=$2
module="$dir/build/dist/Vantrel.auo"
if [ ! -f "$module" ]; then
    [ -d "$dir/.git" ] || [ -f "$dir/.git" ] || git worktree add --detach "$dir" 5f4f41d >/dev/null
    mkdir -p "$dir/build/win/codecs"
    [ -d "$cache" ] && cp -rn "$cache" "$dir/build/win/codecs/"
    make -C "$dir" build JOBS="${JOBS:-6}" >"$dir.log" 2>&1
fi
echo "$module"
