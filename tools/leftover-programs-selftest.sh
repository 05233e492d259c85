#!/usr/bin/env bash
# The leftover check itself: stand-ins named like the program (copies of sleep) are planted as a
# test would leave them, and the check must fail, name them and stop them; copies of another run
# of the suite in the same build tree, of another checkout and the developer's own copies (./run.sh
# or started by hand from the build tree on another application folder) must pass untouched.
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
    if TAV_TEST_RUN=$run "$check" "$build" > "$work/out" 2>&1; then got=pass; else got=fail; fi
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

run=4242-1000 # this run's mark, as tools/test-run.sh gives it
other=4343-2000 # another suite's run in the same build tree
if TAV_TEST_RUN=$run "$check" "$build" > "$work/out" 2>&1; then echo "ok: nothing planted"; else
    echo "FAIL: nothing planted"; cat "$work/out"; failures=$((failures + 1))
fi
if env -u TAV_TEST_RUN "$check" "$build" > "$work/out" 2>&1; then
    echo "FAIL: a check without the run's mark passed"; failures=$((failures + 1))
elif grep -q "leftover:" "$work/out"; then
    echo "FAIL: a check without the run's mark counted copies"; failures=$((failures + 1))
else
    echo "ok: a check without the run's mark counts nothing"
fi
expect fail "a copy carrying this run's mark" "$build/tav-billing" TAV_TEST_RUN="$run" TAV_TEST_ROOT="$root/4242" \
    TAV_APP_DIR="$work/elsewhere"
expect fail "a restarted copy with its test's temporary folder" "$build/tav-billing" TAV_TEST_RUN="$run" \
    TMPDIR="$root/4242/qt-1"
expect fail "the stand-in cloud started by a test" "$build/tools/devcloud/tav-devcloud" TAV_TEST_RUN="$run"
expect pass "another suite's copy in this build tree" "$build/tav-billing" TAV_TEST_RUN="$other" \
    TAV_TEST_ROOT="$root/4343" TMPDIR="$root/4343" TAV_APP_DIR="$root/4343/qt-2"
expect pass "another suite's stand-in cloud in this build tree" "$build/tools/devcloud/tav-devcloud" \
    TAV_TEST_RUN="$other" TMPDIR="$root/4343"
expect pass "a copy started by hand from this build tree on another application folder" "$build/tav-billing" \
    TAV_APP_DIR="$work/elsewhere"
expect pass "a copy started by hand in the test root" "$root/qt-1/tav-billing" TAV_APP_DIR="$root/qt-1"
expect pass "another checkout's test copy" "$work/other/build/tav-billing" TAV_TEST_RUN="5555-1" \
    TAV_TEST_ROOT="$work/other/root" TMPDIR="$work/other/root" TAV_APP_DIR="$work/other/root/qt-2"
expect pass "the developer's own copy (./run.sh)" "$build/tav-billing"
expect pass "the developer's own stand-in cloud (./run.sh)" "$build/tools/devcloud/tav-devcloud" TMPDIR=/tmp

# Two suites of one build tree at once, each a parent process (as CTest is) running its tests and
# its check through tools/test-run.sh, with a copy started by hand beside them: each check stops
# its own suite's copy only, and the hand-started copy outlives both.
started() { for _ in $(seq 1 50); do [ -s "$1" ] && [ "$(readlink "/proc/$(cat "$1")/exe")" = "$2" ] && return; sleep 0.1; done; }
env -i PATH="$PATH" TAV_APP_DIR="$work/elsewhere" "$build/tav-billing" 300 &
by_hand=$!
disown "$by_hand"
pids+=("$by_hand")
suite() { # suite NAME: starts its copy, waits for the word "check", runs its check
    TAV_TEST_ROOT=$root bash -c '"$1" sh -c "echo \$TAV_TEST_ROOT > $2.root; exec \"$3\" 300" & echo $! > "$2.pid"
        while [ ! -e "$2.go" ]; do sleep 0.1; done
        "$1" "$4" "$5" > "$2.out" 2>&1; echo $? > "$2.rc"' _ "$here/test-run.sh" "$work/$1" "$build/tav-billing" "$check" "$build" 2>/dev/null &
    pids+=("$!")
}
suite a
suite b
started "$work/a.pid" "$build/tav-billing"
started "$work/b.pid" "$build/tav-billing"
alive() { [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = S ]; }
pids+=("$(cat "$work/a.pid")" "$(cat "$work/b.pid")")
if [ "$(cat "$work/a.root")" = "$(cat "$work/b.root")" ] || [ "$(dirname "$(cat "$work/a.root")")" != "$root" ]; then
    echo "FAIL: two suites of one build tree share a temporary root: $(cat "$work/a.root") $(cat "$work/b.root")"
    failures=$((failures + 1))
fi
touch "$work/a.go"
for _ in $(seq 1 100); do [ -e "$work/a.rc" ] && break; sleep 0.1; done
sleep 0.2
if [ "$(cat "$work/a.rc" 2>/dev/null)" != 1 ] || ! grep -q "leftover: pid $(cat "$work/a.pid") " "$work/a.out" \
    || alive "$(cat "$work/a.pid")" || ! alive "$(cat "$work/b.pid")" || ! alive "$by_hand"; then
    echo "FAIL: the first suite's check"; cat "$work/a.out"; failures=$((failures + 1))
else
    echo "ok: the first suite's check stops its copy, leaves the second suite's and the hand-started one"
fi
touch "$work/b.go"
for _ in $(seq 1 100); do [ -e "$work/b.rc" ] && break; sleep 0.1; done
sleep 0.2
if [ "$(cat "$work/b.rc" 2>/dev/null)" != 1 ] || ! grep -q "leftover: pid $(cat "$work/b.pid") " "$work/b.out" \
    || alive "$(cat "$work/b.pid")" || ! alive "$by_hand"; then
    echo "FAIL: the second suite's check"; cat "$work/b.out"; failures=$((failures + 1))
else
    echo "ok: the second suite's check stops its copy, leaves the hand-started one"
fi

[ "$failures" -eq 0 ] && echo "leftover check: all cases behave" || exit 1
