#!/bin/sh
# Builds the plug-in for GIMP 3 with its tests and runs them: the core's
# unit tests (against Debian 13's jxrlib), valgrind, the bounded fuzzing,
# and the cases inside a real gimp-console-3.0 (headless, under a private
# Xvfb, and as nobody). On Debian 13 it installs what it needs and runs on
# the machine; elsewhere it runs in the Debian 13 root of
# scripts/debian13-root.sh, making the root first when it is missing, and
# first checks the root's own rules (tests/debian13/smoke.sh).
#   scripts/test-gimp3.sh [CTEST ARG]...
# The checkout goes in as git sees it (scripts/in-debian13.sh --copy-in-git)
# and is built from scratch. The ctest logs (Testing/) and the host
# sessions' result files (results/: each case's verdict and assertions, the
# host's messages, a failed case's files) come out into
# ${JXR_TEST3_OUT:-<checkout>/build-test3}. The status is ctest's, or 1
# when the build failed.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out=${JXR_TEST3_OUT:-$here/build-test3}

root=$("$here/scripts/debian13-root.sh")
if [ "$root" != / ]; then
    "$here/tests/debian13/smoke.sh"
fi

rm -rf "$out"
mkdir -p "$out"
status=0
"$here/scripts/in-debian13.sh" --copy-in-git "$here" src --copy-out out "$out" -- sh -c '
    jobs=$(nproc)
    mkdir -p out
    cmake -S src -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJXR_WERROR=ON \
        -DJXR_BUILD_TESTS=ON -DJXR_BUILD_BENCH=ON &&
        cmake --build build -j "$jobs" || exit 1
    status=0
    (cd build && ctest --output-on-failure -j "$jobs" "$@") || status=$?
    cp -r build/Testing out/
    [ -d build/tests/gimp3/results ] && cp -r build/tests/gimp3/results out/
    exit "$status"
' sh "$@" || status=$?
if [ "$status" -ne 0 ]; then
    echo "test-gimp3: the GIMP 3 suite failed (status $status); logs and results in $out" >&2
fi
exit "$status"
