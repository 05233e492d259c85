#!/usr/bin/env bash
# The layering check itself: a tree that keeps the floors passes; each kind of upward or
# forbidden include makes it fail.
set -u
here=$(cd "$(dirname "$0")" && pwd)
check=$here/check-layering.sh
table=$here/layering-edges.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree() {
    rm -rf "$work/t"
    mkdir -p "$work/t"/{app/state,bridge/pooltable,billing/kernel,db,services/remote}
    echo '#include <QString>' > "$work/t/app/state/globals.h"
    echo '#include "app/state/globals.h"' > "$work/t/db/Database.cpp"
    echo '#include "db/Database.h"' > "$work/t/services/remote/WebsocketC.cpp"
    echo '#include "db/Database.h"' > "$work/t/bridge/pooltable/PoolTable.cpp"
    echo '#include "billing/kernel/Money.h"' > "$work/t/billing/kernel/Charge.cpp"
    echo '#include "bridge/pooltable/PoolTable.h"' > "$work/t/app/main.cpp"
}

failures=0
expect() { # expect <pass|fail> <what> [file line]
    local want=$1 what=$2
    tree
    [ $# -gt 2 ] && echo "$4" >> "$work/t/$3"
    if "$check" "$work/t" "$table" > "$work/out" 2>&1; then got=pass; else got=fail; fi
    if [ "$got" != "$want" ]; then
        echo "FAIL: $what: expected $want, got $got"; cat "$work/out"; failures=$((failures + 1))
    else
        echo "ok: $what"
    fi
}

expect pass "a tree that keeps the floors"
expect fail "db including a bridge" db/Database.cpp '#include "bridge/pooltable/PoolTable.h"'
expect fail "db including the websocket above it" db/Database.cpp '#include "services/remote/WebsocketC.h"'
expect fail "program-wide state including anything of the project" app/state/globals.h '#include "services/SystemClock.h"'
expect fail "a bridge including app/" bridge/pooltable/PoolTable.cpp '#include "app/StartUp.h"'
expect fail "the pricing kernel including db/" billing/kernel/Charge.cpp '#include "db/Database.h"'
expect fail "the pricing kernel including SQL" billing/kernel/Charge.cpp '#include <QSqlQuery>'
expect fail "db including widgets" db/Database.cpp '#include <QWidget>'
expect fail "db including a bridge by a relative path" db/Database.cpp '#include "../bridge/pooltable/PoolTable.h"'
expect fail "the kernel stepping up by ./ and ../" billing/kernel/Charge.cpp '#include "./../../db/Database.h"'
expect pass "a relative include inside the own room" billing/kernel/Charge.cpp '#include "../kernel/Money.h"'
expect pass "app including anything" app/main.cpp '#include "db/Database.h"'
exit $((failures > 0))
