#!/usr/bin/env bash
# The leftover check itself: stand-ins named like the program (copies of sleep) are planted as a
# test would leave them, and the check must fail, name them and stop them; copies of another
# checkout and the developer's own ./run.sh copies must pass untouched.
set -u
here=$(cd "$(dirname "$0")" && pwd)
check=$here/leftover-programs.sh
work=$(mktemp -d)
build=$work/build
root=$work/root
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$build/tools/devcloud" "$root/qt-1" "$work/other/build" "$work/other/root" "$work/elsewhere"
sleeper=$(command -v sleep)
for exe in "$build/tav-billing" "$build/tools/devcloud/tav-devcloud" "$root/qt-1/tav-billing" \
    "$work/other/build/tav-billing"; do
    cp "$sleeper" "$exe"
done

failures=0
# expect <pass|fail> <what> <executable> [VAR=value...]: starts the stand-in, runs the check,
# and wants it stopped exactly when the check fails.
expect() {
    local want=$1 what=$2 exe=$3
    shift 3
    env -i PATH="$PATH" "$@" "$exe" 300 &
    local pid=$!
    disown "$pid" # its end is checked here, not reported by the shell
    pids+=("$pid")
    # Until it has exec'd, /proc shows the shell that starts it.
    for _ in $(seq 1 50); do [ "$(readlink "/proc/$pid/exe")" = "$exe" ] && break; sleep 0.1; done
    if "$check" "$build" "$root" > "$work/out" 2>&1; then got=pass; else got=fail; fi
    sleep 0.2
    local alive=yes
    [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" = S ] || alive=no
    if [ "$got" != "$want" ]; then
        echo "FAIL: $what: expected $want, got $got"; cat "$work/out"; failures=$((failures + 1))
    elif [ "$want" = fail ] && ! grep -q "leftover: pid $pid " "$work/out"; then
        echo "FAIL: $what: pid $pid not named"; cat "$work/out"; failures=$((failures + 1))
    elif [ "$want" = fail ] && [ "$alive" = yes ]; then
        echo "FAIL: $what: pid $pid still running"; failures=$((failures + 1))
    elif [ "$want" = pass ] && [ "$alive" = no ]; then
        echo "FAIL: $what: pid $pid was stopped"; failures=$((failures + 1))
    else
        echo "ok: $what"
    fi
    kill -KILL "$pid" 2>/dev/null
}

if "$check" "$build" "$root" > "$work/out" 2>&1; then echo "ok: nothing planted"; else
    echo "FAIL: nothing planted"; cat "$work/out"; failures=$((failures + 1))
fi
expect fail "a copy carrying this run's marker" "$build/tav-billing" TAV_TEST_ROOT="$root" TAV_APP_DIR="$work/elsewhere"
expect fail "a restarted copy with its test's temporary folder" "$build/tav-billing" TMPDIR="$root/qt-1"
expect fail "a copy on an application directory in the test root" "$build/tav-billing" TAV_APP_DIR="$root/qt-1"
expect fail "a copy whose executable lies in the test root" "$root/qt-1/tav-billing"
expect fail "a test's copy started outside CTest" "$build/tav-billing" TAV_APP_DIR="$work/elsewhere"
expect fail "the stand-in cloud started by a test" "$build/tools/devcloud/tav-devcloud" TAV_TEST_ROOT="$root"
expect pass "another checkout's test copy" "$work/other/build/tav-billing" TAV_TEST_ROOT="$work/other/root" \
    TMPDIR="$work/other/root" TAV_APP_DIR="$work/other/root/qt-2"
expect pass "the developer's own copy (./run.sh)" "$build/tav-billing"
expect pass "the developer's own stand-in cloud (./run.sh)" "$build/tools/devcloud/tav-devcloud" TMPDIR=/tmp

[ "$failures" -eq 0 ] && echo "leftover check: all cases behave" || exit 1
