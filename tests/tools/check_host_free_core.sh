#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The core must build without any host library: no file under src/core may
# include a header of libgimp, GEGL, babl, gexiv2, GTK or GDK, in either
# include form. (The core's target has no include path of theirs, so most
# such includes fail to compile anyway; gexiv2's headers sit on the default
# path, so this check is what keeps them out.)
#   tests/tools/check_host_free_core.sh SRC_CORE_DIR
set -eu
core=${1:?usage: check_host_free_core.sh SRC_CORE_DIR}
[ -d "$core" ] || { echo "no folder $core" >&2; exit 2; }
found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](libgimp[a-z]*|gegl[^/]*|babl[^/]*|gexiv2|gtk|gdk[a-z-]*)/|^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](gegl|babl|gexiv2|gtk|gdk)[a-z0-9_-]*\.h[>"]' "$core" || true)
if [ -n "$found" ]; then
    echo "host headers included in the core:" >&2
    echo "$found" >&2
    exit 1
fi
echo "no host header in $core"
