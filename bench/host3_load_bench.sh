#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The GIMP 3 loader's time and memory beside a plain jxrlib decode, measured
# side by side in one run. Run it in a root of scripts/root.sh (or on Debian
# 13 or testing):
#   scripts/in-root.sh trixie --copy-in-git . src -- \
#       sh -c 'cd src && cmake -S . -B b -DJXR_BUILD_BENCH=ON -DJXR_BUILD_TESTS=ON &&
#              cmake --build b -j6 && bench/host3_load_bench.sh b'
#   bench/host3_load_bench.sh BUILD_DIR
#   environment: RUNS (default 3), WIDTH, HEIGHT (default 6000 x 4000),
#                KEEP=1 keeps the work folder
#
# How it measures. Two 6000 x 4000 files: 64bppRGBAHalf with values above
# 1.0 (jxr_bench --write-hdr, quality 90) and jxr_bench's own 24bppRGB
# photograph-like image at quality 90 (written by a short jxr_bench run with
# --keep, which also gives a 64 x 48 file). One headless
# gimp-console-3.0 run (a fresh profile with the plug-in started under GNU
# time, which logs each process's peak resident memory) runs
# host3_load_bench.py: after one untimed load, RUNS rounds of a load of each
# file through file-jxr-load (the HDR one also with hdr=tone-map), a
# 256-pixel preview of each through
# file-jxr-load-thumb, and a preview of the tiny file (what starting the
# plug-in costs: its process, the call and the reply), in an order that
# turns round each round, with a plain jxrlib decode of each file into its
# own format (jxr_bench --plain-decode, which times its decode alone) in the
# same rounds, so the machine's other load falls on both alike. Each call is
# timed in the host from just before to just after it, so GIMP's own start
# is not in it. After the host run, RUNS processes that only start GEGL
# (gegl_start) run under GNU time. Medians.
# Goals: the half load within 1.35 x the plain decode, the 24bppRGB load
# within 1.15 x; the half file tone-mapped as it opens (hdr=tone-map, 8-bit
# sRGB) within 1.20 x the load that keeps its values; the plug-in's peak within 1.25 image buffers plus GEGL's own
# start-up; a preview at most 0.10 of a load, both counted above the start.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: host3_load_bench.sh BUILD_DIR}
build=$(cd "$build" && pwd)
runs=${RUNS:-3}
width=${WIDTH:-6000}
height=${HEIGHT:-4000}
plugin=$build/file-jxr
jxr_bench=$build/bench/jxr_bench
gegl_start=$build/bench/gegl_start
for tool in "$plugin" "$jxr_bench" "$gegl_start"; do
    [[ -x $tool ]] || { echo "no $tool: build with -DJXR_BUILD_BENCH=ON" >&2; exit 1; }
done
console=$("$(dirname "$0")/../scripts/gimp-installed.sh" console 3)
[[ -x /usr/bin/time ]] || { echo "GNU time (/usr/bin/time) is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/jxr_host3_bench.XXXXXX")
cleanup() { [[ ${KEEP:-0} == 1 ]] && echo "kept $work" || rm -rf "$work"; }
trap cleanup EXIT
files=$work/files
mkdir -p "$files"

