#!/bin/sh
# Runs one group of the load cases in a host session of its own, and fails
# when one of them failed or none passed.
#   host3_load_session.sh NAME FILTER RESULTS [VAR=VALUE]... -- RUN_HOST3_ARGS...
# VAR=VALUE pairs go into the session's environment (LD_PRELOAD for the
# exiv2 watch, say).
name=$1 filter=$2 results=$3
shift 3
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    export "$1"
    shift
done
[ $# -gt 0 ] && shift
"$(dirname "$0")/run_host3.sh" --session "$name" --display none --filter "$filter" \
    --results "$results" "$@" || exit 1
if grep -l '^FAIL' "$results"/*.result >/dev/null 2>&1; then
    grep -h -A30 '^FAIL' "$results"/*.result
    exit 1
fi
grep -l '^PASS' "$results"/*.result >/dev/null 2>&1 || { echo "no case passed"; exit 1; }
