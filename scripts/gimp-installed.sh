#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Names the installed GIMP's programs and folders, as that GIMP tells them:
#   scripts/gimp-installed.sh console [MAJOR]       its console program
#   scripts/gimp-installed.sh gui [MAJOR]           its full program
#   scripts/gimp-installed.sh user-version [MAJOR]  the version that names
#                                 its per-user folder (~/.config/GIMP/3.2)
#   scripts/gimp-installed.sh version [MAJOR]       its full version
# MAJOR (2 or 3) picks a GIMP when both are installed; by default GIMP 3
# when it is there. Programs are printed by their versioned names
# (gimp-console-3.0, gimp-console-3.2, gimp-console-2.10), taken from the
# console's own --version, since each GIMP release names them anew and only
# GIMP 3's gimp-console-3 stays. Fails when no such GIMP is installed.
set -eu
what=${1:-}
major=${2:-}

# A GIMP's console by its stable name, else the newest versioned one on PATH.
find_console() {
    case $1 in
        3) stable=gimp-console-3 ;;
        2) stable=gimp-console-2.10 ;;
        *) return 1 ;;
    esac
    if command -v "$stable" >/dev/null 2>&1; then
        echo "$stable"
        return 0
    fi
    found=$(IFS=:; for dir in $PATH; do ls "$dir" 2>/dev/null; done |
        grep -x "gimp-console-$1\.[0-9]*" | sort -t. -k2,2n | tail -n 1)
    [ -n "$found" ] && echo "$found"
}

if [ -z "$major" ]; then
    major=3
    find_console 3 >/dev/null || major=2
fi
console=$(find_console "$major") || {
    echo "gimp-installed.sh: no GIMP $major console is on PATH" >&2
    exit 1
}
# "GNU Image Manipulation Program version 3.2.6"
version=$("$console" --version | sed -n 's/.* version \([0-9][0-9.]*\).*/\1/p' | head -n 1)
[ -n "$version" ] || { echo "gimp-installed.sh: $console --version names no version" >&2; exit 1; }
minor=$(echo "$version" | cut -d. -f1,2)

# A versioned name where this GIMP has one.
named() {
    if command -v "$1-$minor" >/dev/null 2>&1; then echo "$1-$minor"; else echo "$2"; fi
}
case $what in
    console) named gimp-console "$console" ;;
    gui) named gimp "gimp-$major" ;;
    user-version) echo "$minor" ;;
    version) echo "$version" ;;
    *)
        echo "usage: gimp-installed.sh console|gui|user-version|version [2|3]" >&2
        exit 2
        ;;
esac
