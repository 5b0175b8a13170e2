#!/bin/sh
# Takes the picture of the export dialog that the README shows: starts a
# private Xvfb and a GIMP with a fresh profile holding the built plug-in,
# opens the dialog through an interactive save of a new RGBA image, captures
# the window and cancels the save.
#   scripts/screenshot-dialog.sh [--full-precision] [BUILD_DIR [OUTPUT.png]]
# Defaults: ./build and docs/export-dialog.png. With --full-precision, the
# dialog of "file-jxr-save-full-precision" over a float image, into
# docs/export-dialog-full-precision.png. Needs xvfb, gimp, xdotool and
# imagemagick.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
procedure=file-jxr-save
title='Export Image as JPEG XR'
default_out=$here/docs/export-dialog.png
precision=PRECISION-U8-GAMMA
extra_args=""
if [ "${1:-}" = --full-precision ]; then
    procedure=file-jxr-save-full-precision
    title='Export Image as JPEG XR (full precision)'
    default_out=$here/docs/export-dialog-full-precision.png
    precision=PRECISION-FLOAT-LINEAR
    extra_args=" 0"
    shift
fi
build=${1:-$here/build}
out=${2:-$default_out}
plugin=$build/file-jxr

if [ ! -x "$plugin" ]; then
    echo "no plug-in at $plugin: build it first (cmake -S . -B build && cmake --build build)" >&2
    exit 1
fi
for tool in Xvfb gimp-console-2.10 xdotool import convert identify; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing (Debian packages: xvfb gimp xdotool imagemagick)" >&2
        exit 1
    fi
done

top=$(mktemp -d "${TMPDIR:-/tmp}/jxr-screenshot.XXXXXX")
server="" gimp=""
cleanup() {
    [ -n "$gimp" ] && kill "$gimp" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$top"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

profile=$top/profile
mkdir -p "$profile/plug-ins/file-jxr"
for d in brushes dynamics fonts gradients palettes patterns tool-presets mypaint-brushes; do
    mkdir -p "$profile/$d"
done
cp "$plugin" "$profile/plug-ins/file-jxr/file-jxr"

# -displayfd: the server picks a free display and writes its number.
mkfifo "$top/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$top/displayfd" \
    >"$top/xvfb.log" 2>&1 &
server=$!
read -r number <"$top/displayfd" || true
if [ -z "${number:-}" ]; then
    echo "Xvfb did not start:" >&2
    cat "$top/xvfb.log" >&2
    exit 1
fi

export DISPLAY=:$number GIMP2_DIRECTORY=$profile LC_ALL=C.UTF-8
# Without it, gimp_export_image asks nothing before the dialog.
unset GIMP_INTERACTIVE_EXPORT
target=$top/picture.jxr
gimp-console-2.10 -i -d -f -b "
(let* ((image (car (gimp-image-new-with-precision 320 200 RGB $precision)))
       (layer (car (gimp-layer-new image 320 200 RGBA-IMAGE \"Background\" 100
                                   LAYER-MODE-NORMAL))))
  (gimp-image-insert-layer image layer 0 0)
  (gimp-drawable-fill layer FILL-WHITE)
  ($procedure RUN-INTERACTIVE image layer \"$target\" \"$target\" 90 100 0 3 0$extra_args))" \
    -b '(gimp-quit 0)' >"$top/gimp.log" 2>&1 &
gimp=$!

# xdotool takes a regular expression: the title's brackets are escaped.
pattern=$(printf '%s' "$title" | sed 's/[()]/\\&/g')
id=$(timeout 120 xdotool search --sync --onlyvisible --name "^$pattern\$" 2>/dev/null | head -n 1) || true
if [ -z "$id" ]; then
    echo "the dialog did not open; GIMP said:" >&2
    cat "$top/gimp.log" >&2
    exit 1
fi
# The pointer away from the window leaves it without the keyboard focus, so
# no focus ring is drawn; then let it finish drawing.
xdotool mousemove 0 0 || true
sleep 1
import -window "$id" "$top/client.png"
name=$(xdotool getwindowname "$id")

# Answer the dialog: Cancel, so nothing is written or stored.
timeout 10 xdotool windowfocus --sync "$id" || true
timeout 10 xdotool key Escape || true
if ! timeout 60 sh -c "while kill -0 $gimp 2>/dev/null; do sleep 0.2; done"; then
    echo "GIMP did not end after the dialog was cancelled" >&2
    exit 1
fi
gimp=""
if [ -e "$target" ]; then
    echo "the cancelled save wrote $target" >&2
    exit 1
fi

# Xvfb runs no window manager, so there is no frame to capture: draw a plain
# title bar with the window's own title above the captured window.
width=$(identify -format %w "$top/client.png")
convert -size "${width}x30" xc:'#3b4252' -font DejaVu-Sans -pointsize 14 -fill white \
    -gravity center -annotate +0+0 "$name" "$top/bar.png"
mkdir -p "$(dirname "$out")"
# -strip: no time stamps, so an unchanged dialog gives the same file.
convert "$top/bar.png" "$top/client.png" -append -bordercolor '#3b4252' -border 1 \
    -strip "$out"
echo "wrote $out ($(identify -format %wx%h "$out"))"
