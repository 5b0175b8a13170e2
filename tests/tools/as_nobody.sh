#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs PROGRAM as nobody from a copy in a folder of its own under /tmp, so
# that nobody reaches it wherever the build tree is: a checkout inside a
# folder made by `mktemp -d` (0700) is closed to nobody.
#   as_nobody.sh PROGRAM [ARG]...
# The program gets TMPDIR=/tmp; the status is its own.
set -eu
program=$1
shift
dir=$(mktemp -d /tmp/jxr-as-nobody.XXXXXX)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"
copy=$dir/${program##*/}
cp "$program" "$copy"
chmod 755 "$copy"
cd "$dir"
status=0
setpriv --reuid=65534 --regid=65534 --clear-groups env TMPDIR=/tmp "$copy" "$@" || status=$?
exit "$status"
