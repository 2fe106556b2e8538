#!/usr/bin/python3
"""The layer check on a made tree: it names every source outside win32/
and module/ that sees a Windows header, directly or through headers of
ours, and passes the tree once they are gone."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_windows_headers.py")

TREE = {
    "reader/decode/direct.cpp": "#include <windows.h>\n",
    "reader/meta/through_ours.cpp": '#include "reader/meta/middle.h"\n',
    "reader/meta/middle.h": '#pragma once\n#include "reader/win32/seam.h"\n',
    "reader/win32/seam.h": "#pragma once\n#include <objidl.h>\n",
    "reader/module/glue.cpp": "#include <gdiplus.h>\n#include <commctrl.h>\n",
    "writer/encode/relative.cpp": '#include "near.h"\n',
    "writer/encode/near.h": "#  include <TlHelp32.h>\n",
    "writer/naming/clean.cpp": '#include <stdint.h>\n#include "writer/encode/clean.h"\n',
    "writer/encode/clean.h": "#pragma once\n#include <string.h>\n",
    "common/through_host.h": '#include "host/records.h"\n',
    "host/records.h": "#include <windows.h>\n",
}
BROKEN = {"reader/decode/direct.cpp", "reader/meta/through_ours.cpp", "reader/meta/middle.h",
          "writer/encode/relative.cpp", "writer/encode/near.h", "common/through_host.h"}


def run(root):
    done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    named = {line.split(": ")[1] for line in done.stdout.splitlines() if line.startswith("Windows header")}
    return done.returncode, named


def main():
    with tempfile.TemporaryDirectory() as root:
        for rel, text in TREE.items():
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        code, named = run(root)
        failures = []
        if code != 1:
            failures.append("exit %d on a tree that breaks the rule" % code)
        if named != BROKEN:
            failures.append("named %s, not %s" % (sorted(named), sorted(BROKEN)))
        for rel in BROKEN:
            os.remove(os.path.join(root, rel))
        code, named = run(root)
        if code != 0 or named:
            failures.append("exit %d, named %s once the breaking files are gone" % (code, sorted(named)))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
