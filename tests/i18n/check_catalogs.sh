#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the catalogs against the template xgettext made from the sources:
# each compiles with msgfmt --check and prints nothing, translates every
# text of the template (none untranslated or fuzzy), and holds no
# translation of a text the sources no longer have.
#   check_catalogs.sh TEMPLATE.pot PO_DIR LANG...
set -u
pot=$1 podir=$2
shift 2
[ -s "$pot" ] || { echo "FAIL: no template at $pot" >&2; exit 1; }
grep -q '^msgid "[^"]' "$pot" || { echo "FAIL: the template $pot holds no marked text" >&2; exit 1; }
top=$(mktemp -d "${TMPDIR:-/tmp}/jxr-catalogs.XXXXXX")
trap 'rm -rf "$top"' EXIT
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}
for lang in "$@"; do
    po=$podir/$lang.po
    [ -r "$po" ] || { fail "no catalog $po"; continue; }
    out=$(LC_ALL=C msgfmt --check --verbose --output-file=/dev/null "$po" 2>&1)
    status=$?
    # --verbose prints one line of counts; anything else is a warning.
    extra=$(printf '%s\n' "$out" | grep -v -E '^[0-9]+ translated messages?\.$' || true)
    [ "$status" -eq 0 ] || fail "msgfmt --check $po: status $status"
    [ -z "$extra" ] || fail "msgfmt --check $po printed: $extra"
    LC_ALL=C msgmerge --quiet --no-fuzzy-matching --output-file="$top/$lang.po" "$po" "$pot" ||
        { fail "msgmerge $po $pot failed"; continue; }
    missing=$(LC_ALL=C msgattrib --untranslated --no-obsolete --no-wrap "$top/$lang.po" | grep '^msgid "[^"]')
    [ -z "$missing" ] || fail "$po has no translation of:
$missing"
    fuzzy=$(LC_ALL=C msgattrib --only-fuzzy --no-obsolete --no-wrap "$po" | grep '^msgid "[^"]')
    [ -z "$fuzzy" ] || fail "$po marks as fuzzy (not used):
$fuzzy"
    stale=$(LC_ALL=C msgattrib --only-obsolete --no-wrap "$top/$lang.po" | grep '^#~ msgid "[^"]')
    [ -z "$stale" ] || fail "$po translates texts the sources no longer hold:
$stale"
done
[ "$failed" -eq 0 ] && echo "every marked text is translated in: $*"
exit "$failed"
