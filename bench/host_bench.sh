#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole load and save times of the GIMP host for a 6000 x 4000 RGB image,
# through file-jxr beside GIMP's own TIFF loader and exporter on the same
# pixels.
#
#   bench/host_bench.sh [PLUGIN]      PLUGIN defaults to build-bench/file-jxr
#   bench/host_bench.sh --full-precision [PLUGIN [PLAIN_ENCODE]]
#   environment: RUNS (default 3), WIDTH, HEIGHT (default 6000 x 4000),
#                KEEP=1 keeps the work folder
#
# --full-precision instead times the host's export of a 6000 x 4000 RGBA
# half image (plasma) through "file-jxr-save-full-precision" (as the image,
# so 64bppRGBAHalf, quality 90) with the plug-in's peak resident memory per
# call (GNU time wrapping the plug-in), and then, in the same run, a plain
# jxrlib encode of the same pixels in the same format with the same
# parameters (bench/plain_encode.cpp; PLAIN_ENCODE defaults to
# build-bench/bench/jxr_plain_encode), which reads the first exported file.
#
# How it measures. One headless gimp-console run (no DISPLAY, a fresh
# profile in GIMP2_DIRECTORY with the plug-in copied in as
# plug-ins/file-jxr/file-jxr) does everything in Script-Fu:
#   1. makes the image: a new RGB layer (no alpha) filled by plug-in-plasma,
#      so it is smooth with fine detail, like a photograph and unlike a flat
#      fill;
#   2. saves it once as .jxr (quality 90, alpha 100, overlap auto, 4:4:4, no
#      tiling) and once as uncompressed .tif, untimed: these first calls pay
#      for the first start of each plug-in binary and give the load files;
#   3. times RUNS saves of each, then RUNS loads of each (gimp-file-load,
#      the image deleted after each), the two formats taking turns and
#      swapping which goes first every round;
#   4. times RUNS previews of the .jxr file as the Open dialog asks for them
#      (file-jxr-load-thumb at thumb-size 256) beside RUNS loads of it
#      through file-jxr-load, taking turns the same way;
#   5. after the GIMP run, RUNS plain jxrlib decodes of the same .jxr file
#      into its own format (jxr_bench --plain-decode, when BENCH_DIR has
#      it), for the load against a plain decode (goal at most 1.35).
# Each call is timed with Script-Fu's (gettimeofday) just before and after
# it. That covers all the host does for the user's "open" or "export":
# starting the plug-in process, the procedure call, moving the pixels
# between plug-in and core, building the image, and the plug-in's exit. It
# leaves out GIMP's own start and quit, which neither format changes, so no
# empty start has to be subtracted. Files are written to and read from the
# same folder, so the page cache treats both formats alike. The table shows
# the median of the RUNS timings in seconds.
#
# The second part (PARTS=hdr) opens a 6000 x 4000 64bppRGBAHalf file with
# values above 1.0, written by jxr_bench --write-hdr at quality 90, through
# "file-jxr-load-full-precision", in another gimp-console run whose plug-in
# is started under GNU time (its peak resident memory, %M, one line per
# request). Side by side in the same script run: RUNS plain jxrlib decodes
# of the file into its own format (jxr_bench --plain-decode) before the host
# run and RUNS after it, and RUNS processes that only start GEGL
# (gegl_start), under GNU time too. It prints the load time against the
# plain decode (goal at most 1.35) and the plug-in's peak against one image
# buffer plus GEGL's start-up peak (goal: peak - GEGL's <= 1.25 buffers).
# The load is timed inside the host, as in the first part, so GIMP's own
# start is not in it.
#   environment: PARTS (default "rgb hdr"), BENCH_DIR (default: the bench/
#                folder beside PLUGIN, holding jxr_bench and gegl_start)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
mode=save-load
if [[ ${1:-} == --full-precision ]]; then
    mode=full-precision
    shift
fi
plugin=${1:-$here/../build-bench/file-jxr}
plain_encode=${2:-$here/../build-bench/bench/jxr_plain_encode}
runs=${RUNS:-3}
parts=${PARTS:-rgb hdr}
bench_dir=${BENCH_DIR:-$(dirname "$plugin")/bench}
width=${WIDTH:-6000}
height=${HEIGHT:-4000}

if [[ ! -x $plugin ]]; then
    echo "no plug-in binary at $plugin (build the target file-jxr first)" >&2
    exit 1
