#!/bin/sh
# Prints the path of a Debian 13 ("trixie") root that holds GIMP 3, its
# development files and everything the test suite needs, making the root
# first when it is missing or incomplete.
#   scripts/debian13-root.sh
# On a Debian 13 machine it installs the same packages on the machine itself
# (through scripts/apt-deps.sh) and prints "/"; where gimp-console-3.0 is on
# PATH already it just prints "/". scripts/in-debian13.sh runs commands in
# the root.
#
# The root lives in ${XDG_CACHE_HOME:-$HOME/.cache}/file-jxr/debian13-KEY
# (FILE_JXR_CACHE replaces .../file-jxr), where KEY is a hash of the sorted package list (with the suite and the
# mirror): changing the list makes a new root. A root is built under a
# temporary name and renamed only once complete, so an interrupted build is
# never taken for a root; the next call removes its remains and starts
# again. Downloaded packages are kept in file-jxr/debs (those of the last
# build only) so that a rebuild need not fetch them again; the root itself
# keeps no package files. Roots of other package lists unused for two days
# are removed when a root is built. Every step that mounts something runs
# in a private mount namespace, so nothing stays mounted on the host.
#
# Needs root; as another user the build runs under sudo.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)

suite=trixie
mirror=http://deb.debian.org/debian
# What scripts/test.sh installs on Debian 12, by trixie's names, and llvm:
# without recommends, clang brings no llvm-symbolizer, which the fuzzing's
# leak suppressions need to name jxrlib's functions.
packages="ca-certificates cmake g++ make pkg-config libgimp-3.0-dev libjxr-dev
libgexiv2-dev libseccomp-dev colord-data gimp libjxr-tools libgtest-dev
libbenchmark-dev valgrind xvfb xauth xdotool imagemagick x11-utils time
libgs-common liblcms2-dev clang libclang-rt-19-dev llvm git build-essential
dpkg-dev debhelper lintian"

is_debian13() {
    [ -r /etc/os-release ] && grep -qx 'VERSION_CODENAME=trixie' /etc/os-release
}

if is_debian13; then
    # shellcheck disable=SC2086 # one word per package
    "$here/scripts/apt-deps.sh" $packages >&2
    echo /
    exit 0
fi
if command -v gimp-console-3.0 >/dev/null 2>&1; then
    echo /
    exit 0
fi

cache=${FILE_JXR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/file-jxr}
# shellcheck disable=SC2086 # one word per package
key_text=$(printf 'suite %s\nvariant minbase\nmirror %s\n' "$suite" "$mirror"
    printf '%s\n' $packages | sort -u)
key=$(printf '%s\n' "$key_text" | sha256sum | cut -c1-12)
root=$cache/debian13-$key
stamp=etc/file-jxr-root

if [ -f "$root/$stamp" ]; then
    echo "$root"
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    # The cache stays the calling user's, whatever HOME sudo sets.
    exec sudo env FILE_JXR_CACHE="$cache" "$0" "$@"
fi

"$here/scripts/apt-deps.sh" debootstrap >&2

mkdir -p "$cache" "$cache/debs"
exec 9>"$cache/debian13.lock"
flock 9
# Another call may have built it while this one waited.
if [ -f "$root/$stamp" ]; then
    echo "$root"
    exit 0
fi

# Removes a tree that must hold no mount point; the namespaces make sure of
# that, this check refuses to delete through one all the same.
remove_tree() {
    if grep -qF " $1" /proc/mounts; then
        echo "debian13-root: $1 has something mounted under it; not removing it" >&2
        exit 1
    fi
    rm -rf --one-file-system "$1"
}

# Remains of interrupted builds (the lock says no build is running), a root
# that lost its stamp, and roots of other package lists nobody used lately.
for old in "$cache"/debian13-*; do
    [ -d "$old" ] || continue
    case $old in
        "$root") remove_tree "$old" ;;
        *.tmp.*) remove_tree "$old" ;;
        *)
            used=$old/work
            [ -e "$used" ] || used=$old/$stamp
            if [ -z "$(find "$used" -mmin -2880 2>/dev/null)" ]; then
                echo "removing the unused root $old" >&2
                remove_tree "$old"
            fi
            ;;
    esac
done

tmp=$root.tmp.$$
start=$(date +%s)
echo "making the Debian 13 root $root (debootstrap, then apt)" >&2
# debootstrap mounts proc and sys in the target: keep them in a namespace
# that ends with this shell (see scripts/in-debian13.sh).
setpriv --pdeathsig KILL unshare --mount --propagation private --pid --fork --kill-child \
    debootstrap --variant=minbase --cache-dir="$cache/debs" "$suite" "$tmp" "$mirror" >&2
bootstrapped=$(date +%s)

# The root holds no device nodes: runs bind the host's few devices onto
# these plain files inside their namespace.
for dev in null zero full random urandom tty console ptmx; do
    rm -f "$tmp/dev/$dev"
    touch "$tmp/dev/$dev"
done

rm -f "$tmp/etc/apt/sources.list"
cat >"$tmp/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: $suite-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
cp /etc/resolv.conf "$tmp/etc/resolv.conf"
# A root that is thrown away when a build fails needs no fsync per file.
echo force-unsafe-io >"$tmp/etc/dpkg/dpkg.cfg.d/file-jxr-unsafe-io"
# No service may start inside.
printf '#!/bin/sh\nexit 101\n' >"$tmp/usr/sbin/policy-rc.d"
chmod 755 "$tmp/usr/sbin/policy-rc.d"

# Packages downloaded by an earlier build: hard links, no copies.
archives=$tmp/var/cache/apt/archives
for deb in "$cache"/debs/*.deb; do
    [ -e "$deb" ] || continue
    [ -e "$archives/${deb##*/}" ] || ln "$deb" "$archives/" 2>/dev/null || cp "$deb" "$archives/"
done

# shellcheck disable=SC2086 # one word per package
"$here/scripts/in-debian13.sh" --root "$tmp" -- sh -c '
    set -e
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$@"
' sh $packages >&2

# Keep this build's packages for the next one, then empty the root's cache.
rm -rf "$cache/debs.new"
mkdir "$cache/debs.new"
for deb in "$archives"/*.deb; do
    [ -e "$deb" ] || continue
    ln "$deb" "$cache/debs.new/" 2>/dev/null || cp "$deb" "$cache/debs.new/"
done
rm -rf "$cache/debs"
mv "$cache/debs.new" "$cache/debs"
"$here/scripts/in-debian13.sh" --root "$tmp" -- apt-get clean >&2
rm -rf "$tmp/work"
rm -f "$tmp/usr/sbin/policy-rc.d" "$tmp/etc/dpkg/dpkg.cfg.d/file-jxr-unsafe-io"

printf '%s\n' "$key_text" >"$tmp/$stamp"
mv "$tmp" "$root"
end=$(date +%s)
echo "made $root in $((end - start)) s (debootstrap $((bootstrapped - start)) s, packages $((end - bootstrapped)) s), $(du -sh --one-file-system "$root" | cut -f1)" >&2
echo "$root"
