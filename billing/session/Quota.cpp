/*
 * Writes and clears a spending limit on a billing record, and tells whether an extra amount would
 * bring the bill up to it. Both addition checks take their figures from calculateCheckout and
 * share one comparison, so they agree on what counts as reached. confirmAddition calculates and
 * asks in one call, while reachesQuota and askAddition let a caller do the two steps apart.
 */
#include "billing/session/Quota.h"

#include "app/state/globals.h"
#include "billing/pass/Billing.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/CashierQuestion.h"
#include "services/JsonRead.h"

#include <QSqlQuery>

namespace {

// The bill of these figures has a quota that `price` more would reach.
bool reaches(const QJsonObject &figures, double price)
{
    if (figures.value(QStringLiteral("is_quota")).toInt() == 0)
        return false;
    const double quota = JsonRead::moneyOr(figures.value(QStringLiteral("quota_pirce")), 0);
    const double after = JsonRead::moneyOr(figures.value(QStringLiteral("orderTotal")), 0) + price;
    // Landing exactly on the quota counts as reached: with a quota of 100 and a total of 80,
    // adding 20 reaches it and adding 19.99 does not. Comparing to the cent keeps a floating-point
    // sum such as 99.9999999 from passing as below 100.
    return !(quota > after && !Money::equal(quota, after, Money::Precision::Cents));
}

} // namespace

QJsonObject Quota::set(const QJsonObject &data)
{
    const qint64 id = JsonRead::integerOr(data.value(QStringLiteral("id")), 0);
    const QString idText = QString::number(id);
    const QString ids = Database::relatedBillingIds(idText);
    // With no related ids the list falls back to the record's own id, so the statement never ends
    // in an empty "in ()".
    const QString clear
        = QStringLiteral("update billingRecord set is_quota = 0, quota_pirce = 0,way_type = 0 where id in (")
        + (ids.isEmpty() ? idText : ids) + QStringLiteral(")");

    // A missing flag reads as 0 and so clears. This branch returns before the checks below, so an
    // ended record can still have its quota cleared.
    if (JsonRead::integerOr(data.value(QStringLiteral("is_quota")), 0) == 0) {
        if (!Write::run(clear, Mirror::Update, "BillingRecord::quota", __LINE__))
            return BridgeReply::fail(QStringLiteral("取消定额失败"));
        return BridgeReply::ok(QStringLiteral("成功取消定额"));
    }

    // The quota is an amount of money, and the action when it is reached one the engine knows.
    double quota = 0;
    qint64 wayType = 0;
    const QJsonValue wayValue = data.value(QStringLiteral("way_type"));
    JsonRead::Amount bounds;
    bounds.zero = false;
    // way_type may be absent or null and then stays 0; a value that is sent must be a whole number
    // from 0 to 5.
    if (!JsonRead::amount(data.value(QStringLiteral("quota_pirce")), bounds, &quota)
        || (!wayValue.isUndefined() && !wayValue.isNull() && !JsonRead::integer(wayValue, &wayType))
        || wayType < 0 || wayType > 5)
        return BridgeReply::fail(QStringLiteral("定额关灯设置失败"));
    const double total = Bill::Billing().relatedBillTotals(idText).value(QStringLiteral("total")).toDouble();
    // A quota equal to the bill's current total is accepted: at a total of 100, 100 passes and
    // 99.99 is refused.
    if (quota < total && !Money::equal(quota, total, Money::Precision::Cents))
        return BridgeReply::fail(QStringLiteral("台费已经超出定额，定额失败"));
    if (Database::selectExists(
            QStringLiteral("select * from billingRecord where type = 7 and id = ") + idText))
        return BridgeReply::fail(QStringLiteral("已结束，无法定额"));

    Write::run(clear, Mirror::Update, "BillingRecord::quota", __LINE__);
    const QString sql = QStringLiteral(
        "update billingRecord set is_quota = 1, quota_pirce = %1 ,way_type = %2 where id = %3")
                            .arg(Money::fixed(quota))
                            .arg(wayType)
                            .arg(idText);
    if (!Write::run(sql, Mirror::Update, "BillingRecord::quota", __LINE__))
        return BridgeReply::fail(QStringLiteral("定额关灯设置失败"));
    return BridgeReply::ok(QStringLiteral("定额关灯设置成功"));
}

bool Quota::confirmAddition(int id, double price)
{
    const QJsonObject figures
        = CheckoutMgr::GetInstance().calculateCheckout(QJsonObject { { QStringLiteral("id"), id } });
    return !reaches(figures, price) || askAddition();
}

bool Quota::reachesQuota(int id, double price)
{
    TransactionScope part("Quota::reachesQuota", TransactionScope::Savepoint);
    const QJsonObject figures
        = CheckoutMgr::GetInstance().calculateCheckout(QJsonObject { { QStringLiteral("id"), id } });
    // The figures are already held in memory, so undoing the savepoint does not affect the
    // comparison that follows.
    part.rollback();
    return reaches(figures, price);
}

bool Quota::askAddition()
{
    const QString ok = QStringLiteral("确定");
    return CashierQuestion::ask(QStringLiteral("塔维计费系统"),
               QStringLiteral(
                   "<br><br><br><body style='height:300px;'><text style='font-size: 18px;line-height: "
                   "300px;align-content: center;color: "
                   "red'><b>添加后将超出定额，是否继续？</b></text></body>"),
               { ok, QStringLiteral("取消") })
        == ok;
}
