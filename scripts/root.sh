#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the path of a Debian root that holds GIMP 3, its development files
# and everything the test suite needs (scripts/packages/*.list), making the
# root first with mmdebstrap when it is missing.
#   scripts/root.sh RELEASE
# RELEASE is trixie (Debian 13: GIMP 3.0) or testing (GIMP 3.2).
# scripts/in-root.sh runs commands in a root.
#
# The root lives in ${XDG_CACHE_HOME:-$HOME/.cache}/file-jxr/root-RELEASE-KEY
# (FILE_JXR_CACHE replaces .../file-jxr), where KEY is a hash of the package
# list with the suite, the mirror and mmdebstrap's options: changing any of
# them makes a new root. A root is built under a temporary name and renamed
# only once complete, so an interrupted build is never taken for a root;
# the next build removes its remains. Roots of the same release with another
# key, unused for two days, are removed when a root is built. Runs never
# change a root (scripts/in-root.sh lays a throw-away layer over it).
# mmdebstrap runs in a private mount namespace: whatever it mounts in the
# root goes with it, however it ends.
#
# Needs root; as another user it runs under sudo.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
me=root.sh

release=${1:-}
mirror=http://deb.debian.org/debian
security=http://deb.debian.org/debian-security
case $release in
    trixie)
        suite=trixie
        sources="deb $mirror $suite main
deb $mirror $suite-updates main
deb $security $suite-security main"
        aptopt=
        ;;
    testing)
        suite=testing
        sources="deb $mirror $suite main"
        # The archive here serves testing from a snapshot whose Release file
        # is past its Valid-Until date, so apt would refuse it. mmdebstrap
        # writes the option into the root's apt.conf.d (99mmdebstrap) too,
        # so apt in the root takes the same archive later.
        aptopt='Acquire::Check-Valid-Until "false";'
        ;;
    *)
        echo "usage: $me trixie|testing" >&2
        exit 2
        ;;
esac

cache=${FILE_JXR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/file-jxr}
variant=apt
key_text=$(printf 'suite %s\nvariant %s\naptopt %s\n%s\nlocales %s\n' "$suite" "$variant" "$aptopt" "$sources" \
        "$(grep -o '[a-z][a-z]_[A-Z][A-Z]' "$here/scripts/locales.sh" | sort -u | tr '\n' ' ')"
    "$here/scripts/packages.sh" --gimp 3 build test | sort -u
    "$here/scripts/packages.sh" --all build test | grep -F '{clang}' | sort -u)
key=$(printf '%s\n' "$key_text" | sha256sum | cut -c1-12)
root=$cache/root-$release-$key
stamp=etc/file-jxr-root

if [ -f "$root/$stamp" ]; then
    echo "$root"
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    # The cache stays the calling user's, whatever HOME sudo sets.
    exec sudo env FILE_JXR_CACHE="$cache" "$0" "$@"
fi

command -v mmdebstrap >/dev/null ||
    { echo "$me: mmdebstrap is missing (scripts/packages/test.list; scripts/test-gimp3.sh installs it)" >&2; exit 1; }
mkdir -p "$cache"
exec 9>"$cache/root-$release.lock"
flock 9
# Another call may have built it while this one waited.
if [ -f "$root/$stamp" ]; then
    echo "$root"
    exit 0
fi

# Removes a tree; nothing is ever mounted under a root outside a namespace,
# and this refuses to delete through a mount all the same.
remove_tree() {
    if grep -qF " $1" /proc/mounts; then
        echo "$me: $1 has something mounted under it; not removing it" >&2
        exit 1
    fi
    rm -rf --one-file-system "$1"
}

# Remains of interrupted builds (the lock says none is running), and roots
# of other package lists nobody used lately (scripts/in-root.sh touches the
# stamp of the root it runs in).
for old in "$cache"/root-"$release"-*; do
    [ -d "$old" ] || continue
    case $old in
        *.tmp.*) remove_tree "$old" ;;
        *)
            if [ -z "$(find "$old/$stamp" -mmin -2880 2>/dev/null)" ]; then
                echo "$me: removing the unused root $old" >&2
                remove_tree "$old"
            fi
            ;;
    esac
done

tmp=$root.tmp.$$
start=$(date +%s)
echo "$me: making the $release root $root with mmdebstrap" >&2
# shellcheck disable=SC2046 # one package per word
include=$(printf '%s,' $("$here/scripts/packages.sh" --gimp 3 build test))
# The names that follow the root's clang, once clang is in.
derived="chroot \"\$1\" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
\$(JXR_CLANG=\"chroot \$1 clang\" '$here/scripts/packages.sh' --gimp 3 --derived build test)"
# The locales the translation cases run under.
locales="'$here/scripts/locales.sh' --root \"\$1\""
set -- --mode=root --variant="$variant" --include="${include%,}" \
    --dpkgopt=force-unsafe-io --customize-hook="$derived" --customize-hook="$locales"
[ -z "$aptopt" ] || set -- "$@" --aptopt="$aptopt"
setpriv --pdeathsig KILL unshare --mount --propagation private --pid --fork --kill-child \
    mmdebstrap "$@" "$suite" "$tmp" "$sources" >&2
# A root that is thrown away when a build fails needed no fsync per file;
# one that is kept gets dpkg's usual care when a run installs into it.
rm -f "$tmp"/etc/dpkg/dpkg.cfg.d/99mmdebstrap

printf '%s\n' "$key_text" >"$tmp/$stamp"
mv "$tmp" "$root"
echo "$me: made $root in $(($(date +%s) - start)) s, $(du -sh --one-file-system "$root" | cut -f1)" >&2
echo "$root"
