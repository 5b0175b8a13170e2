#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes one GIMP 2.10 picture of the README (scripts/screenshots.sh takes
# them all, of both GIMPs): starts a private Xvfb and a GIMP with a fresh
# profile, home and thumbnail cache holding the built plug-in, captures the
# window and closes it.
#   scripts/screenshot-dialog.sh [--full-precision | --narrowing | --open] [BUILD_DIR [OUTPUT.png]]
# Without an option: the export dialog, opened through an interactive save
# of a new RGBA image, then cancelled (default output docs/export-dialog.png).
# With --full-precision: the dialog of "file-jxr-save-full-precision" over a
# float image (docs/export-dialog-full-precision.png).
# With --narrowing: the export dialog over a 16-bit image, with the notice
# that names the full-precision export (docs/export-dialog-narrowing.png).
# With --open: GIMP's Open dialog in the full user interface with a .jxr
# file selected, once its preview (made by "file-jxr-load-thumb") is there
# (default output docs/open-dialog-preview.png); the run fails when no
# preview appears. Default BUILD_DIR: ./build. Needs xvfb, gimp, xdotool and
# imagemagick; --open also GTK 2's pixmap engine (gtk2-engines-pixbuf), which
# GIMP's themes draw the file list with.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
mode=export
procedure=file-jxr-save
title='Export Image as JPEG XR'
default_out=$here/docs/export-dialog.png
precision=PRECISION-U8-GAMMA
extra_args=""
case "${1:-}" in
    --full-precision)
        procedure=file-jxr-save-full-precision
        title='Export Image as JPEG XR (full precision)'
        default_out=$here/docs/export-dialog-full-precision.png
        precision=PRECISION-FLOAT-LINEAR
        extra_args=" 0"
        shift
        ;;
    --narrowing)
        # file-jxr-save over a 16-bit image: the dialog with its notice.
        default_out=$here/docs/export-dialog-narrowing.png
        precision=PRECISION-U16-GAMMA
        shift
        ;;
    --open)
        mode=open
        title='Open Image'
        default_out=$here/docs/open-dialog-preview.png
        shift
        ;;
esac
build=${1:-$here/build}
out=${2:-$default_out}
plugin=$build/file-jxr

if [ ! -x "$plugin" ]; then
    echo "no plug-in at $plugin: build it first (cmake -S . -B build && cmake --build build)" >&2
    exit 1
fi
for tool in Xvfb gimp-console-2.10 gimp-2.10 xdotool import convert identify; do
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
mkdir -p "$profile/plug-ins/file-jxr" "$top/cache" "$top/home/Pictures" "$top/data" "$top/config"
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

# A home of its own: the file chooser names no folder of this machine.
export DISPLAY=:$number GIMP2_DIRECTORY=$profile HOME=$top/home XDG_CACHE_HOME=$top/cache \
    XDG_DATA_HOME=$top/data XDG_CONFIG_HOME=$top/config LC_ALL=C.UTF-8
# Without it, gimp_export_image asks nothing before the dialog.
unset GIMP_INTERACTIVE_EXPORT

# The window titled $title, or nothing after two minutes.
find_window() {
    # xdotool takes a regular expression: the title's brackets are escaped.
    pattern=$(printf '%s' "$title" | sed 's/[()]/\\&/g')
    timeout 120 xdotool search --sync --onlyvisible --name "^$pattern\$" 2>/dev/null | head -n 1 || true
}

. "$here/scripts/shot-tools.sh"
# The capture with a title bar.
compose() {
    frame_window "$top/client.png" "$1" "$out"
    echo "wrote $out ($(identify -format %wx%h "$out"))"
}

if [ "$mode" = open ]; then
    # A colourful picture alone in its folder, so it is the list's first row.
    picture=$top/home/Pictures/plasma.jxr
    gimp-console-2.10 -i -d -f -b "
(let* ((image (car (gimp-image-new 640 420 RGB)))
       (layer (car (gimp-layer-new image 640 420 RGB-IMAGE \"Background\" 100
                                   LAYER-MODE-NORMAL))))
  (gimp-image-insert-layer image layer 0 0)
  (plug-in-plasma RUN-NONINTERACTIVE image layer 7 2.5)
  (file-jxr-save RUN-NONINTERACTIVE image layer \"$picture\" \"$picture\" 90 100 0 3 0))" \
        -b '(gimp-quit 0)' >"$top/console.log" 2>&1
    if [ ! -s "$picture" ]; then
        echo "could not write the picture; GIMP said:" >&2
        cat "$top/console.log" >&2
        exit 1
    fi
    # Told to start in the folder GIMP started in (not Recently Used), the
    # Open dialog shows the picture's folder, the picture its first row.
    mkdir -p "$top/config/gtk-2.0"
    printf '[Filechooser Settings]\nStartupMode=cwd\n' >"$top/config/gtk-2.0/gtkfilechooser.ini"
    (cd "$top/home/Pictures" && exec gimp-2.10 -n -d -f -s) >"$top/gimp.log" 2>&1 &
    gimp=$!
    main=$(timeout 120 xdotool search --sync --onlyvisible --name 'GNU Image Manipulation Program' 2>/dev/null | head -n 1) || true
    if [ -z "$main" ]; then
        echo "GIMP's window did not open; GIMP said:" >&2
        cat "$top/gimp.log" >&2
        exit 1
    fi
    timeout 10 xdotool windowfocus --sync "$main" || true
    xdotool key ctrl+o
    id=$(find_window)
    if [ -z "$id" ]; then
        echo "the Open dialog did not open" >&2
        exit 1
    fi
    sleep 1
    # Without a window manager the main window can stay on top.
    xdotool windowraise "$id"
    timeout 10 xdotool windowfocus --sync "$id" || true
    xdotool mousemove --window "$id" 220 94 click 1
    # The host files the preview in the fresh cache once the procedure made it.
    if ! wait_for_preview "$top/cache"; then
        # What the dialog showed instead, beside the output.
        import -window "$id" "$out.failed.png" || true
        echo "no preview appeared in the Open dialog (see $out.failed.png); GIMP said:" >&2
        cat "$top/gimp.log" >&2
        exit 1
    fi
    # The pointer on an empty part of the list: the row keeps the colours of
    # a selection in the window that has the keyboard.
    xdotool mousemove --window "$id" 450 400 || true
    timeout 10 xdotool windowfocus --sync "$id" || true
    sleep 1
    import -window "$id" "$top/client.png"
    compose "$(xdotool getwindowname "$id")"
    timeout 10 xdotool key --window "$id" Escape 2>/dev/null || true
    exit 0
fi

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

id=$(find_window)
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

compose "$name"
