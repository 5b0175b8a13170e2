#!/bin/sh
# Installs what the tests need and runs the whole suite: unit tests, the
# core under valgrind, dispatch, the cases inside a real GIMP host
# (headless and under a private Xvfb), and the Debian package.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/apt-deps.sh" ca-certificates cmake g++ make pkg-config libgimp2.0-dev libjxr-dev libgexiv2-dev libseccomp-dev colord-data \
    gimp libjxr-tools libgtest-dev libbenchmark-dev valgrind xvfb xauth xdotool imagemagick \
    x11-utils time libgs-common liblcms2-dev clang libclang-rt-14-dev git build-essential dpkg-dev debhelper lintian
build=${JXR_TEST_BUILD_DIR:-$here/build-test}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJXR_WERROR=ON \
    -DJXR_BUILD_TESTS=ON -DJXR_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
