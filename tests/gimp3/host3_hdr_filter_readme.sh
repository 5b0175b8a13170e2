#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the GIMP 3 HDR to SDR call of README.md as it is written there, in a
# fresh profile holding the plug-in, on a floating-point TIFF, and checks
# that it wrote an 8-bit PNG.
#   host3_hdr_filter_readme.sh PLUGIN README.md
set -u
readme_block=$(cd "$(dirname "$0")/../readme" && pwd)/readme_block.sh
plugin=$1 readme=$2
top=$(mktemp -d "${TMPDIR:-/tmp}/jxr-filter-readme3.XXXXXX")
trap 'rm -rf "$top"' EXIT
mkdir -p "$top/profile/plug-ins/file-jxr"
cp "$plugin" "$top/profile/plug-ins/file-jxr/file-jxr"
export GIMP3_DIRECTORY=$top/profile
cd "$top" || exit 1
"$readme_block" "$readme" gimp3-hdr-filter-script-fu > recipe.sh
[ -s recipe.sh ] || { echo "FAILED: README has no GIMP 3 HDR to SDR call"; exit 1; }
# A 32 x 24 linear float TIFF to start from.
gimp-console-3 -i -n -d -f --quit --batch-interpreter=plug-in-script-fu-eval -b '
(let* ((img (car (gimp-image-new-with-precision 32 24 RGB PRECISION-FLOAT-LINEAR)))
       (layer (car (gimp-layer-new img "bg" 32 24 RGB-IMAGE 100 LAYER-MODE-NORMAL))))
  (gimp-image-insert-layer img layer 0 0)
  (gimp-drawable-fill layer FILL-WHITE)
  (file-tiff-export #:run-mode RUN-NONINTERACTIVE #:image img #:file "render.tif"))' \
    > make.log 2>&1
[ -s render.tif ] || { echo "FAILED: no TIFF to start from"; cat make.log; exit 1; }
timeout 300 sh recipe.sh > recipe.log 2>&1
# An 8-bit PNG: its header's bit depth (byte 25) is 8.
if [ "$(head -c 8 render.png 2>/dev/null | od -An -tx1 | tr -d ' ')" != 89504e470d0a1a0a ] ||
   [ "$(od -An -j24 -N1 -tu1 render.png | tr -d ' ')" != 8 ]; then
    echo "FAILED: the recipe wrote no 8-bit PNG"
    cat recipe.log
    exit 1
fi
echo PASS