fi
command -v gimp-console-2.10 >/dev/null || {
    echo "gimp-console-2.10 is not installed" >&2
    exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/jxr_host_bench.XXXXXX")
cleanup() { [[ ${KEEP:-0} == 1 ]] && echo "kept $work" || rm -rf "$work"; }
trap cleanup EXIT

mkdir -p "$work/files"
files=$work/files

# A fresh profile folder $1 with the plug-in in it, or with a launcher that
# starts it under GNU time, appending "peak-kB command" to log file $2.
make_profile() {
    local profile=$1 log=${2:-}
    "$here/../tests/host/fresh_profile.sh" "$profile" "$plugin"
    if [[ -n $log ]]; then
        cp "$plugin" "$work/file-jxr.real"
        printf '#!/bin/sh\nexec /usr/bin/time -f "%%M %%C" -a -o "%s" "%s" "$@"\n' \
            "$log" "$work/file-jxr.real" > "$profile/plug-ins/file-jxr/file-jxr"
    fi
}

median_of() { sort -g | awk '{v[NR]=$1} END {
    if (NR % 2) printf "%.3f", v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
joined() { awk '{printf "%s%.3f", (NR > 1 ? " " : ""), $1}'; }

# Appends RUNS plain decodes of file $2 by jxr_bench $1, in seconds, to file $3.
plain_decodes() {
    local k
    for ((k = 0; k < runs; ++k)); do "$1" --plain-decode="$2" >>"$3"; done
}

rgb_part() {
local profile=$work/profile results=$work/results.txt
make_profile "$profile"

if [[ $mode == full-precision ]]; then
    if [[ ! -x $plain_encode ]]; then
        echo "no plain encoder at $plain_encode (build the target jxr_plain_encode)" >&2
        exit 1
    fi
    # The host starts a script that starts the plug-in under GNU time.
    real=$work/file-jxr.real
    mv "$profile/plug-ins/file-jxr/file-jxr" "$real"
    "$here/../tests/host/wrap_peak_memory.sh" "$real" "$work" >"$profile/plug-ins/file-jxr/file-jxr"
    chmod 755 "$profile/plug-ins/file-jxr/file-jxr"
    cat >"$work/bench.scm" <<EOF
(define out (open-output-file "$results"))
(define (seconds-since t0)
  (let ((t1 (gettimeofday)))
    (+ (- (car t1) (car t0)) (/ (- (cadr t1) (cadr t0)) 1000000.0))))
(define (export img drw name)
  (let ((f (string-append "$files/" name)))
    (file-jxr-save-full-precision RUN-NONINTERACTIVE img drw f f 90 100 0 3 0 0)))
(let* ((img (car (gimp-image-new-with-precision $width $height RGB PRECISION-HALF-LINEAR)))
       (drw (car (gimp-layer-new img $width $height RGBA-IMAGE "bench" 100 LAYER-MODE-NORMAL))))
  (gimp-image-insert-layer img drw 0 0)
  (plug-in-plasma RUN-NONINTERACTIVE img drw 7 3.0)
  (export img drw "image.jxr")
  (let loop ((k 1))
    (if (<= k $runs)
        (let ((t0 (gettimeofday)))
          (export img drw (string-append "export-" (number->string k) ".jxr"))
          (display "host-export " out) (display k out) (display " " out)
          (display (seconds-since t0) out) (newline out)
          (loop (+ k 1)))))
  (gimp-image-delete img))
(close-output-port out)
EOF
    echo "GIMP: $(gimp-console-2.10 --version)"
    echo "image: ${width} x ${height} RGBA half (plasma), $runs timed exports"
    env -u DISPLAY GIMP2_DIRECTORY="$profile" gimp-console-2.10 -i -d -f \
        -b "(load \"$work/bench.scm\")" -b '(gimp-quit 0)' >"$work/gimp.log" 2>&1 || true
    if [[ $(grep -c '^host-export ' "$results" 2>/dev/null) -ne $runs ]]; then
        echo "the GIMP run failed; its log:" >&2
        cat "$work/gimp.log" >&2
        exit 1
    fi
    "$plain_encode" "$files/image.jxr" "$runs" "$files/plain.jxr" >"$work/plain.txt"
    median_of() { sort -g | awk '{v[NR]=$1} END {
        if (NR % 2) printf "%.3f", v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
    host=$(awk '/^host-export /{print $3}' "$results" | median_of)
    plain=$(awk '/^plain-encode /{print $3}' "$work/plain.txt" | median_of)
    # One line per plug-in call (the query, the untimed export, the timed ones).
    peak=$(tail -n "$runs" "$work/peak-memory.log" | sort -n | tail -n 1)
    plain_peak=$(awk '/^plain-peak-kB /{print $2}' "$work/plain.txt")
    pixels_kb=$(( width * height * 8 / 1024 ))
    echo
    echo "file: $(stat -c %s "$files/image.jxr") bytes"
    printf '%-34s %s s   (all: %s)\n' "host export (full precision)" "$host" \
        "$(awk '/^host-export /{printf "%.3f ", $3}' "$results")"
    printf '%-34s %s s   (all: %s)\n' "plain jxrlib encode, same pixels" "$plain" \
        "$(awk '/^plain-encode /{printf "%.3f ", $3}' "$work/plain.txt")"
    echo "ratio host / plain: $(awk -v a="$host" -v b="$plain" 'BEGIN { printf "%.2f", a / b }') (goal at most 1.5)"
    echo
    echo "pixels (64bppRGBAHalf):                  $pixels_kb kB"
    echo "plain encode peak RSS (pixels + jxrlib): $plain_peak kB"
    echo "plug-in peak RSS (max of timed exports): $peak kB"
    echo "plug-in beyond the plain encode: $(( peak - plain_peak )) kB =" \
         "$(awk -v a=$(( peak - plain_peak )) -v b="$pixels_kb" 'BEGIN { printf "%.2f", a / b }') pixel copies (goal at most 1)"
    exit 0
fi

cat >"$work/bench.scm" <<EOF
(define files "$files/")
(define runs $runs)
(define width $width)
(define height $height)
(define out (open-output-file "$results"))

(define (seconds-since t0)
  (let ((t1 (gettimeofday)))
    (+ (- (car t1) (car t0)) (/ (- (cadr t1) (cadr t0)) 1000000.0))))

(define (record what k secs)
  (display what out) (display " " out) (display k out) (display " " out)
  (display secs out) (newline out))

(define (save-jxr img drw name)
  (let ((f (string-append files name)))
    (file-jxr-save RUN-NONINTERACTIVE img drw f f 90 100 0 3 0)))

(define (save-tif img drw name)
  (let ((f (string-append files name)))
    (file-tiff-save RUN-NONINTERACTIVE img drw f f 0)))

(define (timed-save what saver img drw name k)
  (let ((t0 (gettimeofday)))
    (saver img drw name)
    (record what k (seconds-since t0))))

(define (timed-thumb name k)
  (let* ((f (string-append files name))
         (t0 (gettimeofday))
         (img (car (file-jxr-load-thumb f 256)))
         (secs (seconds-since t0)))
    (gimp-image-delete img)
    (record "thumb-jxr" k secs)))

(define (timed-plugin-load name k)
  (let* ((f (string-append files name))
         (t0 (gettimeofday))
         (img (car (file-jxr-load RUN-NONINTERACTIVE f f)))
         (secs (seconds-since t0)))
    (gimp-image-delete img)
    (record "plugin-load-jxr" k secs)))

(define (timed-load what name k)
  (let* ((f (string-append files name))
         (t0 (gettimeofday))
         (img (car (gimp-file-load RUN-NONINTERACTIVE f f)))
         (secs (seconds-since t0)))
    (gimp-image-delete img)
    (record what k secs)))

(let* ((img (car (gimp-image-new width height RGB)))
       (drw (car (gimp-layer-new img width height RGB-IMAGE "bench" 100 LAYER-MODE-NORMAL))))
  (gimp-image-insert-layer img drw 0 0)
  (plug-in-plasma RUN-NONINTERACTIVE img drw 7 1.0)
  (save-jxr img drw "image.jxr")
  (save-tif img drw "image.tif")
  (let loop ((k 1))
    (if (<= k runs)
        (let ((jxr (string-append "save-" (number->string k) ".jxr"))
              (tif (string-append "save-" (number->string k) ".tif")))
          (if (odd? k)
              (begin (timed-save "save-jxr" save-jxr img drw jxr k)
                     (timed-save "save-tif" save-tif img drw tif k))
              (begin (timed-save "save-tif" save-tif img drw tif k)
                     (timed-save "save-jxr" save-jxr img drw jxr k)))
          (loop (+ k 1)))))
  (gimp-image-delete img))

(let loop ((k 1))
  (if (<= k runs)
      (begin
        (if (odd? k)
            (begin (timed-load "load-jxr" "image.jxr" k) (timed-load "load-tif" "image.tif" k))
            (begin (timed-load "load-tif" "image.tif" k) (timed-load "load-jxr" "image.jxr" k)))
        (loop (+ k 1)))))

(let loop ((k 1))
  (if (<= k runs)
      (begin
        (if (odd? k)
            (begin (timed-thumb "image.jxr" k) (timed-plugin-load "image.jxr" k))
            (begin (timed-plugin-load "image.jxr" k) (timed-thumb "image.jxr" k)))
        (loop (+ k 1)))))

(close-output-port out)
EOF

echo "GIMP: $(gimp-console-2.10 --version)"
echo "plug-in: $plugin"
echo "image: ${width} x ${height} RGB (plasma), $runs timed runs of each call"
start=$(date +%s)
status=0
env -u DISPLAY GIMP2_DIRECTORY="$profile" \
    gimp-console-2.10 -i -d -f \
    -b "(load \"$work/bench.scm\")" -b '(gimp-quit 0)' >"$work/gimp.log" 2>&1 || status=$?
echo "gimp-console took $(( $(date +%s) - start )) s in all"

if [[ $status -ne 0 || ! -s $results ]] ||
   [[ $(wc -l <"$results") -ne $((6 * runs)) ]]; then
    echo "the GIMP run failed (exit $status); its log:" >&2
    cat "$work/gimp.log" >&2
    exit 1
fi

median() { grep "^$1 " "$results" | awk '{print $3}' | median_of; }
all() { grep "^$1 " "$results" | awk '{print $3}' | joined; }

jxr_size=$(stat -c %s "$files/image.jxr")
tif_size=$(stat -c %s "$files/image.tif")
echo
echo "file sizes: JXR $jxr_size bytes, TIFF $tif_size bytes"
echo
printf '%-6s %12s %12s %10s   %s\n' "" "JXR (s)" "TIFF (s)" "JXR/TIFF" "all runs JXR | TIFF"
for op in load save; do
    j=$(median "$op-jxr")
    t=$(median "$op-tif")
    printf '%-6s %12s %12s %10s   %s | %s\n' "$op" "$j" "$t" \
        "$(awk -v a="$j" -v b="$t" 'BEGIN { printf "%.2f", a / b }')" \
        "$(all "$op-jxr")" "$(all "$op-tif")"
done
t=$(median thumb-jxr)
l=$(median plugin-load-jxr)
echo
printf '%-16s %12s %18s %10s   %s\n' "" "thumb (s)" "file-jxr-load (s)" "ratio" "all runs thumb | load"
printf '%-16s %12s %18s %10s   %s | %s\n' "preview 256" "$t" "$l" \
    "$(awk -v a="$t" -v b="$l" 'BEGIN { printf "%.3f", a / b }')" \
    "$(all thumb-jxr)" "$(all plugin-load-jxr)"
echo "(goal for the preview: at most 0.10 of the load)"
local jxr_bench=$bench_dir/jxr_bench plain=$work/plain-rgb.txt
if [[ -x $jxr_bench ]]; then
    : >"$plain"
    plain_decodes "$jxr_bench" "$files/image.jxr" "$plain"
    local p
    p=$(median_of <"$plain")
    echo
    printf '%-44s %8s   %s\n' "24bppRGB" "median" "all runs"
    printf '%-44s %8s   %s\n' "host load, gimp-file-load (s)" "$(median load-jxr)" "$(all load-jxr)"
    printf '%-44s %8s   %s\n' "host load, file-jxr-load (s)" "$l" "$(all plugin-load-jxr)"
    printf '%-44s %8s   %s\n' "plain jxrlib decode, own format (s)" "$p" "$(joined <"$plain")"
    printf '%-44s %8s   (goal <= 1.35)\n' "gimp-file-load / plain decode" \
        "$(awk -v a="$(median load-jxr)" -v b="$p" 'BEGIN { printf "%.2f", a / b }')"
    printf '%-44s %8s\n' "file-jxr-load / plain decode" \
        "$(awk -v a="$l" -v b="$p" 'BEGIN { printf "%.2f", a / b }')"
else
    echo "(no $jxr_bench: no plain decode to compare the load with)"
fi
echo
echo "(median of $runs; seconds from just before to just after each Script-Fu call)"
}


hdr_part() {
local profile=$work/profile-hdr results=$work/results-hdr.txt peaks=$work/peaks-hdr.log
local hdr=$files/hdr.jxr jxr_bench=$bench_dir/jxr_bench gegl_start=$bench_dir/gegl_start
for tool in "$jxr_bench" "$gegl_start"; do
    if [[ ! -x $tool ]]; then
        echo "no $tool (build the targets jxr_bench and gegl_start, or set BENCH_DIR)" >&2
        exit 1
    fi
done
make_profile "$profile" "$peaks"
"$jxr_bench" --size="${width}x${height}" --write-hdr="$hdr"

cat >"$work/bench-hdr.scm" <<EOF
(define file "$hdr")
(define out (open-output-file "$results"))
(define (seconds-since t0)
  (let ((t1 (gettimeofday)))
    (+ (- (car t1) (car t0)) (/ (- (cadr t1) (cadr t0)) 1000000.0))))
(define (timed-load k)
  (let* ((t0 (gettimeofday))
         (img (car (file-jxr-load-full-precision RUN-NONINTERACTIVE file file)))
         (secs (seconds-since t0)))
    (gimp-image-delete img)
    (if (> k 0)
        (begin (display "load-full " out) (display k out) (display " " out)
               (display secs out) (newline out)))))
; An untimed first load pays for the plug-in's first start.
(let loop ((k 0))
  (if (<= k $runs) (begin (timed-load k) (loop (+ k 1)))))
(close-output-port out)
EOF

local plain=$work/plain-hdr.txt gegl=$work/gegl-hdr.txt
: >"$plain"
plain_decodes "$jxr_bench" "$hdr" "$plain"
local status=0
env -u DISPLAY GIMP2_DIRECTORY="$profile" \
    gimp-console-2.10 -i -d -f \
    -b "(load \"$work/bench-hdr.scm\")" -b '(gimp-quit 0)' >"$work/gimp-hdr.log" 2>&1 || status=$?
plain_decodes "$jxr_bench" "$hdr" "$plain"
: >"$gegl"
for ((k = 0; k < runs; ++k)); do
    /usr/bin/time -f "%M" -a -o "$gegl" "$gegl_start"
done
if [[ $status -ne 0 || ! -s $results ]] || [[ $(wc -l <"$results") -ne $runs ]]; then
    echo "the GIMP run for the HDR file failed (exit $status); its log:" >&2
    cat "$work/gimp-hdr.log" >&2
    exit 1
fi

# The plug-in's requests (not its registration at the host's start).
local peak_kb gegl_kb load plain_s buffer
peak_kb=$(grep -e ' -run ' "$peaks" | awk '{print $1}' | sort -g | tail -1)
gegl_kb=$(median_of <"$gegl")
load=$(awk '{print $3}' "$results" | median_of)
plain_s=$(median_of <"$plain")
buffer=$((width * height * 8))
echo
echo "HDR: ${width} x ${height} 64bppRGBAHalf, quality 90, $(stat -c %s "$hdr") bytes;" \
     "one image buffer $buffer bytes"
printf '%-44s %8s   %s\n' "" "median" "all runs"
printf '%-44s %8s   %s\n' "host load, file-jxr-load-full-precision (s)" "$load" \
    "$(awk '{print $3}' "$results" | joined)"
printf '%-44s %8s   %s\n' "plain jxrlib decode, own format (s)" "$plain_s" "$(joined <"$plain")"
printf '%-44s %8s   (goal <= 1.35)\n' "load / plain decode" \
    "$(awk -v a="$load" -v b="$plain_s" 'BEGIN { printf "%.2f", a / b }')"
echo
printf '%-44s %8.1f   %s\n' "plug-in peak resident, max of requests (MB)" \
    "$(awk -v k="$peak_kb" 'BEGIN { print k * 1024 / 1e6 }')" \
    "$(grep -e ' -run ' "$peaks" | awk '{printf "%s%.1f", (NR > 1 ? " " : ""), $1 * 1024 / 1e6}')"
printf '%-44s %8.1f\n' "GEGL start-up peak, gegl_start (MB)" \
    "$(awk -v k="$gegl_kb" 'BEGIN { print k * 1024 / 1e6 }')"
printf '%-44s %8.1f\n' "one image buffer (MB)" "$(awk -v b="$buffer" 'BEGIN { print b / 1e6 }')"
printf '%-44s %8.1f\n' "limit: 1.25 buffers + GEGL start-up (MB)" \
    "$(awk -v g="$gegl_kb" -v b="$buffer" 'BEGIN { print (1.25 * b + g * 1024) / 1e6 }')"
printf '%-44s %8s   (goal <= 1.25)\n' "(plug-in peak - GEGL start-up) / buffer" \
    "$(awk -v p="$peak_kb" -v g="$gegl_kb" -v b="$buffer" 'BEGIN { printf "%.2f", (p - g) * 1024 / b }')"
echo "(GNU time's maximum resident set of the plug-in process; its decoding child maps the same shared pixels, and jxr_bench reports the child's own peak)"
}

for part in $parts; do
    case $part in
        rgb) rgb_part ;;
        hdr) hdr_part ;;
        *) echo "unknown part $part (rgb, hdr)" >&2; exit 2 ;;
    esac
done
