#!/usr/bin/env bash
# cloud-ports.sh NAME:PORT...
# Chooses the stand-in cloud's ports before run.sh builds: a port another process holds (another
# checkout's stand-in cloud, the machine's own database) is said, with its holder when it can be
# named, and the next free port is taken instead. Prints the chosen ports as the stand-in's
# arguments ("--NAME-port PORT", one word a line); what it says goes to stderr.
# A port's holder is named only where `ss` can see it (the holder's own user or root); run as
# another user, or without `ss`, the port is still said to be taken, and a free one taken.
set -uo pipefail

# A port is taken when something listens on it: `ss` when there is one, else a connection.
port_taken() {
  if command -v ss >/dev/null 2>&1; then
    local listening
    listening=$(ss -ltnH "sport = :$1" 2>/dev/null) || listening=""
    [ -n "$listening" ] && return 0
  fi
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# "NAME (pid PID)" of a port's holder, or nothing when it cannot be named.
port_holder() {
  command -v ss >/dev/null 2>&1 || return 0
  { ss -ltnpH "sport = :$1" 2>/dev/null || true; } | grep -o 'users:(("[^"]*",pid=[0-9]*' | head -1 \
    | sed 's/users:(("\([^"]*\)",pid=\([0-9]*\)/\1 (pid \2)/' || true
}

# A stand-in port is none of the ones asked for, nor one taken for another.
avoid=" "
for spec in "$@"; do avoid+="${spec#*:} "; done
for spec in "$@"; do
  name=${spec%%:*}
  port=${spec#*:}
  if port_taken "$port"; then
    holder=$(port_holder "$port")
    free=$((port + 1))
    while port_taken "$free" || [[ "$avoid" == *" $free "* ]]; do free=$((free + 1)); done
    echo "run.sh: port $port ($name) is held by ${holder:-another process}; the stand-in cloud takes $free" >&2
    port=$free
  fi
  avoid+="$port "
  printf -- '--%s-port\n%s\n' "$name" "$port"
done
