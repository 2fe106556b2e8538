#!/usr/bin/python3
"""Only the platform seam (win32/) and the entry glue (module/) of reader/
and writer/ may see Windows' headers: every other source of reader/,
writer/ and common/ must compile without them, directly or through a header
of ours it includes. Prints each file that breaks the rule, with the chain
of includes that brings the Windows header in, and exits 1.

usage: check_windows_headers.py REPOSITORY_ROOT
"""
import os
import re
import sys

CHECKED = ("reader", "writer", "common")
ALLOWED = ("win32", "module")
# host/ holds the host's records, which are Windows types.
ALLOWED_ELSEWHERE = ("host",)
SOURCE = (".c", ".cpp", ".h", ".hpp", ".inc")
# The platform SDK's headers a source of ours could name.
WINDOWS_HEADERS = {
    "windows.h", "windowsx.h", "winbase.h", "windef.h", "winnt.h", "winuser.h", "wingdi.h", "winerror.h",
    "winreg.h", "winver.h", "winnls.h", "wincon.h", "winsock.h", "winsock2.h", "ws2tcpip.h", "mmsystem.h",
    "objidl.h", "objbase.h", "ole2.h", "oleauto.h", "unknwn.h", "oaidl.h", "wtypes.h", "propidl.h",
    "gdiplus.h", "commctrl.h", "commdlg.h", "tlhelp32.h", "psapi.h", "shlobj.h", "shellapi.h", "shlwapi.h",
    "dbghelp.h", "imagehlp.h", "wincrypt.h", "process.h", "io.h", "direct.h", "intrin.h",
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def allowed(rel):
    parts = rel.split("/")
    if parts[0] in ALLOWED_ELSEWHERE:
        return True
    return len(parts) > 2 and parts[0] in CHECKED and parts[1] in ALLOWED


def includes(root, rel, cache):
    """(windows header or None, [our headers]) that rel names."""
    if rel not in cache:
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        windows, ours = None, []
        here = os.path.dirname(rel)
        for quote, name in INCLUDE.findall(text):
            if os.path.basename(name).lower() in WINDOWS_HEADERS and (quote == "<" or "/" not in name):
                windows = windows or name
                continue
            if quote == '"':
                for candidate in (name, os.path.normpath(os.path.join(here, name))):
                    if os.path.isfile(os.path.join(root, candidate)):
                        ours.append(candidate.replace(os.sep, "/"))
                        break
        cache[rel] = (windows, ours)
    return cache[rel]


def windows_chain(root, rel, cache):
    """The include chain from rel to a Windows header, or None."""
    seen = {rel}
    stack = [(rel, [rel])]
    while stack:
        current, chain = stack.pop()
        windows, ours = includes(root, current, cache)
        if windows:
            return chain + ["<" + windows + ">"]
        for header in ours:
            if header not in seen:
                seen.add(header)
                stack.append((header, chain + [header]))
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    cache = {}
    checked = 0
    broken = []
    for top in CHECKED:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SOURCE):
                    continue
                rel = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                if allowed(rel):
                    continue
                checked += 1
                chain = windows_chain(root, rel, cache)
                if chain:
                    broken.append(rel + ": " + " -> ".join(chain[1:]))
    for line in sorted(broken):
        print("Windows header outside win32/ and module/: " + line)
    if checked == 0:
        print("no sources found under " + root)
        return 1
    print("%d sources outside win32/ and module/ checked, %d see Windows headers" % (checked, len(broken)))
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
