#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts gimp-console-2.10 once with a fresh profile holding the built
# plug-in and the test driver, and runs the driver's cases in it.
#   --display none   no DISPLAY at all, as on a server
#   --display xvfb   a private Xvfb server for cases that open windows
#   --cmyk-profile F the preferences' CMYK profile (gimprc) is file F
#   --unprivileged   the host (and so the plug-in) as nobody, when run as root
#   --gimprc LINE    LINE goes into the profile's gimprc (repeatable)
#   --locale NAME    LC_ALL of the host and so of its plug-ins (C.UTF-8)
#   --interface      the full gimp-2.10 with its windows (needs --display xvfb)
#                    instead of gimp-console-2.10 -i: only a host with an
#                    interface passes a plug-in's progress on
set -u
. "$(dirname "$0")/host_session.sh"
session="" display=none filter="*" plugin="" driver="" results="" wrapper="" cmyk_profile=""
unprivileged=0 gimprc_lines=() interface=0 locale=C.UTF-8
while [ $# -gt 0 ]; do
    session_option "$@"
    [ "$taken" -gt 0 ] && { shift "$taken"; continue; }
    case $1 in
        --cmyk-profile) cmyk_profile=$2; shift 2 ;;
        --locale) locale=$2; shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done

top=$(mktemp -d "${TMPDIR:-/tmp}/jxr-host-$session.XXXXXX")
trap 'rm -rf "$top"' EXIT
profile=$top/profile
"$(dirname "$0")/fresh_profile.sh" "$profile" "$plugin" || exit 1
mkdir -p "$profile/plug-ins/test-jxr-driver"
cp "$driver" "$profile/plug-ins/test-jxr-driver/test-jxr-driver"
if [ -n "$cmyk_profile" ]; then
    # GIMP 2.10 reads the profile from this form; CmykPreferences cases check it took effect.
    printf '(color-management\n    (cmyk-profile "%s"))\n' "$cmyk_profile" >> "$profile/gimprc"
fi
for line in ${gimprc_lines[@]+"${gimprc_lines[@]}"}; do
    printf '%s\n' "$line" >> "$profile/gimprc"
done
rm -rf "$results"
mkdir -p "$results"
# The session writes its results into $top, which the host's user reaches
# whoever it is (the results folder's parents may be closed to nobody);
# they go to $results at the end.
live=$top/results
mkdir -p "$live"
# The host starts a script that starts the real binary (under valgrind,
# say); its logs go into the results folder.
[ -n "$wrapper" ] && wrap_plugin "$profile/plug-ins/file-jxr/file-jxr" "$wrapper" "$top" "$live"

export GIMP2_DIRECTORY=$profile
export_case_env "$top" "$live" "$filter"
export LC_ALL=$locale
# Nothing of the caller's own GIMP setup may leak in.
unset GIMP_INTERACTIVE_EXPORT

host=(gimp-console-2.10 -i)
[ "$interface" = 1 ] && host=(gimp-2.10 --no-splash)
batch=("${host[@]}" -d -f
       -b '(test-jxr-driver RUN-NONINTERACTIVE)'
       -b '(gimp-quit 0)')
# Everything the session writes belongs to nobody, who has a home of its own.
become_nobody "$unprivileged" "$top"
run_in_display "$display" "${batch[@]}"
status=$?
# Now and then, on a loaded machine, GIMP fails to start the driver itself
# ("Failed to execute child process (Success)"), before any case ran: that
# says nothing of the plug-in, so the session starts once more.
if [ ! -f "$live/DONE" ] &&
    grep -q 'Unable to run plug-in "test-jxr-driver"' "$JXR_TEST_HOST_LOG" 2>/dev/null; then
    echo "host session '$session': GIMP could not start the test driver; starting the session once more"
    mv "$JXR_TEST_HOST_LOG" "$JXR_TEST_HOST_LOG.first-start"
    rm -f "$profile/pluginrc"
    run_in_display "$display" "${batch[@]}"
    status=$?
fi
collect_results "$session" $status "$live" "$results" || exit 1
failed=$(count_verdicts "$results" FAIL)
passed=$(count_verdicts "$results" PASS)
# Each case's verdict is its own ctest test; the session only has to finish.
echo "host session '$session': $passed passed, $failed failed"
