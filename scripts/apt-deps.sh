#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages named on the command line that are not
# installed yet (with sudo when not root).
#   scripts/apt-deps.sh PACKAGE...
#   scripts/apt-deps.sh --pick PACKAGE...
# --pick installs nothing: it prints the first of the alternatives that this
# system's apt can install (its archive has it, or it is installed), for
# names that differ between Debian releases, such as libgimp-3.0-dev and
# libgimp2.0-dev. It reads the package lists once more after an update when
# they name none of them, and fails when none can be had.
set -eu
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

# The version apt would install, empty when it knows of none.
candidate() {
    apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p' | grep -v '^(none)$' || true
}

if [ "${1:-}" = --pick ]; then
    shift
    [ $# -gt 0 ] || { echo "apt-deps: --pick needs package names" >&2; exit 2; }
    for attempt in lists updated; do
        for pkg in "$@"; do
            if [ -n "$(candidate "$pkg")" ]; then
                echo "$pkg"
                exit 0
            fi
        done
        [ "$attempt" = lists ] || break
        echo "apt knows none of $*: updating its package lists" >&2
        $sudo apt-get update >&2
    done
    echo "apt-deps: none of $* can be installed here" >&2
    exit 1
fi

missing=""
for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $pkg"
    fi
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
