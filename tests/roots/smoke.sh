#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks a root of scripts/root.sh and the runs in it (scripts/in-root.sh):
# GIMP 3 starts and runs Script-Fu, a program builds against libgimp-3.0,
# a command switched to nobody with setpriv writes only what nobody may,
# files go in and results come out by copying, a failing command's status
# and results come back, a run leaves the cached root as it was, and
# nothing of the root is ever mounted on the host, during a run or after;
# after an interrupted (Ctrl+C) or a killed run no process of it remains,
# and the next run removes its files. Makes the root first when it is
# missing.
#   tests/roots/smoke.sh trixie|testing
# Run as root, or as a user with sudo rights.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
release=${1:?give the release: trixie or testing}
in_root() {
    "$here/scripts/in-root.sh" "$release" "$@"
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
passed=0
failed=0

pass() {
    passed=$((passed + 1))
    echo "ok - $1"
}
failure() {
    failed=$((failed + 1))
    echo "FAIL - $1"
}
# Milliseconds since the epoch.
now_ms() {
    echo $(($(date +%s%N) / 1000000))
}
seconds_since() {
    ms=$(($(now_ms) - $1))
    printf '%d.%03d s' $((ms / 1000)) $((ms % 1000))
}

started=$(now_ms)
root=$("$here/scripts/root.sh" "$release")
runs=$(dirname "$root")/runs
echo "root: $root (ready in $(seconds_since "$started")), $(du -sh --one-file-system "$root" | cut -f1)"

# The host's mount table names nothing of the root or of the runs' files.
check_unmounted() {
    count=$(grep -c -F -e "$root" -e "$runs" /proc/mounts || true)
    if [ "$count" -eq 0 ]; then
        pass "nothing of the root is mounted on the host $1"
    else
        failure "$1, /proc/mounts names the root or its runs $count times"
    fi
}

# GIMP 3 itself, by the console name that the installed GIMP gives.
started=$(now_ms)
status=0
out=$(in_root --copy-in "$here/scripts/gimp-installed.sh" gimp-installed.sh -- sh -c '
    console=$(./gimp-installed.sh console) && echo "console $console" &&
    "$console" -i -n --batch-interpreter=plug-in-script-fu-eval -b "(gimp-message \"hi\")" -b "(gimp-quit 0)"' 2>&1) ||
    status=$?
echo "GIMP run: $(seconds_since "$started")"
if [ "$status" -eq 0 ] && printf '%s\n' "$out" | grep -q ': hi$'; then
    pass "$(printf '%s\n' "$out" | sed -n 's/^console //p') runs Script-Fu and prints hi"
else
    failure "the GIMP run ended with $status and printed:"
    printf '%s\n' "$out"
fi
check_unmounted "after the GIMP run"

started=$(now_ms)
in_root -- true
echo "run of true: $(seconds_since "$started")"
check_unmounted "after a run of true"

# While a run goes on, its mounts are its own.
in_root -- sh -c 'touch running; sleep 2' &
run=$!
sleep 1
check_unmounted "while a run goes on"
wait "$run"

# The toolchain against libgimp-3.0; the program comes out by copying.
status=0
out=$(in_root --copy-in "$here/tests/roots/gimp_version.c" src/gimp_version.c \
    --copy-out bin "$tmp/bin" -- sh -c '
        mkdir bin &&
        cc -Wall -Werror src/gimp_version.c $(pkg-config --cflags --libs gimp-3.0) -o bin/gimp_version &&
        ./bin/gimp_version' 2>&1) || status=$?
case $status:$out in
    "0:libgimp 3."*) pass "a program built against gimp-3.0 runs: $out" ;;
    *)
        failure "building against gimp-3.0 ended with $status:"
        printf '%s\n' "$out"
        ;;
esac
if [ -x "$tmp/bin/gimp_version" ] && [ "$(head -c 4 "$tmp/bin/gimp_version" | tr -d '\177')" = ELF ]; then
    pass "the built program was copied out, executable"
else
    failure "no executable $tmp/bin/gimp_version came out"
fi

# Unprivileged: setpriv inside the root's run. nobody writes /tmp, not the
# system; the work folder is closed to it, as one of `mktemp -d` is, so the
# suite's cases as nobody must not count on reaching the checkout.
status=0
out=$(in_root -- sh -c '
    mkdir -m 777 open
    setpriv --reuid=65534 --regid=65534 --clear-groups sh -c "
        id -un
        touch /tmp/mine && echo tmp-writable
        if touch /etc/mine 2>/dev/null; then echo etc-writable; fi
        if ls /work/open >/dev/null 2>&1; then echo work-reachable; fi"') || status=$?
expected="nobody
tmp-writable"
if [ "$status" -eq 0 ] && [ "$out" = "$expected" ]; then
    pass "setpriv runs a command as nobody, who writes /tmp, not /etc, and cannot reach the work folder"
else
    failure "the run as nobody ended with $status and printed:"
    printf '%s\n' "$out"
fi

# A run changes only its own layer: the cached root stays as it was.
marker=smoke-$$
in_root -- sh -c "touch /etc/$marker /usr/bin/$marker && rm -f /etc/os-release"
if [ ! -e "$root/etc/$marker" ] && [ ! -e "$root/usr/bin/$marker" ] && [ -e "$root/etc/os-release" ]; then
    pass "what a run writes or removes in the root leaves the cached root as it was"
else
    failure "a run changed the cached root $root"
fi
if [ "$release" = testing ]; then
    if grep -rqx 'Acquire::Check-Valid-Until "false";' "$root/etc/apt/apt.conf.d/"; then
        pass "the testing root's apt takes the archive's snapshot past its Valid-Until"
    else
        failure "the testing root's apt.conf.d does not turn off Check-Valid-Until"
    fi
fi

# A checkout goes in as git sees it: tracked files as they are now, new
# files, not ignored ones nor deleted ones. The environment is the
# command's own.
repo=$tmp/repo
mkdir -p "$repo/ignored"
printf 'ignored/\n' >"$repo/.gitignore"
echo committed >"$repo/tracked.txt"
echo gone >"$repo/deleted.txt"
git -C "$repo" init -q
git -C "$repo" add .gitignore tracked.txt deleted.txt
git -C "$repo" -c user.name=smoke -c user.email=smoke@localhost commit -qm fixture
echo changed >"$repo/tracked.txt"
rm "$repo/deleted.txt"
echo new >"$repo/new.txt"
echo build >"$repo/ignored/product.o"
mkdir "$tmp/folder"
echo in-folder >"$tmp/folder/file.txt"
status=0
JXR_SMOKE_HOST=leaked in_root --copy-in-git "$repo" src --copy-in "$tmp/folder" sub/folder \
    --env JXR_SMOKE=42 --copy-out report "$tmp/report" -- sh -c '
        mkdir report
        (cd src && find . -type f | sort) >report/src.txt
        cat src/tracked.txt sub/folder/file.txt >report/contents.txt
        env >report/environment.txt' || status=$?
expected="./.gitignore
./new.txt
./tracked.txt"
if [ "$status" -eq 0 ] && [ "$(cat "$tmp/report/src.txt")" = "$expected" ]; then
    pass "--copy-in-git copies tracked and new files, not ignored or deleted ones"
else
    failure "--copy-in-git ended with $status and copied:"
    cat "$tmp/report/src.txt" 2>/dev/null || true
fi
if [ "$(cat "$tmp/report/contents.txt" 2>/dev/null)" = "changed
in-folder" ]; then
    pass "files go in as they are now, folders to the given place"
else
    failure "the copied contents are wrong: $(cat "$tmp/report/contents.txt" 2>/dev/null)"
fi
if grep -qx 'JXR_SMOKE=42' "$tmp/report/environment.txt" &&
    ! grep -q JXR_SMOKE_HOST "$tmp/report/environment.txt"; then
    pass "the command gets --env variables and none of the caller's"
else
    failure "the command's environment:"
    cat "$tmp/report/environment.txt" 2>/dev/null || true
fi

# A failing command: its status, and what it wrote still comes out.
status=0
in_root --copy-out log "$tmp/fail.log" -- sh -c 'echo partial >log; exit 3' || status=$?
if [ "$status" -eq 3 ] && [ "$(cat "$tmp/fail.log" 2>/dev/null)" = partial ]; then
    pass "a failing command's status (3) and results come back"
else
    failure "the failing command gave status $status and log '$(cat "$tmp/fail.log" 2>/dev/null)'"
fi

status=0
in_root --copy-out missing "$tmp/missing" -- true 2>/dev/null || status=$?
if [ "$status" -eq 1 ] && [ ! -e "$tmp/missing" ]; then
    pass "a result that is missing fails the run"
else
    failure "copying out a missing result gave status $status"
fi

# Interrupted and killed runs, in a session of their own so that a signal to
# the group stands for Ctrl+C in a terminal. A command started with & ignores
# SIGINT; perl gives it back the default, as a terminal's foreground has.
# Each run sleeps for a time of its own, which names its process.
for how in ctrl-c kill; do
    seconds=$((300000 + $$ % 1000 * 10 + ${#how}))
    setsid perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV or die "$ARGV[0]: $!"' \
        "$here/scripts/in-root.sh" "$release" -- sh -c "touch started; exec sleep $seconds" &
    run=$!
    marker=
    tries=0
    while [ -z "$marker" ] && [ "$tries" -lt 600 ]; do
        for found in "$runs"/*/work/started; do
            [ -e "$found" ] && pgrep -x -f "sleep $seconds" >/dev/null && marker=$found
        done
        tries=$((tries + 1))
        [ -n "$marker" ] || sleep 0.1
    done
    if [ -z "$marker" ]; then
        failure "$how: the run did not start"
        kill "$run" 2>/dev/null || true
        continue
    fi
    files=${marker%/work/started}
    case $how in
        ctrl-c) kill -INT "-$run" ;;
        kill) kill -KILL "$run" ;;
    esac
    tries=0
    while { kill -0 "$run" 2>/dev/null || pgrep -x -f "sleep $seconds" >/dev/null; } && [ "$tries" -lt 100 ]; do
        tries=$((tries + 1))
        sleep 0.1
    done
    if pgrep -x -f "sleep $seconds" >/dev/null; then
        failure "$how: the run's command still goes on 10 s after the signal"
    else
        pass "$how: no process of the run remains"
    fi
    wait "$run" 2>/dev/null || true
    check_unmounted "after $how"
    in_root -- true
    if [ ! -e "$files" ]; then
        pass "$how: no file of the run remains after the next run"
    else
        failure "$how: $files is still there after the next run"
    fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
