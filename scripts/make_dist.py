#!/usr/bin/python3
"""Packs the release: OUT_ZIP holds the two plug-ins, the user readme, the
project's licence and the third-party notices the build made; beside it,
NAME-source.tar.gz holds the complete corresponding source: the repository
at HEAD and, in codecs/debian-sources, the Debian source packages of the
linked libraries, from which codecs/build.sh builds without a download.
    make_dist.py DIST_DIR WIN_BUILD_DIR OUT_ZIP
"""
import gzip
import io
import os
import re
import subprocess
import sys
import tarfile
import zipfile

from third_party_notices import read_versions

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_PACKAGES = "codecs/debian-sources"


def windows_text(path):
    """A text file as Notepad before Windows 10 shows it: UTF-8 with a byte
    order mark and CRLF line ends."""
    with open(path, "rb") as f:
        text = f.read()
    if not text.startswith(b"\xef\xbb\xbf"):
        text = b"\xef\xbb\xbf" + text
    return text.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def dsc_files(dsc):
    """The files a .dsc names (its Checksums-Sha256 list), itself first."""
    names = [os.path.basename(dsc)]
    with open(dsc, errors="replace") as f:
        text = f.read()
    m = re.search(r"^Checksums-Sha256:\n((?: .*\n?)+)", text, re.MULTILINE)
    if not m:
        sys.exit("make_dist: %s lists no files" % dsc)
    names += [line.split()[2] for line in m.group(1).splitlines() if line.strip()]
    return names


def source_packages(cache):
    """The source package files of every package in codecs/versions."""
    files = []
    for package, version in read_versions(os.path.join(ROOT, "codecs", "versions")):
        dsc = os.path.join(cache, "%s_%s.dsc" % (package, re.sub(r"^[0-9]+:", "", version)))
        if not os.path.isfile(dsc):
            sys.exit("make_dist: missing %s" % dsc)
        files += [os.path.join(cache, name) for name in dsc_files(dsc)]
    return files


def write_source_archive(out, prefix, cache):
    git = ["git", "-C", ROOT]
    if subprocess.run(git + ["diff", "--quiet", "HEAD"]).returncode != 0:
        print("make_dist: the source archive holds HEAD; the working tree differs from it", file=sys.stderr)
    stamp = int(subprocess.run(git + ["log", "-1", "--format=%ct", "HEAD"], check=True,
                               capture_output=True, text=True).stdout)
    head = subprocess.run(git + ["archive", "--format=tar", "--prefix=%s/" % prefix, "HEAD"],
                          check=True, capture_output=True).stdout
    tmp = out + ".tmp"
    # Same HEAD and packages, same bytes: the times are the commit's.
    with open(tmp, "wb") as raw, gzip.GzipFile(fileobj=raw, mode="wb", mtime=stamp) as gz, \
            tarfile.open(fileobj=gz, mode="w", format=tarfile.PAX_FORMAT) as tar:
        with tarfile.open(fileobj=io.BytesIO(head)) as repo:
            for member in repo:
                tar.addfile(member, repo.extractfile(member) if member.isfile() else None)
        for path in source_packages(cache):
            info = tar.gettarinfo(path, "%s/%s/%s" % (prefix, SOURCE_PACKAGES, os.path.basename(path)))
            info.mtime, info.mode = stamp, 0o644
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            with open(path, "rb") as f:
                tar.addfile(info, f)
    os.replace(tmp, out)


def main():
    dist, win, out = sys.argv[1], sys.argv[2], sys.argv[3]
    plugins = [(os.path.join(dist, "Vantrel.auo"), "Vantrel.auo"),
               (os.path.join(dist, "Kesmond.aui"), "Kesmond.aui")]
    texts = [(os.path.join(ROOT, "docs", "readme-user.txt"), "README.txt"),
             (os.path.join(ROOT, "LICENSE"), "LICENSE.txt"),
             (os.path.join(win, "THIRD-PARTY-NOTICES.txt"), "THIRD-PARTY-NOTICES.txt")]
    for path, _ in plugins + texts:
        if not os.path.isfile(path):
            sys.exit("make_dist: missing %s" % path)
    with open(texts[0][0], "rb") as f:
        if not f.read(3) == b"\xef\xbb\xbf":
            sys.exit("make_dist: the user readme must start with a UTF-8 byte order mark")
    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        for path, name in plugins:
            z.write(path, name)
        for path, name in texts:
            z.writestr(name, windows_text(path))
    os.replace(tmp, out)
    base = os.path.basename(out)[:-len(".zip")] if out.endswith(".zip") else os.path.basename(out)
    source = os.path.join(os.path.dirname(out), base + "-source.tar.gz")
    write_source_archive(source, base + "-source", os.path.join(win, "codecs", "cache"))
    print(out)
    print(source)


if __name__ == "__main__":
    main()
