#!/usr/bin/python3
"""Writes THIRD-PARTY-NOTICES.txt: for every codec library in codecs/versions,
its name and version, the plug-ins that link it, its copyright lines and its
licence texts, all as its own unpacked Debian source package states them
(debian/copyright and the upstream licence files).

    third_party_notices.py --versions codecs/versions --codecs CODECS_DIR
        --map Vantrel.auo=Vantrel.map --map Kesmond.aui=Kesmond.map --out FILE

CODECS_DIR is codecs/build.sh's output: src/PACKAGE holds the unpacked
sources, lib-packages names the package of each library archive. Which
plug-in links which archive comes from each plug-in's linker map. Fails when
a package has no copyright lines or no licence text, or when a plug-in links
a codec archive whose package is unknown.
"""
import argparse
import os
import re
import sys

IJG_SENTENCE = "This software is based in part on the work of the Independent JPEG Group."
# Upstream files that carry a licence or its conditions, at the top of a source.
LICENCE_FILE = re.compile(r"^(licen[cs]e|copying|copyright|notice|patents|unlicense)([._-].*)?$|^readme\.ijg$",
                          re.IGNORECASE)
# "Copyright (C) 1991-2022 ...", "(c) 2010 ...", "© 2019 ...": a year after the mark.
COPYRIGHT_LINE = re.compile(r"(copyright|\(c\)|©).{0,40}?\b(19|20)\d\d\b", re.IGNORECASE)
RULE = "=" * 78
# Debian's copyright files refer to the long licences by their place on a
# Debian system, which a Windows user does not have: their texts go at the end.
COMMON_LICENCES = "/usr/share/common-licenses/"
COMMON_LICENCE = re.compile(re.escape(COMMON_LICENCES) + r"([A-Za-z0-9.+_-]*[A-Za-z0-9+])")


