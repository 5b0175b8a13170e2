#!/bin/sh
# Runs the Exiv2Watch cases in a host session with the exiv2 watch preloaded
# into every process, and fails when one of them failed.
#   host3_load_exiv2_session.sh WATCH.so LOG RESULTS -- RUN_HOST3_ARGS...
watch=$1 log=$2 results=$3
shift 4
rm -f "$log"
LD_PRELOAD=$watch JXR_EXIV2_LOG=$log "$(dirname "$0")/run_host3.sh" \
    --session exiv2watch --display none --filter 'Exiv2Watch*' --results "$results" "$@" || exit 1
if grep -l '^FAIL' "$results"/*.result >/dev/null 2>&1; then
    grep -h -A30 '^FAIL' "$results"/*.result
    exit 1
fi
grep -l '^PASS' "$results"/*.result >/dev/null 2>&1 || { echo "no case passed"; exit 1; }
