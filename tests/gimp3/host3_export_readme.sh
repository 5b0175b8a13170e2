#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the GIMP 3 Script-Fu and Python-Fu export calls of README.md as they
# are written there (the Python-Fu one with its command), in a fresh profile holding the plug-in, on a small PNG,
# and checks that each wrote a JPEG XR file.
#   host3_export_readme.sh PLUGIN README.md
set -u
readme_block=$(cd "$(dirname "$0")/../readme" && pwd)/readme_block.sh
plugin=$1
readme=$2
top=$(mktemp -d "${TMPDIR:-/tmp}/jxr-readme3.XXXXXX")
trap 'rm -rf "$top"' EXIT
mkdir -p "$top/profile/plug-ins/file-jxr"
cp "$plugin" "$top/profile/plug-ins/file-jxr/file-jxr"
export GIMP3_DIRECTORY=$top/profile
console=$("$(dirname "$0")/../../scripts/gimp-installed.sh" console 3) || exit 1
cd "$top" || exit 1
# The fenced block after a marker line.
block() { "$readme_block" "$readme" "$1"; }
block gimp3-export-script-fu > export.scm
block gimp3-export-python-fu > export.py
block gimp3-export-python-command > export-py.sh
[ -s export.scm ] && [ -s export.py ] && [ -s export-py.sh ] ||
    { echo "FAILED: README has no GIMP 3 export calls"; exit 1; }
# A 32 x 24 RGB PNG to start from.
"$console" -i -n -d -f --quit --batch-interpreter=plug-in-script-fu-eval -b '
(let* ((img (car (gimp-image-new 32 24 RGB)))
       (layer (car (gimp-layer-new img "bg" 32 24 RGB-IMAGE 100 LAYER-MODE-NORMAL))))
  (gimp-image-insert-layer img layer 0 0)
  (gimp-drawable-fill layer FILL-WHITE)
  (file-png-export #:run-mode RUN-NONINTERACTIVE #:image img #:file "in.png"))' >/dev/null 2>&1
failures=0
check_file() {
    if [ "$(head -c 3 out.jxr 2>/dev/null | od -An -tx1 | tr -d ' ')" != 4949bc ]; then
        echo "FAILED: $1 wrote no JPEG XR file"; failures=$((failures + 1)); return
    fi
    echo "ok: $1 wrote out.jxr"
}
"$console" -i -n -d -f --quit --batch-interpreter=plug-in-script-fu-eval -b "$(cat export.scm)" >scm.log 2>&1
check_file Script-Fu
rm -f out.jxr
sh export-py.sh >py.log 2>&1
check_file Python-Fu
grep -q GIMP_PDB_SUCCESS py.log && echo "ok: Python-Fu printed success" || { echo "FAILED: Python-Fu status"; cat py.log | tail -5; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo PASS || exit 1
