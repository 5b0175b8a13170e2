#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# GIMP 3's export of a 6000 x 4000 RGBA half image through "file-jxr-export"
# beside a plain jxrlib encode of the same pixels, in one run: time and the
# plug-in's peak resident memory against the plain encoder's.
#
#   bench/host3_export_bench.sh [PLUGIN [PLAIN_ENCODE]]
#   environment: RUNS (default 3), WIDTH, HEIGHT (default 6000 x 4000),
#                KEEP=1 keeps the work folder
# Run it where GIMP 3 is (a root of scripts/root.sh: scripts/in-root.sh).
#
# One headless gimp-console-3.0 run (a fresh profile in GIMP3_DIRECTORY, the
# plug-in started under GNU time through tests/host/wrap_peak_memory.sh)
# makes a HALF_LINEAR RGBA image filled by gegl:plasma (smooth with fine
# detail, like a photograph), exports it once untimed (64bppRGBAHalf,
# quality 90, "auto"), then RUNS timed exports, each timed in Python just
# around the procedure call: the plug-in's start, the pixels moving from
# GIMP, the encoding and the file's replacement. Then the plain encoder
# (bench/plain_encode.cpp) decodes the first file and encodes its pixels
# RUNS times with the same parameters. The table shows medians in seconds.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
plugin=${1:-$here/../build/file-jxr}
plain_encode=${2:-$(dirname "$plugin")/bench/jxr_plain_encode}
runs=${RUNS:-3}
width=${WIDTH:-6000}
height=${HEIGHT:-4000}
for tool in "$plugin" "$plain_encode"; do
    [[ -x $tool ]] || { echo "not built: $tool" >&2; exit 1; }
done
console=$("$here/../scripts/gimp-installed.sh" console 3)

work=$(mktemp -d "${TMPDIR:-/tmp}/jxr_host3_bench.XXXXXX")
cleanup() { [[ ${KEEP:-0} == 1 ]] && echo "kept $work" || rm -rf "$work"; }
trap cleanup EXIT
files=$work/files
profile=$work/profile
mkdir -p "$files" "$profile/plug-ins/file-jxr"
cp "$plugin" "$work/file-jxr.real"
"$here/../tests/host/wrap_peak_memory.sh" "$work/file-jxr.real" "$work" \
    >"$profile/plug-ins/file-jxr/file-jxr"
chmod 755 "$profile/plug-ins/file-jxr/file-jxr"

cat >"$work/bench.py" <<PY
import gi, time
gi.require_version('Gimp', '3.0')
from gi.repository import Gimp, Gio
out = open("$work/results.txt", "w")
img = Gimp.Image.new_with_precision($width, $height, Gimp.ImageBaseType.RGB, Gimp.Precision.HALF_LINEAR)
layer = Gimp.Layer.new(img, "bench", $width, $height, Gimp.ImageType.RGBA_IMAGE, 100, Gimp.LayerMode.NORMAL)
img.insert_layer(layer, None, 0)
plasma = Gimp.DrawableFilter.new(layer, "gegl:plasma", "")
plasma.get_config().set_property("seed", 7)
layer.merge_filter(plasma)
proc = Gimp.get_pdb().lookup_procedure("file-jxr-export")
def export(name):
    cfg = proc.create_config()
    cfg.set_property("run-mode", Gimp.RunMode.NONINTERACTIVE)
    cfg.set_property("image", img)
    cfg.set_property("file", Gio.File.new_for_path("$files/" + name))
    cfg.set_property("quality", 90)
    return proc.run(cfg).index(0)
export("image.jxr")
for k in range(1, $runs + 1):
    t0 = time.monotonic()
    status = export("export-%d.jxr" % k)
    out.write("host-export %d %.6f %s\n" % (k, time.monotonic() - t0, status.value_nick))
out.close()
PY
echo "GIMP: $("$console" --version)"
echo "image: ${width} x ${height} RGBA half (plasma), $runs timed exports"
env -u DISPLAY GIMP3_DIRECTORY="$profile" "$console" -i -n -d -f --quit \
    --batch-interpreter=python-fu-eval -b "exec(open('$work/bench.py').read())" \
    >"$work/gimp.log" 2>&1 || true
if [[ $(grep -c ' success$' "$work/results.txt" 2>/dev/null) -ne $runs ]]; then
    echo "the GIMP run failed; its log:" >&2
    cat "$work/gimp.log" >&2
    exit 1
fi
"$plain_encode" "$files/image.jxr" "$runs" "$files/plain.jxr" >"$work/plain.txt"

median_of() { sort -g | awk '{v[NR]=$1} END {
    if (NR % 2) printf "%.3f", v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
host=$(awk '/^host-export /{print $3}' "$work/results.txt" | median_of)
plain=$(awk '/^plain-encode /{print $3}' "$work/plain.txt" | median_of)
# One line per plug-in start: the query, the untimed export, the timed ones.
peak=$(tail -n "$runs" "$work/peak-memory.log" | awk '{print $1}' | sort -n | tail -n 1)
plain_peak=$(awk '/^plain-peak-kB /{print $2}' "$work/plain.txt")
pixels_kb=$(( width * height * 8 / 1024 ))
echo
echo "file: $(stat -c %s "$files/image.jxr") bytes"
printf '%-34s %s s   (all: %s)\n' "host export (file-jxr-export)" "$host" \
    "$(awk '/^host-export /{printf "%.3f ", $3}' "$work/results.txt")"
printf '%-34s %s s   (all: %s)\n' "plain jxrlib encode, same pixels" "$plain" \
    "$(awk '/^plain-encode /{printf "%.3f ", $3}' "$work/plain.txt")"
echo "ratio host / plain: $(awk -v a="$host" -v b="$plain" 'BEGIN { printf "%.2f", a / b }') (goal at most 1.5)"
echo
echo "pixels (64bppRGBAHalf):                  $pixels_kb kB"
echo "plain encode peak RSS (pixels + jxrlib): $plain_peak kB"
echo "plug-in peak RSS (max of timed exports): $peak kB"
echo "plug-in beyond the plain encode: $(( peak - plain_peak )) kB =" \
     "$(awk -v a=$(( peak - plain_peak )) -v b="$pixels_kb" 'BEGIN { printf "%.2f", a / b }') pixel copies (goal at most 1)"
