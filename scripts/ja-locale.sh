#!/bin/sh
# Compiles the ja_JP.UTF-8 locale into a folder of the build, once: Wine
# needs it to map Japanese file names, and the machine may not have it.
set -e
dir="$1"
[ -f "$dir/ja_JP.UTF-8/LC_CTYPE" ] && exit 0
mkdir -p "$dir"
localedef -i ja_JP -f UTF-8 "$dir/ja_JP.UTF-8" >/dev/null 2>&1 || [ -f "$dir/ja_JP.UTF-8/LC_CTYPE" ]
