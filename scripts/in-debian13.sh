#!/bin/sh
# Runs a command in the Debian 13 root of scripts/debian13-root.sh (GIMP 3),
# or on the machine itself when that is Debian 13 already.
#   scripts/in-debian13.sh [OPTION]... -- COMMAND [ARG]...
# Options, in any order, each as often as needed:
#   --user nobody            run the command as nobody:nogroup (default: root
#                            in the root, the caller on a Debian 13 machine)
#   --copy-in SRC DEST       before the command, copy the file or folder SRC
#                            of the host to DEST in the work folder
#   --copy-in-git DIR DEST   the same for the files git tracks in the
#                            checkout DIR as they are now, with new files
#                            that are not ignored (no build folders)
#   --copy-out SRC DEST      after the command, also when it failed, copy
#                            SRC of the work folder to DEST on the host (a
#                            folder's files go into the folder DEST)
#   --env NAME=VALUE         set a variable for the command
#   --root DIR               use the root DIR (scripts/debian13-root.sh
#                            uses this while it makes one)
# (--owner and --in-namespace are for the script's own use.)
# Each run has a work folder of its own, empty at the start and removed at
# the end; the command starts in it, and DEST of --copy-in and SRC of
# --copy-out are relative to it. The command gets a clean environment: PATH,
# HOME (an empty folder of the run), LANG=C.UTF-8, TERM and the --env
# variables. The exit status is the command's, or 1 when a copy failed.
#
# In the root, the run has a private mount and PID namespace: /proc, a
# tmpfs on /tmp and on /dev/shm, and the host's null, zero, random, urandom
# and tty bound onto plain files of the root's /dev. Nothing of the host is
# mounted inside: files go in and out only by copying through the root's
# /work/ID. When the run ends, however it ends (a failure, Ctrl+C, a kill),
# the namespace and every mount in it go with it, and so does every process
# left inside. The work folder of a killed run is removed by the next run.
# Needs root; as another user it runs the namespace part under sudo.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
me=in-debian13

fail() {
    echo "$me: $*" >&2
    exit 2
}

