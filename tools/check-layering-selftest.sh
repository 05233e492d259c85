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
    mkdir -p "$work/t"/{app/state,bridge/pooltable,billing/kernel,db/tables,services/remote}
    mkdir -p "$work/t"/billing/{coupons,payment,pass,assistants,checkout,lights,session,staff,orders,board,stock,sale}
    echo '#include <QString>' > "$work/t/app/state/globals.h"
    echo '#include "app/state/globals.h"' > "$work/t/db/Database.cpp"
    echo '#include "db/Database.h"' > "$work/t/services/remote/WebsocketC.cpp"
    echo '#include "db/Database.h"' > "$work/t/bridge/pooltable/PoolTable.cpp"
    echo '#include "billing/kernel/Money.h"' > "$work/t/billing/kernel/Charge.cpp"
    echo '#include "bridge/pooltable/PoolTable.h"' > "$work/t/app/main.cpp"
    # The engine's rooms, each including the one below it.
    echo '#include "billing/kernel/Money.h"' > "$work/t/db/tables/payRecord.cpp"
    echo '#include "db/Database.h"' > "$work/t/billing/coupons/CouponCatalogue.cpp"
    echo '#include "db/tables/payRecord.h"' > "$work/t/billing/payment/DivideMgr.cpp"
    echo '#include "billing/payment/DivideMgr.h"' > "$work/t/billing/pass/BillingMgr.cpp"
    echo '#include "billing/pass/BillingMgr.h"' > "$work/t/billing/assistants/AssistantRecords.cpp"
    echo '#include "billing/assistants/AssistantRecords.h"' > "$work/t/billing/checkout/CheckoutMgr.cpp"
    echo '#include "billing/checkout/CheckoutMgr.h"' > "$work/t/billing/lights/TableLights.cpp"
    echo '#include "db/Write.h"' > "$work/t/billing/stock/StockDeduction.cpp"
    echo '#include "billing/stock/StockDeduction.h"' > "$work/t/billing/sale/CommoditySale.cpp"
    echo '#include "billing/checkout/CheckoutMgr.h"' >> "$work/t/billing/sale/CommoditySale.cpp"
    echo '#include "billing/sale/CommoditySale.h"' >> "$work/t/billing/lights/TableLights.cpp"
    echo '#include "billing/lights/TableLights.h"' > "$work/t/billing/session/SessionEnd.cpp"
    echo '#include "billing/checkout/CheckoutMgr.h"' > "$work/t/billing/staff/Assistants.cpp"
    echo '#include "billing/session/SessionEnd.h"' > "$work/t/billing/orders/OrderMgr.cpp"
    echo '#include "billing/orders/OrderMgr.h"' > "$work/t/billing/board/TableBoard.cpp"
}

failures=0
expect() { # expect <pass|fail> <what> [file line]
    local want=$1 what=$2
    tree
    [ $# -gt 2 ] && mkdir -p "$(dirname "$work/t/$3")" && echo "$4" >> "$work/t/$3"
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

# The rooms of the engine floor.
expect fail "a table owner including the engine" db/tables/payRecord.cpp '#include "billing/pass/BillingMgr.h"'
expect fail "a table owner stepping up by ../" db/tables/payRecord.cpp '#include "../../billing/pass/BillingMgr.h"'
expect fail "reference data including the pass" billing/coupons/CouponCatalogue.cpp '#include "billing/pass/BillingMgr.h"'
expect fail "reference data including the payments" billing/coupons/CouponCatalogue.cpp '#include "billing/payment/DivideMgr.h"'
expect fail "the payments including the pass" billing/payment/DivideMgr.cpp '#include "billing/pass/BillingMgr.h"'
expect fail "the pass including the assistants" billing/pass/BillingMgr.cpp '#include "billing/assistants/AssistantRecords.h"'
expect fail "the pass including the checkout" billing/pass/BillingMgr.cpp '#include "billing/checkout/CheckoutMgr.h"'
expect fail "the pass including the checkout by ../" billing/pass/BillingMgr.cpp '#include "../checkout/CheckoutMgr.h"'
expect fail "the pass including the session" billing/pass/BillingMgr.cpp '#include "billing/session/SessionEnd.h"'
expect fail "the assistants including the checkout" billing/assistants/AssistantRecords.cpp '#include "billing/checkout/CheckoutMgr.h"'
expect fail "the checkout including the session" billing/checkout/CheckoutMgr.cpp '#include "billing/session/SessionEnd.h"'
expect fail "the checkout including the staff" billing/checkout/CheckoutMgr.cpp '#include "billing/staff/Assistants.h"'
expect fail "the checkout including the lights by ./../" billing/checkout/CheckoutMgr.cpp '#include "./../lights/TableLights.h"'
expect fail "the lights including the session" billing/lights/TableLights.cpp '#include "billing/session/SessionEnd.h"'
expect fail "the lights including the session by ../" billing/lights/TableLights.cpp '#include "../session/SessionEnd.h"'
expect fail "the session including the orders" billing/session/SessionEnd.cpp '#include "billing/orders/OrderMgr.h"'
expect fail "the orders including the board" billing/orders/OrderMgr.cpp '#include "billing/board/TableBoard.h"'
expect fail "the staff including the board by ../" billing/staff/Assistants.cpp '#include "../board/TableBoard.h"'
expect fail "the stock batches including the checkout" billing/stock/StockDeduction.cpp '#include "billing/checkout/CheckoutMgr.h"'
expect fail "the stock batches including the sale" billing/stock/StockDeduction.cpp '#include "billing/sale/CommoditySale.h"'
expect fail "the checkout including the sale" billing/checkout/CheckoutMgr.cpp '#include "billing/sale/CommoditySale.h"'
expect fail "the sale including the session" billing/sale/CommoditySale.cpp '#include "billing/session/SessionEnd.h"'
expect pass "the checkout including the stock batches" billing/checkout/CheckoutMgr.cpp '#include "billing/stock/StockDeduction.h"'
expect fail "a folder of billing/ without a row including a room" billing/newroom/Thing.cpp '#include "billing/pass/BillingMgr.h"'
expect fail "the pass including widgets" billing/pass/BillingMgr.cpp '#include <QWidget>'
expect pass "the checkout including the pass by ../" billing/checkout/CheckoutMgr.cpp '#include "../pass/BillingMgr.h"'
expect pass "the session including the checkout and the lights" billing/session/SessionEnd.cpp '#include "billing/checkout/CheckoutMgr.h"'
expect pass "the board including every room" billing/board/TableBoard.cpp '#include "billing/staff/Assistants.h"'
exit $((failures > 0))
