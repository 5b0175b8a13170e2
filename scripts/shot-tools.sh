# SPDX-License-Identifier: GPL-3.0-or-later
# What the picture scripts share, sourced by scripts/screenshot-dialog.sh
# (GIMP 2.10) and scripts/screenshots-gimp3.sh. Needs imagemagick.

# frame_window CAPTURE.png TITLE OUTPUT.png: the capture of one window with
# a plain title bar showing TITLE, since Xvfb runs no window manager.
frame_window() {
    width=$(identify -format %w "$1")
    convert -size "${width}x30" xc:'#3b4252' -font DejaVu-Sans -pointsize 14 -fill white \
        -gravity center -annotate +0+0 "$2" "$1.bar.png"
    mkdir -p "$(dirname "$3")"
    # 8-bit and -strip: small files without time stamps, so an unchanged
    # window gives the same file.
    convert "$1.bar.png" "$1" -append -bordercolor '#3b4252' -border 1 -depth 8 -strip "$3"
    rm -f "$1.bar.png"
}

# wait_for_preview CACHE_HOME: whether the host filed a preview in the fresh
# thumbnail cache within 20 s, as it does once the plug-in made one.
wait_for_preview() {
    for _ in $(seq 100); do
        find "$1/thumbnails" -name '*.png' 2>/dev/null | grep -q . && return 0
        sleep 0.2
    done
    return 1
}