# Where DEST or SRC may point: below the work folder.
check_relative() {
    case $1 in
        /* | .. | ../* | */.. | */../* | '') fail "$1: give a path inside the work folder" ;;
    esac
}

user=
root=
owner=
run_id=
check_options() {
    while [ $# -gt 0 ]; do
        case $1 in
            --user)
                [ $# -ge 2 ] || fail "--user needs a name"
                [ "$2" = nobody ] || fail "--user: only nobody is known"
                user=$2
                shift 2
                ;;
            --copy-in | --copy-in-git | --copy-out)
                [ $# -ge 3 ] || fail "$1 needs SRC and DEST"
                case $1 in
                    --copy-out) check_relative "$2" ;;
                    *)
                        check_relative "$3"
                        [ -e "$2" ] || fail "$1: $2 does not exist"
                        ;;
                esac
                shift 3
                ;;
            --env)
                [ $# -ge 2 ] || fail "--env needs NAME=VALUE"
                case $2 in
                    [A-Za-z_]*=*) ;;
                    *) fail "--env $2: give NAME=VALUE" ;;
                esac
                shift 2
                ;;
            --root | --owner | --in-namespace)
                [ $# -ge 2 ] || fail "$1 needs a value"
                case $1 in
                    --root) root=$2 ;;
                    --owner) owner=$2 ;;
                    --in-namespace) run_id=$2 ;;
                esac
                shift 2
                ;;
            --)
                [ $# -ge 2 ] || fail "no command after --"
                return 0
                ;;
            *) fail "unknown option $1 (see the header of $0)" ;;
        esac
    done
    fail "no -- COMMAND given"
}
check_options "$@"

# Runs "$@" on the host as the user who called the script.
as_owner() {
    if [ -n "$owner" ]; then
        setpriv --reuid="${owner%:*}" --regid="${owner#*:}" --clear-groups -- "$@"
    else
        "$@"
    fi
}

# Runs "$@" as the command's user, seeing the files the command sees.
as_user() {
    if [ "$root" = / ] && [ -z "$user" ]; then
        "$@"
    elif [ -n "$user" ]; then
        $sudo chroot --userspec="$user:nogroup" "$root" "$@"
    else
        chroot "$root" "$@"
    fi
}

copy_in() {
    dest=$work/$3
    case $1 in
        --copy-in-git)
            as_user mkdir -p "$dest"
            (cd "$2" && as_owner git -c safe.directory="$(pwd)" ls-files -z --cached --others --exclude-standard |
                as_owner tar --null -T - --ignore-failed-read --warning=no-failed-read -cf -) |
                as_user tar -C "$dest" -xf - --no-same-owner
            ;;
        *)
            if [ -d "$2" ]; then
                as_user mkdir -p "$dest"
                as_owner tar -C "$2" -cf - . | as_user tar -C "$dest" -xf - --no-same-owner
            else
                as_user mkdir -p "$(dirname "$dest")"
                as_owner cat "$2" | as_user sh -c 'cat >"$1"' sh "$dest"
                if [ -x "$2" ]; then as_user chmod +x "$dest"; fi
            fi
            ;;
    esac
}

copy_out() {
    src=$work/$1
    if as_user test -d "$src"; then
        as_owner mkdir -p "$2"
        as_user tar -C "$src" -cf - . | as_owner tar -C "$2" -xf - --no-same-owner
    elif as_user test -f "$src"; then
        as_owner mkdir -p "$(dirname "$2")"
        as_user cat "$src" | as_owner sh -c 'cat >"$1"' sh "$2"
        if as_user test -x "$src"; then as_owner chmod +x "$2"; fi
    else
        echo "$me: --copy-out: $1 is not in the work folder" >&2
        return 1
    fi
}

# Calls "$1" with the two values of every option named "$2" in the rest.
each_copy() {
    step=$1
    kind=$2
    shift 2
    while [ "$1" != -- ]; do
        case $1 in
            --copy-in | --copy-in-git | --copy-out)
                case $kind:$1 in
                    in:--copy-in | in:--copy-in-git) "$step" "$1" "$2" "$3" || return 1 ;;
                    out:--copy-out) "$step" "$2" "$3" || return 1 ;;
                esac
                shift 3
                ;;
            *) shift 2 ;;
        esac
    done
}

# Runs the command with a clean environment: the --env variables, then the
# command behind a small shell that enters the work folder.
run_command() {
    count=$#
    while [ "$count" -gt 0 ]; do
        arg=$1
        shift
        count=$((count - 1))
        case $arg in
            --env)
                set -- "$@" "$1"
                shift
                count=$((count - 1))
                ;;
            --copy-in | --copy-in-git | --copy-out)
                shift 2
                count=$((count - 2))
                ;;
            --)
                set -- "$@" sh -c 'cd "$0" && exec "$@"' "$work"
                while [ "$count" -gt 0 ]; do
                    set -- "$@" "$1"
                    shift
                    count=$((count - 1))
                done
                ;;
            *)
                shift
                count=$((count - 1))
                ;;
        esac
    done
    as_user env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME="$home" LANG=C.UTF-8 ${TERM:+TERM="$TERM"} "$@"
}

# Copies in, runs, copies out; the status is the command's unless a copy
# failed.
run_in_work() {
    if ! each_copy copy_in in "$@"; then
        echo "$me: copying in failed; the command did not run" >&2
        return 1
    fi
    status=0
    run_command "$@" || status=$?
    if ! each_copy copy_out out "$@" && [ "$status" -eq 0 ]; then
        status=1
    fi
    return "$status"
}

if [ -z "$root" ]; then
    root=$("$here/scripts/debian13-root.sh")
fi
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

if [ "$root" = / ]; then
    # Debian 13 itself: a temporary folder stands for the work folder.
    tmp=$(mktemp -d)
    trap '$sudo rm -rf "$tmp"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    work=$tmp/work
    home=$tmp/home
    mkdir "$work" "$home"
    if [ -n "$user" ]; then
        chmod 711 "$tmp"
        $sudo chown "$user:nogroup" "$work" "$home"
    fi
    status=0
    run_in_work "$@" || status=$?
    exit "$status"
fi

if [ -z "$run_id" ]; then
    # On the host: prepare the work folder, then start the namespace.
    [ -f "$root/etc/debian_version" ] || fail "$root is not a Debian root"
    if [ -n "$sudo" ]; then
        exec sudo "$0" --owner "$(id -u):$(id -g)" --root "$root" "$@"
    fi
    mkdir -p "$root/work"
    # Folders of runs that were killed.
    for old in "$root"/work/*; do
        [ -d "$old" ] || continue
        pid=${old##*/}
        case $pid in
            *[!0-9]*) continue ;;
        esac
        if ! kill -0 "$pid" 2>/dev/null; then
            rm -rf --one-file-system "$old"
        fi
    done
    rm -rf --one-file-system "$root/work/$$"
    mkdir "$root/work/$$"
    if [ -n "$user" ]; then chroot "$root" chown "$user:nogroup" "/work/$$"; fi
    # unshare holds SIGINT and SIGTERM back while it waits, so it is made to
    # die with this shell (which dies of them, or of SIGKILL); its death
    # kills the namespace's first process, and with it every process inside.
    status=0
    setpriv --pdeathsig KILL unshare --mount --propagation private --pid --fork --kill-child \
        "$0" --in-namespace "$$" "$@" || status=$?
    exit "$status"
fi

# Inside the namespace: only the namespace's first process may mount here.
[ "$$" -eq 1 ] || fail "--in-namespace is for the script's own use"
mount -t proc proc "$root/proc"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
mkdir -p "$root/dev/shm"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
for dev in null zero random urandom tty; do
    if [ ! -f "$root/dev/$dev" ] || [ -L "$root/dev/$dev" ]; then
        rm -f "$root/dev/$dev"
        touch "$root/dev/$dev"
    fi
    mount --bind "/dev/$dev" "$root/dev/$dev"
done
work=/work/$run_id
home=/tmp/home
as_user mkdir "$home"
status=0
run_in_work "$@" || status=$?
rm -rf --one-file-system "${root:?}/work/$run_id"
exit "$status"
