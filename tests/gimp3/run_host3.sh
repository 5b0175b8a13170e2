#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the installed GIMP 3's console once with a fresh profile holding the test driver
# (and the built plug-in, when given), and runs the driver's cases in it.
#   --session NAME   names the session in messages and its temporary folder
#   --filter F       the cases to run (a gtest filter)
#   --driver PATH    the driver plug-in (test-jxr3-driver)
#   --plugin PATH    the plug-in under test, installed as file-jxr
#   --results DIR    where the cases' result files go (emptied first)
#   --display none   no DISPLAY at all, as on a server
#   --display xvfb   a private Xvfb server for cases that open windows
#   --interface      the full GIMP 3 with its windows (needs --display xvfb)
#                    instead of its console: only there do images have
#                    windows a case can send keys to (Ctrl+Z, say), and a
#                    plug-in's progress a Cancel button
#   --unprivileged   the host (and so every plug-in) as nobody, when run as root
#   --wrapper W      W PLUGIN LOGDIR prints a launcher that the host starts
#                    instead of the plug-in (valgrind, say)
#   --gimprc LINE    LINE goes into the profile's gimprc (repeatable)
#   --env NAME=VALUE the host (and so every plug-in) gets this variable
#                    (repeatable; LD_PRELOAD, say)
set -u
. "$(dirname "$0")/../host/host_session.sh"
session="" display=none filter="*" plugin="" driver="" results="" wrapper=""
unprivileged=0 gimprc_lines=() host_env=() interface=0
while [ $# -gt 0 ]; do
    session_option "$@"
    [ "$taken" -gt 0 ] && { shift "$taken"; continue; }
    case $1 in
        --env) host_env+=("$2"); shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done
case $display in
    none | xvfb) ;;
    *) echo "unknown display mode $display" >&2; exit 2 ;;
esac
if [ -z "$driver" ] || [ -z "$results" ]; then
    echo "run_host3.sh needs --driver and --results" >&2
    exit 2
fi

rm -rf "$results"
mkdir -p "$results"
# gimp-console-3.0 or gimp-console-3.2: whichever GIMP 3 is installed.
console=$("$(dirname "$0")/../../scripts/gimp-installed.sh" console 3) || exit 1
# A session none of whose cases this build has needs no host.
if [ -z "$("$driver" --gtest_list_tests "--gtest_filter=$filter" | grep '^  ')" ]; then
    echo "host session '$session': no cases match $filter"
    echo PASS > "$results/DONE"
    exit 0
fi

top=$(mktemp -d "${TMPDIR:-/tmp}/jxr-host3-$session.XXXXXX")
trap 'rm -rf "$top"' EXIT
profile=$top/profile
# The session writes its results into $top, which the host's user reaches
# whoever it is (the results folder's parents may be closed to nobody);
# they go to $results at the end.
live=$top/results
mkdir -p "$live"
# GIMP 3 keeps each plug-in in a folder of its own name.
install_plugin() {
    mkdir -p "$profile/plug-ins/$2"
    cp "$1" "$profile/plug-ins/$2/$2"
    chmod 755 "$profile/plug-ins/$2/$2"
}
install_plugin "$driver" test-jxr3-driver
if [ -n "$plugin" ]; then
    install_plugin "$plugin" file-jxr
    # Its catalogs, when it has them beside it (a build folder, a package).
    if [ -d "$(dirname "$plugin")/locale" ]; then
        cp -r "$(dirname "$plugin")/locale" "$profile/plug-ins/file-jxr/locale"
    fi
    # The host starts a script that starts the real binary; the wrapper's
    # logs go into the results folder.
    [ -n "$wrapper" ] && wrap_plugin "$profile/plug-ins/file-jxr/file-jxr" "$wrapper" "$top" "$live"
fi
for line in ${gimprc_lines[@]+"${gimprc_lines[@]}"}; do
    printf '%s\n' "$line" >> "$profile/gimprc"
done

export GIMP3_DIRECTORY=$profile
export_case_env "$top" "$live" "$filter"
export JXR_TEST_SESSION=$session
export LC_ALL=C.UTF-8

# --quit ends the host once the batch command is done; Script-Fu takes the
# driver's arguments by name.
host=("$console" -i)
[ "$interface" = 1 ] && host=("$("$(dirname "$0")/../../scripts/gimp-installed.sh" gui 3)" -s)
batch=(env ${host_env[@]+"${host_env[@]}"} "${host[@]}" -n -d -f --quit
       --batch-interpreter=plug-in-script-fu-eval
       -b '(test-jxr3-driver #:run-mode RUN-NONINTERACTIVE)')
# Everything the session writes belongs to nobody, who has a home of its own.
become_nobody "$unprivileged" "$top"
run_in_display "$display" "${batch[@]}"
collect_results "$session" $? "$live" "$results" || exit 1
# The files of failed cases (all cases with JXR_TEST_KEEP_WORK=1) stay in
# the results beside their verdicts: screenshots, answerers' logs, outputs.
for result in "$results"/*.result; do
    [ -f "$result" ] || continue
    case_name=$(basename "$result" .result)
    if [ "${JXR_TEST_KEEP_WORK:-0}" = 1 ] || [ "$(head -n 1 "$result")" = FAIL ]; then
        [ -d "$top/work/$case_name" ] && cp -r "$top/work/$case_name" "$results/$case_name.files"
    fi
done
failed=$(count_verdicts "$results" FAIL)
passed=$(count_verdicts "$results" PASS)
skipped=$(count_verdicts "$results" SKIP)
# Each case's verdict is its own ctest test; the session only has to finish.
echo "host session '$session': $passed passed, $failed failed, $skipped skipped"
