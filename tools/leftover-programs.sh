#!/usr/bin/env bash
# leftover-programs.sh BUILD_DIR TEST_ROOT
# Run after the suite: fails when a copy of the program or of the stand-in cloud that this build
# tree's tests started is still alive, naming each one, and stops it (SIGKILL, by pid) so that it
# does not keep a display, ports and the single-instance guard. Copies of other checkouts on this
# machine are left alone.
#
# A copy is this suite's when
# - its environment carries TAV_TEST_ROOT=TEST_ROOT (CTest sets it for every test; the copies a
#   test starts inherit it, the detached copy a restart starts too);
# - its executable, TMPDIR or TAV_APP_DIR lies in TEST_ROOT (the tests' temporary folders);
# - its executable lies in BUILD_DIR and TAV_APP_DIR points elsewhere: a test's copy started
#   outside CTest. A copy on the build tree's own application directory is the developer's
#   (./run.sh) and is not counted.
set -u
build=$(cd "$1" 2>/dev/null && pwd -P) || { echo "leftover-programs: no build directory $1"; exit 2; }
root=$2
[ -d "$root" ] && root=$(cd "$root" && pwd -P)

# Whether path $1 lies inside directory $2.
inside() { case "$1/" in "$2"/*) return 0 ;; esac; return 1; }

found=0
# One pass over /proc for the candidates; the machine may be busy, so nothing forks per process.
while IFS= read -r line; do
    proc=${line%% *}
    exe=${line#* }
    exe=${exe% (deleted)}
    pid=${proc#/proc/}
    marker="" tmpdir="" appdir=""
    while IFS= read -r -d '' entry; do
        case "$entry" in
            TAV_TEST_ROOT=*) marker=${entry#*=} ;;
            TMPDIR=*) tmpdir=${entry#*=} ;;
            TAV_APP_DIR=*) appdir=${entry#*=} ;;
        esac
    done < "$proc/environ" 2>/dev/null
    ours=""
    if [ "$marker" = "$2" ] || [ "$marker" = "$root" ]; then
        ours="started by a test of this run"
    elif inside "$exe" "$root" || { [ -n "$tmpdir" ] && inside "$tmpdir" "$root"; } \
        || { [ -n "$appdir" ] && inside "$appdir" "$root"; }; then
        ours="in a test's temporary folder"
    elif inside "$exe" "$build" && [ -n "$appdir" ] && [ "${appdir%/}" != "$build" ]; then
        ours="a test's copy from this build tree"
    fi
    [ -z "$ours" ] && continue
    echo "leftover: pid $pid $exe (${appdir:-no TAV_APP_DIR}), $ours; stopped"
    kill -KILL "$pid" 2>/dev/null
    found=$((found + 1))
done < <(find /proc -mindepth 2 -maxdepth 2 -name exe \( -lname '*/tav-billing' -o -lname '*/tav-billing (deleted)' \
    -o -lname '*/tav-devcloud' -o -lname '*/tav-devcloud (deleted)' \) -printf '%h %l\n' 2>/dev/null)

if [ "$found" -gt 0 ]; then
    echo "leftover-programs: $found copies of the program were still running after the tests"
    exit 1
fi
echo "leftover-programs: no copy of the program is left"
