#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints a fenced block of README.md, the one after its marker line
# `<!-- NAME -->`, or with --markers every fenced block's marker in order
# ("-" for a block that has none), so that tests run the README as it is.
#   readme_block.sh README NAME
#   readme_block.sh --markers README
set -eu
if [ "$1" = --markers ]; then
    awk '/^```/ { if (inside) { inside = 0; next }
                  inside = 1; print (prev ~ /^<!-- [a-z0-9-]+ -->$/ ? substr(prev, 6, length(prev) - 9) : "-")
                  next }
         { if ($0 != "") prev = $0 }' "$2"
    exit
fi
text=$(awk -v m="<!-- $2 -->" '$0 == m {on = 1; next} on && /^```/ {if (inside) exit; inside = 1; next} inside {print}' "$1")
[ -n "$text" ] || { echo "README has no block $2" >&2; exit 1; }
printf '%s\n' "$text"
