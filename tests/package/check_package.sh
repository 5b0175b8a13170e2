#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package with scripts/build-deb.sh and checks what it
# holds: exactly the plug-in and its three documents, the dependencies that
# dpkg-shlibdeps computes and the GIMP it is for, no lintian errors, and a
# plug-in that works in a real GIMP once taken out of the package (GIMP
# 2.10: host cases that load and export; GIMP 3: found, queried and opening
# a file, see gimp3_opens.sh). Nothing is installed system-wide, and the
# source tree must be left as it was.
#   check_package.sh --gimp 2 --source DIR --driver PATH --version X.Y.Z
#   check_package.sh --gimp 3 --source DIR --version X.Y.Z [--keep DIR]
# --keep copies the package into DIR when it passed (for
# check_installed_package.sh).
# Exits 77 (skipped) when the packaging tools or build dependencies are
# missing, or when all passed but GIMP 3 has no "file-jxr-load" yet.
set -u
gimp="" source_dir="" driver="" version="" keep=""
while [ $# -gt 0 ]; do
    case $1 in
        --gimp) gimp=$2; shift 2 ;;
        --source) source_dir=$2; shift 2 ;;
        --driver) driver=$2; shift 2 ;;
        --version) version=$2; shift 2 ;;
        --keep) keep=$2; shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done
# A package an earlier run kept must not stand for one this run did not make.
[ -z "$keep" ] || rm -f "$keep"/gimp-plugin-jxr_*.deb
# What differs between the two GIMPs: the libgimp, the console, the host
# dependency, and the libraries the plug-in must depend on by name.
case $gimp in
    2) module=gimp-2.0 console=gimp-console-2.10 host_dependency='gimp (>= 2.10)'
       libraries="libjxr0 libgimp2.0 libseccomp2" ;;
    3) module=gimp-3.0 console=gimp-console-3 host_dependency='gimp (>= 3.0)'
       libraries="libjxr0t64 libgimp-3.0-0 libseccomp2" ;;
    *) echo "--gimp must be 2 or 3" >&2; exit 2 ;;
esac

# shellcheck source-path=SCRIPTDIR source=outcome.sh
. "$(dirname "$0")/outcome.sh"

tools="dpkg-buildpackage:dpkg-dev dpkg-checkbuilddeps:dpkg-dev dh:debhelper lintian:lintian
       pkg-config:pkg-config $console:gimp"
[ "$gimp" = 3 ] && tools="$tools JxrEncApp:libjxr-tools"
for tool in $tools; do
    command -v "${tool%%:*}" >/dev/null || skip "${tool%%:*} is missing (Debian package ${tool#*:})"
done
# debian/rules builds for the libgimp it finds, GIMP 3's first.
pkg-config --exists "$module" || skip "$module is not installed, so the package would be for the other GIMP"
[ "$gimp" = 3 ] || ! pkg-config --exists gimp-3.0 ||
    skip "gimp-3.0 is installed too, so the package would be for GIMP 3"
# The package is made from the committed tree of a git checkout, or from
# the files of a copy without git (as scripts/in-root.sh makes one).
in_git=no
if git -C "$source_dir" rev-parse --verify -q HEAD >/dev/null 2>&1; then
    in_git=yes
fi
# What the tree holds: git's view of it, or else its files with their
# times, less build folders (as build-deb.sh copies it).
tree_state() {
    if [ "$in_git" = yes ]; then
        git -C "$source_dir" status --porcelain --untracked-files=all
    else
        tar -C "$source_dir" --exclude=./.git --exclude=./dist --exclude-tag-all=CMakeCache.txt \
            --sort=name -cf - . | sha256sum
    fi
}
# Status 1 is unmet dependencies; anything else (a broken debian/control) fails.
unmet=$(cd "$source_dir" && dpkg-checkbuilddeps 2>&1)
case $? in
    0) ;;
    1) skip "build dependencies missing: $unmet" ;;
    *) echo "FAIL: $unmet"; exit 1 ;;
esac

top=$(mktemp -d "${TMPDIR:-/tmp}/jxr-package.XXXXXX")
trap 'rm -rf "$top"' EXIT
status_before=$(tree_state)
parent_before=$(ls -d "$source_dir"/../gimp-plugin-jxr_* 2>/dev/null)
[ "$in_git" = no ] || [ -z "$status_before" ] ||
    echo "note: the package is built from HEAD; these changes are not in it:"$'\n'"$status_before"

if ! "$source_dir/scripts/build-deb.sh" --no-install "$top/dist" >"$top/build.log" 2>&1; then
    tail -n 60 "$top/build.log"
    echo "FAIL: scripts/build-deb.sh failed (last lines above)"
    exit 1
fi
debs=("$top"/dist/*.deb)
deb=$(ls "$top"/dist/gimp-plugin-jxr_*.deb 2>/dev/null)
if [ ! -f "$deb" ]; then
    echo "FAIL: no gimp-plugin-jxr_*.deb among: ${debs[*]##*/}"
    exit 1
