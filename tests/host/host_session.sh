# SPDX-License-Identifier: GPL-3.0-or-later
# The steps both suites' session scripts (run_host.sh, gimp3/run_host3.sh)
# take alike, sourced by them (bash).
# shellcheck shell=bash

# Takes the option $1 (its value in $2) when every session script has it:
# sets its variable and `taken` to how many words it took; else taken=0.
taken=0
session_option() { # OPTION [VALUE]
    taken=2
    case $1 in
        --session) session=$2 ;;
        --display) display=$2 ;;
        --filter) filter=$2 ;;
        --plugin) plugin=$2 ;;
        --driver) driver=$2 ;;
        --results) results=$2 ;;
        --wrapper) wrapper=$2 ;;
        --gimprc) gimprc_lines+=("$2") ;;
        --unprivileged) unprivileged=1; taken=1 ;;
        --interface) interface=1; taken=1 ;;
        *) taken=0 ;;
    esac
}

# Replaces the installed plug-in PLUGIN by the launcher that WRAPPER prints
# for the real binary, moved to TOP/file-jxr.real; the wrapper's logs go to
# LIVE, the results folder.
wrap_plugin() { # PLUGIN WRAPPER TOP LIVE
    local real=$3/file-jxr.real
    mv "$1" "$real"
    "$2" "$real" "$4" > "$1"
    chmod 755 "$1"
}

# When BECOME is 1 and this runs as root, everything under TOP goes to
# nobody, who gets a home of its own there, and as_user holds the command
# prefix that runs as nobody; else as_user stays empty.
as_user=()
become_nobody() { # BECOME TOP
    if [ "$1" = 1 ] && [ "$(id -u)" = 0 ]; then
        mkdir -p "$2/home"
        chown -R 65534:65534 "$2"
        chmod 755 "$2"
        export HOME=$2/home
        as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    fi
}

# Runs COMMAND... with no display at all (none) or in a private Xvfb server
# (xvfb), as as_user says, for 25 minutes at the most; the host's standard
# error goes into $JXR_TEST_HOST_LOG too, which the cases read.
run_in_display() { # none|xvfb COMMAND...
    local display=$1
    shift
    case $display in
        none) env -u DISPLAY -u WAYLAND_DISPLAY ${as_user[@]+"${as_user[@]}"} timeout 1500 "$@" \
                  2> >(tee -a "$JXR_TEST_HOST_LOG" >&2) ;;
        # The X server runs as the host's user, who can then read its key.
        xvfb) ${as_user[@]+"${as_user[@]}"} timeout 1500 xvfb-run -a -s "-screen 0 1280x1024x24" \
                  "$@" 2> >(tee -a "$JXR_TEST_HOST_LOG" >&2) ;;
        *) echo "unknown display mode $display" >&2; return 2 ;;
    esac
}

# Makes TOP's work and cache folders and points the cases and the plug-in
# at them, at LIVE (the results folder) and at FILTER (the cases to run).
export_case_env() { # TOP LIVE FILTER
    mkdir -p "$1/work" "$1/cache"
    # The host keeps previews and failed previews there: each session starts
    # with none.
    export XDG_CACHE_HOME=$1/cache
    export JXR_TEST_RESULTS=$2
    # The plug-in's sandbox reads its test limits and trials from there
    # (sandbox/settings.h).
    export JXR_TEST_SANDBOX_FILE=$1/sandbox-settings
    export JXR_TEST_WORKDIR=$1/work
    export JXR_TEST_FILTER=$3
    # The host's messages (g_message of a plug-in, say) also go into a log
    # the cases can read.
    export JXR_TEST_HOST_LOG=$2/host-stderr.log
}

# Copies the results of session SESSION, whose host ended with STATUS, from
# LIVE to RESULTS; fails when the driver did not finish.
collect_results() { # SESSION STATUS LIVE RESULTS
    cp -r "$3"/. "$4"/
    if [ ! -f "$4/DONE" ]; then
        echo "the host session '$1' ended (status $2) before the driver finished"
        return 1
    fi
}

# How many of the result files in RESULTS begin with VERDICT (PASS, FAIL, SKIP).
count_verdicts() { # RESULTS VERDICT
    grep -l "^$2" "$1"/*.result 2>/dev/null | wc -l
}
