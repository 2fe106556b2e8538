#!/bin/sh
# Fetches the codec libraries' Debian source packages (the versions in
# codecs/versions), applies our mends (codecs/patches/PACKAGE/*.patch) and
# cross-builds each for i686 MinGW as a static library by its recipe
# (codecs/recipes/PACKAGE.sh) into OUT: OUT/include/NAME, OUT/lib. Does
# nothing when OUT holds a build of the same versions, recipes and patches.
# Usage: codecs/build.sh OUT
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
versions="$here/versions"
packages=$(sed -n 's/^\([a-z0-9][a-z0-9.+-]*\) [^ ]*$/\1/p' "$versions")
version_of() { sed -n "s/^$1 //p" "$versions"; }
for package in $packages; do
    [ -f "$here/recipes/$package.sh" ] || { echo "codecs: no recipe codecs/recipes/$package.sh" >&2; exit 1; }
done
# What was built: the versions and how (this script, the recipes, the
# patches and the toolchain).
stamp=$(cat "$versions"; cat "$0" "$here/mingw-x86.cmake" "$here/../cmake/mingw-i686.cmake" \
    "$here"/recipes/*.sh $(find "$here/patches" -name '*.patch' | sort) | cksum)
if [ "$stamp" = "$(cat "$out/built-versions" 2>/dev/null)" ]; then
    exit 0
fi
# A build run from make must not hand its jobserver to the nested builds.
unset MAKEFLAGS MFLAGS MAKELEVEL
jobs=$(nproc)

# Debian names files and folders by the version without its epoch.
upstream() { echo "$1" | sed 's/^[0-9]*://; s/-[^-]*$//'; }
debian() { echo "$1" | sed 's/^[0-9]*://'; }
cache="$out/cache"
mkdir -p "$cache"
# The release's source archive carries the source packages in
# codecs/debian-sources: a build from it needs no download.
shipped="$here/debian-sources"
dsc_of() { dsc="${1}_$(debian "$(version_of "$1")").dsc"; [ -f "$shipped/$dsc" ] && echo "$shipped/$dsc" || echo "$cache/$dsc"; }
for package in $packages; do
    version=$(version_of "$package")
    if [ ! -f "$(dsc_of "$package")" ]; then
        echo "codecs: fetching the source package $package $version"
        # As root, apt's download user could not write into a build folder.
        sandbox=""
        [ "$(id -u)" = 0 ] && sandbox="-o APT::Sandbox::User=root"
        (cd "$cache" && apt-get source -qq $sandbox --download-only "$package=$version")
    fi
done

src="$out/src"
rm -rf "$src" "$out/include" "$out/lib" "$out/lib-packages" "$out/built-versions"
mkdir -p "$src" "$out/lib" "$out/include"
# Each mend is tried first: a patch that no longer applies stops the build
# rather than leaving a fault unmended in a newer source.
for package in $packages; do
    dpkg-source -q --no-check -x "$(dsc_of "$package")" "$src/$package" >/dev/null
    for patch in $(find "$here/patches/$package" -name '*.patch' 2>/dev/null | sort); do
        patch -d "$src/$package" -p1 --dry-run -s <"$patch" >/dev/null \
            || { echo "codecs: $patch no longer applies to $package $(version_of "$package")" >&2; exit 1; }
        patch -d "$src/$package" -p1 -s <"$patch"
    done
done

# cmake_build NAME SOURCE TARGET OPTION...: configure and build one target,
# showing the log only when a step fails.
cmake_build() {
    name=$1 source=$2 target=$3
    shift 3
    cmake -S "$source" -B "$src/$name-build" -DCMAKE_BUILD_TYPE=Release "$@" >"$src/$name-configure.log" 2>&1 \
        || { cat "$src/$name-configure.log" >&2; exit 1; }
    cmake --build "$src/$name-build" -j "$jobs" --target $target >"$src/$name-build.log" 2>&1 \
        || { tail -50 "$src/$name-build.log" >&2; exit 1; }
}
# install_headers NAME FILE...: the headers users of library NAME include.
install_headers() {
    name=$1
    shift
    mkdir -p "$out/include/$name"
    cp "$@" "$out/include/$name/"
}
toolchain="-DCMAKE_TOOLCHAIN_FILE=$here/mingw-x86.cmake"

# The recipes in the order of codecs/versions: a library built over
# another comes after it. OUT/lib-packages names the package each library
# file came from ("libjpeg.a libjpeg-turbo"), for the release's notices.
for package in $packages; do
    echo "codecs: building $package $(upstream "$(version_of "$package")")"
    libs_before=$(ls "$out/lib")
    . "$here/recipes/$package.sh"
    for lib in $(ls "$out/lib"); do
        echo "$libs_before" | grep -qxF "$lib" || echo "$lib $package" >>"$out/lib-packages"
    done
done

echo "$stamp" > "$out/built-versions"
