#!/usr/bin/env bash
# scripts/run's arguments: refused before anything is installed or built, and relative paths taken
# from the folder it is run from. usage: run-arguments.sh SOURCE_FOLDER
set -u
run=$1/scripts/run
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
cd "$work"
# A build folder that must never appear: every case below ends before the build.
export SWEEPWRIGHT_BUILD_DIR=$work/never-built
failures=0

# expect STATUS TEXT ARGUMENTS...: the run ends with STATUS and its standard error holds TEXT.
expect() {
    local status=$1 text=$2
    shift 2
    local error
    error=$(bash "$run" "$@" 2>&1 >/dev/null)
    local got=$?
    if [ "$got" -ne "$status" ] || [[ "$error" != *"$text"* ]]; then
        echo "FAIL: scripts/run $*: status $got (wanted $status), said: $error"
        failures=$((failures + 1))
    fi
}

expect 2 "unknown option: --bogus" --bogus
expect 2 "usage: scripts/run" only-one-argument
expect 2 "usage: scripts/run" --screenshot
expect 2 "starts with /" "$work" Users/ann
# A relative ROOT is the caller's: named as found from here.
expect 1 "no folder $work/missing" missing /Users/ann
mkdir -p mac/Users/ann
expect 1 "no home folder /Users/bob on $work/mac" mac /Users/bob
# Arguments that are right, and no display: said before building.
QT_QPA_PLATFORM='' DISPLAY='' WAYLAND_DISPLAY='' expect 1 "no display" --screenshot shot.png mac /Users/ann

if [ -e "$SWEEPWRIGHT_BUILD_DIR" ] || [ -e "$1/never-built" ]; then
    echo "FAIL: a refused run built something"
    failures=$((failures + 1))
fi
exit $((failures > 0))
