#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints a plug-in launcher that runs the real binary under valgrind
# memcheck, one log per request in the results folder.
real=$1
logs=$2
supp=$(cd "$(dirname "$0")" && pwd)/valgrind.supp
# Without its fish cache (the plug-in turns it off), babl looks for each new
# conversion by running every chain of up to BABL_PATH_LENGTH steps (3 by
# default) on test pixels. Under memcheck, one colour transform's search
# (Adobe RGB to linear sRGB) then takes about 5 minutes instead of 0.15 s;
# with one step it takes seconds, and babl falls back to its reference
# conversion where no single step does. The plug-in's own code runs alike.
cat <<SCRIPT
#!/bin/sh
BABL_PATH_LENGTH=1 exec valgrind --quiet --leak-check=full --show-leak-kinds=definite \\
    --errors-for-leak-kinds=definite --track-origins=yes --num-callers=30 \\
    --suppressions="$supp" --log-file="$logs/valgrind.%p.log" "$real" "\$@"
SCRIPT
