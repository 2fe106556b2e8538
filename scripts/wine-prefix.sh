#!/bin/sh
# Creates (first use) and readies a Wine prefix for the tests: no window
# manager delays under Xvfb, and a Japanese Gothic font in place of the one
# the dialog asks for.
set -e
prefix="$1"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$prefix")"
fresh=0
[ -f "$prefix/system.reg" ] || fresh=1
wine wineboot -i </dev/null >/dev/null 2>&1
if [ "$fresh" = 1 ] || ! grep -q '"Managed"="N"' "$prefix/user.reg" 2>/dev/null; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'ＭＳ Ｐゴシック' /t REG_SZ /d IPAPGothic /f </dev/null >/dev/null 2>&1
fi
