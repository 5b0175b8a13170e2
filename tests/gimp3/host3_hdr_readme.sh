#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the README's batch recipe for HDR screenshots as it is written there,
# in a fresh GIMP 3 profile holding the plug-in, on a folder of three
# screenshots of our own making, and checks that each became an 8-bit PNG
# file whose pixels GIMP reads back within [0, 255] with the highlights
# kept apart from the UI.
#   host3_hdr_readme.sh PLUGIN WRITE_HDR_SCREENSHOTS README.md
set -u
readme_block=$(cd "$(dirname "$0")/../readme" && pwd)/readme_block.sh
plugin=$1
writer=$2
readme=$3
top=$(mktemp -d "${TMPDIR:-/tmp}/jxr-hdr-readme3.XXXXXX")
trap 'rm -rf "$top"' EXIT
mkdir -p "$top/profile/plug-ins/file-jxr" "$top/screenshots"
cp "$plugin" "$top/profile/plug-ins/file-jxr/file-jxr"
export GIMP3_DIRECTORY=$top/profile
cd "$top" || exit 1
"$writer" screenshots || { echo "FAILED: no screenshots"; exit 1; }
# The fenced blocks after a marker line.
block() { "$readme_block" "$readme" "$1"; }
block gimp3-hdr-batch-python > hdr-to-png.py
block gimp3-hdr-batch-command > run.sh
[ -s hdr-to-png.py ] && [ -s run.sh ] || { echo "FAILED: README has no HDR batch recipe"; exit 1; }
sh run.sh >run.log 2>&1
failures=0
for name in game-bar float-capture xbox; do
    png=screenshots/$name.png
    # The signature, then IHDR: bit depth at byte 24.
    sig=$(head -c 8 "$png" 2>/dev/null | od -An -tx1 | tr -d ' ')
    depth=$(od -An -tu1 -j24 -N1 "$png" 2>/dev/null | tr -d ' ')
    if [ "$sig" = 89504e470d0a1a0a ] && [ "$depth" = 8 ]; then
        echo "ok: $png is an 8-bit PNG"
    else
        echo "FAILED: $png: signature '$sig', depth '$depth'"; failures=$((failures + 1))
    fi
done
# The Game Bar one read back: its sky (top left) keeps its hue below white,
# its UI white (right half) is bright.
cat > check.py <<'PY'
from gi.repository import Gimp, Gio, Gegl
img = Gimp.file_load(Gimp.RunMode.NONINTERACTIVE, Gio.File.new_for_path("screenshots/game-bar.png"))
buf = img.get_layers()[0].get_buffer()
def px(x, y):
    return list(buf.get(Gegl.Rectangle.new(x, y, 1, 1), 1.0, "R'G'B' u8", Gegl.AbyssPolicy.NONE))
sky, ui = px(2, 2), px(80, 41)
print("SKY", sky, "UI", ui)
print("LOOK", "ok" if sky[0] == 255 and sky[1] < 240 and sky[2] < sky[1] and min(ui) >= 200 else "bad")
PY
gimp-console-3 -i -n -d -f --quit --batch-interpreter=python-fu-eval \
    -b "exec(open('check.py').read())" >check.log 2>&1
if grep -q '^LOOK ok' check.log; then
    echo "ok: the PNG looks as the screenshot did: $(grep '^SKY' check.log)"
else
    echo "FAILED: the PNG's pixels: $(grep -E '^(SKY|LOOK)' check.log)"; tail -5 check.log; failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo PASS || { tail -20 run.log; exit 1; }
