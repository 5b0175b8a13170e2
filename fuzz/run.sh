#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets with clang, writes the seed corpora, replays the
# regression inputs and fuzzes each target for about SECONDS seconds.
#
#   fuzz/run.sh [SECONDS]        (default 60 per target)
#
# Environment:
#   JXR_FUZZ_BUILD    build folder (default ${TMPDIR:-/tmp}/jxr-fuzz-build); the
#                     corpora grow in $JXR_FUZZ_BUILD/work across runs
#   JXR_FUZZ_TARGETS  targets to fuzz (default "fuzz_decode fuzz_settings fuzz_roundtrip")
#   JXR_FUZZ_SECONDS_<target>  per-target time, overriding SECONDS
#   JXR_FUZZ_SRC      another copy of src/ to fuzz (to try a fix before it lands)
#
# jxrlib is built with assert enabled and some malformed files make it abort
# or crash inside itself. Those are expected: the fuzzers run in fork mode so
# that they go on, and every crash input is replayed and classified.
# Exit status 1 when a crash or report points at our code (src/ or fuzz/),
# when a regression input fails, or when a fuzzer could not run.
set -euo pipefail

SECONDS_PER_TARGET=${1:-60}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TOP=$(dirname "$HERE")
BUILD=${JXR_FUZZ_BUILD:-${TMPDIR:-/tmp}/jxr-fuzz-build}
WORK=$BUILD/work
TARGETS=${JXR_FUZZ_TARGETS:-fuzz_decode fuzz_settings fuzz_roundtrip}
SRC=$(cd "${JXR_FUZZ_SRC:-$TOP/src}" && pwd)


echo "== building in $BUILD"
mkdir -p "$BUILD"
CC=clang CXX=clang++ cmake -S "$HERE" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DJXR_SRC_DIR="$SRC" >"$BUILD/configure.log" 2>&1 ||
    { cat "$BUILD/configure.log"; exit 1; }
cmake --build "$BUILD" -j2 >"$BUILD/build.log" 2>&1 || { tail -50 "$BUILD/build.log"; exit 1; }

# The sanitizers' settings for fuzzing and replays alike. Leaks of jxrlib's
# own codec context after a failed decode are suppressed (lsan.supp says why).
export ASAN_OPTIONS="abort_on_error=0:detect_leaks=1:allocator_may_return_null=1:handle_abort=1:symbolize=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:symbolize=1"
export LSAN_OPTIONS="suppressions=$HERE/lsan.supp:print_suppressions=0"

mkdir -p "$WORK"
rm -rf "$WORK/seeds"
mkdir -p "$WORK/seeds"
"$BUILD/seedgen" "$WORK/seeds/fuzz_decode" "$WORK/seeds/fuzz_settings" "$WORK/seeds/fuzz_roundtrip" \
    2>"$WORK/seedgen.log" ||
    { cat "$WORK/seedgen.log"; exit 1; }

status=0

