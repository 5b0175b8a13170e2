#!/bin/bash
# What a user of GIMP 3 does: ./scripts/install.sh, then `gimp-3.0 photo.jxr`.
# install.sh builds and installs the plug-in into a fresh configuration
# folder (XDG_CONFIG_HOME), and the full gimp-3.0, in a private Xvfb, opens
# an HDR (half-float) file named on its command line: the plug-in asks how
# to open it, and OK (its first choice, tone-mapping) must give one 8-bit
# image whose highlight above 1.0 has become display white.
#   install_and_open.sh SOURCE_DIR HDR_FIXTURE_WRITER
set -u
source_dir=$1 writer=$2
top=$(mktemp -d "${TMPDIR:-/tmp}/jxr-install.XXXXXX")
trap 'rm -rf "$top"' EXIT
export XDG_CONFIG_HOME=$top/config XDG_CACHE_HOME=$top/cache XDG_DATA_HOME=$top/data
export LC_ALL=C.UTF-8
unset GIMP3_DIRECTORY GIMP_INTERACTIVE_EXPORT

if ! JXR_BUILD_DIR=$top/build "$source_dir/scripts/install.sh" > "$top/install.log" 2>&1; then
    echo "FAIL install.sh failed:"
    tail -40 "$top/install.log"
    exit 1
fi
installed=$XDG_CONFIG_HOME/GIMP/3.0/plug-ins/file-jxr/file-jxr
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
with open("$out", "w") as f:
    f.write("%d" % len(images))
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
    gimp-3.0 -n -d -f --quit --batch-interpreter=python-fu-eval -b "exec(open(\"$1\").read())" "$2"
    wait' sh "$top/check.py" "$top/photo.jxr" > "$top/gimp.log" 2>&1
got=$(cat "$out" 2>/dev/null)
want="1 u8-non-linear 1.000"
if [ "$got" != "$want" ]; then
    echo "FAIL gimp-3.0 photo.jxr: images, precision and first red '$got', want '$want'"
    tail -40 "$top/gimp.log"
    exit 1
fi
echo "ok gimp-3.0 photo.jxr: its dialog answered, one 8-bit image, its highlight of 4.0 at display white"
