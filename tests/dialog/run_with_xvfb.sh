#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command against a private Xvfb server of its own, so that dialog
# tests can run in parallel and never touch the caller's display.
#   run_with_xvfb.sh PROGRAM [ARGS...]
set -u
xvfb=$(command -v Xvfb) || { echo "Xvfb is not installed (package xvfb)" >&2; exit 1; }
fifo_dir=$(mktemp -d "${TMPDIR:-/tmp}/jxr-xvfb.XXXXXX") || exit 1
fifo=$fifo_dir/displayfd
mkfifo "$fifo" || exit 1

# -displayfd lets the server choose a free display and tell us its number.
"$xvfb" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" \
    >"$fifo_dir/xvfb.log" 2>&1 &
server=$!
cleanup() {
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -rf "$fifo_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

number=""
read -r number <"$fifo"
if [ -z "$number" ]; then
    echo "Xvfb did not start:" >&2
    cat "$fifo_dir/xvfb.log" >&2
    exit 1
fi

DISPLAY=:$number LC_ALL=C.UTF-8 "$@"
