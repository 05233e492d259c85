#include "billing/kernel/BillTotals.h"

#include "billing/kernel/Money.h"

BillTotals BillTotals::rounded() const
{
    const auto cents = [](double v) { return Money::cents(v, Money::Rounding::Binary); };
    BillTotals r = *this;
    r.total = cents(comm + price + leaseMoney + assistantMoney);
    r.quota = cents(quota);
    r.buyFee = cents(buyFee);
    r.siteUseFee = cents(siteUseFee);
    r.thisSiteUseFee = cents(thisSiteUseFee);
    r.price = cents(price);
    r.serve = cents(serve);
    r.comm = cents(comm);
    r.originalPrice = cents(originalPrice);
    r.assistantMoney = cents(assistantMoney);
    r.assistantOriginMoney = cents(assistantOriginMoney);
    r.leaseMoney = cents(leaseMoney);
    r.leaseOriginMoney = cents(leaseOriginMoney);
    return r;
}

QJsonObject BillTotals::json() const
{
    return QJsonObject {
        { QStringLiteral("ids"), ids },
        { QStringLiteral("billing_record_id"), ids },
        { QStringLiteral("poolTableId"), tables },
        { QStringLiteral("count"), count },
        { QStringLiteral("total"), total },
        { QStringLiteral("already_pay_price"), alreadyPay },
        { QStringLiteral("quota_pirce"), quota },
        { QStringLiteral("buy_fee"), buyFee },
        { QStringLiteral("site_use_fee"), siteUseFee },
        { QStringLiteral("this_site_use_fee"), thisSiteUseFee },
        { QStringLiteral("price"), price },
        { QStringLiteral("serve"), serve },
        { QStringLiteral("comm"), comm },
        { QStringLiteral("original_price"), originalPrice },
        { QStringLiteral("erase_price"), erasePrice },
        { QStringLiteral("set_meal_in_out"), setMealInOut },
        { QStringLiteral("interior_id"), interiorId },
        { QStringLiteral("assistant_money"), assistantMoney },
        { QStringLiteral("assistant_origin_money"), assistantOriginMoney },
        { QStringLiteral("lease_money"), leaseMoney },
        { QStringLiteral("lease_origin_money"), leaseOriginMoney },
    };
}
