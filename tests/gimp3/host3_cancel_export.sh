#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Exports the image shown in the full gimp-3.0's window as a user does
# (File > Export As..., the file's name, Replace, Export in the plug-in's
# dialog) and presses Cancel beside the progress bar of the window's status
# bar while the plug-in writes, through interrupt_export.sh.
#   host3_cancel_export.sh LOG SHOT TOOLS PLUGIN FOLDER NAME
# TOOLS is tests/host (interrupt_export.sh), PLUGIN the plug-in's path in the
# profile, FOLDER/NAME the target. No window manager runs: each window is
# given the focus before the keys go to it.
set -u
# The image's window: its title names the image's size.
IMAGE_TITLE='6000x4000'
log=$1 shot=$2 tools=$3 plugin=$4 folder=$5 name=$6
say() { echo "host3_cancel_export: $(date +%T.%N | cut -c1-12) $*" >>"$log"; }
# Gives up with the windows there are and a picture of the screen.
give_up() {
    say "$1; the windows: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' '|')"
    import -window root "$shot" 2>/dev/null
    exit 1
}

# wait_window REGEX [SECONDS]: the newest visible window whose name matches,
# within SECONDS (30).
wait_window() {
    n=$((${2:-30} * 10))
    while [ "$n" -gt 0 ]; do
        w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -n 1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.1
        n=$((n - 1))
    done
    return 1
}
focus() { timeout 5 xdotool windowfocus --sync "$1" 2>/dev/null; sleep 0.5; }

# GIMP's welcome window would take the keys.
for w in $(xdotool search --onlyvisible --name '^Welcome to GIMP' 2>/dev/null); do
    xdotool windowunmap "$w"
done
say "started"
image=$(wait_window "$IMAGE_TITLE") || give_up "no image window"
say "image window $image"
focus "$image"
xdotool key --window "$image" ctrl+shift+e
chooser=$(wait_window '^Export Image$') || give_up "no Export Image window"
say "file chooser $chooser"
focus "$chooser"
xdotool key ctrl+a
xdotool type --delay 20 "$folder/$name"
before=" $(xdotool search --onlyvisible --name '' 2>/dev/null | tr '\n' ' ') "
xdotool key Return
# The target exists: GTK asks in a window without a name, the one new
# window of a dialog's size.
sleep 2
confirm=""
for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    case $before in *" $w "*) continue ;; esac
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$WIDTH" -gt 200 ] && [ "$HEIGHT" -gt 80 ] && confirm=$w && break
done
[ -n "$confirm" ] || give_up "no question whether to replace the file"
say "replace? $confirm ${WIDTH}x$HEIGHT"
# Its Replace button is the right one of the two at its bottom.
xdotool mousemove --window "$confirm" $((WIDTH * 3 / 4)) $((HEIGHT - 25)) click 1
dialog=$(wait_window '^Export Image as JPEG XR$') || give_up "no export dialog"
focus "$dialog"
xdotool key Return
say "exporting"
# The status bar's Cancel button: at the right end of the image window's
# status bar, below the canvas.
JXR_CANCEL_WINDOW=$IMAGE_TITLE JXR_CANCEL_AT=${JXR_CANCEL_AT:-"280 18"} \
    exec "$tools/interrupt_export.sh" "$log" "$shot" cancel "$plugin" "$folder"
