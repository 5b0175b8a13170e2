#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package gimp-plugin-jxr from the committed tree (HEAD),
# for the GIMP whose libgimp is installed: GIMP 3 with libgimp-3.0-dev
# (Debian 13), else GIMP 2.10 (Debian 12).
# dpkg-buildpackage writes into debian/ and into the folder above the
# sources, so it runs on a copy made by `git archive` in a temporary folder
# and the checkout stays as it is; only the .deb is kept. Outside a git
# checkout the copy holds the files as they are, less build folders.
#   scripts/build-deb.sh [--no-install] [OUTDIR]
# OUTDIR defaults to ./dist. Missing build dependencies (those of
# scripts/packages/build.list, which debian/control's Build-Depends name as
# well) are installed through scripts/apt-deps.sh, unless --no-install is
# given: then a missing one fails the build.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
install=yes
if [ "${1:-}" = --no-install ]; then
    install=no
    shift
fi
out=${1:-$here/dist}

if [ "$install" = yes ]; then
    "$here/scripts/apt-deps.sh" git
fi

top=$(mktemp -d "${TMPDIR:-/tmp}/jxr-deb.XXXXXX")
trap 'rm -rf "$top"' EXIT
trap 'exit 130' INT TERM
src=$top/gimp-plugin-jxr
mkdir "$src"
if git -C "$here" rev-parse --verify -q HEAD >/dev/null 2>&1; then
    git -C "$here" archive --format=tar HEAD | tar -x -C "$src"
    tree="the commit $(git -C "$here" rev-parse --short HEAD)"
else
    # A copy of the sources without git's records, as scripts/in-root.sh
    # --copy-in-git makes: its files as they are, less build folders.
    tar -C "$here" --exclude=./.git --exclude=./dist --exclude-tag-all=CMakeCache.txt -cf - . |
        tar -x -C "$src"
    tree="the files in $here (not a git checkout)"
fi

if [ "$install" = yes ]; then
    # shellcheck disable=SC2046 # one package name per word
    "$here/scripts/apt-deps.sh" dpkg-dev build-essential debhelper $("$here/scripts/packages.sh" build)
fi

echo "building gimp-plugin-jxr from $tree"
(cd "$src" && dpkg-buildpackage -us -uc -b -j"${JXR_DEB_JOBS:-$(nproc)}")

mkdir -p "$out"
found=no
for deb in "$top"/*.deb; do
    [ -f "$deb" ] || continue
    cp "$deb" "$out/"
    echo "wrote $out/$(basename "$deb")"
    found=yes
done
if [ "$found" = no ]; then
    echo "dpkg-buildpackage made no .deb" >&2
    exit 1
fi
