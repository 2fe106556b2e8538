# Sourced before Wine starts its server: puts the server's folder, where it
# keeps the backing files of pagefile-backed mappings, on a memory file
# system when there is one with room for the reader's scale test. Windows
# keeps such mappings in memory until it runs short; in a file on a disk
# file system the first write to each page costs about four times as much
# (an ext4 /tmp here), and seven gigabytes of them would be written back
# to the disk. Without such a file system, TMPDIR stays as it is.
wine_tmpfs_kib=$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 && $1 == "tmpfs" { print $4 }')
if [ -n "$wine_tmpfs_kib" ] && [ "$wine_tmpfs_kib" -ge 12582912 ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
unset wine_tmpfs_kib