fi
[ ${#debs[@]} -eq 1 ] ||
    fail "expected only ${deb##*/} (no debug symbols or other packages), got: ${debs[*]##*/}"
echo "built ${deb##*/}"

package=$(dpkg-deb -f "$deb" Package)
[ "$package" = gimp-plugin-jxr ] || fail "the package is called '$package', not gimp-plugin-jxr"
deb_version=$(dpkg-deb -f "$deb" Version)
[ "${deb_version%-*}" = "$version" ] ||
    fail "package version $deb_version does not match the project version $version (debian/changelog)"

plugin_path=$(pkg-config --variable=gimplibdir "$module")/plug-ins/file-jxr/file-jxr
doc=/usr/share/doc/gimp-plugin-jxr
# Every picture and page of docs/, beside the README, so that its links
# work: the README links to none that is not there.
pictures=$(cd "$source_dir" && ls docs/*.png docs/*.md 2>/dev/null | sed 's|^|'"$doc"'/|' | sort)
[ -n "$pictures" ] || fail "docs/ holds no pictures"
linked=$(grep -o '](docs/[^)]*)' "$source_dir/README.md" | sed 's|^](|'"$doc"'/|; s|)$||' | sort -u)
[ -n "$linked" ] || fail "the README links to no pictures under docs/"
unshipped=$(comm -23 <(echo "$linked") <(echo "$pictures"))
[ -z "$unshipped" ] || fail "the README links to files that docs/ does not hold:"$'\n'"$unshipped"
# A catalog for each language of po/, beside the plug-in, where it looks.
catalogs=$(for po in "$source_dir"/po/*.po; do
    lang=$(basename "$po" .po)
    echo "$(dirname "$plugin_path")/locale/$lang/LC_MESSAGES/file-jxr.mo"
done)
[ -n "$catalogs" ] || fail "po/ holds no catalog"
expected=$(printf '%s\n' "$plugin_path" "$doc/README" "$doc/copyright" \
                         "$doc/changelog.Debian.gz" $pictures $catalogs | sort)
# Everything but directories, so a stray link or device counts as extra.
actual=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|' | sort)
missing=$(comm -23 <(echo "$expected") <(echo "$actual"))
extra=$(comm -13 <(echo "$expected") <(echo "$actual"))
[ -z "$missing" ] || fail "missing from the package:"$'\n'"$missing"
[ -z "$extra" ] || fail "in the package but not expected:"$'\n'"$extra"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
IFS=',' read -ra entries <<<"$depends"
entries=("${entries[@]# }")
has_name() {
    for dep in "${entries[@]}"; do [ "${dep%% *}" = "$1" ] && return 0; done
    return 1
}
has_entry() {
    for dep in "${entries[@]}"; do [ "$dep" = "$1" ] && return 0; done
    return 1
}
# The libraries with whatever version dpkg-shlibdeps computed; the host as written.
for lib in $libraries; do
    has_name "$lib" || fail "Depends lacks $lib"
done
has_entry "$host_dependency" || fail "Depends lacks $host_dependency"

# lintian exits 1 on errors and higher when it could not check at all.
lintian "$deb" >"$top/lintian.log" 2>&1
lintian_status=$?
cat "$top/lintian.log"
if [ "$lintian_status" -ne 0 ] || grep -q '^E: ' "$top/lintian.log"; then
    fail "lintian reports errors or did not run (status $lintian_status, output above)"
fi

# The packaged plug-in itself, from the extracted files, in a fresh profile.
mkdir -p "$top/root"
dpkg-deb -x "$deb" "$top/root"
opened=0
if [ ! -x "$top/root$plugin_path" ]; then
    fail "the plug-in is not an executable at $plugin_path in the package"
elif [ "$gimp" = 3 ]; then
    [ -e "$plugin_path" ] &&
        echo "note: $plugin_path is installed system-wide; GIMP registers both copies"
    "$(dirname "$0")/gimp3_opens.sh" --plugin "$top/root$plugin_path" --work "$top/gimp3" --into-profile
    opened=$?
    [ "$opened" -eq 0 ] || [ "$opened" -eq 77 ] || fail "GIMP 3 with the packaged plug-in (above)"
else
    [ -e "$plugin_path" ] &&
        echo "note: $plugin_path is installed system-wide; GIMP registers both copies"
    cases=(
        'EachLayout/LoadLayout.NewImageHasOneBackgroundLayerWithExactPixels/RGB'
        'ByNameAndMagic/HostRouting.GenericLoadReachesThePlugin/no_extension'
        'EachFormat/SaveRoundTrip.LosslessFileHoldsExactlyThePixels/RGBA'
        'SaveBlackWhite.BothColourMapOrdersComeBackInTheirOrder'
    )
    filter=$(IFS=:; echo "${cases[*]}")
    results=$top/results
    "$source_dir/tests/host/run_host.sh" --plugin "$top/root$plugin_path" --driver "$driver" \
        --session package --display none --filter "$filter" --results "$results"
    if [ ! -f "$results/DONE" ]; then
        fail "the GIMP session did not finish"
    else
        for c in "${cases[@]}"; do
            result=$results/${c//\//_}.result
            if [ ! -f "$result" ]; then
                fail "no result for $c: the driver did not run it"
            elif [ "$(head -n 1 "$result")" != PASS ]; then
                fail "$c in GIMP with the packaged plug-in:"$'\n'"$(cat "$result")"
            fi
        done
    fi
fi

status_after=$(tree_state)
[ "$status_after" = "$status_before" ] ||
    fail "the source tree changed:"$'\n'"before:"$'\n'"$status_before"$'\n'"after:"$'\n'"$status_after"
parent_after=$(ls -d "$source_dir"/../gimp-plugin-jxr_* 2>/dev/null)
[ "$parent_after" = "$parent_before" ] ||
    fail "files appeared beside the source tree:"$'\n'"$parent_after"

# Only a package that passed is handed on.
if [ -n "$keep" ] && [ "$failures" -eq 0 ]; then
    if ! { mkdir -p "$keep" && cp "$deb" "$keep/"; }; then fail "could not keep the package in $keep"; fi
fi
finish "the package checks" "$opened"