median_of() { sort -g | awk '{v[NR]=$1} END {
    if (NR % 2) printf "%.3f", v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
joined() { awk '{printf "%s%.3f", (NR > 1 ? " " : ""), $1}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

"$jxr_bench" --size="${width}x${height}" --write-hdr="$files/hdr.jxr"
"$jxr_bench" --size="${width}x${height}" --deep-size=0 --iterations=1 --repetitions=1 \
    --no-memory --keep="$work/keep" --benchmark_filter=none >"$work/keep.log" 2>&1 || {
    cat "$work/keep.log" >&2
    exit 1
}
mv "$work/keep/image24.jxr" "$files/rgb.jxr"
mv "$work/keep/tiny24.jxr" "$files/tiny.jxr"
rm -rf "$work/keep"

# The profile: the plug-in behind a launcher that starts it under GNU time.
profile=$work/profile peaks=$work/peaks.log
mkdir -p "$profile/plug-ins/file-jxr"
cp "$plugin" "$work/file-jxr.real"
printf '#!/bin/sh\nexec /usr/bin/time -f "%%M %%C" -a -o "%s" "%s" "$@"\n' \
    "$peaks" "$work/file-jxr.real" > "$profile/plug-ins/file-jxr/file-jxr"
chmod 755 "$profile/plug-ins/file-jxr/file-jxr"

results=$work/results.txt
status=0
env -u DISPLAY GIMP3_DIRECTORY="$profile" XDG_CACHE_HOME="$work/cache" \
    BENCH_RUNS="$runs" BENCH_FILES="$files" BENCH_RESULTS="$results" BENCH_JXR_BENCH="$jxr_bench" \
    "$console" -i -n -d -f --quit --batch-interpreter=python-fu-eval \
    -b "exec(open('$here/host3_load_bench.py').read())" >"$work/gimp.log" 2>&1 || status=$?
if [[ ! -s $results ]] || [[ $(wc -l <"$results") -ne $((8 * runs)) ]]; then
    echo "the GIMP run failed (exit $status); its log:" >&2
    cat "$work/gimp.log" >&2
    exit 1
fi

: >"$work/gegl.txt"
for ((k = 0; k < runs; ++k)); do /usr/bin/time -f "%M" -a -o "$work/gegl.txt" "$gegl_start"; done

median() { awk -v w="$1" '$1 == w {print $3}' "$results" | median_of; }
all() { awk -v w="$1" '$1 == w {print $3}' "$results" | joined; }

echo "GIMP: $("$console" --version)"
echo "files: ${width} x ${height}; 64bppRGBAHalf $(stat -c %s "$files/hdr.jxr") bytes," \
     "24bppRGB $(stat -c %s "$files/rgb.jxr") bytes; $runs rounds"
echo
printf '%-46s %8s   %s\n' "" "median" "all runs"
for kind in hdr rgb; do
    printf '%-46s %8s   %s\n' "host load $kind, file-jxr-load (s)" "$(median load-$kind)" "$(all load-$kind)"
    printf '%-46s %8s   %s\n' "plain jxrlib decode $kind, own format (s)" \
        "$(median plain-$kind)" "$(all plain-$kind)"
done
printf '%-46s %8s   (goal <= 1.35)\n' "64bppRGBAHalf: load / plain decode" \
    "$(ratio "$(median load-hdr)" "$(median plain-hdr)")"
printf '%-46s %8s   (goal <= 1.15)\n' "24bppRGB: load / plain decode" \
    "$(ratio "$(median load-rgb)" "$(median plain-rgb)")"
printf '%-46s %8s   %s\n' "host load hdr tone-mapped, hdr=tone-map (s)" \
    "$(median load-hdr-tone-map)" "$(all load-hdr-tone-map)"
printf '%-46s %8s   (goal <= 1.20)\n' "tone-mapped load / load keeping HDR values" \
    "$(ratio "$(median load-hdr-tone-map)" "$(median load-hdr)")"

start=$(median start)
echo
printf '%-46s %8s   %s\n' "plug-in start, preview of a 64 x 48 file (s)" "$start" "$(all start)"
for kind in hdr rgb; do
    t=$(median thumb-$kind)
    l=$(median load-$kind)
    printf '%-46s %8s   %s\n' "preview 256 $kind (s)" "$t" "$(all thumb-$kind)"
    printf '%-46s %8s   (goal <= 0.10)\n' "$kind: (preview - start) / (load - start)" \
        "$(awk -v t="$t" -v l="$l" -v s="$start" 'BEGIN { printf "%.3f", (t - s) / (l - s) }')"
done

# The requests' peaks: one line per plug-in process that ran a procedure.
hdr_peak=$(grep -e ' -run ' "$peaks" | awk '{print $1}' | sort -g | tail -1)
gegl_kb=$(median_of <"$work/gegl.txt")
buffer=$((width * height * 8))
echo
printf '%-46s %8.1f   %s\n' "plug-in peak resident, max of requests (MB)" \
    "$(awk -v k="$hdr_peak" 'BEGIN { print k * 1024 / 1e6 }')" \
    "$(grep -e ' -run ' "$peaks" | awk '{printf "%s%.1f", (NR > 1 ? " " : ""), $1 * 1024 / 1e6}')"
printf '%-46s %8.1f\n' "GEGL start-up peak, gegl_start (MB)" "$(awk -v k="$gegl_kb" 'BEGIN { print k * 1024 / 1e6 }')"
printf '%-46s %8.1f\n' "one 64bppRGBAHalf image buffer (MB)" "$(awk -v b="$buffer" 'BEGIN { print b / 1e6 }')"
printf '%-46s %8s   (goal <= 1.25)\n' "(plug-in peak - GEGL start-up) / buffer" \
    "$(awk -v p="$hdr_peak" -v g="$gegl_kb" -v b="$buffer" 'BEGIN { printf "%.2f", (p - g) * 1024 / b }')"
echo "(GNU time's maximum resident set of the plug-in process, its decoding child included as the larger of the two)"
