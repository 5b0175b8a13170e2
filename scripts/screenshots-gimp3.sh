#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the GIMP 3 pictures of the README where GIMP 3 is installed (this
# machine or a Debian root; scripts/screenshots.sh calls it): a private Xvfb,
# the full GIMP 3 with a fresh profile holding PLUGIN, and xdotool doing
# what a user does with an HDR screenshot of a game-like scene made at run
# time (scripts/hdr-scene.py: half-float scRGB, a sky and sun far above 1.0).
#   scripts/screenshots-gimp3.sh PLUGIN OUTPUT_DIR
# In one session, in this order, each picture cropped to its window:
#   open-dialog-preview-gimp3.png  File > Open with the file selected, once
#                                  its preview (by "file-jxr-load-thumb") is in
#                                  the fresh thumbnail cache
#   hdr-dialog-gimp3.png           the HDR dialog of that open, then Open
#   hdr-screenshot-gimp3.png       the tone-mapped screenshot in GIMP's window
#                                  with the HDR dialog of a second open in
#                                  front (composed: there is no window manager)
#   export-dialog-gimp3.png        File > Export As to a .jxr name: the export
#                                  dialog; cancelled, so nothing is written
# Fails, naming the step, when a window does not come or no preview appears
# (then the screen goes to OUTPUT_DIR/failed-gimp3.png). Needs xvfb,
# xdotool, imagemagick and GIMP 3 with its Python.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/shot-tools.sh"
plugin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
mkdir -p "$2"
out=$(cd "$2" && pwd)
console=$("$here/gimp-installed.sh" console 3)
gui=$("$here/gimp-installed.sh" gui 3)
for tool in Xvfb xdotool import convert identify; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (Debian packages: xvfb xdotool imagemagick)" >&2; exit 1; }
done

