#!/bin/sh
# Stops the Wine server of one prefix (the tests' own starts persistent, and
# test discovery may start another) and fails when one is still running,
# so that a test run leaves nothing behind. A server is told from other
# prefixes' by its folder, which Wine names by the prefix's device and inode.
#   wine-stop.sh PREFIX
set -u
prefix="$1"
[ -d "$prefix" ] || exit 0
server_dir="server-$(stat -c %D "$prefix")-$(printf %x "$(stat -c %i "$prefix")")"
servers() {
    for pid in $(pgrep wineserver); do
        [ "$(basename "$(readlink "/proc/$pid/cwd" 2>/dev/null)")" = "$server_dir" ] && echo "$pid"
    done
}
export WINEPREFIX="$prefix"
# Its folder is under the TMPDIR it was started with: the tests' (a memory
# file system when there is room) or the default.
for tmp in "$(. "$(dirname "$0")/wine-tmpdir.sh"; echo "${TMPDIR:-/tmp}")" /tmp; do
    TMPDIR="$tmp" wineserver -k </dev/null >/dev/null 2>&1
done
tries=0
while [ -n "$(servers)" ] && [ "$tries" -lt 50 ]; do
    sleep 0.2
    tries=$((tries + 1))
done
left=$(servers)
if [ -n "$left" ]; then
    echo "wine-stop: the Wine server of $prefix still runs (pid $left)" >&2
    exit 1
fi
