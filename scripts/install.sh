#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build dependencies (scripts/packages/build.list) and GIMP,
# builds the plug-in and installs it for the current user, with its German
# and French catalogs beside it, so that GIMP opens .jxr, .wdp and .hdp files.
# It is built for the GIMP whose libgimp this system's apt offers: GIMP 3
# (Debian 13, testing) where it can, else GIMP 2.10 (Debian 12). It goes
# into the per-user folder of the GIMP that is installed, named after that
# GIMP's own version: ~/.config/GIMP/3.0, 3.2 or 2.10.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
packages=$("$here/scripts/packages.sh" build)
case $packages in
    *libgimp-3*) gimp=3 ;;
    *) gimp=2 ;;
esac
# shellcheck disable=SC2086 # one package per word
"$here/scripts/apt-deps.sh" $packages gimp
build=${JXR_BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DJXR_GIMP="$gimp"
cmake --build "$build" --target file-jxr translations -j "$(nproc)"
version=$("$here/scripts/gimp-installed.sh" user-version "$gimp")
profile="${XDG_CONFIG_HOME:-$HOME/.config}/GIMP/$version"
# GIMP makes its per-user folder on its first start, only when there is none
# (GIMP 3.2 copying 3.0's): started later into a folder holding only
# plug-ins/, it lacks its resource folders and says so on every quit.
if [ ! -d "$profile" ]; then
    console=$("$here/scripts/gimp-installed.sh" console "$gimp")
    if [ "$gimp" = 3 ]; then
        "$console" -i -d -f --quit < /dev/null > /dev/null 2>&1 || true
    else
        "$console" -i -d -f -b '(gimp-quit 0)' < /dev/null > /dev/null 2>&1 || true
    fi
fi
dest="$profile/plug-ins/file-jxr"
mkdir -p "$dest"
install -m 755 "$build/file-jxr" "$dest/file-jxr"
# The catalogs beside it, where the plug-in looks for them.
rm -rf "$dest/locale"
cp -r "$build/locale" "$dest/locale"
echo "installed $dest/file-jxr"
