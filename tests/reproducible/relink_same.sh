#!/bin/sh
# Links each module again a second or more after the build did, and
# compares the two files byte for byte.
#   relink_same.sh CMAKE BUILD_DIR (TARGET BUILT RELINKED)...
set -e
cmake=$1
build=$2
shift 2
sleep 1     # a link time in the file would now differ
status=0
while [ $# -ge 3 ]; do
    target=$1 built=$2 relinked=$3
    shift 3
    rm -f "$relinked"
    "$cmake" --build "$build" --target "$target" >/dev/null
    if cmp "$built" "$relinked"; then
        echo "same: $built"
    else
        echo "DIFFERENT: $built and $relinked" >&2
        status=1
    fi
done
exit $status
