#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Answers the export dialog of one interactive save from the keyboard, as a
# user would, while the host case that started it waits in the save call.
#   answer_dialog.sh LOG SHOT STEP...
# Steps, each followed by a short pause:
#   shot          screenshot of the dialog into SHOT
#   key=KEYS      xdotool key KEYS (e.g. key=alt+q, key=Escape)
#   type=TEXT     xdotool type TEXT
#   click=X,Y     a click at X,Y of the window; a negative Y counts from its
#                 bottom edge (where the buttons stay)
#   sleep=SECONDS
# The last step has to close the dialog. Whatever goes wrong, the dialog does
# not stay open, or the host session would hang: Escape first, and if that
# does not close it, the dialog's X client is killed.
# JXR_DIALOG_TITLE (a regular expression) names another dialog's title.
set -u
title="^${JXR_DIALOG_TITLE:-Export Image as JPEG XR}\$"

. "$(dirname "$0")/dialog_window.sh"
say() { echo "answer_dialog: $*" >>"$log"; }

steps() {
    # A plug-in under valgrind takes its time to open the window.
    id=$(timeout 150 xdotool search --sync --onlyvisible --name "$title" 2>/dev/null | head -n 1)
    if [ -z "$id" ]; then
        say "no window titled '$title' appeared"
        return 1
    fi
    say "found the dialog, window $id"
    focus "$id" || { say "could not give window $id the keyboard focus"; return 1; }
    sleep 0.3
    for step in "$@"; do
        case $step in
            shot) timeout 20 import -window "$id" "$shot" ;;
            key=*) timeout 10 xdotool key --clearmodifiers "${step#key=}" ;;
            type=*) timeout 10 xdotool type --delay 40 "${step#type=}" ;;
            click=*) click "${step#click=}" ;;
            sleep=*) sleep "${step#sleep=}" ;;
            *) say "unknown step '$step'"; return 1 ;;
        esac || { say "step '$step' failed"; return 1; }
        say "did '$step'"
        sleep 0.3
    done
    wait_gone 10 || { say "the dialog is still open after the last step"; return 1; }
    say "the dialog closed"
}

if [ "${1:-}" = --steps ]; then
    log=$2 shot=$3
    shift 3
    steps "$@"
    exit $?
fi

log=$1 shot=$2
shift 2
: >"$log"
if timeout 240 "$0" --steps "$log" "$shot" "$@"; then
    exit 0
fi
id=$(find_window)
if [ -n "$id" ]; then
    say "closing the dialog with Escape"
    focus "$id"
    timeout 10 xdotool key Escape
    if ! wait_gone 5; then
        say "Escape did not close it; killing the dialog's X client"
        xdotool windowkill "$id"
    fi
fi
exit 1
