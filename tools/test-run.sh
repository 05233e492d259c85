#!/bin/sh
# test-run.sh COMMAND [ARGS...]
# CTest runs every test through this: it marks the test, and every copy of the program the test
# starts (they inherit the environment, a restart's detached copy too), with the run of CTest it
# belongs to, TAV_TEST_RUN=<ctest's pid>-<its start time>, and gives the run a temporary root of
# its own under the build tree's (TAV_TEST_ROOT, TMPDIR). Two suites of one build tree then share
# no folder, no single-instance guard and no leftover check (tools/leftover-programs.sh).
ctest_pid=$PPID
# Field 22 of /proc/PID/stat, counted after the name's closing bracket (a name may hold spaces).
started=$(sed 's/.*) //' "/proc/$ctest_pid/stat" 2>/dev/null | cut -d' ' -f20)
TAV_TEST_RUN="$ctest_pid-${started:-0}"
export TAV_TEST_RUN
if [ -n "${TAV_TEST_ROOT:-}" ]; then
    TAV_TEST_ROOT="${TAV_TEST_ROOT%/}/$ctest_pid"
    TMPDIR=$TAV_TEST_ROOT
    export TAV_TEST_ROOT TMPDIR
    mkdir -p "$TAV_TEST_ROOT"
fi
exec "$@"
