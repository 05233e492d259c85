#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
cd build
# Two tests per core: most wait on timers and peers (see tests/CMakeLists.txt).
ctest --output-on-failure -j "$(( 2 * $(nproc) ))" "$@"
