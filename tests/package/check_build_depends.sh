#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# debian/control's Build-Depends and scripts/packages/build.list name the
# same packages: every name of Build-Depends (each alternative, without
# versions; debhelper-compat aside) is in the list, and every name of the
# list is in Build-Depends or is one that build-essential brings, which
# Build-Depends leaves out by Debian's rules.
#   check_build_depends.sh SOURCE_DIR
# Exits 77 (skipped) when build-essential is not installed to say what it
# brings.
set -eu
source_dir=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A field's names: entries apart by commas, alternatives by |, each maybe
# with a version or an architecture.
names() {
    tr ',|' '\n\n' | sed -e 's/[[(<].*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u
}
awk '/^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, ""); print; next }
     on && /^[ \t]/ { print; next }
     { on = 0 }' "$source_dir/debian/control" | names | grep -vx debhelper-compat >"$tmp/control"
"$source_dir/scripts/packages.sh" --all build | sort -u >"$tmp/list"
essential=$(dpkg-query -W -f='${Depends}' build-essential 2>/dev/null) ||
    { echo "SKIP: build-essential is not installed"; exit 77; }
printf '%s\n' "$essential" | names >"$tmp/essential"

failures=0
missing=$(comm -23 "$tmp/control" "$tmp/list")
if [ -n "$missing" ]; then
    echo "FAIL: Build-Depends names what scripts/packages/build.list lacks:" $missing
    failures=$((failures + 1))
fi
extra=$(comm -13 "$tmp/control" "$tmp/list" | comm -23 - "$tmp/essential")
if [ -n "$extra" ]; then
    echo "FAIL: scripts/packages/build.list names what Build-Depends lacks:" $extra
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || exit 1
echo "ok: Build-Depends and build.list agree on $(wc -l <"$tmp/control") packages" \
    "(build.list adds $(comm -13 "$tmp/control" "$tmp/list" | tr '\n' ' ')from build-essential)"
