#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command in the root of scripts/root.sh (trixie: GIMP 3.0, testing:
# GIMP 3.2) with bubblewrap, making the root first when it is missing.
#   scripts/in-root.sh RELEASE [OPTION]... -- COMMAND [ARG]...
# Options, in any order, each as often as needed:
#   --copy-in SRC DEST       before the command, copy the host's file or
#                            folder SRC to DEST in the work folder
#   --copy-in-git DIR DEST   the same for the files git tracks in the
#                            checkout DIR as they are now, with new files
#                            that are not ignored (no build folders)
#   --copy-out SRC DEST      after the command, also when it failed, copy
#                            SRC of the work folder to DEST on the host (a
#                            folder's files go into the folder DEST)
#   --env NAME=VALUE         set a variable for the command
# The command runs as root in /work, the run's own work folder, empty at
# the start; DEST of --copy-in and SRC of --copy-out are relative to it. It
# gets a clean environment: PATH, HOME (an empty folder of the run),
# LANG=C.UTF-8, TERM and the --env variables. A case that must run
# unprivileged switches user inside (setpriv --reuid=65534 ...). The exit
# status is the command's, or 1 when a copy failed.
#
# bwrap gives the run, in its own mount and PID namespace, the root under a
# layer of its own (so the run may install packages, and the cached root
# stays as it was), a fresh /proc, a /dev of its own, tmpfs on /tmp and
# /dev/shm, and the run's work folder at /work. Those mounts exist only in
# the namespace: nothing is mounted on the host, and no host folder ever
# sits under the root. When the run ends, however it ends, the namespace
# goes and every process in it; the run's files on the host (the work
# folder and the layer) are removed, or by the next run when it was killed.
# Needs root; as another user it runs under sudo, and the copies that come
# out are the caller's.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
me=in-root.sh

fail() {
    echo "$me: $*" >&2
    exit 2
}

if [ "$(id -u)" -ne 0 ]; then
    # The cache stays the calling user's, whatever HOME sudo sets.
    exec sudo env FILE_JXR_CACHE="${FILE_JXR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/file-jxr}" "$0" "$@"
fi
[ $# -ge 1 ] || fail "usage: $me trixie|testing [OPTION]... -- COMMAND [ARG]..."
release=$1
shift
copies_in=() copies_out=() variables=()
# A path inside the work folder.
relative() {
    case $1 in
        /* | .. | ../* | */.. | */../* | '') fail "$1: give a path inside the work folder" ;;
    esac
}
while [ $# -gt 0 ]; do
    case $1 in
        --copy-in | --copy-in-git)
            [ $# -ge 3 ] || fail "$1 needs SRC and DEST"
            [ -e "$2" ] || fail "$1: $2 does not exist"
            relative "$3"
            copies_in+=("$1" "$(cd "$(dirname "$2")" && pwd)/$(basename "$2")" "$3")
            shift 3
            ;;
        --copy-out)
            [ $# -ge 3 ] || fail "$1 needs SRC and DEST"
            relative "$2"
            copies_out+=("$2" "$3")
            shift 3
            ;;
        --env)
            [ $# -ge 2 ] || fail "--env needs NAME=VALUE"
            case $2 in
                [A-Za-z_]*=*) variables+=(--setenv "${2%%=*}" "${2#*=}") ;;
                *) fail "--env $2: give NAME=VALUE" ;;
            esac
            shift 2
            ;;
        --)
            shift
            break
            ;;
        *) fail "unknown option $1 (see the header of $0)" ;;
    esac
done
[ $# -gt 0 ] || fail "no -- COMMAND given"

command -v bwrap >/dev/null ||
    fail "bwrap is missing: install bubblewrap (scripts/packages/test.list; scripts/test-gimp3.sh installs it)"
root=$("$here/scripts/root.sh" "$release")
cache=$(dirname "$root")
# Marks the root as used, so that root.sh keeps it.
touch "$root/etc/file-jxr-root"

# Runs of earlier calls that were killed: their folder is named after the
# call's process.
mkdir -p "$cache/runs"
for old in "$cache"/runs/*; do
    [ -d "$old" ] || continue
    pid=${old##*/}
    case $pid in *[!0-9]*) continue ;; esac
    kill -0 "$pid" 2>/dev/null || rm -rf --one-file-system "$old"
done
run=$cache/runs/$$
rm -rf --one-file-system "$run"
mkdir -p "$run/work" "$run/layer" "$run/layer-work"
# Closed to others, as a folder of `mktemp -d` is: what runs as nobody inside
# must not count on reaching the work folder.
chmod 700 "$run/work"
trap 'rm -rf --one-file-system "$run"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# As the caller: the files that come out are theirs.
as_caller() {
    if [ -n "${SUDO_UID:-}" ]; then
        setpriv --reuid="$SUDO_UID" --regid="$SUDO_GID" --init-groups -- "$@"
    else
        "$@"
    fi
}

copy_in() {
    local dest=$run/work/$3
    case $1 in
        --copy-in-git)
            mkdir -p "$dest"
            (cd "$2" && as_caller git -c safe.directory="$2" ls-files -z --cached --others --exclude-standard |
                tar --null -T - --ignore-failed-read --warning=no-failed-read -cf -) |
                tar -C "$dest" -xf - --no-same-owner
            ;;
        *)
            if [ -d "$2" ]; then
                mkdir -p "$dest"
                tar -C "$2" -cf - . | tar -C "$dest" -xf - --no-same-owner
            else
                mkdir -p "$(dirname "$dest")"
                cp "$2" "$dest"
            fi
            ;;
    esac
}

copy_out() {
    local src=$run/work/$1
    if [ -d "$src" ]; then
        as_caller mkdir -p "$2"
        tar -C "$src" -cf - . | as_caller tar -C "$2" -xf - --no-same-owner
    elif [ -f "$src" ]; then
        as_caller mkdir -p "$(dirname "$2")"
        as_caller sh -c 'cat >"$1"' sh "$2" <"$src"
        [ ! -x "$src" ] || as_caller chmod +x "$2"
    else
        echo "$me: --copy-out: $1 is not in the work folder" >&2
        return 1
    fi
}

for ((i = 0; i < ${#copies_in[@]}; i += 3)); do
    if ! copy_in "${copies_in[i]}" "${copies_in[i + 1]}" "${copies_in[i + 2]}"; then
        echo "$me: copying in ${copies_in[i + 1]} failed; the command did not run" >&2
        exit 1
    fi
done

status=0
bwrap --overlay-src "$root" --overlay "$run/layer" "$run/layer-work" / \
    --proc /proc --dev /dev --perms 1777 --tmpfs /dev/shm --perms 1777 --tmpfs /tmp \
    --ro-bind /etc/resolv.conf /etc/resolv.conf --bind "$run/work" /work --dir /tmp/home \
    --unshare-pid --unshare-ipc --unshare-uts --hostname "file-jxr-$release" \
    --die-with-parent --new-session --chdir /work \
    --clearenv --setenv PATH /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    --setenv HOME /tmp/home --setenv LANG C.UTF-8 ${TERM:+--setenv TERM "$TERM"} \
    ${variables[@]+"${variables[@]}"} -- "$@" || status=$?

for ((i = 0; i < ${#copies_out[@]}; i += 2)); do
    if ! copy_out "${copies_out[i]}" "${copies_out[i + 1]}" && [ "$status" -eq 0 ]; then
        status=1
    fi
done
exit "$status"