def read_text(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = data.decode("latin-1")
    return text.replace("\r\n", "\n").replace("\r", "\n").rstrip() + "\n"


def read_versions(path):
    packages = []
    with open(path) as f:
        for line in f:
            m = re.match(r"^([a-z0-9][a-z0-9.+-]*) (\S+)$", line.rstrip("\n"))
            if m:
                packages.append((m.group(1), m.group(2)))
    return packages


def upstream_version(version):
    return re.sub(r"-[^-]*$", "", re.sub(r"^[0-9]+:", "", version))


def linked_codec_archives(map_path):
    """The archives in codecs/lib a linker map shows members taken from."""
    with open(map_path, errors="replace") as f:
        text = f.read()
    return {m.group(1) for m in re.finditer(r"(?:^|[\s/])codecs/lib/([^/\s()]+\.a)\([^()\s]+\)", text, re.MULTILINE)}


def dep5_paragraphs(text):
    """The paragraphs of a machine-readable debian/copyright, each a dict of
    field name (lower case) to its value lines."""
    paragraphs = []
    for block in re.split(r"\n\s*\n", text):
        fields, name = {}, None
        for line in block.split("\n"):
            if line.startswith((" ", "\t")) and name:
                fields[name].append(line.strip())
            elif ":" in line and not line.startswith("#"):
                name, value = line.split(":", 1)
                name = name.strip().lower()
                fields[name] = [value.strip()] if value.strip() else []
        if fields:
            paragraphs.append(fields)
    return paragraphs


def copyright_lines(copyright_text, licence_texts):
    """Copyright lines as debian/copyright states them (its Copyright fields
    when machine-readable, else its lines that hold a copyright and a year),
    falling back to the upstream licence files."""
    lines = []
    if re.match(r"^Format:", copyright_text):
        for fields in dep5_paragraphs(copyright_text):
            for line in fields.get("copyright", []):
                if line and line != ".":
                    lines.append(line)
    else:
        lines = [l.strip() for l in copyright_text.split("\n") if COPYRIGHT_LINE.search(l)]
    if not lines:
        for text in licence_texts:
            lines += [l.strip() for l in text.split("\n") if COPYRIGHT_LINE.search(l)]
    seen, unique = set(), []
    for line in lines:
        if line not in seen:
            seen.add(line)
            unique.append(line)
    return unique


def licence_names(copyright_text):
    if not re.match(r"^Format:", copyright_text):
        return []
    names = []
    for fields in dep5_paragraphs(copyright_text):
        if "files" in fields and fields.get("license"):
            name = fields["license"][0]
            if name and name not in names:
                names.append(name)
    return names


def notice(package, version, plugins, source):
    copyright_path = os.path.join(source, "debian", "copyright")
    if not os.path.isfile(copyright_path):
        sys.exit("notices: %s has no debian/copyright in %s" % (package, source))
    copyright_text = read_text(copyright_path)
    files = sorted(f for f in os.listdir(source)
                   if LICENCE_FILE.match(f) and os.path.isfile(os.path.join(source, f)))
    licence_texts = [read_text(os.path.join(source, f)) for f in files]
    lines = copyright_lines(copyright_text, licence_texts)
    if not lines:
        sys.exit("notices: no copyright lines found for %s" % package)
    names = licence_names(copyright_text)
    referred = sorted(set(COMMON_LICENCE.findall(copyright_text)))
    if not files and not re.search(r"(?im)^\s*(redistribution|permission|this library is free|licen[cs]e)",
                                   copyright_text):
        sys.exit("notices: no licence text found for %s" % package)
    out = [RULE, "%s %s" % (package, upstream_version(version)),
           "Debian source package: %s %s" % (package, version),
           "Linked into: %s" % (", ".join(plugins) if plugins else "neither plug-in (built, not shipped)"),
           RULE, ""]
    if "README.ijg" in files:
        out += [IJG_SENTENCE, ""]
    out.append("Copyright:")
    out += ["    " + l for l in lines]
    out.append("")
    if names:
        out += ["Licences: " + ", ".join(names), ""]
    if referred:
        out += ["debian/copyright refers to %s (texts at the end of this file)." %
                ", ".join(COMMON_LICENCES + r for r in referred), ""]
    out += ["-" * 8 + " debian/copyright " + "-" * 8, copyright_text]
    for name, text in zip(files, licence_texts):
        out += ["-" * 8 + " " + name + " " + "-" * 8, text]
    return "\n".join(out), referred


def common_licences(names):
    out = []
    for name in names:
        path = COMMON_LICENCES + name
        if not os.path.isfile(path):
            sys.exit("notices: debian/copyright refers to %s, which this system lacks" % path)
        out += [RULE, "The text of %s" % path, RULE, "", read_text(path)]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--versions", required=True)
    parser.add_argument("--codecs", required=True)
    parser.add_argument("--map", action="append", default=[], help="PLUGIN=LINKER_MAP")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    package_of = {}
    with open(os.path.join(args.codecs, "lib-packages")) as f:
        for line in f:
            if line.strip():
                lib, package = line.split()
                package_of[lib] = package
    links = {}  # package: plug-ins
    per_plugin = []
    for item in args.map:
        plugin, path = item.split("=", 1)
        packages = []
        for lib in sorted(linked_codec_archives(path)):
            if lib not in package_of:
                sys.exit("notices: %s links %s, which no package in codecs/versions built" % (plugin, lib))
            links.setdefault(package_of[lib], []).append(plugin)
            if package_of[lib] not in packages:
                packages.append(package_of[lib])
        per_plugin.append((plugin, packages))

    versions = read_versions(args.versions)
    for plugin, packages in per_plugin:
        for package in packages:
            if package not in dict(versions):
                sys.exit("notices: %s links %s, which codecs/versions does not list" % (plugin, package))
    head = ["Third-party notices",
            "",
            "The plug-ins link the following libraries statically. Each is built from",
            "its Debian source package; below are its copyright lines and licence texts",
            "as that package states them (debian/copyright, then the upstream licence",
            "files). The complete source of this release, with those source packages",
            "and our patches to them, is in the source archive published beside it",
            "(Vantrel-Kesmond-VERSION-source.tar.gz).",
            ""]
    for plugin, packages in per_plugin:
        head.append("%s: %s" % (plugin, ", ".join(packages) if packages else "no third-party library"))
    head.append("")
    sections, referred = [], set()
    for package, version in versions:
        section, names = notice(package, version, sorted(set(links.get(package, []))),
                                os.path.join(args.codecs, "src", package))
        sections.append(section)
        referred.update(names)
    text = "\n".join(head) + "\n" + "\n".join(sections)
    if referred:
        text += "\n" + common_licences(sorted(referred))
    tmp = args.out + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(tmp, args.out)


if __name__ == "__main__":
    main()
