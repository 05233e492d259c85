#!/bin/sh
# test-temp-root.sh (run through tools/test-run.sh, as the suite's first step)
# Empties this run's temporary root and removes what runs of CTest that ended left under the
# build tree's: a folder named by the pid of a CTest still running is another suite's, and stays.
set -u
run_root=${TAV_TEST_ROOT:?run through tools/test-run.sh}
tree_root=$(dirname "$run_root")
for entry in "$tree_root"/* "$tree_root"/.[!.]*; do
    [ -e "$entry" ] || continue
    [ "$entry" = "$run_root" ] && continue
    name=$(basename "$entry")
    case "$name" in
        *[!0-9]*) ;;
        *) [ "$(cat "/proc/$name/comm" 2>/dev/null)" = ctest ] && continue ;;
    esac
    rm -rf "$entry"
done
rm -rf "$run_root" && mkdir -p "$run_root"
