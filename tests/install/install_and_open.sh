#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What a user of GIMP 3 does, with the README's blocks as written there:
# install-gimp3 (./scripts/install.sh), then `gimp-3.0 photo.jxr` (gimp-3.2
# with GIMP 3.2), then uninstall-gimp3. install.sh builds and installs the
# plug-in into a fresh home's configuration folder, into the folder of the
# installed GIMP's version (GIMP/3.0, GIMP/3.2), and the full GIMP, in a
# private Xvfb, lists the plug-in's procedures and opens an HDR (half-float)
# file named on its command line: the plug-in asks how to open it, and OK
# (its first choice, tone-mapping) must give one 8-bit image whose
# highlight above 1.0 has become display white; the uninstall must leave
# no plug-in behind.
#   install_and_open.sh SOURCE_DIR HDR_FIXTURE_WRITER
set -u
source_dir=$1 writer=$2
top=$(mktemp -d "${TMPDIR:-/tmp}/jxr-install.XXXXXX")
trap 'rm -rf "$top"' EXIT
mkdir -p "$top/home"
export HOME=$top/home
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$top/cache XDG_DATA_HOME=$top/data
export LC_ALL=C.UTF-8
unset GIMP3_DIRECTORY GIMP_INTERACTIVE_EXPORT

block=$source_dir/tests/readme/readme_block.sh
"$block" "$source_dir/README.md" install-gimp3 > "$top/install.sh" || exit 1
if ! (cd "$source_dir" && JXR_BUILD_DIR=$top/build sh "$top/install.sh") > "$top/install.log" 2>&1; then
    echo "FAIL the README's install-gimp3 failed:"
    tail -40 "$top/install.log"
    exit 1
fi
tools=$source_dir/scripts/gimp-installed.sh
gimp=$("$tools" gui 3) && version=$("$tools" user-version 3) || exit 1
installed=$XDG_CONFIG_HOME/GIMP/$version/plug-ins/file-jxr/file-jxr
if [ ! -x "$installed" ]; then
    echo "FAIL install.sh left no plug-in at $installed"
    tail -20 "$top/install.log"
    exit 1
fi
echo "ok install.sh installed $installed"

"$writer" "$top/photo.jxr" || exit 1
out=$top/opened.txt
cat > "$top/check.py" <<PY
import struct
from gi.repository import Gimp, Gegl
images = Gimp.get_images()
pdb = Gimp.get_pdb()
with open("$out", "w") as f:
    f.write(" ".join(name for name in ("file-jxr-load", "file-jxr-export")
                     if pdb.procedure_exists(name)))
    f.write(" %d" % len(images))
    if images:
        image = images[0]
        layer = image.get_layers()[0]
        raw = layer.get_buffer().get(Gegl.Rectangle.new(0, 0, 1, 1), 1.0, "RGBA float",
                                     Gegl.AbyssPolicy.NONE)
        red = struct.unpack("<4f", bytes(raw))[0]
        f.write(" %s %.3f" % (image.get_precision().value_nick, red))
PY
# The dialog is answered as a user would: OK (no window manager, so the
# window is given the focus first).
timeout 600 xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
    (w=$(timeout 120 xdotool search --sync --onlyvisible --name "^Open HDR Image\$" | head -n 1)
     [ -n "$w" ] && sleep 1 && xdotool windowfocus --sync "$w" && xdotool key --clearmodifiers alt+o) &
    "$1" -n -d -f --quit --batch-interpreter=python-fu-eval -b "exec(open(\"$2\").read())" "$3"
    wait' sh "$gimp" "$top/check.py" "$top/photo.jxr" > "$top/gimp.log" 2>&1
got=$(cat "$out" 2>/dev/null)
want="file-jxr-load file-jxr-export 1 u8-non-linear 1.000"
if [ "$got" != "$want" ]; then
    echo "FAIL $gimp photo.jxr: procedures, images, precision and first red '$got', want '$want'"
    tail -40 "$top/gimp.log"
    exit 1
fi
if grep -q "folder does not exist" "$top/gimp.log"; then
    echo "FAIL after install.sh, $gimp lacks folders of its profile:"
    grep -A2 "folder does not exist" "$top/gimp.log"
    exit 1
fi
echo "ok $gimp photo.jxr: file-jxr-load and file-jxr-export listed, its dialog answered, one 8-bit image, its highlight of 4.0 at display white"

"$block" "$source_dir/README.md" uninstall-gimp3 > "$top/uninstall.sh" || exit 1
(cd "$top" && sh "$top/uninstall.sh") > "$top/uninstall.log" 2>&1
if [ -e "${installed%/file-jxr}" ] || [ ! -d "$XDG_CONFIG_HOME/GIMP/$version/plug-ins" ]; then
    echo "FAIL the README's uninstall-gimp3 left ${installed%/file-jxr}, or removed more than it"
    cat "$top/uninstall.log"
    exit 1
fi
echo "ok the README's uninstall-gimp3 removed the plug-in's folder and only it"
