#!/usr/bin/env bash
# leftover-programs.sh BUILD_DIR (run through tools/test-run.sh, after the suite)
# Fails when a copy of the program or of the stand-in cloud that this run of the suite started is
# still alive, naming each one, and stops it (SIGKILL, by pid) so that it does not keep a display,
# ports and the single-instance guard.
#
# A copy is this run's only when its environment carries this run's mark, TAV_TEST_RUN, which
# tools/test-run.sh gives every test of the run and the copies a test starts inherit (a restart's
# detached copy too). Nothing else counts: a developer's own copy (./run.sh, or started by hand
# from this build tree, on any application folder), another suite's copies in this build tree or
# another checkout's carry no mark or another one, and are left alone.
set -u
build=${1:-}
run=${TAV_TEST_RUN:-}
if [ -z "$run" ]; then
    echo "leftover-programs: no TAV_TEST_RUN (run through tools/test-run.sh); nothing is counted"
    exit 2
fi

found=0
# One pass over /proc for the candidates; the machine may be busy, so nothing forks per process.
while IFS= read -r line; do
    proc=${line%% *}
    exe=${line#* }
    exe=${exe% (deleted)}
    pid=${proc#/proc/}
    mark="" appdir=""
    while IFS= read -r -d '' entry; do
        case "$entry" in
            TAV_TEST_RUN=*) mark=${entry#*=} ;;
            TAV_APP_DIR=*) appdir=${entry#*=} ;;
        esac
    done < "$proc/environ" 2>/dev/null
    [ "$mark" = "$run" ] || continue
    echo "leftover: pid $pid $exe (${appdir:-no TAV_APP_DIR}), started by a test of this run; stopped"
    kill -KILL "$pid" 2>/dev/null
    found=$((found + 1))
done < <(find /proc -mindepth 2 -maxdepth 2 -name exe \( -lname '*/tav-billing' -o -lname '*/tav-billing (deleted)' \
    -o -lname '*/tav-devcloud' -o -lname '*/tav-devcloud (deleted)' \) -printf '%h %l\n' 2>/dev/null)

if [ "$found" -gt 0 ]; then
    echo "leftover-programs: $found copies of the program were still running after the tests${build:+ of $build}"
    exit 1
fi
echo "leftover-programs: no copy of the program of this run is left"
