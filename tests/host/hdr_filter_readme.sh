#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the GIMP 2.10 HDR to SDR call of README.md as it is written there, in
# a fresh profile holding the plug-in, on a half-float JPEG XR file, and
# checks that it wrote an 8-bit PNG.
#   hdr_filter_readme.sh PLUGIN FIXTURE_WRITER README.md
set -u
readme_block=$(cd "$(dirname "$0")/../readme" && pwd)/readme_block.sh
plugin=$1 writer=$2 readme=$3
top=$(mktemp -d "${TMPDIR:-/tmp}/jxr-filter-readme.XXXXXX")
trap 'rm -rf "$top"' EXIT
"$(dirname "$0")/fresh_profile.sh" "$top/profile" "$plugin" || exit 1
cd "$top" || exit 1
"$writer" shot.jxr || exit 1
"$readme_block" "$readme" gimp2-hdr-filter-script-fu > recipe.sh
[ -s recipe.sh ] || { echo "FAILED: README has no GIMP 2.10 HDR to SDR call"; exit 1; }
env -u DISPLAY -u WAYLAND_DISPLAY GIMP2_DIRECTORY="$top/profile" LC_ALL=C.UTF-8 \
    timeout 300 sh recipe.sh > recipe.log 2>&1
# An 8-bit PNG: its header's bit depth (byte 25) is 8.
if [ "$(head -c 8 shot.png 2>/dev/null | od -An -tx1 | tr -d ' ')" != 89504e470d0a1a0a ] ||
   [ "$(od -An -j24 -N1 -tu1 shot.png | tr -d ' ')" != 8 ]; then
    echo "FAILED: the recipe wrote no 8-bit PNG"
    cat recipe.log
    exit 1
fi
echo PASS
