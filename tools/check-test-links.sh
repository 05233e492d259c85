#!/usr/bin/env bash
# Every test folder's executable links only the floors its tests use: the whole program (`tav`,
# the app or bridge floors) only where a test includes a bridge or the start-up wiring. Linking
# the whole program elsewhere costs every build minutes of link time for nothing.
# Usage: check-test-links.sh <test-links.txt> <tests source folder>
# Each line of the list: <folder relative to tests/>|<libraries the executable links, comma-separated>
set -u
list=$1
tests=$2
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*"'
up_paths='bridge|app/[A-Za-z]+\.h|app/qml|app/migrations'
# A fixture of tests/support that drives a bridge or the start-up passes that on to its users.
shopt -s nullglob
for f in "$tests"/support/*.cpp "$tests"/support/*.h; do
    if grep -qE "$include($up_paths)" "$f"; then
        name=$(basename "$f")
        up_paths="$up_paths|support/${name%.*}\.h"
    fi
done
shopt -u nullglob
up_include="$include($up_paths)"
failures=0
checked=0
while IFS='|' read -r rel libs; do
    [ -n "$rel" ] || continue
    checked=$((checked + 1))
    whole=no
    IFS=',' read -r -a items <<<"$libs"
    for l in "${items[@]}"; do
        case "$l" in tav|tav_app|tav_bridge) whole=yes ;; esac
    done
    [ "$whole" = yes ] || continue
    shopt -s nullglob
    files=("$tests/$rel"/*.cpp "$tests/$rel"/*.h)
    shopt -u nullglob
    if [ ${#files[@]} -eq 0 ] || ! grep -qE "$up_include" "${files[@]}"; then
        echo "test folder tests/$rel links the whole program but no test there drives a bridge or the start-up"
        failures=$((failures + 1))
    fi
done <"$list"
if [ "$checked" -eq 0 ]; then
    echo "no test folder listed in $list"
    exit 1
fi
echo "$checked test folders checked, $failures link more than they use"
[ "$failures" -eq 0 ]
