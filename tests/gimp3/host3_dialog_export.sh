#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The dialog of "file-jxr-export" in a real window: a private Xvfb, a fresh
# GIMP 3 profile holding the plug-in, and xdotool answering as a user would.
#   host3_dialog_export.sh PLUGIN [PICTURE.png]
# Cancel (Escape) must write nothing; Export (Return) must write the file.
# The dialog's picture goes to PICTURE.png (default: the work folder).
set -u
plugin=$1
picture=${2:-}
# gimp-console-3.0 or gimp-console-3.2: whichever GIMP 3 is installed.
console=$("$(dirname "$0")/../../scripts/gimp-installed.sh" console 3) || exit 1
top=$(mktemp -d "${TMPDIR:-/tmp}/jxr-dialog3.XXXXXX")
trap 'kill $xvfb 2>/dev/null; rm -rf "$top"' EXIT
profile=$top/profile
mkdir -p "$profile/plug-ins/file-jxr"
cp "$plugin" "$profile/plug-ins/file-jxr/file-jxr"
display=:$((90 + $$ % 500))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY=$display GIMP3_DIRECTORY=$profile
failures=0

# answer SCRIPT: waits for the dialog (at most 60 s), then runs SCRIPT with $w its window.
answer() {
    (w=$(timeout 60 xdotool search --sync --onlyvisible --name 'Export Image as JPEG XR' | head -n 1)
     [ -n "$w" ] || exit 1
     sleep 1
     # No window manager: give the dialog the focus, then type as a keyboard does.
     xdotool windowfocus --sync "$w" 2>/dev/null
     eval "$1") 2>/dev/null &
}

# run_export NAME: an interactive export of a 64 x 48 RGB pattern to $top/NAME.jxr;
# prints the status and whether the file exists.
run_export() {
    cat > "$top/run.py" <<PY
import gi
gi.require_version('Gimp', '3.0')
gi.require_version('Gegl', '0.4')
from gi.repository import Gimp, Gio, Gegl
import os
img = Gimp.Image.new(64, 48, Gimp.ImageBaseType.RGB)
layer = Gimp.Layer.new(img, "bg", 64, 48, Gimp.ImageType.RGB_IMAGE, 100, Gimp.LayerMode.NORMAL)
img.insert_layer(layer, None, 0)
buf = layer.get_buffer()
data = bytes(((x * 37 + y * 11 + c * 71) * 13) % 256 for y in range(48) for x in range(64) for c in range(3))
buf.set(Gegl.Rectangle.new(0, 0, 64, 48), "R'G'B' u8", data)
buf.flush()
proc = Gimp.get_pdb().lookup_procedure("file-jxr-export")
cfg = proc.create_config()
cfg.set_property("run-mode", Gimp.RunMode.INTERACTIVE)
cfg.set_property("image", img)
path = "$top/$1.jxr"
cfg.set_property("file", Gio.File.new_for_path(path))
r = proc.run(cfg)
print("STATUS", r.index(0).value_nick, "WRITTEN", os.path.exists(path))
PY
    timeout 120 "$console" -i -n -d -f --quit --batch-interpreter=python-fu-eval \
        -b "exec(open('$top/run.py').read())" 2>/dev/null | grep -E '^STATUS'
    wait
}

check() {
    if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAILED: $1: got '$2', want '$3'"; failures=$((failures + 1)); fi
}

shot=${picture:-$top/dialog.png}
answer "import -window \"\$w\" '$shot'; xdotool key Escape"
out=$(run_export cancelled)
check "Cancel is reported" "$(echo "$out" | grep STATUS)" "STATUS cancel WRITTEN False"
[ -s "$shot" ] && echo "ok: picture of the dialog in $shot" || { echo "FAILED: no picture"; failures=$((failures + 1)); }

# Return is Export: the file is written with the settings the dialog showed.
answer "xdotool key Return"
out=$(run_export accepted)
check "Return exports" "$(echo "$out" | grep STATUS)" "STATUS success WRITTEN True"
check "the file is JPEG XR" "$(head -c 3 "$top/accepted.jxr" 2>/dev/null | od -An -tx1 | tr -d ' ')" "4949bc"
[ "$failures" -eq 0 ] && echo PASS || { echo "$failures FAILED"; exit 1; }
