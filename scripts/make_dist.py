#!/usr/bin/python3
"""Packs the release archive: the two plug-ins and the user readme.
    make_dist.py DIST_DIR OUT_ZIP
"""
import os
import sys
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    dist, out = sys.argv[1], sys.argv[2]
    files = [(os.path.join(dist, "Vantrel.auo"), "Vantrel.auo"),
             (os.path.join(dist, "Kesmond.aui"), "Kesmond.aui"),
             (os.path.join(ROOT, "docs", "readme-user.txt"), "README.txt")]
    for path, _ in files:
        if not os.path.isfile(path):
            sys.exit("make_dist: missing %s" % path)
    with open(files[2][0], "rb") as f:
        readme = f.read()
    if not readme.startswith(b"\xef\xbb\xbf"):
        sys.exit("make_dist: the user readme must start with a UTF-8 byte order mark")
    # Notepad before Windows 10 shows a file with bare LF as one line.
    readme = readme.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        for path, name in files[:2]:
            z.write(path, name)
        z.writestr(files[2][1], readme)
    os.replace(tmp, out)
    print(out)


if __name__ == "__main__":
    main()
