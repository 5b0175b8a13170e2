# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the package checks: counting failures and the closing verdict.
# Exit status 77 is ctest's "skipped".
# shellcheck shell=bash
skip() { echo "SKIP: $*"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# finish WHAT OPENED: fails when a check failed, skips when OPENED is 77
# (gimp3_opens.sh found no "file-jxr-load"), else passes.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    if [ "$2" -eq 77 ]; then
        echo "SKIP: $1 passed, but the plug-in registers no \"file-jxr-load\" yet, so opening a file in GIMP 3 could not be checked"
        exit 77
    fi
    echo "$1 passed"
    exit 0
}
