#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# One host case's verdict, from the file its session wrote.
result=$1
if [ ! -f "$result" ]; then
    echo "no result for this case: the host session did not run it (see host.session.*)"
    exit 1
fi
cat "$result"
case $(head -n 1 "$result") in
    PASS) exit 0 ;;
    SKIP) exit 77 ;;
    *) exit 1 ;;
esac