# ---------------------------------------------------------------- replays
for target in fuzz_decode fuzz_settings fuzz_roundtrip; do
    dir=$HERE/regressions/${target#fuzz_}
    inputs=()
    [[ -d $dir ]] && mapfile -t inputs < <(find "$dir" -maxdepth 1 -type f ! -name '*.md' | sort)
    if ((${#inputs[@]} == 0)); then
        echo "== regressions for $target: none"
        continue
    fi
    if timeout 600 "$BUILD/$target" -close_fd_mask=1 -rss_limit_mb=2048 -timeout=30 "${inputs[@]}" \
        >"$WORK/regressions-$target.log" 2>&1; then
        echo "== regressions for $target: ${#inputs[@]} inputs replayed, all pass"
    else
        echo "== regressions for $target: FAILED (log: $WORK/regressions-$target.log)"
        grep -E "ERROR|SUMMARY|Running:" "$WORK/regressions-$target.log" | tail -20 || true
        status=1
    fi
done

# ------------------------------------------------------------ previews
# Every format's preview at every reduction under the guard's exact blocks.
if timeout 600 "$BUILD/preview_guard" >"$WORK/preview-guard.log" 2>&1; then
    echo "== $(tail -1 "$WORK/preview-guard.log")"
else
    echo "== preview_guard: FAILED (log: $WORK/preview-guard.log)"
    grep -E -B2 "ERROR|SUMMARY" "$WORK/preview-guard.log" | tail -20 || true
    status=1
fi

# ---------------------------------------------------------- classification
# Reads a sanitizer or libFuzzer report on stdin and prints
#   CLASS|KIND|WHERE
# CLASS is ours (a frame of src/ or fuzz/ decides, or a buffer we sized was
# overrun), jxrlib (the first frame that is either ours or jxrlib's is in
# libjpegxr or libjxrglue), resource (memory limit without a stack) or
# unknown. Sanitizer, libFuzzer and libc frames are skipped.
classify() {
    awk -v top="$TOP" -v src="$SRC" '
    function skip(f) {
        return f ~ / in (__sanitizer[^ ]*|__asan[^ ]*|__lsan[^ ]*|__ubsan[^ ]*|__interceptor_[^ ]*|fuzzer::[^ ]*|__libc_[^ ]*|__GI_[^ ]*|raise|abort|__assert[^ ]*|__pthread_kill[^ ]*|_start|posix_memalign|malloc|calloc|realloc|free|operator new|operator delete)( |\(|$)/ ||
               f ~ /compiler-rt|sanitizer_common|libc\.so|ld-linux|fuzz_[a-z]+\+0x/ ||
               f ~ /alloc_guard\.cpp/ || f ~ /^ *#[0-9]+ 0x[0-9a-f]+ +\(/
    }
    function side(f) {
        if (index(f, src "/") || index(f, top "/src/") || index(f, top "/fuzz/")) return "ours"
        if (f ~ /libjpegxr|libjxrglue/) return "jxrlib"
        return ""
    }
    function fname(f,   s, m) {
        s = f; sub(/^ *(#[0-9]+ 0x[0-9a-f]+|allocated by: #1 0x[0-9a-f]+) in /, "", s)
        m = ""
        if (s ~ /libjpegxr/) m = " [libjpegxr]"
        if (s ~ /libjxrglue/) m = " [libjxrglue]"
        sub(/ \(.*$/, "", s); sub(/\(.*\) /, " ", s); sub(src "/", "src/", s); sub(top "/", "", s)
        return s m
    }
    BEGIN { stack = 0; kind = ""; decided = ""; where = ""; alloc = ""; prev = ""; leakours = ""; leakjxr = "" }
    /ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer|JXR-FUZZ-GUARD|JXR-FUZZ-CHECK)/ && kind == "" {
        k = $0; sub(/.*ERROR: /, "", k); sub(/ on (unknown )?address.*/, "", k); sub(/ \(pc .*/, "", k)
        sub(/ \([0-9]+-byte block.*/, "", k); gsub(/[0-9]+/, "N", k)
        kind = k
    }
    /Assertion .* failed/ && assertion == "" { a = $0; sub(/.*Assertion /, "", a); assertion = " " a }
    /runtime error:/ && kind == "" { k = $0; sub(top "/", "", k); kind = "UndefinedBehaviorSanitizer: " k }
    /^(Direct|Indirect) leak/ { inleak = 1; prev = ""; leaknext = 1; next }
    /allocated by thread|freed by thread|previously allocated by/ { stack = 2; next }
    /allocated by: #1/ { alloc = side($0); allocwhere = fname($0); next }
    /^ *#[0-9]+ 0x/ {
        if (skip($0)) next
        s = side($0)
        if (stack == 2) { if (alloc == "" && s != "") alloc = s; next }
        if (inleak) {
            if (!leaknext) next
            if (s == "jxrlib") { prev = $0; next }
            if (s == "ours") {
                leaknext = 0
                # The jxrlib function our code called: a creator means an
                # object of ours that was never released.
                if (prev == "" || fname(prev) ~ /Create|PKAlloc/) {
                    if (leakours == "") leakours = (prev == "" ? "" : fname(prev) " <- ") fname($0)
                } else if (leakjxr == "") leakjxr = fname(prev) " <- " fname($0)
            }
            next
        }
        if (decided == "" && s != "") { decided = s; where = fname($0) }
        next
    }
    /^$/ { if (stack == 2) stack = 0 }
    END {
        if (inleak) {
            if (leakours != "") { decided = "ours"; where = leakours }
            else if (leakjxr != "") { decided = "jxrlib"; where = leakjxr }
        }
        if (kind ~ /UndefinedBehaviorSanitizer|JXR-FUZZ-CHECK/) decided = "ours"
        if (kind ~ /JXR-FUZZ-GUARD/) { decided = (alloc == "jxrlib" ? "jxrlib" : "ours"); where = where " (block from " allocwhere ")" }
        if (decided == "jxrlib" && alloc == "ours" && kind ~ /AddressSanitizer: (heap-buffer-overflow|use-after-poison|heap-use-after-free|double-free|attempting)/) {
            decided = "ours"; where = where " (on a buffer our code allocated)"
        }
        if (decided == "" && kind ~ /out-of-memory \(used/) decided = "resource"
        if (decided == "") decided = "unknown"
        kind = kind assertion
        gsub(/\|/, "/", kind); gsub(/\|/, "/", where)
        print decided "|" kind "|" where
    }'
}

# The relevant frames of a report, for the summary.
frames() {
    grep -E '^ *#[0-9]+ 0x' "$1" |
        grep -vE ' in (__sanitizer[^ ]*|__asan[^ ]*|__interceptor_[^ ]*|fuzzer::[^ ]*|__libc_[^ ]*|_start|main|__pthread_kill_implementation|raise|abort|__assert_fail_base|__assert_fail|posix_memalign)[ (]|compiler-rt' |
        sed -E 's/ \(BuildId: [0-9a-f]+\)//; s/^ *//' |
        # awk reads to the end: head would leave sed to die of SIGPIPE, which
        # pipefail and set -e turn into a silent exit of the whole run (as
        # would a report without frames, for grep).
        awk -v n="${2:-10}" 'NR <= n { print "        " $0 }' || true
}

# ------------------------------------------------------------------ fuzzing
# Fork mode: a crash ends only the job it happened in, and the fuzzer goes on
# from the shared corpus. Each crash input is replayed afterwards, quickly and
# without symbols, and grouped by the kind of report and the addresses on its
# stacks; one input of each group is replayed again with symbols and
# classified, and the group takes its class.

# The grouping key of an unsymbolized report: the kind of error and the
# module offsets of the first frames of each stack (they do not move between
# runs of one build).
group_key() {
    awk '
    /ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer|JXR-FUZZ-GUARD|JXR-FUZZ-CHECK)/ && kind == "" {
        k = $0; sub(/.*ERROR: /, "", k); sub(/ on (unknown )?address.*/, "", k); sub(/ \(pc .*/, "", k)
        sub(/ \([0-9]+-byte block.*/, "", k); gsub(/[0-9]+/, "N", k); kind = k
    }
    /runtime error:/ && kind == "" { kind = $0 }
    /Assertion .* failed/ && assertion == "" { assertion = $0; sub(/.*Assertion /, "", assertion) }
    /^ *#0 / { stacks++; depth = 0 }
    /^ *#[0-9]+ / && stacks <= 4 && depth < 8 {
        if (match($0, /\([^()]*\+0x[0-9a-f]+\)/)) { frames = frames " " substr($0, RSTART, RLENGTH); depth++ }
    }
    /allocated by: #1/ { if (match($0, /\([^()]*\+0x[0-9a-f]+\)/)) frames = frames " alloc" substr($0, RSTART, RLENGTH) }
    END { gsub(/\/[^ ()]*\//, "", frames); print kind " " assertion " |" frames }'
}

replay() {  # target artifact symbolize(0/1) -> report on stdout, status of the replay
    local target=$1 a=$2 sym=$3 limit=10
    [[ $(basename "$a") == timeout-* ]] && limit=60
    # Full leak stacks: jxrlib has no frame pointers for the fast unwinder.
    ASAN_OPTIONS="$ASAN_OPTIONS:symbolize=$sym:fast_unwind_on_malloc=0" \
        UBSAN_OPTIONS="$UBSAN_OPTIONS:symbolize=$sym" \
        timeout 300 "$BUILD/$target" -close_fd_mask=1 -rss_limit_mb=2048 -timeout=$limit "$a" 2>&1
}

summary=()
for target in $TARGETS; do
    var=JXR_FUZZ_SECONDS_$target
    seconds=${!var:-$SECONDS_PER_TARGET}
    corpus=$WORK/corpus/$target
    art=$WORK/artifacts/$target
    log=$WORK/$target.log
    mkdir -p "$corpus"
    rm -rf "$art"
    mkdir -p "$art"
    extra=()
    [[ $target == fuzz_decode ]] && extra=(-dict="$HERE/decode.dict" -max_len=16384)

    echo "== fuzzing $target for ${seconds}s, log $log"
    set +e
    timeout $((seconds + 600)) "$BUILD/$target" -fork=1 -ignore_crashes=1 -ignore_ooms=1 \
        -ignore_timeouts=1 -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -close_fd_mask=1 -artifact_prefix="$art/" "${extra[@]}" \
        "$corpus" "$WORK/seeds/$target" >"$log" 2>&1
    set -e
    last=$(grep -E '^#[0-9]+: cov: ' "$log" | tail -1 || true)
    if [[ -z $last ]]; then
        echo "   $target did not run:"; tail -20 "$log"; status=1; continue
    fi
    execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
    cov=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$last")
    ft=$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<<"$last")
    corp=$(sed -E 's/.* corp: ([0-9]+).*/\1/' <<<"$last")
    counts=$(sed -E 's/.*oom\/timeout\/crash: ([0-9\/]+).*/\1/' <<<"$last")
    took=$(sed -E 's/.* time: ([0-9]+)s.*/\1/' <<<"$last")

    declare -A group_count=() group_example=()
    started=$SECONDS
    for a in "$art"/*; do
        [[ -e $a ]] || continue
        if replay "$target" "$a" 0 >"$a.raw"; then
            key="passes when replayed"
        else
            key=$(group_key <"$a.raw")
        fi
        rm -f "$a.raw"
        group_count[$key]=$((${group_count[$key]:-0} + 1))
        # The smallest input of each group is its example.
        old=${group_example[$key]:-}
        if [[ -z $old ]] || (($(stat -c %s "$a") < $(stat -c %s "$old"))); then group_example[$key]=$a; fi
    done

    declare -A class_count=() class_example=() class_class=()
    ours=0 jxr=0 other=0 slow=0 total=0
    for key in "${!group_count[@]}"; do
        ex=${group_example[$key]}
        if replay "$target" "$ex" 1 >"$ex.report"; then
            line="slow|passes when replayed with a 60 s limit|"
        else
            line=$(classify <"$ex.report")
        fi
        cls=${line%%|*}
        sig=${line#*|}
        # The round trip gives jxrlib only valid images and settings: a
        # crash in there is the plug-in's to avoid.
        if [[ $target == fuzz_roundtrip && $cls == jxrlib ]]; then
            cls=ours
            sig="$sig (valid input)"
        fi
        n=${group_count[$key]}
        total=$((total + n))
        case $cls in
            ours|unknown) ours=$((ours + n)) ;;
            jxrlib) jxr=$((jxr + n)) ;;
            slow) slow=$((slow + n)) ;;
            *) other=$((other + n)) ;;
        esac
        k="$cls|$sig"
        class_count[$k]=$((${class_count[$k]:-0} + n))
        old=${class_example[$k]:-}
        if [[ -z $old ]] || (($(stat -c %s "$ex") < $(stat -c %s "$old"))); then class_example[$k]=$ex; fi
        class_class[$k]=$cls
    done

    line="$target: ${took}s, $execs executions, cov: $cov ft: $ft corp: $corp, oom/timeout/crash $counts;"
    line+=" $total crash inputs: $ours in our code, $jxr inside jxrlib, $other resource, $slow slow"
    line+=" (${#group_count[@]} stacks, classified in $((SECONDS - started))s)"
    summary+=("$line")
    echo "   $line"
    for k in "${!class_count[@]}"; do
        cls=${class_class[$k]}
        ex=${class_example[$k]}
        echo "   [$cls] x${class_count[$k]}: ${k#*|}"
        echo "        example: $ex ($(stat -c %s "$ex") bytes), report: $ex.report"
        [[ $cls == slow ]] || frames "$ex.report" 8
        if [[ $cls == ours || $cls == unknown ]]; then
            status=1
            echo "        -> a finding in our code: keep a small copy in fuzz/regressions/${target#fuzz_}/"
        fi
    done
    unset group_count group_example class_count class_example class_class
done

echo "== summary"
for s in "${summary[@]}"; do echo "   $s"; done
if ((status == 0)); then echo "== no finding in our code"; else echo "== FAILED: findings in our code or failed replays"; fi
exit $status
