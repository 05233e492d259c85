#!/usr/bin/env bash
# Installs what is missing, builds, starts the stand-in cloud and then the program.
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)

bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build

# The stand-in cloud keeps its data in .devcloud/ between runs.
mkdir -p .devcloud
log=.devcloud/devcloud.log
# The program reads build/ini/pelk.ini; keys it does not set yet point at the stand-in.
mkdir -p build/ini
build/tools/devcloud/tav-devcloud --dir "$top/.devcloud" --ini "$top/build/ini/pelk.ini" >"$log" 2>&1 &
cloud=$!
trap 'kill "$cloud" 2>/dev/null; wait "$cloud" 2>/dev/null || true' EXIT
for _ in $(seq 1 120); do
  grep -q 'devcloud: ready' "$log" && break
  if ! kill -0 "$cloud" 2>/dev/null; then cat "$log"; exit 1; fi
  sleep 0.5
done
cat "$log"

# Qt WebEngine refuses to run as root with its sandbox on.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
if [ -n "${DISPLAY:-}" ]; then
  build/tav-billing
else
  xvfb-run -a -s "-screen 0 1920x1080x24" build/tav-billing
fi
