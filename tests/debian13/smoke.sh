#!/bin/sh
# Checks the Debian 13 root and the runs in it: GIMP 3 starts and runs
# Script-Fu, a program builds against libgimp-3.0, a command runs as nobody,
# files go in and results come out by copying, a failing command's status
# and results come back, and after every run nothing stays mounted; after an
# interrupted (Ctrl+C) or a killed run no process and no namespace of it
# remain either, and the next run removes its work folder. Makes the root
# first when it is missing. On a Debian 13 machine the commands run natively
# and the checks that concern the root are skipped.
#   tests/debian13/smoke.sh
# Run as root, or as a user with sudo rights.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
in13=$here/scripts/in-debian13.sh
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
root=$("$here/scripts/debian13-root.sh")
echo "root: $root (ready in $(seconds_since "$started"))"
native=no
if [ "$root" = / ]; then
    native=yes
    echo "Debian 13 machine: commands run natively, the root's checks are skipped"
else
    echo "root size: $(du -sh --one-file-system "$root" | cut -f1)"
fi

# The host's mount table names nothing of the root after a run.
check_unmounted() {
    [ "$native" = no ] || return 0
    count=$(grep -c -F "$root" /proc/mounts || true)
    if [ "$count" -eq 0 ]; then
        pass "nothing of the root is mounted after $1"
    else
        failure "after $1, /proc/mounts names the root $count times"
    fi
}

# GIMP 3 itself.
started=$(now_ms)
status=0
out=$("$in13" -- gimp-console-3.0 -i -n --batch-interpreter=plug-in-script-fu-eval \
    -b '(gimp-message "hi")' -b '(gimp-quit 0)' 2>&1) || status=$?
echo "gimp-console-3.0 run: $(seconds_since "$started")"
if [ "$status" -eq 0 ] && printf '%s\n' "$out" | grep -q ': hi$'; then
    pass "gimp-console-3.0 runs Script-Fu and prints hi"
else
    failure "gimp-console-3.0 ended with $status and printed:"
    printf '%s\n' "$out"
fi
check_unmounted "the GIMP run"

started=$(now_ms)
"$in13" -- true
echo "run of true: $(seconds_since "$started")"
check_unmounted "a run of true"

# The toolchain against libgimp-3.0; the program comes out by copying.
status=0
out=$("$in13" --copy-in "$here/tests/debian13/gimp_version.c" src/gimp_version.c \
    --copy-out bin "$tmp/bin" -- sh -c '
        mkdir bin &&
        cc -Wall -Werror src/gimp_version.c $(pkg-config --cflags --libs gimp-3.0) -o bin/gimp_version &&
        ./bin/gimp_version' 2>&1) || status=$?
case $status:$out in
    "0:libgimp 3.0."*) pass "a program built against gimp-3.0 runs: $out" ;;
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
check_unmounted "the build"

# As nobody: it owns the work folder and /tmp, not the system.
status=0
out=$("$in13" --user nobody -- sh -c '
    id -un
    touch mine && echo work-writable
    touch /tmp/mine && echo tmp-writable
    if touch /etc/mine 2>/dev/null; then echo etc-writable; fi') || status=$?
expected="nobody
work-writable
tmp-writable"
if [ "$status" -eq 0 ] && [ "$out" = "$expected" ]; then
    pass "a command runs as nobody, writes its work folder and /tmp, not /etc"
else
    failure "the run as nobody ended with $status and printed:"
    printf '%s\n' "$out"
fi
check_unmounted "the run as nobody"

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
JXR_SMOKE_HOST=leaked "$in13" --copy-in-git "$repo" src --copy-in "$tmp/folder" sub/folder \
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
check_unmounted "the copies"

# A failing command: its status, and what it wrote still comes out.
status=0
"$in13" --copy-out log "$tmp/fail.log" -- sh -c 'echo partial >log; exit 3' || status=$?
if [ "$status" -eq 3 ] && [ "$(cat "$tmp/fail.log" 2>/dev/null)" = partial ]; then
    pass "a failing command's status (3) and results come back"
else
    failure "the failing command gave status $status and log '$(cat "$tmp/fail.log" 2>/dev/null)'"
fi
check_unmounted "a failing command"

status=0
"$in13" --copy-out missing "$tmp/missing" -- true 2>/dev/null || status=$?
if [ "$status" -eq 1 ] && [ ! -e "$tmp/missing" ]; then
    pass "a result that is missing fails the run"
else
    failure "copying out a missing result gave status $status"
fi
check_unmounted "a missing result"

# Interrupted and killed runs, in a session of their own so that a signal to
# the group stands for Ctrl+C in a terminal. A command started with & ignores
# SIGINT; perl gives it back the default, as a terminal's foreground has.
if [ "$native" = yes ]; then
    echo "skipped - interrupted and killed runs (nothing is mounted natively)"
else
    for how in ctrl-c kill; do
        token=$how-$$
        setsid perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV or die "$ARGV[0]: $!"' \
            "$in13" -- sh -c "touch started-$token; exec sleep 300" &
        run=$!
        marker=
        tries=0
        while [ -z "$marker" ] && [ "$tries" -lt 600 ]; do
            for found in "$root"/work/*/started-"$token"; do
                [ -e "$found" ] && marker=$found
            done
            tries=$((tries + 1))
            [ -n "$marker" ] || sleep 0.1
        done
        if [ -z "$marker" ]; then
            failure "$how: the run did not start"
            kill "$run" 2>/dev/null || true
            continue
        fi
        work=${marker%/*}
        # The run's mount namespace is that of its unshare process, the child
        # of the shell whose id names the work folder.
        first=$(ps -o pid= --ppid "${work##*/}" | tr -d ' ')
        namespace=$(readlink "/proc/$first/ns/mnt")
        case $how in
            ctrl-c) kill -INT "-$run" ;;
            kill) kill -TERM "$run" ;;
        esac
        tries=0
        while kill -0 "$run" 2>/dev/null && [ "$tries" -lt 100 ]; do
            tries=$((tries + 1))
            sleep 0.1
        done
        if kill -0 "$run" 2>/dev/null; then
            failure "$how: the run still goes on 10 s after the signal"
            kill -KILL "$run"
        fi
        wait "$run" || true
        left=yes
        tries=0
        while [ "$left" = yes ] && [ "$tries" -lt 50 ]; do
            left=no
            for ns in /proc/[0-9]*/ns/mnt; do
                [ "$(readlink "$ns" 2>/dev/null)" = "$namespace" ] && left=yes
            done
            tries=$((tries + 1))
            [ "$left" = no ] || sleep 0.1
        done
        if [ "$left" = no ]; then
            pass "$how: no process of the run and no namespace remain"
        else
            failure "$how: processes in the run's namespace $namespace remain"
        fi
        check_unmounted "$how"
        "$in13" -- true
        if [ ! -e "$work" ]; then
            pass "$how: the next run removed the work folder left behind"
        else
            failure "$how: $work is still there after the next run"
        fi
        check_unmounted "the run after $how"
    done
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