top=$(mktemp -d "${TMPDIR:-/tmp}/jxr-shots3.XXXXXX")
server="" gimp=""
cleanup() {
    [ -z "$gimp" ] || kill "$gimp" 2>/dev/null
    [ -z "$server" ] || kill "$server" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$top"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A home of its own: the file chooser shows Home > Pictures, not this machine's folders.
export HOME="$top/home" XDG_CACHE_HOME="$top/cache" XDG_DATA_HOME="$top/data" \
    XDG_CONFIG_HOME="$top/config" GIMP3_DIRECTORY="$top/profile" LC_ALL=C.UTF-8 \
    GSETTINGS_BACKEND=keyfile
pictures=$HOME/Pictures
mkdir -p "$GIMP3_DIRECTORY/plug-ins/file-jxr" "$pictures" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" \
    "$XDG_CONFIG_HOME"
cp "$plugin" "$GIMP3_DIRECTORY/plug-ins/file-jxr/file-jxr"
# The file chooser starts in the folder GIMP started in (not Recent).
mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
printf '[org/gtk/settings/file-chooser]\nstartup-mode=%s\n' "'cwd'" \
    >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
# No welcome dialog over the window on the first start.
echo '(show-welcome-dialog no)' >"$GIMP3_DIRECTORY/gimprc"

# Wide enough to keep every dialog beside the main window, so that each is
# captured whole.
mkfifo "$top/displayfd"
Xvfb -displayfd 3 -screen 0 3000x1100x24 -nolisten tcp 3>"$top/displayfd" >"$top/xvfb.log" 2>&1 &
server=$!
read -r number <"$top/displayfd" || true
[ -n "${number:-}" ] || { echo "Xvfb did not start:" >&2; cat "$top/xvfb.log" >&2; exit 1; }
export DISPLAY=:$number

fail() {
    import -window root "$out/failed-gimp3.png" 2>/dev/null || true
    echo "screenshots-gimp3: $* (the screen: $out/failed-gimp3.png); GIMP said:" >&2
    tail -n 30 "$top/gimp.log" >&2 2>/dev/null || true
    exit 1
}

# The HUD's caption as an 8-bit mask for the scene.
caption_w=330 caption_h=74
convert -size ${caption_w}x${caption_h} xc:black -fill white \
    -font DejaVu-Sans-Bold -pointsize 20 -annotate +14+30 'PHOTO MODE' \
    -font DejaVu-Sans -pointsize 15 -annotate +14+56 'F12  Capture      Esc  Back' \
    -depth 8 "gray:$top/caption.raw"
picture=$pictures/lodge-hdr.jxr
"$console" -i -n -d -f --quit --batch-interpreter=python-fu-eval -b "out = '$picture'
caption = '$top/caption.raw'
caption_w = $caption_w
caption_h = $caption_h
exec(open('$here/hdr-scene.py').read())" >"$top/scene.log" 2>&1 || true
if ! grep -q '^HDR-SCENE success' "$top/scene.log" || [ ! -s "$picture" ]; then
    echo "screenshots-gimp3: could not write the HDR scene; GIMP said:" >&2
    cat "$top/scene.log" >&2
    exit 1
fi

# The window whose whole title matches the regular expression $1.
window() {
    timeout 90 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true
}
# No window manager: a window takes the keyboard only once it is mapped.
focus() {
    n=20
    until timeout 5 xdotool windowfocus --sync "$1" 2>/dev/null; do
        n=$((n - 1))
        [ "$n" -gt 0 ] || fail "window $1 never took the focus"
        sleep 0.25
    done
    sleep 0.3
}
# The window $1 to $top/$2.png, after it has drawn, without the pointer on it.
capture() {
    xdotool mousemove 0 1090
    sleep 1.5
    import -window "$1" "$top/$2.png"
}
# The window $1 framed with its title as OUTPUT_DIR/$2.png.
picture_of() {
    capture "$1" "$2"
    frame_window "$top/$2.png" "$(xdotool getwindowname "$1")" "$out/$2.png"
    echo "wrote $out/$2.png ($(identify -format %wx%h "$out/$2.png"))"
}
# Keys $2 to the window $1, which they close; once more if it is still
# there (a dialog that has just appeared can lose the keyboard to GIMP).
close_with() {
    for _ in 1 2; do
        focus "$1"
        xdotool key --clearmodifiers "$2"
        for _ in $(seq 50); do
            xdotool getwindowname "$1" >/dev/null 2>&1 || return 0
            xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1" || return 0
            sleep 0.2
        done
    done
    fail "$2 did not close '$(xdotool getwindowname "$1" 2>/dev/null)'"
}
# File > Open, the picture selected in its folder: the dialog in $chooser.
open_dialog() {
    focus "$main"
    xdotool key ctrl+o
    chooser=$(window '^Open Image$')
    [ -n "$chooser" ] || fail "File > Open showed no dialog"
    # Of a common size: it opens as large as the screen allows.
    xdotool windowmove "$chooser" 1500 0 windowsize "$chooser" 960 600
    focus "$chooser"
    sleep 1
    # The first row of the file list (the picture is alone in its folder).
    xdotool mousemove --window "$chooser" 282 96 click 1
}
# The HDR dialog of an open in $dialog.
hdr_dialog() {
    dialog=$(window '^Open HDR Image$')
    [ -n "$dialog" ] || fail "opening the HDR file showed no HDR dialog"
    xdotool windowmove "$dialog" 1500 0
    focus "$dialog"
}

cd "$pictures"
"$gui" -n -s >"$top/gimp.log" 2>&1 &
gimp=$!
main=$(window '^GNU Image Manipulation Program$')
[ -n "$main" ] || fail "GIMP's window did not open"

open_dialog
wait_for_preview "$XDG_CACHE_HOME" || fail "no preview appeared in the Open dialog"
picture_of "$chooser" open-dialog-preview-gimp3
focus "$chooser"
xdotool key Return

hdr_dialog
picture_of "$dialog" hdr-dialog-gimp3
close_with "$dialog" alt+o
image=$(window 'lodge-hdr.*GIMP$')
[ -n "$image" ] || fail "the tone-mapped image did not open"
main=$image
# A window of a common size, the image fitted into it.
xdotool windowsize "$main" 1280 860
sleep 1
focus "$main"
xdotool key shift+ctrl+j

# The lead picture: GIMP with the screenshot, and the dialog of opening it again.
open_dialog
sleep 1
focus "$chooser"
xdotool key Return
hdr_dialog
capture "$dialog" dialog
capture "$main" main
frame_window "$top/dialog.png" "$(xdotool getwindowname "$dialog")" "$top/dialog-framed.png"
frame_window "$top/main.png" "$(xdotool getwindowname "$main")" "$top/main-framed.png"
close_with "$dialog" Escape
# The dialog in front of the left of the window, over a soft shadow; the
# window's sky stays in sight.
convert "$top/dialog-framed.png" \( +clone -background black -shadow 60x10+0+8 \) +swap \
    -background none -layers merge +repage "$top/dialog-shadow.png"
main_h=$(identify -format %h "$top/main-framed.png")
dialog_h=$(identify -format %h "$top/dialog-shadow.png")
convert "$top/main-framed.png" "$top/dialog-shadow.png" -geometry +40+$(((main_h - dialog_h) / 2 + 10)) \
    -composite -depth 8 -strip "$out/hdr-screenshot-gimp3.png"
echo "wrote $out/hdr-screenshot-gimp3.png ($(identify -format %wx%h "$out/hdr-screenshot-gimp3.png"))"

# File > Export As, to a JPEG XR name.
focus "$main"
xdotool key shift+ctrl+e
saver=$(window '^Export Image$')
[ -n "$saver" ] || fail "File > Export As showed no dialog"
focus "$saver"
xdotool key ctrl+a
xdotool type --delay 40 lodge.jxr
xdotool key Return
dialog=$(window '^Export Image as JPEG XR$')
[ -n "$dialog" ] || fail "exporting to lodge.jxr showed no export dialog"
xdotool windowmove "$dialog" 1500 0
focus "$dialog"
picture_of "$dialog" export-dialog-gimp3
close_with "$dialog" Escape
[ ! -e "$pictures/lodge.jxr" ] || fail "the cancelled export wrote lodge.jxr"
