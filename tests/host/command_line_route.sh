#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Files named on gimp-console's command line open through the host's own
# choice of loader: a half-float file must come out as the 8-bit image of
# "file-jxr-load", not at full precision, by extension and by magic alone.
#   command_line_route.sh PLUGIN FIXTURE_WRITER
set -u
plugin=$1 writer=$2
top=$(mktemp -d "${TMPDIR:-/tmp}/jxr-route.XXXXXX")
trap 'rm -rf "$top"' EXIT
profile=$top/profile
"$(dirname "$0")/fresh_profile.sh" "$profile" "$plugin" || exit 1
"$writer" "$top/route.jxr" || exit 1
cp "$top/route.jxr" "$top/route-no-extension"

status=0
for name in route.jxr route-no-extension; do
    out=$top/$name.out
    # The batch command runs once the command line's files are open.
    env -u DISPLAY -u WAYLAND_DISPLAY GIMP2_DIRECTORY="$profile" LC_ALL=C.UTF-8 \
        timeout 300 gimp-console-2.10 -i -d -f "$top/$name" \
        -b "(let* ((images (gimp-image-list))
                   (port (open-output-file \"$out\")))
              (display (car images) port)
              (if (> (car images) 0)
                  (begin (display \" \" port)
                         (display (car (gimp-image-get-precision (vector-ref (cadr images) 0))) port)))
              (close-output-port port))" \
        -b '(gimp-quit 0)' > "$top/$name.log" 2>&1
    got=$(cat "$out" 2>/dev/null)
    # One image, GIMP_PRECISION_U8_GAMMA (150).
    if [ "$got" != "1 150" ]; then
        echo "FAIL $name: images and precision '$got', want '1 150'"
        cat "$top/$name.log"
        status=1
    else
        echo "ok $name: one 8-bit image"
    fi
done
exit $status
