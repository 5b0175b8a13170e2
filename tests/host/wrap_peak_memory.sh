#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints a plug-in launcher that appends each request's peak resident
# memory (kB, from GNU time) to peak-memory.log in the results folder.
real=$1
logs=$2
cat <<SCRIPT
#!/bin/sh
exec /usr/bin/time -f "%M" -a -o "$logs/peak-memory.log" "$real" "\$@"
SCRIPT
