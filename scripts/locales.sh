#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Generates the locales the translation cases run under (de_DE.UTF-8 and
# fr_FR.UTF-8) where they are missing, with sudo when not root; with
# --root, in that Debian root (scripts/root.sh) instead of this system.
#   scripts/locales.sh [--root ROOT]
# Needs the locales package (scripts/packages/test.list).
set -eu
in=""
if [ "${1:-}" = --root ]; then
    in="chroot $2"
elif [ "$(id -u)" -ne 0 ]; then
    in="sudo"
fi
for name in de_DE fr_FR; do
    # locale -a spells the codeset "utf8".
    if $in locale -a 2>/dev/null | grep -qx "$name.utf8"; then continue; fi
    echo "locales.sh: generating $name.UTF-8"
    $in localedef -i "$name" -c -f UTF-8 "$name.UTF-8"
done
