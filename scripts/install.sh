#!/bin/sh
# Installs the build dependencies, builds the plug-in and installs it for
# the current user, so that GIMP opens .jxr, .wdp and .hdp files.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/apt-deps.sh" ca-certificates cmake g++ make pkg-config libgimp2.0-dev libjxr-dev libgexiv2-dev libseccomp-dev gimp
build=${JXR_BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target file-jxr -j "$(nproc)"
dest="${XDG_CONFIG_HOME:-$HOME/.config}/GIMP/2.10/plug-ins/file-jxr"
mkdir -p "$dest"
install -m 755 "$build/file-jxr" "$dest/file-jxr"
echo "installed $dest/file-jxr"
