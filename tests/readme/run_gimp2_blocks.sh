#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the README's Debian 12 blocks as a GIMP 2.10 user runs them, taken
# from README.md as it is: install-gimp2 from the source folder into a fresh
# home, the 2.10 scripts (gimp2-export-script-fu,
# gimp2-full-precision-script-fu) with the plug-in it installed, then
# uninstall-gimp2; each checked by what it leaves behind.
#   run_gimp2_blocks.sh SOURCE_DIR HALF_FIXTURE_WRITER
set -u
source_dir=$(cd "$1" && pwd) writer=$(cd "$(dirname "$2")" && pwd)/${2##*/}
readme=$source_dir/README.md
block=$(cd "$(dirname "$0")" && pwd)/readme_block.sh
top=$(mktemp -d "${TMPDIR:-/tmp}/jxr-readme2.XXXXXX")
trap 'rm -rf "$top"' EXIT
mkdir -p "$top/home" "$top/work"
export HOME=$top/home XDG_CACHE_HOME=$top/cache LC_ALL=C.UTF-8
unset XDG_CONFIG_HOME GIMP2_DIRECTORY DISPLAY WAYLAND_DISPLAY
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
# run NAME DIR: the block, as a shell script, in DIR; its output in NAME.log.
run() {
    "$block" "$readme" "$1" > "$top/$1.sh" || { fail "README has no block $1"; return 1; }
    (cd "$2" && timeout 900 sh "$top/$1.sh") > "$top/$1.log" 2>&1 < /dev/null ||
        echo "note: $1 ended with status $? (its output: $top/$1.log)"
}
log_tail() { tail -15 "$top/$1.log"; }
magic() { head -c "$2" "$1" 2>/dev/null | od -An -tx1 | tr -d ' \n'; }

# The set-up, with the build folder outside the source folder.
JXR_BUILD_DIR=$top/build run install-gimp2 "$source_dir"
plugin=$HOME/.config/GIMP/2.10/plug-ins/file-jxr/file-jxr
if [ -x "$plugin" ]; then
    echo "ok: install-gimp2 installed $plugin"
else
    fail "install-gimp2 left no plug-in at $plugin"; log_tail install-gimp2
    exit 1
fi

cd "$top/work" || exit 1
# A 32 x 24 RGB PNG to start from, and a half-float RGBA JPEG XR file.
gimp-console-2.10 -i -b '(let* ((img (car (gimp-image-new 32 24 RGB)))
       (layer (car (gimp-layer-new img 32 24 RGB-IMAGE "bg" 100 LAYER-MODE-NORMAL))))
  (gimp-image-insert-layer img layer 0 0)
  (gimp-drawable-fill layer FILL-WHITE)
  (file-png-save2 RUN-NONINTERACTIVE img layer "in.png" "in.png" 0 9 0 0 0 0 0 0 0))' \
    -b '(gimp-quit 0)' > "$top/make.log" 2>&1
[ "$(magic in.png 4)" = 89504e47 ] || { fail "no PNG to start from"; tail -15 "$top/make.log"; }
# GIMP's first start after the set-up finds the profile it would have made.
if grep -q "folder does not exist" "$top/make.log"; then
    fail "after install-gimp2, GIMP lacks folders of its profile:"
    grep -A2 "folder does not exist" "$top/make.log"
else
    echo "ok: after install-gimp2, GIMP finds every folder of its profile"
fi
"$writer" hdr.jxr || fail "no half-float file to start from"

run gimp2-export-script-fu "$top/work"
if [ "$(magic out.jxr 3)" = 4949bc ]; then
    echo "ok: gimp2-export-script-fu wrote the JPEG XR file out.jxr"
else
    fail "gimp2-export-script-fu wrote no JPEG XR file out.jxr"; log_tail gimp2-export-script-fu
fi

run gimp2-full-precision-script-fu "$top/work"
case $(magic hdr.tif 4) in
    49492a00 | 4d4d002a) echo "ok: gimp2-full-precision-script-fu wrote the TIFF file hdr.tif" ;;
    *) fail "gimp2-full-precision-script-fu wrote no TIFF file hdr.tif"; log_tail gimp2-full-precision-script-fu ;;
esac
# The pixel format's GUID ends in 0x3A for 64bppRGBAHalf: the half floats
# and the alpha of hdr.jxr kept.
if [ "$(magic half.jxr 3)" = 4949bc ] &&
   od -An -tx1 -v half.jxr | tr -d ' \n' | grep -q 24c3dd6f034efe4bb1853d77768dc93a; then
    echo "ok: gimp2-full-precision-script-fu wrote half.jxr as 64bppRGBAHalf"
else
    fail "gimp2-full-precision-script-fu wrote no 64bppRGBAHalf file half.jxr"
    log_tail gimp2-full-precision-script-fu
fi

run uninstall-gimp2 "$top/work"
if [ -e "$HOME/.config/GIMP/2.10/plug-ins/file-jxr" ]; then
    fail "uninstall-gimp2 left $HOME/.config/GIMP/2.10/plug-ins/file-jxr"
elif [ ! -d "$HOME/.config/GIMP/2.10/plug-ins" ]; then
    fail "uninstall-gimp2 removed more than the plug-in's folder"
else
    echo "ok: uninstall-gimp2 removed the plug-in and only it"
fi
[ "$failures" -eq 0 ] && echo PASS || exit 1
