#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes every picture of the README, each from the plug-in built from this
# checkout in a real window of a private Xvfb, for both GIMPs:
#   scripts/screenshots.sh [--gimp2] [--gimp3] [--release trixie|testing]
#                          [--only NAME]... [--plugin2 FILE] [--out DIR]
# GIMP 2.10 (this machine's, by scripts/screenshot-dialog.sh):
#   export-dialog.png                 the export dialog of an RGBA image
#   export-dialog-narrowing.png       the same over a 16-bit image, with the
#                                     notice naming the full-precision export
#   export-dialog-full-precision.png  the full-precision export's dialog
#   open-dialog-preview.png           File > Open with a .jxr file selected,
#                                     once its preview is there
# GIMP 3 (by scripts/screenshots-gimp3.sh, in one session of the full GIMP
# over an HDR screenshot made at run time; see its header):
#   hdr-screenshot-gimp3.png          the tone-mapped screenshot in GIMP's
#                                     window with the HDR dialog in front
#   hdr-dialog-gimp3.png              the HDR dialog of File > Open
#   open-dialog-preview-gimp3.png     File > Open with the file selected
#   export-dialog-gimp3.png           the export dialog from File > Export As
# Without --gimp2 or --gimp3, both. GIMP 3 is the installed one when there
# is one; otherwise the plug-in is built and the pictures taken in the Debian
# root of --release (default testing: GIMP 3.2, the current release;
# trixie has GIMP 3.0), through scripts/in-root.sh. --only NAME (a GIMP 2.10
# picture's name, without .png) takes only those, and no GIMP 3 one.
# --plugin2 takes a GIMP 2.10 plug-in already built instead of building one
# in build-shots/.
# DIR defaults to docs/. The pictures are made in a folder of their own and
# copied into DIR once all of them are there; the first failure ends the
# run with its reason and keeps that folder (with a capture of the screen).
# Look at what changed before committing: the pictures show what the code
# does now.
# Needs cmake and a compiler, xvfb, xdotool, imagemagick; GIMP 2.10's Open
# dialog needs GTK 2's pixmap engine (gtk2-engines-pixbuf), which GIMP's
# themes draw with: without it the file list shows no names.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
me=screenshots.sh
gimp2=0 gimp3=0 release=testing out=$here/docs only=() plugin2=""
while [ $# -gt 0 ]; do
    case $1 in
        --gimp2) gimp2=1; shift ;;
        --gimp3) gimp3=1; shift ;;
        --release) release=${2:?--release needs trixie or testing}; shift 2 ;;
        --only) only+=("${2:?--only needs a picture name}"); shift 2 ;;
        --plugin2) plugin2=${2:?--plugin2 needs the plug-in}; shift 2 ;;
        --out) out=${2:?--out needs a folder}; shift 2 ;;
        *) echo "$me: unknown argument $1 (see the header of $0)" >&2; exit 2 ;;
    esac
done
[ "$gimp2" = 1 ] || [ "$gimp3" = 1 ] || gimp2=1 gimp3=1
mkdir -p "$out"
out=$(cd "$out" && pwd)

gimp2_pictures=(export-dialog export-dialog-narrowing export-dialog-full-precision open-dialog-preview)
declare -A option_of=([export-dialog]="" [export-dialog-narrowing]=--narrowing
                      [export-dialog-full-precision]=--full-precision [open-dialog-preview]=--open)
wanted=("${gimp2_pictures[@]}")
if [ ${#only[@]} -gt 0 ]; then
    for name in "${only[@]}"; do
        [ -n "${option_of[$name]+set}" ] ||
            { echo "$me: --only $name: not one of ${gimp2_pictures[*]}" >&2; exit 2; }
    done
    wanted=("${only[@]}") gimp3=0
fi
work=$here/build-shots
made=$(mktemp -d "${TMPDIR:-/tmp}/jxr-shots.XXXXXX")
# After a failure, what was made stays for a look.
kept() {
    [ $? -eq 0 ] && return
    if [ -n "$(ls -A "$made")" ]; then
        echo "$me: failed; what was made is in $made" >&2
    else
        rmdir "$made"
    fi
}
trap kept EXIT

# The plug-in from this checkout, built in its own folder for the pictures.
build_plugin() {
    cmake -S "$here" -B "$1" -DCMAKE_BUILD_TYPE=Release -DJXR_BUILD_TESTS=OFF \
        -DJXR_BUILD_BENCH=OFF >"$1.log" 2>&1 && cmake --build "$1" -j4 --target file-jxr >>"$1.log" 2>&1 ||
        { echo "$me: building the plug-in in $1 failed:" >&2; tail -n 30 "$1.log" >&2; exit 1; }
}

if [ "$gimp2" = 1 ]; then
    if [[ " ${wanted[*]} " == *" open-dialog-preview "* ]] &&
        ! { find /usr/lib/*/gtk-2.0/*/engines ${GTK_PATH:+"$GTK_PATH"/*/engines} \
                -name libpixmap.so 2>/dev/null || true; } | grep -q .; then
        echo "$me: GTK 2's pixmap engine is missing (Debian package gtk2-engines-pixbuf):" \
            "GIMP 2.10's Open dialog would show no file names" >&2
        exit 1
    fi
    if [ -z "$plugin2" ]; then
        build_plugin "$work/gimp2"
        plugin2=$work/gimp2/file-jxr
    fi
    # screenshot-dialog.sh takes the plug-in's build folder.
    mkdir -p "$made/gimp2"
    cp "$plugin2" "$made/gimp2/file-jxr"
    for name in "${wanted[@]}"; do
        # shellcheck disable=SC2086 # no option for the plain export dialog
        "$here/scripts/screenshot-dialog.sh" ${option_of[$name]} "$made/gimp2" "$made/$name.png"
    done
fi

if [ "$gimp3" = 1 ]; then
    if "$here/scripts/gimp-installed.sh" console 3 >/dev/null 2>&1; then
        build_plugin "$work/gimp3"
        "$here/scripts/screenshots-gimp3.sh" "$work/gimp3/file-jxr" "$made"
    else
        # The checkout as git sees it, built and photographed in the root.
        "$here/scripts/in-root.sh" "$release" --copy-in-git "$here" src --copy-out pictures "$made" -- sh -c '
            cmake -S src -B build -DCMAKE_BUILD_TYPE=Release -DJXR_BUILD_TESTS=OFF -DJXR_BUILD_BENCH=OFF \
                >build.log 2>&1 && cmake --build build -j4 --target file-jxr >>build.log 2>&1 ||
                { echo "building the plug-in in the root failed:" >&2; tail -n 30 build.log >&2; exit 1; }
            src/scripts/screenshots-gimp3.sh build/file-jxr pictures'
    fi
fi
cp "$made"/*.png "$out"/
echo "$me: $(cd "$made" && echo *.png) in $out"
rm -rf "$made"
