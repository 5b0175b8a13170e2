#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's picture script still works: one GIMP 2.10 picture through
# scripts/screenshots.sh, from the built plug-in, into a folder of the build.
#   check_screenshot_script.sh SOURCE_DIR PLUGIN OUTPUT_DIR
set -u
source_dir=$1 plugin=$2 out=$3
failures=0
check() {
    if [ "$2" = "$3" ]; then
        echo "ok: $1"
    else
        echo "FAILED: $1: got '$2', want '$3'"
        failures=$((failures + 1))
    fi
}

rm -rf "$out"
"$source_dir/scripts/screenshots.sh" --gimp2 --only export-dialog --plugin2 "$plugin" --out "$out"
check "the script's status" "$?" 0
picture=$out/export-dialog.png
check "only the picture asked for is written" "$(ls "$out" 2>/dev/null | tr '\n' ' ')" "export-dialog.png "
if [ -s "$picture" ]; then
    # The dialog with its title bar, cropped to it: neither the screen nor a sliver.
    size=$(identify -format '%w %h' "$picture")
    w=${size% *} h=${size#* }
    check "width $w within 250 to 900" "$([ "$w" -ge 250 ] && [ "$w" -le 900 ] && echo yes)" yes
    check "height $h within 150 to 800" "$([ "$h" -ge 150 ] && [ "$h" -le 800 ] && echo yes)" yes
    # Drawn text and controls have many shades; an empty window has a few.
    colours=$(identify -format %k "$picture")
    check "$colours colours, more than 40" "$([ "$colours" -gt 40 ] && echo yes)" yes
fi

"$source_dir/scripts/screenshots.sh" --gimp2 --only no-such-picture --out "$out" 2>"$out.err"
check "an unknown picture's status" "$?" 2
check "the refusal names the picture" "$(grep -c 'no-such-picture' "$out.err")" 1

[ "$failures" -eq 0 ] && echo PASS || { echo "$failures FAILED"; exit 1; }
