#!/usr/bin/python3
"""third_party_notices.py over small made codec folders, one case a row:
Debian's machine-readable and free-form debian/copyright, copyright lines
only in an upstream file, README.ijg, the plug-ins and the toolchain's
runtime read from linker maps, and the faults that must stop the build.
    notices_cases.py path/to/third_party_notices.py
"""
import os
import subprocess
import sys
import tempfile

SCRIPT = sys.argv[1]
DEP5 = """Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: alpha

Files: *
Copyright: 2001-2019 Ann Author <ann@example.org>
           2020, Bea Builder
License: MIT-ish

Files: debian/*
Copyright: 2022 Dee Packager
License: MIT-ish

License: MIT-ish
 Permission is hereby granted, free of charge, to any person.
"""
FREE_FORM = """This package was debianised by Dee Packager.

Copyright:

    Copyright (C) 2010, Gamma Corp. All rights reserved.

License:

    Redistribution and use in source and binary forms are permitted.
"""
NO_LINES = """This package was debianised by Dee Packager.
License: see COPYING
"""
LGPL = """Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/

Files: *
Copyright: 2017 Zed Coder
License: LGPL-3+

License: LGPL-3+
 On Debian systems, the full text is in /usr/share/common-licenses/LGPL-3.
"""
MAP = "Archive member included to satisfy reference by file (symbol)\n\n%s\n"

# name, {package: (debian/copyright, {upstream file: text})}, {plug-in: linked members},
# lib-packages, expected texts (or None: the run must fail, with this text in its message)
CASES = [
    ("machine-readable copyright, linked into one plug-in",
     {"alpha": (DEP5, {"LICENSE": "MIT-ish terms\n"})},
     {"A.auo": "../codecs/lib/libalpha.a(one.c.obj)\nCMakeFiles/A.dir/objects.a(own.o)", "B.aui": "b.o"},
     "libalpha.a alpha\n",
     ["alpha 1.0\nDebian source package: alpha 1.0-1\nLinked into: A.auo\n",
      "    2001-2019 Ann Author <ann@example.org>\n    2020, Bea Builder\n    2022 Dee Packager\n",
      "Licences: MIT-ish\n", "-------- LICENSE --------\nMIT-ish terms\n", "A.auo: alpha\nB.aui: no third-party library\n"]),
    ("free-form copyright, two archives of one package in both plug-ins, IJG sentence",
     {"alpha": (FREE_FORM, {"README.ijg": "IJG terms\n", "COPYING.txt": "more terms\n"})},
     {"A.auo": "/x/codecs/lib/libalpha.a(a.o)", "B.aui": "../codecs/lib/libalpha_more.a(b.o)"},
     "libalpha.a alpha\nlibalpha_more.a alpha\n",
     ["Linked into: A.auo, B.aui\n", "    Copyright (C) 2010, Gamma Corp. All rights reserved.\n",
      "This software is based in part on the work of the Independent JPEG Group.\n",
      "-------- COPYING.txt --------\n", "-------- README.ijg --------\n"]),
    ("copyright lines only in the upstream licence file",
     {"alpha": (NO_LINES, {"COPYING": "Copyright (c) 1995-2004 Ursula Upstream\nPermission granted.\n"})},
     {"A.auo": "../codecs/lib/libalpha.a(a.o)"}, "libalpha.a alpha\n",
     ["    Copyright (c) 1995-2004 Ursula Upstream\n"]),
    ("a licence Debian keeps in common-licenses",
     {"alpha": (LGPL, {})}, {"A.auo": "../codecs/lib/libalpha.a(a.o)"}, "libalpha.a alpha\n",
     ["refers to /usr/share/common-licenses/LGPL-3 (texts at the end",
      "The text of /usr/share/common-licenses/LGPL-3\n", "GNU LESSER GENERAL PUBLIC LICENSE"]),
    ("a package built but linked by neither plug-in",
     {"alpha": (DEP5, {})}, {"A.auo": "a.o"}, "libalpha.a alpha\n",
     ["Linked into: neither plug-in"]),
    ("the toolchain's runtime, from the copyright file its package installed",
     {"alpha": (DEP5, {})},
     {"A.auo": "../codecs/lib/libalpha.a(a.o)\n/usr/i686-w64-mingw32/lib/libmingwex.a(mingw_vfprintf.o)"},
     "libalpha.a alpha\n",
     ["A.auo: alpha, mingw-w64-i686-dev\n", "\nmingw-w64-i686-dev ",
      "\nDebian source package: mingw-w64 ", "-------- /usr/share/doc/mingw-w64-i686-dev/copyright --------\n"]),
    ("no debian/copyright", {"alpha": (None, {"LICENSE": "terms\n"})},
     {"A.auo": "../codecs/lib/libalpha.a(a.o)"}, "libalpha.a alpha\n", None),
    ("no copyright line anywhere", {"alpha": (NO_LINES, {"COPYING": "Permission granted.\n"})},
     {"A.auo": "../codecs/lib/libalpha.a(a.o)"}, "libalpha.a alpha\n", "no copyright lines"),
    ("a linked archive no package built", {"alpha": (DEP5, {})},
     {"A.auo": "../codecs/lib/libstray.a(a.o)"}, "libalpha.a alpha\n", "libstray.a"),
]

failures = 0
for name, packages, maps, lib_packages, expected in CASES:
    with tempfile.TemporaryDirectory() as work:
        codecs = os.path.join(work, "codecs")
        os.makedirs(os.path.join(codecs, "lib"))
        with open(os.path.join(work, "versions"), "w") as f:
            f.write("# made\n" + "".join("%s 1.0-1\n" % p for p in packages))
        with open(os.path.join(codecs, "lib-packages"), "w") as f:
            f.write(lib_packages)
        for package, (copyright_text, upstream) in packages.items():
            source = os.path.join(codecs, "src", package)
            os.makedirs(os.path.join(source, "debian"))
            if copyright_text is not None:
                with open(os.path.join(source, "debian", "copyright"), "w") as f:
                    f.write(copyright_text)
            for file_name, text in upstream.items():
                with open(os.path.join(source, file_name), "w") as f:
                    f.write(text)
        args = [sys.executable, SCRIPT, "--versions", os.path.join(work, "versions"), "--codecs", codecs,
                "--out", os.path.join(work, "notices.txt")]
        for plugin, members in maps.items():
            path = os.path.join(work, plugin + ".map")
            with open(path, "w") as f:
                f.write(MAP % members)
            args += ["--map", "%s=%s" % (plugin, path)]
        run = subprocess.run(args, capture_output=True, text=True)
        if isinstance(expected, list):
            if run.returncode != 0:
                print("FAIL %s: %s" % (name, run.stderr.strip()))
                failures += 1
                continue
            with open(os.path.join(work, "notices.txt"), encoding="utf-8") as f:
                text = f.read()
            for piece in expected:
                if piece not in text:
                    print("FAIL %s: no %r in the notices" % (name, piece))
                    failures += 1
        elif run.returncode == 0 or (expected and expected not in run.stderr):
            print("FAIL %s: should have failed%s; stderr %r" %
                  (name, " naming %r" % expected if expected else "", run.stderr.strip()))
            failures += 1
print("%d cases, %d failures" % (len(CASES), failures))
sys.exit(1 if failures else 0)
