#!/usr/bin/env bash
# The port check of run.sh (tools/cloud-ports.sh): a port another process listens on is said,
# with a free port taken instead, whether or not its holder can be named: run by root (which
# names it), by another user than the holder's (which cannot), and without `ss` on the PATH.
set -u
here=$(cd "$(dirname "$0")" && pwd)
check=$here/cloud-ports.sh
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
# listen [COMMAND PREFIX...]: a listener on a free loopback port: its port in `listened`, its
# process in `listener`.
listen() {
  local out
  out=$(mktemp -p "$work")
  "$@" "$python" -c 'import socket, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen()
print(s.getsockname()[1], flush=True)
time.sleep(600)' >"$out" 2>/dev/null &
  listener=$!
  pids+=("$listener")
  for _ in $(seq 1 100); do [ -s "$out" ] && break; sleep 0.05; done
  listened=$(cat "$out")
}

# Without `ss` the check needs nothing but the shell: a PATH of nothing. The check is read from
# standard input, so another user needs no way into this folder.
bash=$(command -v bash)
nos=/nonexistent
cp "$check" "$work/cloud-ports.sh"

# expect WHAT PORT HOLDER [COMMAND PREFIX...]: the check of test:PORT says PORT is taken, names
# HOLDER ("" for none: "another process"), and takes a free port.
expect() {
  local what=$1 port=$2 holder=$3
  shift 3
  local out err
  out=$("$@" "$bash" -s -- "test:$port" <"$work/cloud-ports.sh" 2>"$work/err")
  local code=$?
  err=$(cat "$work/err")
  local taken
  taken=$(echo "$out" | sed -n 2p)
  if [ "$code" -ne 0 ]; then
    fail "$what: status $code ($err)"
    return
  fi
  if [ "$(echo "$out" | sed -n 1p)" != "--test-port" ] || [ -z "$taken" ] || [ "$taken" = "$port" ]; then
    fail "$what: no other port taken: '$out'"
    return
  fi
  if (exec 3<>"/dev/tcp/127.0.0.1/$taken") 2>/dev/null; then
    fail "$what: port $taken it takes is held too"
  fi
  local said="run.sh: port $port (test) is held by ${holder:-another process}; the stand-in cloud takes $taken"
  if [[ "$err" != "$said" ]]; then
    fail "$what: said '$err', not '$said'"
    return
  fi
  echo "ok: $what: $err"
}

# A free port is kept, and nothing said.
listen
free=$listened
kill "$listener"
wait "$listener" 2>/dev/null
for _ in $(seq 1 50); do (exec 3<>"/dev/tcp/127.0.0.1/$free") 2>/dev/null || break; sleep 0.05; done
kept=$("$bash" -s -- "test:$free" <"$work/cloud-ports.sh" 2>"$work/err")
if [ "$kept" != "$(printf -- '--test-port\n%s' "$free")" ] || [ -s "$work/err" ]; then
  fail "a free port: '$kept' $(cat "$work/err")"
fi

listen
mine=$listened
expect "without ss" "$mine" "" env PATH="$nos"

as_nobody=()
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1; then
  as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
elif [ "$(id -u)" -eq 0 ] && command -v runuser >/dev/null 2>&1; then
  as_nobody=(runuser -u nobody --)
fi
if [ "${#as_nobody[@]}" -eq 0 ]; then
  echo "skipped: the cases of another user need root and setpriv or runuser"
  [ "$failures" -eq 0 ] && exit 77
  exit 1
fi

# Root names the holder; another user than the holder's cannot, with or without `ss`.
listen "${as_nobody[@]}"
theirs=$listened
expect "by root, a port another user holds" "$theirs" "python3 (pid $listener)"
expect "by root, a port another user holds, without ss" "$theirs" "" env PATH="$nos"
expect "by another user than the holder's" "$mine" "" "${as_nobody[@]}" env PATH="$PATH"
expect "by another user than the holder's, without ss" "$mine" "" "${as_nobody[@]}" env PATH="$nos"

[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures > 0))
