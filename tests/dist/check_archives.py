#!/usr/bin/python3
"""The release's two archives, listed and checked against the build.
    check_archives.py ROOT WIN_BUILD_DIR ZIP SOURCE_TAR UNPACK_DIR

The zip holds exactly the plug-ins, the readme, the licence and the
notices, texts as UTF-8 with BOM and CRLF; its notices are the build's and
the repository's, and give every package of codecs/versions its section
with its debian/copyright. The source archive holds exactly the files of
the repository at HEAD and, in codecs/debian-sources, every file each
package's .dsc names, with the checksum the .dsc gives.
"""
import hashlib
import os
import re
import subprocess
import sys
import tarfile
import zipfile

root, win, zip_path, tar_path, unpack = sys.argv[1:6]
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def plain(text):
    return text.replace(b"\r\n", b"\n").removeprefix(b"\xef\xbb\xbf")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def versions():
    with open(os.path.join(root, "codecs", "versions")) as f:
        return [m.groups() for m in (re.match(r"^([a-z0-9][a-z0-9.+-]*) (\S+)$", l.rstrip("\n")) for l in f) if m]


# --- the zip ---------------------------------------------------------------
z = zipfile.ZipFile(zip_path)
names = sorted(z.namelist())
expected = ["Kesmond.aui", "LICENSE.txt", "README.txt", "THIRD-PARTY-NOTICES.txt", "Vantrel.auo"]
if names != expected:
    fail("the zip holds %s, not %s" % (names, expected))
z.extractall(unpack)
for name in ["README.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"]:
    if name not in names:
        continue
    text = z.read(name)
    if not text.startswith(b"\xef\xbb\xbf") or b"\n" in text.replace(b"\r\n", b""):
        fail("%s is not UTF-8 with BOM and CRLF line ends" % name)
    text.decode("utf-8")
if "LICENSE.txt" in names and plain(z.read("LICENSE.txt")) != read(os.path.join(root, "LICENSE")):
    fail("LICENSE.txt differs from the repository's LICENSE")
readme = z.read("README.txt").decode("utf-8") if "README.txt" in names else ""
for mention in ["THIRD-PARTY-NOTICES.txt", "-source.tar.gz", "LICENSE.txt"]:
    if readme.count(mention) < 2:
        fail("the readme names %s in fewer than both languages" % mention)

notices = plain(z.read("THIRD-PARTY-NOTICES.txt")) if "THIRD-PARTY-NOTICES.txt" in names else b""
if notices != read(os.path.join(win, "THIRD-PARTY-NOTICES.txt")):
    fail("the zip's notices are not the ones the build made")
if notices != read(os.path.join(root, "THIRD-PARTY-NOTICES.txt")):
    fail("THIRD-PARTY-NOTICES.txt in the repository is not the one the build makes: "
         "run 'make notices' and commit it")
text = notices.decode("utf-8")
sections = re.split(r"(?m)^={78}\n(?=\S+ \S+\nDebian source package:)", text)
for package, version in versions():
    section = next((s for s in sections if s.startswith("%s " % package)), None)
    if section is None or "Debian source package: %s %s\n" % (package, version) not in section:
        fail("%s %s from codecs/versions has no notice" % (package, version))
        continue
    copyright_file = os.path.join(win, "codecs", "src", package, "debian", "copyright")
    statement = read(copyright_file).decode("utf-8", "replace").replace("\r\n", "\n").rstrip()
    if statement not in section:
        fail("the notice of %s does not hold its debian/copyright" % package)
    m = re.search(r"\nCopyright:\n((?:    .+\n)+)", section)
    if not m:
        fail("the notice of %s gives no copyright lines" % package)
    if not re.search(r"\nLinked into: .+\n", section):
        fail("the notice of %s does not say which plug-in links it" % package)
# Both plug-ins link libraries, so a map read wrong shows.
for plugin in ["Vantrel.auo", "Kesmond.aui"]:
    if not re.search(r"(?m)^Linked into: .*\b%s\b" % re.escape(plugin), text):
        fail("no notice names %s as linking it" % plugin)
ijg = "This software is based in part on the work of the Independent JPEG Group."
jpeg = next((s for s in sections if s.startswith("libjpeg-turbo ")), "")
if ijg not in jpeg or "-------- README.ijg --------" not in jpeg:
    fail("the libjpeg-turbo notice lacks the IJG sentence or README.ijg")

# --- the source archive ------------------------------------------------------
prefix = os.path.basename(tar_path)[:-len(".tar.gz")] + "/"
with tarfile.open(tar_path) as tar:
    members = {m.name: m for m in tar.getmembers() if m.isfile()}
    listed = subprocess.run(["git", "-C", root, "ls-tree", "-r", "--name-only", "HEAD"],
                            check=True, capture_output=True, text=True).stdout.split("\n")
    head = {prefix + name for name in listed if name}
    shipped = prefix + "codecs/debian-sources/"
    packages = {name for name in members if name.startswith(shipped)}
    if set(members) - packages != head:
        fail("the source archive's repository files differ from HEAD: %s" %
             sorted((set(members) - packages) ^ head)[:10])
    expected_packages = set()
    for package, version in versions():
        dsc = "%s%s_%s.dsc" % (shipped, package, re.sub(r"^[0-9]+:", "", version))
        if dsc not in members:
            fail("the source archive lacks %s" % dsc)
            continue
        expected_packages.add(dsc)
        dsc_text = tar.extractfile(dsc).read().decode("utf-8", "replace")
        m = re.search(r"^Checksums-Sha256:\n((?: .*\n?)+)", dsc_text, re.MULTILINE)
        for line in (m.group(1).splitlines() if m else []):
            digest, size, name = line.split()
            expected_packages.add(shipped + name)
            if shipped + name not in members:
                fail("the source archive lacks %s" % name)
            elif hashlib.sha256(tar.extractfile(shipped + name).read()).hexdigest() != digest:
                fail("%s in the source archive does not match its .dsc" % name)
    if packages != expected_packages:
        fail("codecs/debian-sources holds %s beyond the packages" % sorted(packages - expected_packages))

if not failures:
    print("release archives: %d files in the zip, %d in the source archive" % (len(names), len(members)))
sys.exit(1 if failures else 0)
