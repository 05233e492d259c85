#!/usr/bin/env bash
# The test-link check itself: folders that link what they use pass; a folder linking the whole
# program without driving a bridge or the start-up fails, and so does an empty list.
set -u
check=$(cd "$(dirname "$0")" && pwd)/check-test-links.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tests"/{bridge/orders,billing/pass,page/trade,page/venue,app/closeexe,app/upgrade,support}
echo '#include "bridge/orders/Orders.h"' >"$work/tests/bridge/orders/OrdersTest.cpp"
echo '#include "billing/pass/BillingMgr.h"' >"$work/tests/billing/pass/PassTest.cpp"
echo '#include "support/PageScript.h"' >"$work/tests/page/trade/TradeTest.cpp"
echo '  #  include "app/CloseExe.h"' >"$work/tests/app/closeexe/CloseExeTest.cpp"
echo '#include "app/migrations/Migrations.h"' >"$work/tests/app/upgrade/UpgradeTest.cpp"
# A fixture that registers the venue through the start-up's own bridge.
echo '#include "bridge/initialize/Initialize.h"' >"$work/tests/support/PageVenue.cpp"
echo '#include "support/PageVenue.h"' >"$work/tests/page/venue/VenueTest.cpp"

failures=0
expect() { # expect <0|1> <what> <list lines…>
    local want=$1 what=$2
    shift 2
    printf '%s\n' "$@" >"$work/list.txt"
    "$check" "$work/list.txt" "$work/tests" >"$work/out.txt" 2>&1
    local got=$?
    [ "$got" -ne 0 ] && got=1
    if [ "$got" -ne "$want" ]; then
        echo "FAIL: $what (exit $got)"
        cat "$work/out.txt"
        failures=$((failures + 1))
    else
        echo "ok: $what"
    fi
}
expect 0 "each folder links what it uses" \
    'bridge/orders|tavtest,tav,tavshell' 'billing/pass|tavtest,tav_engine' \
    'page/trade|tavtest,tav_engine' 'app/closeexe|tavtest,tav,tavshell' 'app/upgrade|tavtest,tav' \
    'page/venue|tavtest,tav,tavshell'
expect 1 "a page test linking the whole program" \
    'bridge/orders|tavtest,tav,tavshell' 'page/trade|tavtest,tav,tavshell'
expect 1 "an engine test linking the app floor" 'billing/pass|tavtest,tav_app'
expect 1 "an empty list" ''
[ "$failures" -eq 0 ]
