#!/usr/bin/env bash
# Installs what is missing, builds the program and the stand-in cloud (not the tests: ./test.sh
# builds those), starts the stand-in cloud and then the program.
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)

# The stand-in cloud's ports are looked at before the build: one another process holds (another
# checkout's stand-in cloud, a database of the machine) is said, with its holder where it can be
# named, and the stand-in takes the next free port instead, said here and written into the
# program's configuration like the others.
mapfile -t cloud_ports < <(bash tools/cloud-ports.sh db:3306 http:18080 oss:18081 ws:18082)
if [ "${#cloud_ports[@]}" -ne 8 ]; then
  echo "run.sh: the stand-in cloud's ports could not be chosen" >&2
  exit 1
fi

bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target tav-billing tav-devcloud

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# The stand-in cloud keeps its data in .devcloud/ between runs and points the program's
# configuration (build/ini/pelk.ini) at itself.
mkdir -p .devcloud build/ini
log=.devcloud/devcloud.log
build/tools/devcloud/tav-devcloud --dir "$top/.devcloud" --ini "$top/build/ini/pelk.ini" "${cloud_ports[@]}" \
  >"$log" 2>&1 &
pids+=($!)
for _ in $(seq 1 120); do
  grep -q 'devcloud: ready' "$log" && break
  if ! kill -0 "${pids[0]}" 2>/dev/null; then cat "$log"; exit 1; fi
  sleep 0.5
done
cat "$log"

# Without a display the program gets a virtual one of its own, which outlives a restart of the
# program (the first registration restarts it).
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do [ -e "/tmp/.X11-unix/X$n" ] || break; done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=":$n"
  for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  echo "run.sh: virtual display $DISPLAY"
fi

# Qt WebEngine refuses to run as root with its sandbox on.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
code=0
"$top/build/tav-billing" || code=$?
# 255: another copy holds the single-instance guard (the program said which); nothing to wait for.
[ "$code" -eq 255 ] && exit "$code"
# A restart leaves a new copy of the program running: stay until it has ended too. Only copies of
# this run's application directory count: the tests start copies of their own, each with its own.
ours_running() {
  local want="TAV_APP_DIR=${TAV_APP_DIR:-}" p dir
  for p in $(pgrep -f "^$top/build/tav-billing" || true); do
    dir=$(tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep '^TAV_APP_DIR=' || true)
    [ "${dir:-TAV_APP_DIR=}" = "$want" ] && return 0
  done
  return 1
}
while ours_running; do sleep 1; done
