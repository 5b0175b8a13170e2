#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The source map of docs/development.md is true of the tree: every path it
# names (in backticks, under the top folders) exists, and every folder of
# src/, src/core/ and tests/ has an entry of its own.
#   check_source_map.sh SOURCE_DIR
set -u
top=$1
doc=$top/docs/development.md
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
[ -f "$doc" ] || { echo "FAILED: there is no $doc"; exit 1; }
map=$(awk '/^## / {on = ($0 == "## Source map"); next} on' "$doc")
[ -n "$map" ] || { echo "FAILED: $doc has no section \"## Source map\""; exit 1; }
paths=$(printf '%s\n' "$map" | grep -o '`[^`]*`' | tr -d '`' |
        grep -E '^(src|tests|bench|fuzz|scripts|debian|docs)(/|$)' | sort -u)
for p in $paths; do
    if [ -e "$top/$p" ]; then echo "ok: $p"; else fail "the source map names $p, which does not exist"; fi
done
entries=$(printf '%s\n' "$map" | sed -n 's/^- `\([^`]*\)`.*/\1/p')
for d in "$top"/src/*/ "$top"/src/core/*/ "$top"/tests/*/; do
    [ -d "$d" ] || continue
    rel=${d#"$top"/}
    rel=${rel%/}
    printf '%s\n' "$entries" | grep -qx -- "$rel" || fail "the folder $rel has no entry in the source map"
done
[ "$failures" -eq 0 ] && echo PASS || exit 1
