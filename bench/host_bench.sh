#!/usr/bin/env bash
# Whole load and save times of the GIMP host for a 6000 x 4000 RGB image,
# through file-jxr beside GIMP's own TIFF loader and exporter on the same
# pixels.
#
#   bench/host_bench.sh [PLUGIN]      PLUGIN defaults to build-bench/file-jxr
#   environment: RUNS (default 3), WIDTH, HEIGHT (default 6000 x 4000),
#                KEEP=1 keeps the work folder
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
#      through file-jxr-load, taking turns the same way.
# Each call is timed with Script-Fu's (gettimeofday) just before and after
# it. That covers all the host does for the user's "open" or "export":
# starting the plug-in process, the procedure call, moving the pixels
# between plug-in and core, building the image, and the plug-in's exit. It
# leaves out GIMP's own start and quit, which neither format changes, so no
# empty start has to be subtracted. Files are written to and read from the
# same folder, so the page cache treats both formats alike. The table shows
# the median of the RUNS timings in seconds.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
plugin=${1:-$here/../build-bench/file-jxr}
runs=${RUNS:-3}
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

profile=$work/profile
mkdir -p "$profile/plug-ins/file-jxr" "$work/files"
# Folders the host otherwise complains about on quit.
for d in brushes dynamics fonts gradients palettes patterns tool-presets; do
    mkdir -p "$profile/$d"
done
cp "$plugin" "$profile/plug-ins/file-jxr/file-jxr"
chmod 755 "$profile/plug-ins/file-jxr/file-jxr"

files=$work/files
results=$work/results.txt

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

median() { grep "^$1 " "$results" | awk '{print $3}' | sort -g | awk '{v[NR]=$1} END {
    if (NR % 2) printf "%.3f", v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
all() { grep "^$1 " "$results" | awk '{printf "%s%.3f", (NR > 1 ? " " : ""), $3}'; }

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
echo
echo "(median of $runs; seconds from just before to just after each Script-Fu call)"
