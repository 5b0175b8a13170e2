#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Answers one dialog of the plug-in in GIMP 3 as a user would, while the
# host case that started it waits in the call that opened it.
#   host3_dialog_answer.sh [--title TITLE] [--wait SECONDS] LOG STEP...
# TITLE is the dialog's whole title (default: the export dialog's); the
# dialog has SECONDS (default 90) to appear.
# Steps, each followed by a short pause:
#   shot=PATH     screenshot of the dialog
#   screen=PATH   screenshot of the whole screen (a combo box's open list is
#                 a window of its own)
#   key=KEYS      xdotool key KEYS (alt+q, Down, Return, Escape, ...)
#   type=TEXT     xdotool type TEXT
#   click=X,Y     a click at X,Y of the window; a negative Y counts from its
#                 bottom edge (the buttons stay there whatever rows are shown)
#   hover=X,Y     the pointer to X,Y, left there long enough for a tooltip
# The last step has to close the dialog. Whatever goes wrong, the dialog does
# not stay open, or the session would hang: Escape, then its X client killed.
set -u
title='Export Image as JPEG XR'
wait=90
while [ $# -gt 0 ]; do
    case $1 in
        --title) title=$2; shift 2 ;;
        --wait) wait=$2; shift 2 ;;
        *) break ;;
    esac
done
title="^$title\$"
log=$1
shift
. "$(dirname "$0")/../host/dialog_window.sh"
say() { echo "dialog_answer: $*" >>"$log"; }

# Tooltips follow the pointer's motion: it comes from beside the point.
hover() {
    x=${1%,*} y=${1#*,}
    xdotool mousemove --window "$id" $((x + 8)) "$y" && sleep 0.2 &&
        xdotool mousemove --window "$id" "$x" "$y" && sleep 1.5
}

steps() {
    id=$(timeout "$wait" xdotool search --sync --onlyvisible --name "$title" 2>/dev/null | head -n 1)
    [ -n "$id" ] || { say "no dialog appeared"; return 1; }
    focus "$id" || { say "window $id never took the focus"; return 1; }
    sleep 0.5
    for step in "$@"; do
        case $step in
            shot=*) timeout 20 import -window "$id" "${step#shot=}" ;;
            screen=*) timeout 20 import -window root "${step#screen=}" ;;
            key=*) timeout 10 xdotool key --clearmodifiers "${step#key=}" ;;
            type=*) timeout 10 xdotool type --delay 40 "${step#type=}" ;;
            click=*) click "${step#click=}" ;;
            hover=*) hover "${step#hover=}" ;;
            *) say "unknown step '$step'"; return 1 ;;
        esac || { say "step '$step' failed"; return 1; }
        say "did '$step'"
        sleep 0.4
    done
    wait_gone 10 || { say "the dialog is still open after the last step"; return 1; }
}

: >"$log"
steps "$@" && exit 0
id=$(find_window)
if [ -n "$id" ]; then
    say "closing the dialog"
    xdotool windowfocus "$id" key Escape 2>/dev/null
    wait_gone 10 || xdotool windowkill "$id"
fi
exit 1
