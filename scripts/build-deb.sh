#!/bin/sh
# Builds the Debian package gimp-plugin-jxr from the committed tree (HEAD).
# dpkg-buildpackage writes into debian/ and into the folder above the
# sources, so it runs on a copy made by `git archive` in a temporary folder
# and the checkout stays as it is; only the .deb is kept.
#   scripts/build-deb.sh [--no-install] [OUTDIR]
# OUTDIR defaults to ./dist. Missing build dependencies (the Build-Depends
# of debian/control) are installed through scripts/apt-deps.sh, unless
# --no-install is given: then a missing one fails the build.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
install=yes
if [ "${1:-}" = --no-install ]; then
    install=no
    shift
fi
out=${1:-$here/dist}

# The package names of the Build-Depends field, without versions and
# alternatives; debhelper-compat is provided by debhelper.
build_depends() {
    awk '/^#/ { next }
         /^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, ""); print; next }
         on && /^[ \t]/ { print; next }
         { on = 0 }' "$1" |
        tr ',' '\n' |
        sed -e 's/|.*//' -e 's/[[(<].*//' -e 's/[[:space:]]//g' \
            -e 's/^debhelper-compat$/debhelper/' |
        grep -v '^$'
}

if [ "$install" = yes ]; then
    "$here/scripts/apt-deps.sh" git
fi
if ! git -C "$here" rev-parse --verify -q HEAD >/dev/null 2>&1; then
    echo "$here is not a git checkout with a commit: nothing to build the package from" >&2
    exit 1
fi

top=$(mktemp -d "${TMPDIR:-/tmp}/jxr-deb.XXXXXX")
trap 'rm -rf "$top"' EXIT
trap 'exit 130' INT TERM
src=$top/gimp-plugin-jxr
mkdir "$src"
git -C "$here" archive --format=tar HEAD | tar -x -C "$src"

if [ "$install" = yes ]; then
    # shellcheck disable=SC2046 # one package name per word
    "$here/scripts/apt-deps.sh" dpkg-dev build-essential $(build_depends "$src/debian/control")
fi

echo "building gimp-plugin-jxr from $(git -C "$here" rev-parse --short HEAD)"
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
