# SPDX-License-Identifier: GPL-3.0-or-later
# The window steps both suites' dialog answerers (answer_dialog.sh,
# gimp3/host3_dialog_answer.sh) take alike, sourced by them (sh).
# shellcheck shell=sh
# They read $title, a regular expression of the dialog's whole title, and
# click reads $id, the dialog's window.

find_window() { xdotool search --name "$title" 2>/dev/null | head -n 1; }

# Whether the dialog closes within SECONDS.
wait_gone() { # SECONDS
    n=$(($1 * 10))
    while [ "$n" -gt 0 ]; do
        [ -z "$(find_window)" ] && return 0
        sleep 0.1
        n=$((n - 1))
    done
    return 1
}

# Without a window manager nobody gives the dialog the keyboard; the window
# takes the focus only once it is mapped.
focus() { # WINDOW
    n=20
    while [ "$n" -gt 0 ]; do
        timeout 5 xdotool windowfocus --sync "$1" 2>/dev/null && return 0
        sleep 0.25
        n=$((n - 1))
    done
    return 1
}

# A click at X,Y of the dialog; a negative Y counts from its bottom edge,
# where the buttons stay whatever rows are shown.
click() { # X,Y
    x=${1%,*} y=${1#*,}
    if [ "$y" -lt 0 ]; then
        eval "$(xdotool getwindowgeometry --shell "$id")"
        y=$((HEIGHT + y))
    fi
    timeout 10 xdotool mousemove --window "$id" "$x" "$y" click 1
}
