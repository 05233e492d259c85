/*
 * Reads the globals at each call, so a later change needs a fresh settings().
 */
#include "billing/pass/VenueDiscounts.h"

#include "app/state/globals.h"

FeeDiscounts::Settings VenueDiscounts::settings()
{
    FeeDiscounts::Settings s;
    s.entireDiscounts = g_jsonEntireDiscount;
    s.isChain = g_strIsChain == QLatin1String("1");
    s.vipDiscount = g_dVipDiscount;
    return s;
}
