#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
cd build
# Two tests per core: most wait on timers and peers (see tests/CMakeLists.txt).
set +e
ctest --output-on-failure -j "$(( 2 * $(nproc) ))" "$@"
status=$?
set -e
# A failing test's whole output is long; its failures, with the lines just before them, come last
# so that a shortened log still shows why.
if [ "$status" -ne 0 ] && [ -f Testing/Temporary/LastTest.log ]; then
    echo "---- the failures the tests reported ----"
    grep -a -E -B4 -A1 '^(FAIL!|QFATAL)' Testing/Temporary/LastTest.log | cut -c1-400 | tail -n 80 || true
fi
exit "$status"
