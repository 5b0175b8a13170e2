#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints a plug-in launcher that first carries out the renames listed in
# swap-names in the results folder (lines "FROM TO": TO is removed and FROM
# takes its name), then starts the real binary under GNU time, which
# appends its peak resident memory (kB) to peak-memory.log there. So a name
# that the host checked is something else by the time the plug-in opens it.
real=$1
logs=$2
cat <<SCRIPT
#!/bin/sh
if [ -s "$logs/swap-names" ]; then
    while read -r from to; do rm -f "\$to" && mv "\$from" "\$to"; done < "$logs/swap-names"
    : > "$logs/swap-names"
fi
exec /usr/bin/time -f "%M" -a -o "$logs/peak-memory.log" "$real" "\$@"
SCRIPT
