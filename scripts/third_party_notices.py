#!/usr/bin/python3
"""Writes THIRD-PARTY-NOTICES.txt: for every codec library in codecs/versions,
its name and version, the plug-ins that link it, its copyright lines and its
licence texts, all as its own unpacked Debian source package states them
(debian/copyright and the upstream licence files); then the same for the
toolchain's runtime libraries linked in (from the copyright files their
Debian packages installed); then the texts of the licences those files
refer to in /usr/share/common-licenses.

    third_party_notices.py --versions codecs/versions --codecs CODECS_DIR
        --map Vantrel.auo=Vantrel.map --map Kesmond.aui=Kesmond.map --out FILE

CODECS_DIR is codecs/build.sh's output: src/PACKAGE holds the unpacked
sources, lib-packages names the package of each library archive. Which
plug-in links which archive comes from each plug-in's linker map. Fails when
a package has no copyright lines or no licence text, or when a plug-in links
an archive whose package is unknown.
"""
import argparse
import os
import re
import subprocess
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


def linked_archives(map_path):
    """The archives a linker map shows members taken from, as it names them."""
    with open(map_path, errors="replace") as f:
        text = f.read()
    return {m.group(1) for m in re.finditer(r"(?:^|\s)(\S+?\.a)\([^()\s]+\)", text, re.MULTILINE)}


def codec_archive(path):
    """The file name of an archive of codecs/lib, else None."""
    parts = path.replace("\\", "/").split("/")
    return parts[-1] if parts[-3:-1] == ["codecs", "lib"] else None


def owning_package(path):
    """The Debian package that installed a system archive (the toolchain's
    runtime and the import libraries of Windows' own DLLs)."""
    for candidate in [os.path.normpath(path), os.path.realpath(path)]:
        run = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if run.returncode == 0:
            return run.stdout.split(":")[0].strip()
    sys.exit("notices: no Debian package installed %s" % path)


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


def codec_notice(package, version, plugins, source):
    """The notice of a codec library, from its unpacked Debian source."""
    copyright_path = os.path.join(source, "debian", "copyright")
    if not os.path.isfile(copyright_path):
        sys.exit("notices: %s has no debian/copyright in %s" % (package, source))
    files = sorted(f for f in os.listdir(source)
                   if LICENCE_FILE.match(f) and os.path.isfile(os.path.join(source, f)))
    return notice(package, ["%s %s" % (package, upstream_version(version)),
                            "Debian source package: %s %s" % (package, version)],
                  plugins, "debian/copyright", read_text(copyright_path),
                  [(f, read_text(os.path.join(source, f))) for f in files])


def toolchain_notice(package, plugins):
    """The notice of a compiler runtime library the toolchain links in, from
    the copyright file its Debian package installed."""
    query = subprocess.run(["dpkg-query", "-W", "-f", "${Version}\t${source:Package}\t${source:Version}", package],
                           capture_output=True, text=True)
    if query.returncode != 0:
        sys.exit("notices: dpkg knows no package %s" % package)
    version, source, source_version = query.stdout.split("\t")
    copyright_path = "/usr/share/doc/%s/copyright" % package
    if not os.path.isfile(copyright_path):
        sys.exit("notices: %s installed no %s" % (package, copyright_path))
    return notice(package, ["%s %s" % (package, version),
                            "Debian source package: %s %s (the toolchain's runtime)" % (source, source_version)],
                  plugins, copyright_path, read_text(copyright_path), [])


def notice(package, titles, plugins, copyright_name, copyright_text, licence_files):
    lines = copyright_lines(copyright_text, [text for _, text in licence_files])
    if not lines:
        sys.exit("notices: no copyright lines found for %s" % package)
    if not licence_files and not re.search(r"(?im)^\s*(redistribution|permission|this library is free|licen[cs]e)",
                                           copyright_text):
        sys.exit("notices: no licence text found for %s" % package)
    names = licence_names(copyright_text)
    referred = sorted(set(COMMON_LICENCE.findall(copyright_text)))
    out = [RULE] + titles + [
        "Linked into: %s" % (", ".join(plugins) if plugins else "neither plug-in (built, not shipped)"),
        RULE, ""]
    if any(name == "README.ijg" for name, _ in licence_files):
        out += [IJG_SENTENCE, ""]
    out.append("Copyright:")
    out += ["    " + l for l in lines]
    out.append("")
    if names:
        out += ["Licences: " + ", ".join(names), ""]
    if referred:
        out += ["%s refers to %s (texts at the end of this file)." %
                (copyright_name, ", ".join(COMMON_LICENCES + r for r in referred)), ""]
    out += ["-" * 8 + " " + copyright_name + " " + "-" * 8, copyright_text]
    for name, text in licence_files:
        out += ["-" * 8 + " " + name + " " + "-" * 8, text]
    return "\n".join(out), referred


def common_licences(names):
    """Each licence text once: GPL is GPL-3 under another name, and so on."""
    by_file = {}
    for name in names:
        path = COMMON_LICENCES + name
        if not os.path.isfile(path):
            sys.exit("notices: a copyright file refers to %s, which this system lacks" % path)
        by_file.setdefault(os.path.realpath(path), []).append(path)
    out = []
    for real, paths in sorted(by_file.items()):
        out += [RULE, "The text of " + ", ".join(sorted(paths)), RULE, "", read_text(real)]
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
    toolchain = []  # system packages, in the order first linked
    per_plugin = []
    for item in args.map:
        plugin, path = item.split("=", 1)
        packages = []
        for archive in sorted(linked_archives(path)):
            lib = codec_archive(archive)
            if lib is not None:
                if lib not in package_of:
                    sys.exit("notices: %s links %s, which no package in codecs/versions built" % (plugin, lib))
                package = package_of[lib]
            elif os.path.isabs(archive):
                package = owning_package(archive)
                if package not in toolchain:
                    toolchain.append(package)
            else:
                continue    # the plug-in's own archives, under the build folder
            links.setdefault(package, []).append(plugin)
            if package not in packages:
                packages.append(package)
        per_plugin.append((plugin, packages))

    versions = read_versions(args.versions)
    for plugin, packages in per_plugin:
        for package in packages:
            if package not in dict(versions) and package not in toolchain:
                sys.exit("notices: %s links %s, which codecs/versions does not list" % (plugin, package))
    head = ["Third-party notices",
            "",
            "The plug-ins link the following libraries statically. The codec libraries",
            "are built from their Debian source packages; below are each one's copyright",
            "lines and licence texts as that package states them (debian/copyright,",
            "then the upstream licence files). The compiler's runtime libraries follow,",
            "with the copyright files of the Debian packages they come from, and last",
            "the licence texts those files refer to. The complete source of this",
            "release, with the codecs' source packages and our patches to them, is in",
            "the source archive published beside it (Vantrel-Kesmond-VERSION-source.tar.gz).",
            ""]
    for plugin, packages in per_plugin:
        head.append("%s: %s" % (plugin, ", ".join(packages) if packages else "no third-party library"))
    head.append("")
    sections, referred = [], set()
    notices = [codec_notice(package, version, sorted(set(links.get(package, []))),
                            os.path.join(args.codecs, "src", package)) for package, version in versions]
    notices += [toolchain_notice(package, sorted(set(links[package]))) for package in sorted(toolchain)]
    for section, names in notices:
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
