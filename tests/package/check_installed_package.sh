#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the GIMP 3 package that check_package.sh kept with apt, by the
# README's deb-install block as written there, from a folder whose ./dist
# holds it, checks
# that the plug-in lands where pkg-config says GIMP 3 looks and that GIMP 3
# finds it there and opens a JPEG XR file with it (gimp3_opens.sh), then
# removes the package by the README's deb-remove block and checks that
# nothing of it is left.
#   check_installed_package.sh --debs DIR [--readme README.md]
# It changes the system, so it runs only as root, on a system that does not
# have the package installed already; ctest runs it alone, since every
# GIMP started meanwhile would register the installed plug-in too. A mark
# in /var/lib tells a later run that a run was cut short with the package
# installed, so that run removes it first.
# Exits 77 (skipped) when it cannot run here, or when all passed but the
# plug-in registers no "file-jxr-load" yet.
set -u
debs=""
readme=$(cd "$(dirname "$0")/../.." && pwd)/README.md
while [ $# -gt 0 ]; do
    case $1 in
        --debs) debs=$2; shift 2 ;;
        --readme) readme=$2; shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=outcome.sh
. "$(dirname "$0")/outcome.sh"

package=gimp-plugin-jxr
mark=/var/lib/file-jxr-package-check
installed() {
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"
}

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
for tool in apt-get:apt sudo:sudo dpkg-query:dpkg pkg-config:pkg-config gimp-console-3:gimp \
            JxrEncApp:libjxr-tools; do
    command -v "${tool%%:*}" >/dev/null || skip "${tool%%:*} is missing (Debian package ${tool#*:})"
done
pkg-config --exists gimp-3.0 || skip "gimp-3.0 is not installed, so there is no GIMP 3 package"
deb=""
for candidate in "$debs"/"$package"_*.deb; do
    [ -f "$candidate" ] && deb=$(cd "$debs" && pwd)/${candidate##*/}
done
[ -n "$deb" ] || skip "no ${package}_*.deb in $debs: check_package.sh (package3.deb) made none"

if installed; then
    if [ -e "$mark" ]; then
        echo "note: an earlier run was cut short with $package installed; removing it"
        DEBIAN_FRONTEND=noninteractive apt-get remove -y "$package" >/dev/null 2>&1 ||
            { echo "FAIL: could not remove the $package an earlier run left"; exit 1; }
    else
        skip "$package is installed on this system, and this check would remove it"
    fi
fi

top=$(mktemp -d "${TMPDIR:-/tmp}/jxr-installed.XXXXXX")
cleanup() {
    if installed; then
        DEBIAN_FRONTEND=noninteractive apt-get remove -y "$package" >/dev/null 2>&1
    fi
    installed || rm -f "$mark"
    rm -rf "$top"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
: >"$mark"

# The README's blocks, run as written from a folder whose ./dist holds the
# package; apt's questions are answered yes.
mkdir -p "$top/user/dist"
cp "$deb" "$top/user/dist/"
readme_block() {
    "$here/../readme/readme_block.sh" "$readme" "$1" > "$top/$1.sh" ||
        { echo "FAIL: the README has no block $1"; exit 1; }
    (cd "$top/user" && yes | DEBIAN_FRONTEND=noninteractive sh "$top/$1.sh")
}
# The dependencies are those of the build, so nothing is downloaded.
if ! readme_block deb-install >"$top/install.log" 2>&1; then
    cat "$top/install.log"
    echo "FAIL: the README's deb-install failed (output above)"
    exit 1
fi
installed || { echo "FAIL: the README's deb-install succeeded, but dpkg does not list $package as installed"; exit 1; }
echo "ok: the README's deb-install installed ${deb##*/}"

plugin_dir=$(pkg-config --variable=gimplibdir gimp-3.0)/plug-ins/file-jxr
plugin=$plugin_dir/file-jxr
owner=$(dpkg-query -S "$plugin" 2>/dev/null)
if [ ! -x "$plugin" ]; then
    fail "$plugin is not an executable after the install; the package holds:"$'\n'"$(dpkg-query -L $package)"
elif [ "${owner%%:*}" != "$package" ]; then
    fail "dpkg says $plugin belongs to '${owner%%:*}', not $package"
else
    echo "ok: the plug-in is at $plugin, where pkg-config says GIMP 3 looks"
fi

opened=0
if [ -x "$plugin" ]; then
    "$here/gimp3_opens.sh" --plugin "$plugin" --work "$top/gimp3"
    opened=$?
    [ "$opened" -eq 0 ] || [ "$opened" -eq 77 ] || fail "GIMP 3 with the installed package (above)"
fi

if readme_block deb-remove >"$top/remove.log" 2>&1; then
    echo "ok: the README's deb-remove removed $package"
else
    cat "$top/remove.log"
    fail "the README's deb-remove failed (output above)"
fi
installed && fail "dpkg still lists $package as installed after the removal"
[ -e "$plugin" ] && fail "$plugin is still there after the removal"
[ -e "$plugin_dir" ] && fail "$plugin_dir is still there after the removal"
installed || rm -f "$mark"

finish "installing and removing" "$opened"
