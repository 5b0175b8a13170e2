#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the GIMP 3 suite from a machine without GIMP 3 (Debian 12): exactly
# what a Debian 13 or testing machine runs, ./scripts/test.sh natively, in
# the root of that release (scripts/root.sh, entered with scripts/in-root.sh),
# after checking the roots' own rules (tests/roots/smoke.sh).
#   scripts/test-gimp3.sh [--release trixie|testing] [CTEST ARG]...
# trixie (GIMP 3.0) by default; testing has GIMP 3.2. The checkout goes in
# as git sees it and is built from scratch. The ctest logs (Testing/) and
# the host sessions' result files (results/: each case's verdict and
# assertions, the host's messages, a failed case's files) come out into
# ${JXR_TEST3_OUT:-<checkout>/build-test3-RELEASE}. The status is test.sh's.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
release=trixie
if [ "${1:-}" = --release ]; then
    release=${2:?--release needs trixie or testing}
    shift 2
fi
out=${JXR_TEST3_OUT:-$here/build-test3-$release}

# What the host needs for the roots (mmdebstrap, bubblewrap) is in the test list.
# shellcheck disable=SC2046 # one package per word
"$here/scripts/apt-deps.sh" $("$here/scripts/packages.sh" test)
"$here/tests/roots/smoke.sh" "$release"

rm -rf "$out"
mkdir -p "$out"
status=0
"$here/scripts/in-root.sh" "$release" --copy-in-git "$here" src --copy-out out "$out" \
    --env "JXR_TEST_SHUFFLE=${JXR_TEST_SHUFFLE-2027}" -- sh -c '
    status=0
    (cd src && ./scripts/test.sh "$@") || status=$?
    mkdir -p out
    [ ! -d src/build-test/Testing ] || cp -r src/build-test/Testing out/
    [ ! -d src/build-test/tests/gimp3/results ] || cp -r src/build-test/tests/gimp3/results out/
    exit "$status"
' sh "$@" || status=$?
if [ "$status" -ne 0 ]; then
    echo "test-gimp3: the GIMP 3 suite in the $release root failed (status $status); logs and results in $out" >&2
fi
exit "$status"
