#!/usr/bin/env bash
# The class-circle check itself: classes that use each other only one way pass; a circle, also
# one closed by a relative include or through a third class, fails and is printed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
check=$here/class-cycles.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree() {
    rm -rf "$work/t"
    mkdir -p "$work/t"/billing/{pass,checkout,session}
    echo '#include "billing/kernel/Money.h"' > "$work/t/billing/pass/BillingMgr.h"
    echo '#include "billing/pass/BillingMgr.h"' > "$work/t/billing/pass/BillingMgr_pass.cpp"
    echo '#include "billing/pass/BillingMgr.h"' > "$work/t/billing/checkout/CheckoutMgr_settle.cpp"
    echo '#include "billing/checkout/CheckoutMgr.h"' > "$work/t/billing/session/Quota.cpp"
}

failures=0
expect() { # expect <pass|fail> <what> [file line]…
    local want=$1 what=$2
    shift 2
    tree
    while [ $# -gt 1 ]; do echo "$2" >> "$work/t/$1"; shift 2; done
    if "$check" "$work/t" > "$work/out" 2>&1; then got=pass; else got=fail; fi
    if [ "$got" != "$want" ] || { [ "$want" = fail ] && ! grep -q '^circle of' "$work/out"; }; then
        echo "FAIL: $what: expected $want, got $got"; cat "$work/out"; failures=$((failures + 1))
    else
        echo "ok: $what"
    fi
}

expect pass "classes that use each other one way"
expect fail "the pass's file including the checkout" \
    billing/pass/BillingMgr_timedEnd.cpp '#include "billing/checkout/CheckoutMgr.h"'
expect fail "a circle closed by a relative include" \
    billing/pass/BillingMgr_timedEnd.cpp '#include "../checkout/CheckoutMgr.h"'
expect fail "a circle through a third class" \
    billing/pass/BillingMgr_quota.cpp '#include "billing/session/Quota.h"'
expect pass "a member defined beside the class it calls" \
    billing/checkout/Billing_newEnd.cpp '#include "billing/pass/Billing.h"'
exit $((failures > 0))
