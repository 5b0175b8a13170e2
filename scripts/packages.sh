#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the Debian packages of the lists in scripts/packages/, one a line:
# build.list (building the plug-in) and test.list (what the tests add).
#   scripts/packages.sh [--gimp 2|3] PURPOSE...
#   scripts/packages.sh [--gimp 2|3] --derived PURPOSE...
#   scripts/packages.sh --all PURPOSE...
# A line "NAME gimp=N" is for GIMP N only. --gimp picks N; without it, N is
# the GIMP whose names this machine's apt can install (3 first), so the
# same lists serve Debian 12 (GIMP 2.10), Debian 13 and testing (GIMP 3).
# Names holding {clang} are left out, since they follow the installed clang:
# --derived prints only those, with {clang} replaced by the major version of
# ${JXR_CLANG:-clang} (a command, so a root's clang can be asked). --all
# prints every name as written, for tests/package/check_build_depends.sh.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
lists=$here/scripts/packages

fail() {
    echo "packages.sh: $*" >&2
    exit 2
}

gimp=
mode=plain
while [ $# -gt 0 ]; do
    case $1 in
        --gimp)
            [ $# -ge 2 ] || fail "--gimp needs 2 or 3"
            gimp=$2
            shift 2
            ;;
        --derived | --all)
            mode=${1#--}
            shift
            ;;
        -*) fail "unknown option $1" ;;
        *) break ;;
    esac
done
[ $# -gt 0 ] || fail "name a list: build, test"
for purpose in "$@"; do
    [ -r "$lists/$purpose.list" ] || fail "no list $lists/$purpose.list"
done

# Each list's entries as "NAME TAG" lines (TAG "-" when untagged).
entries() {
    for purpose in "$@"; do
        sed -e 's/#.*//' "$lists/$purpose.list" | awk 'NF { print $1, (NF > 1 ? $2 : "-") }'
    done
}

if [ "$mode" = all ]; then
    entries "$@" | cut -d' ' -f1
    exit 0
fi

if [ -z "$gimp" ]; then
    # The tagged names of GIMP 3 first: the first that apt can install
    # tells which GIMP this machine has.
    # shellcheck disable=SC2046 # one name per word
    picked=$("$here/scripts/apt-deps.sh" --pick $(entries build test | awk '$2 == "gimp=3" { print $1 }') \
        $(entries build test | awk '$2 == "gimp=2" { print $1 }')) ||
        fail "apt offers no libgimp of either GIMP here"
    gimp=$(entries build test | awk -v name="$picked" '$1 == name { sub(/gimp=/, "", $2); print $2 }')
fi
case $gimp in
    2 | 3) ;;
    *) fail "--gimp must be 2 or 3, not $gimp" ;;
esac

if [ "$mode" = derived ]; then
    version=$(${JXR_CLANG:-clang} -dumpversion) || fail "no clang to take the version from"
    major=${version%%.*}
    entries "$@" | awk -v gimp="gimp=$gimp" -v major="$major" '
        ($2 == "-" || $2 == gimp) && index($1, "{clang}") { gsub(/\{clang\}/, major, $1); print $1 }'
    exit 0
fi
entries "$@" | awk -v gimp="gimp=$gimp" '($2 == "-" || $2 == gimp) && !index($1, "{clang}") { print $1 }'
