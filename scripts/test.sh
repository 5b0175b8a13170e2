#!/bin/sh
# Installs what the tests need and runs the whole suite: unit tests, the
# core under valgrind, dispatch, the cases inside a real GIMP host
# (headless and under a private Xvfb), and the Debian package; then the
# same for GIMP 3 (scripts/test-gimp3.sh), in a Debian 13 root.
#   scripts/test.sh [CTEST ARG]...
# The arguments go to ctest of the GIMP 2.10 suite. On Debian 13, which has
# no GIMP 2.10, only the GIMP 3 suite runs, and they go to its ctest. The
# suites run one after the other; the status is 0 when both pass.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)

if [ -r /etc/os-release ] && grep -qx 'VERSION_CODENAME=trixie' /etc/os-release; then
    exec "$here/scripts/test-gimp3.sh" "$@"
fi

gimp2_suite() {
    "$here/scripts/apt-deps.sh" ca-certificates cmake g++ make pkg-config libgimp2.0-dev libjxr-dev libgexiv2-dev libseccomp-dev colord-data \
        gimp libjxr-tools libgtest-dev libbenchmark-dev valgrind xvfb xauth xdotool imagemagick \
        x11-utils time libgs-common liblcms2-dev clang libclang-rt-14-dev git build-essential dpkg-dev debhelper lintian &&
        cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJXR_WERROR=ON \
            -DJXR_BUILD_TESTS=ON -DJXR_BUILD_BENCH=ON &&
        cmake --build "$build" -j "$(nproc)" &&
        (cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@")
}

build=${JXR_TEST_BUILD_DIR:-$here/build-test}
failed=""
started=$(date +%s)
gimp2_suite "$@" || failed="$failed GIMP-2.10"
middle=$(date +%s)
"$here/scripts/test-gimp3.sh" || failed="$failed GIMP-3"
echo "test.sh: GIMP 2.10 suite $((middle - started)) s, GIMP 3 suite $(($(date +%s) - middle)) s"
if [ -n "$failed" ]; then
    echo "test.sh: failed:$failed" >&2
    exit 1
fi
