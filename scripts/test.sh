#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the tests need (scripts/packages/*.list) and runs the whole
# suite of this machine's GIMP natively, built from scratch in
# ${JXR_TEST_BUILD_DIR:-<checkout>/build-test}:
#   scripts/test.sh [CTEST ARG]...
# The arguments go to that suite's ctest.
# - GIMP 3 (Debian 13, testing): the unit tests, valgrind, the fuzzing, the
#   cases inside the real GIMP 3 (headless, under a private Xvfb, as
#   nobody), install.sh, and the Debian package built and installed.
# - GIMP 2.10 (Debian 12): its suite, then the GIMP 3 suites as a Debian 13
#   and a testing machine run them: this same script natively in a Debian
#   13 root (GIMP 3.0) and in a testing root (GIMP 3.2), through
#   scripts/test-gimp3.sh, the whole suite on each (on 2 cores, about 7
#   minutes for 2.10, 6 for 3.0 and 7 for 3.2 once the roots are made).
# The suites run one after the other; the status is 0 when all pass.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${JXR_TEST_BUILD_DIR:-$here/build-test}
# The host sessions run their cases shuffled, so that no case leans on
# another having run first; the seed is in each host's log. Another seed:
# JXR_TEST_SHUFFLE=N; the order of definition: JXR_TEST_SHUFFLE= (empty).
JXR_TEST_SHUFFLE=${JXR_TEST_SHUFFLE-2027}
export JXR_TEST_SHUFFLE

native_suite() {
    # shellcheck disable=SC2046 # one package per word
    "$here/scripts/apt-deps.sh" $("$here/scripts/packages.sh" build test) &&
        "$here/scripts/apt-deps.sh" $("$here/scripts/packages.sh" --derived build test) &&
        "$here/scripts/locales.sh" &&
        cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJXR_WERROR=ON \
            -DJXR_BUILD_TESTS=ON -DJXR_BUILD_BENCH=ON &&
        cmake --build "$build" -j "$(nproc)" &&
        (cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@")
}

# apt of this machine offers GIMP 3's libgimp: the GIMP 3 suite is the one.
gimp=$("$here/scripts/packages.sh" build | grep -c '^libgimp-3' || true)
if [ "$gimp" -gt 0 ]; then
    native_suite "$@"
    exit
fi

failed=""
started=$(date +%s)
native_suite "$@" || failed="$failed GIMP-2.10"
gimp30=$(date +%s)
"$here/scripts/test-gimp3.sh" --release trixie || failed="$failed GIMP-3.0"
gimp32=$(date +%s)
"$here/scripts/test-gimp3.sh" --release testing || failed="$failed GIMP-3.2"
echo "test.sh: GIMP 2.10 suite $((gimp30 - started)) s, GIMP 3.0 suite $((gimp32 - gimp30)) s," \
    "GIMP 3.2 suite $(($(date +%s) - gimp32)) s"
if [ -n "$failed" ]; then
    echo "test.sh: failed:$failed" >&2
    exit 1
fi
