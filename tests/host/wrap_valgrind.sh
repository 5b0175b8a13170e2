#!/bin/sh
# Prints a plug-in launcher that runs the real binary under valgrind
# memcheck, one log per request in the results folder.
real=$1
logs=$2
supp=$(cd "$(dirname "$0")" && pwd)/valgrind.supp
cat <<SCRIPT
#!/bin/sh
exec valgrind --quiet --leak-check=full --show-leak-kinds=definite \\
    --errors-for-leak-kinds=definite --track-origins=yes --num-callers=30 \\
    --suppressions="$supp" --log-file="$logs/valgrind.%p.log" "$real" "\$@"
SCRIPT
