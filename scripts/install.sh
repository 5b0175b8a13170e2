#!/bin/sh
# Installs the build dependencies, builds the plug-in and installs it for
# the current user, so that GIMP opens .jxr, .wdp and .hdp files.
# It is built for the GIMP whose libgimp this system's apt offers: GIMP 3
# where libgimp-3.0-dev can be had (Debian 13), else GIMP 2.10 (Debian 12).
# The package names decide rather than the release's name, since they are
# what the build needs and what CMake then finds.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
libgimp_dev=$("$here/scripts/apt-deps.sh" --pick libgimp-3.0-dev libgimp2.0-dev)
case $libgimp_dev in
    libgimp-3.0-dev) gimp_version=3.0 ;;
    *) gimp_version=2.10 ;;
esac
"$here/scripts/apt-deps.sh" ca-certificates cmake g++ make pkg-config "$libgimp_dev" libjxr-dev libgexiv2-dev libseccomp-dev gimp
build=${JXR_BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target file-jxr -j "$(nproc)"
dest="${XDG_CONFIG_HOME:-$HOME/.config}/GIMP/$gimp_version/plug-ins/file-jxr"
mkdir -p "$dest"
install -m 755 "$build/file-jxr" "$dest/file-jxr"
echo "installed $dest/file-jxr"
