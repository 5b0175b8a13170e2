#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Frames the capture of one window for the README's pictures: Xvfb runs no
# window manager, so this draws a plain title bar with the window's title.
#   scripts/frame-window.sh CAPTURE.png TITLE OUTPUT.png
# Needs imagemagick.
set -eu
capture=$1 title=$2 out=$3
bar=$(mktemp "${TMPDIR:-/tmp}/jxr-bar.XXXXXX.png")
trap 'rm -f "$bar"' EXIT
width=$(identify -format %w "$capture")
convert -size "${width}x30" xc:'#3b4252' -font DejaVu-Sans -pointsize 14 -fill white \
    -gravity center -annotate +0+0 "$title" "$bar"
mkdir -p "$(dirname "$out")"
# 8-bit and -strip: small files without time stamps, so an unchanged window
# gives the same file.
convert "$bar" "$capture" -append -bordercolor '#3b4252' -border 1 -depth 8 -strip "$out"
