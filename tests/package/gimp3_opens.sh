#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts gimp-console-3.0 with a fresh profile and checks that it finds and
# queries the plug-in at PATH, and that "file-jxr-load" and gimp-file-load
# open a small lossless JPEG XR file (made here with JxrEncApp) with every
# pixel as written.
#   gimp3_opens.sh --plugin PATH --work DIR [--into-profile]
# --into-profile copies PATH into the profile's plug-in folder first (GIMP's
# layout plug-ins/file-jxr/file-jxr) and expects GIMP to query that copy;
# without it PATH is where GIMP looks by itself (an installed package).
# Exits 0 when all passed, 1 on a failure, 77 when all else passed but
# "file-jxr-load" is not registered, so nothing could be opened.
set -u
plugin="" work="" into_profile=no
while [ $# -gt 0 ]; do
    case $1 in
        --plugin) plugin=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        --into-profile) into_profile=yes; shift ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=outcome.sh
. "$here/outcome.sh"

mkdir -p "$work/cache"
profile=$work/profile
queried=$plugin
if [ "$into_profile" = yes ]; then
    queried=$profile/plug-ins/file-jxr/file-jxr
    mkdir -p "${queried%/*}"
    install -m 755 "$plugin" "$queried"
fi

# Odd sizes, and every pixel's three samples different, so that a wrong
# stride or swapped channels show.
width=5 height=3
LC_ALL=C awk -v n=$((width * height * 3)) \
    'BEGIN { for (i = 0; i < n; i++) printf "%c", (i * 53 + 7) % 256 }' >"$work/pixels.rgb"
{ printf 'P6\n%d %d\n255\n' "$width" "$height"; cat "$work/pixels.rgb"; } >"$work/fixture.ppm"
# 24bppRGB at the default quality, which is lossless.
if ! JxrEncApp -i "$work/fixture.ppm" -o "$work/fixture.jxr" -c 9 >"$work/encode.log" 2>&1; then
    cat "$work/encode.log"
    fail "JxrEncApp could not write the fixture"
    exit 1
fi

# gimp-console-3.0 or gimp-console-3.2: whichever GIMP 3 is installed.
console=$("$here/../../scripts/gimp-installed.sh" console 3) || exit 1
status=0
JXR_OPEN_PROCEDURE=file-jxr-load JXR_OPEN_FILE=$work/fixture.jxr \
    JXR_OPEN_PIXELS=$work/pixels.rgb JXR_OPEN_SIZE=${width}x$height \
    GIMP3_DIRECTORY=$profile XDG_CACHE_HOME=$work/cache \
    timeout 300 "$console" -i -n -d -f --verbose --quit \
    --batch-interpreter=python-fu-eval -b "exec(open('$here/gimp3_open_file.py').read())" \
    >"$work/gimp.log" 2>&1 || status=$?

if grep -qF "Querying plug-in: '$queried'" "$work/gimp.log"; then
    echo "ok: GIMP 3 found and queried $queried"
else
    fail "GIMP 3 did not query $queried ($console --verbose names every plug-in it queries)"
fi
grep -E '^(ok|FAIL|SKIP): ' "$work/gimp.log"
if [ "$status" -ne 0 ] || ! grep -qx 'done' "$work/gimp.log"; then
    tail -n 40 "$work/gimp.log"
    fail "the GIMP session ended with status $status before the check was done (last lines above)"
fi
failures=$((failures + $(grep -c '^FAIL: ' "$work/gimp.log")))
[ "$failures" -eq 0 ] || exit 1
if grep -q '^SKIP: ' "$work/gimp.log"; then exit 77; fi
exit 0
