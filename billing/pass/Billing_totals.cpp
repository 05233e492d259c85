#include "billing/pass/Billing.h"

#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/tables/billingRecord.h"
#include "services/JsonRead.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

QJsonObject Bill::Billing::relatedBillTotals(QString billingId)
{
    // The group's ids are decimal numbers made by the link walk; an id that is no number has
    // no group, and its totals are all 0.
    const QString ids = Database::relatedBillingIds(billingId);
    qint64 asked = 0;
    JsonRead::integer(billingId, &asked);

    double alreadyPay = 0, buyFee = 0, siteUseFee = 0, thisSiteUseFee = 0, price = 0, serve = 0, comm = 0;
    double originalPrice = 0, erasePrice = 0, quota = 0;
    double assistantMoney = 0, assistantOriginMoney = 0, leaseMoney = 0, leaseOriginMoney = 0;
    qint64 setMealInOut = 0, interiorId = 0;
    int count = 0;
    QStringList tables;

    if (!ids.isEmpty()) {
        Database::forEachRow(
            tables::billingRecord::rowsOf(ids),
            [&](const QSqlQuery &q) {
                const auto money
                    = [&q](const char *column) { return q.value(QLatin1String(column)).toDouble(); };
                const double fee = money("site_use_fee") - money("round_amount");
                alreadyPay += money("already_pay_price");
                buyFee += money("buy_fee");
                siteUseFee += fee;
                price += money("price");
                serve += money("serve_price");
                comm += money("comm");
                originalPrice += money("original_price");
                erasePrice += money("erase_price");
                quota += money("quota_pirce");
                tables << QString::number(q.value(QStringLiteral("number")).toLongLong());
                if (const qint64 v = q.value(QStringLiteral("set_meal_in_out")).toLongLong())
                    setMealInOut = v;
                if (const qint64 v = q.value(QStringLiteral("interior_id")).toLongLong())
                    interiorId = v;
                if (q.value(QStringLiteral("id")).toLongLong() == asked)
                    thisSiteUseFee = fee;
                ++count;
            });
        const auto sums = [&ids](int type, double &money, double &origin) {
            Database::forEachRow(
                QStringLiteral(
                    "select sum(assistant_money) as a,sum(assistant_origin_money) as b from assistantRecord "
                    "where billing_record_id in (")
                    + ids + QStringLiteral(") and type = ") + QString::number(type)
                    + QStringLiteral(" and status in (0,1,2,3);"),
                [&](const QSqlQuery &q) {
                    money = q.value(0).toDouble();
                    origin = q.value(1).toDouble();
                });
        };
        sums(0, assistantMoney, assistantOriginMoney);
        sums(1, leaseMoney, leaseOriginMoney);
    }

    return QJsonObject {
        { QStringLiteral("ids"), ids },
        { QStringLiteral("billing_record_id"), ids },
        { QStringLiteral("poolTableId"), tables.join(QLatin1Char(',')) },
        { QStringLiteral("count"), count },
        { QStringLiteral("total"),
            Money::cents(comm + price + leaseMoney + assistantMoney, Money::Rounding::Binary) },
        { QStringLiteral("already_pay_price"), alreadyPay },
        { QStringLiteral("quota_pirce"), Money::cents(quota, Money::Rounding::Binary) },
        { QStringLiteral("buy_fee"), Money::cents(buyFee, Money::Rounding::Binary) },
        { QStringLiteral("site_use_fee"), Money::cents(siteUseFee, Money::Rounding::Binary) },
        { QStringLiteral("this_site_use_fee"), Money::cents(thisSiteUseFee, Money::Rounding::Binary) },
        { QStringLiteral("price"), Money::cents(price, Money::Rounding::Binary) },
        { QStringLiteral("serve"), Money::cents(serve, Money::Rounding::Binary) },
        { QStringLiteral("comm"), Money::cents(comm, Money::Rounding::Binary) },
        { QStringLiteral("original_price"), Money::cents(originalPrice, Money::Rounding::Binary) },
        { QStringLiteral("erase_price"), erasePrice },
        { QStringLiteral("set_meal_in_out"), setMealInOut },
        { QStringLiteral("interior_id"), interiorId },
        { QStringLiteral("assistant_money"), Money::cents(assistantMoney, Money::Rounding::Binary) },
        { QStringLiteral("assistant_origin_money"),
            Money::cents(assistantOriginMoney, Money::Rounding::Binary) },
        { QStringLiteral("lease_money"), Money::cents(leaseMoney, Money::Rounding::Binary) },
        { QStringLiteral("lease_origin_money"), Money::cents(leaseOriginMoney, Money::Rounding::Binary) },
    };
}
