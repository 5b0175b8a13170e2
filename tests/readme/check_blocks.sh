#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Every fenced block of README.md is run by the suite: each has a marker
# line, and each marker is named by a runner under tests/ or by
# elsewhere.list (the blocks that run outside this machine's suite); the
# list names only blocks the README has. No command is left in an indented
# block, where no marker can reach it.
#   check_blocks.sh README TESTS_DIR
set -u
readme=$1 tests=$2
here=$(cd "$(dirname "$0")" && pwd)
list=$here/elsewhere.list
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
markers=$("$here/readme_block.sh" --markers "$readme") || exit 1
[ -n "$markers" ] || fail "README.md has no fenced block"
n=0
for m in $markers; do
    n=$((n + 1))
    if [ "$m" = - ]; then
        fail "fenced block $n of README.md has no <!-- NAME --> marker line before it"
        continue
    fi
    [ "$(printf '%s\n' "$markers" | grep -cx -- "$m")" -eq 1 ] || fail "marker $m is used for more than one block"
    if grep -q "^$m[[:space:]]" "$list"; then
        echo "ok: $m runs elsewhere: $(sed -n "s/^$m[[:space:]]*//p" "$list" | tr -s " ")"
        continue
    fi
    runners=$(grep -rlw --exclude=elsewhere.list --exclude=check_blocks.sh -e "$m" "$tests" | sed "s|^$tests/||" | tr '\n' ' ')
    if [ -n "$runners" ]; then
        echo "ok: $m is run by $runners"
    else
        fail "no test runs the README block $m (no runner under tests/ names it, nor elsewhere.list)"
    fi
done
for m in $(grep -v '^#' "$list" | awk 'NF {print $1}'); do
    printf '%s\n' "$markers" | grep -qx -- "$m" || fail "elsewhere.list names $m, which README.md does not have"
done
indented=$(awk '/^```/ {inside = !inside; next} !inside && /^    +[^ -]/ && prev == "" {print NR": "$0} {prev = $0}' "$readme")
[ -z "$indented" ] || fail "indented blocks outside any fence (give them a fence and a marker): $indented"
[ "$failures" -eq 0 ] && echo PASS || exit 1
