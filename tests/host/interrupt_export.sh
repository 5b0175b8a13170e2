#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Ends one export of the plug-in in the middle of its writing, while the host
# case that started this waits in the export call: as a user does with the
# Cancel button of the host's progress window, or as a crash does.
#   interrupt_export.sh LOG SHOT cancel|kill PLUGIN FOLDER
# PLUGIN is the plug-in's path in the session's profile (only that process
# is touched), FOLDER the target's folder. Once the plug-in has written at
# least a megabyte there, "cancel" takes a picture of the "Progress" window
# into SHOT and clicks its Cancel button; "kill" sends SIGKILL. The log gets
# the times, and the status is 0 once the plug-in ended after the action.
# JXR_CANCEL_WINDOW (a regular expression for another window's name) and
# JXR_CANCEL_AT ("DX DY", the button's place from the window's bottom right
# corner; default "55 28", the progress window's) name another Cancel.
set -u
log=$1 shot=$2 mode=$3 plugin=$4 folder=$5
say() { echo "interrupt_export: $*" >>"$log"; }
now_ms() { date +%s%3N; }

# The plug-in's run for the export (not its registration, which has no
# -run). One pgrep a round: a busy machine has many processes to look at.
pattern="^$(printf '%s' "$plugin" | sed 's/[][\.*^$+?(){}|]/\\&/g') -gimp .* -run "
find_plugin() { pgrep -f -- "$pattern" | head -n 1; }

# The plug-in's descriptor of the file it writes in the folder (named or
# unnamed: an unnamed one shows as "FOLDER/#INODE (deleted)").
written_file() {
    find /proc/"$1"/fd -lname "$folder/*" 2>/dev/null | head -n 1
}

start=$(now_ms)
pid=""
while [ -z "$pid" ]; do
    pid=$(find_plugin)
    [ -n "$pid" ] && break
    [ $(($(now_ms) - start)) -gt 120000 ] && { say "no export started"; exit 1; }
    sleep 0.02
done
file=""
while [ -z "$file" ]; do
    kill -0 "$pid" 2>/dev/null || { say "the export ended before it opened a file"; exit 1; }
    file=$(written_file "$pid")
done
# One call a round: the plug-in writes tens of megabytes a second.
while [ "$(stat -L -c %s "$file" 2>/dev/null || echo 0)" -lt 1048576 ]; do
    kill -0 "$pid" 2>/dev/null || { say "the export ended before a megabyte was written"; exit 1; }
done
[ "$mode" = cancel ] && kill -STOP "$pid"
say "writing after $(($(now_ms) - start)) ms: $(stat -L -c %s "$file" 2>/dev/null) bytes in $(readlink "$file")"

case $mode in
    cancel)
        # Held still (since the megabyte) while the window is found and its
        # picture taken, so that a fast export cannot finish first; it goes
        # on just before the click.
        window=$(xdotool search --onlyvisible --name "${JXR_CANCEL_WINDOW:-^Progress\$}" 2>/dev/null |
                 tail -n 1)
        if [ -z "$window" ]; then
            say "no window for Cancel; the windows: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' '|')"
            import -window root "$shot" 2>/dev/null
            kill -KILL "$pid"
            kill -CONT "$pid"
            exit 1
        fi
        import -window "$window" "$shot" 2>/dev/null
        eval "$(xdotool getwindowgeometry --shell "$window")"
        kill -CONT "$pid"
        set -- ${JXR_CANCEL_AT:-55 28}
        xdotool mousemove --window "$window" $((WIDTH - $1)) $((HEIGHT - $2)) click 1
        ;;
    kill) kill -KILL "$pid" ;;
    *) say "unknown mode $mode"; exit 2 ;;
esac
acted=$(now_ms)
while kill -0 "$pid" 2>/dev/null; do
    if [ $(($(now_ms) - acted)) -gt 20000 ]; then
        say "the plug-in still runs 20 s after the $mode; killed"
        kill -KILL "$pid"
        exit 1
    fi
    sleep 0.01
done
say "$mode: the plug-in ended $(($(now_ms) - acted)) ms later"
