#include "billing/coupons/PlatformVouchers.h"

#include "billing/coupons/CouponConditions.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

bool thirdPartyTicketExists(int id)
{
    return Database::selectExists(
        QStringLiteral("select * from thirdPartyTicket where id = ") + QString::number(id));
}

QString notOnAnUnpaidBill()
{
    return QStringLiteral("id not in (select coupon_id from billingCouponRecord where billing_id in "
                          "(select id from billingRecord where is_pay = 0))");
}

qint64 recordedUse(const QString &receiptCode, const QString &dealId)
{
    QString sql = QStringLiteral("select id from antiVerifyCoupon where isAntiVerify = 1 and receipt_code = ")
        + SqlQuote::text(receiptCode);
    if (!dealId.isEmpty())
        sql += QStringLiteral(" and deal_id = ") + SqlQuote::text(dealId);
    return JsonRead::integerOr(Database::selectListOne(sql).value(QStringLiteral("id")), 0);
}

QString paidBillRefusal(const QString &receiptCode)
{
    // The bill is the one the unit was used for, or the one its coupon deducts from.
    const bool paid = Database::selectExists(
        QStringLiteral(
            "select a.id from antiVerifyCoupon a join billingRecord b on b.id = a.billing_id or b.id = "
            "(select c.billing_id from billingCouponRecord c where c.id = a.billingCouponRecordId) "
            "where a.isAntiVerify = 1 and b.is_pay = 1 and a.receipt_code = ")
        + SqlQuote::text(receiptCode));
    return paid ? QStringLiteral("反核销失败，该券所在账单已结账") : QString();
}

QJsonObject markReversed(const QString &receiptCode, const QString &dealId, const char *function, int line)
{
    QString sql = QStringLiteral("update antiVerifyCoupon set isAntiVerify = 0 where receipt_code =")
        + SqlQuote::text(receiptCode);
    if (!dealId.isEmpty())
        sql += QStringLiteral(" and deal_id =") + SqlQuote::text(dealId);
    if (!Write::run(sql, Mirror::Update, function, line))
        return BridgeReply::fail(QStringLiteral("平台已反核销，本地记录更新失败，请联系客服"));
    return BridgeReply::ok(QStringLiteral("反核销成功"));
}

qint64 recordUse(const VoucherUse &use, const char *function, int line)
{
    QString columns
        = QStringLiteral("receipt_code,deal_id,timestamp,pooltableId,couponId,isAntiVerify,ticket_id");
    QString values = SqlQuote::text(use.receiptCode) + QLatin1Char(',') + SqlQuote::text(use.dealId)
        + QLatin1Char(',') + SqlQuote::text(use.timestamp) + QLatin1Char(',') + SqlQuote::integer(use.tableId)
        + QLatin1Char(',') + SqlQuote::integer(use.couponId) + QStringLiteral(",1,")
        + SqlQuote::integer(use.ticketId);
    if (use.billingId >= 0) {
        columns += QStringLiteral(",billing_id");
        values += QLatin1Char(',') + SqlQuote::integer(use.billingId);
    }
    return Write::insert(QStringLiteral("insert into antiVerifyCoupon(") + columns
            + QStringLiteral(") values(") + values + QLatin1Char(')'),
        QStringLiteral("antiVerifyCoupon"), function, line)
        .value_or(0);
}

QJsonObject couponUseElement(const QJsonObject &row, qint64 useId)
{
    if (!row.contains(QStringLiteral("id")))
        return QJsonObject { { "id", 0 }, { "antiVerifyCouponId", useId } };
    QJsonObject element { { "id", JsonRead::integerOr(row.value(QStringLiteral("id")), 0) },
        { "name", row.value(QStringLiteral("name")).toString() },
        { "price", JsonRead::moneyOr(row.value(QStringLiteral("price")), 0) },
        { "pay_price", JsonRead::moneyOr(row.value(QStringLiteral("pay_price")), 0) },
        { "page", JsonRead::integerOr(row.value(QStringLiteral("page")), 0) },
        { "ticket_id", JsonRead::integerOr(row.value(QStringLiteral("ticket_id")), 0) },
        { "minute", CouponConditions::tableDeductMinute(row.value(QStringLiteral("conditions")).toString()) },
        { "is_online", JsonRead::integerOr(row.value(QStringLiteral("is_online")), 0) },
        { "antiVerifyCouponId", useId } };
    if (JsonRead::integerOr(row.value(QStringLiteral("ticket_id")), 0) == 1001) {
        element.insert(QStringLiteral("sku_id"), row.value(QStringLiteral("sku_id")).toString());
    } else {
        element.insert(
            QStringLiteral("deal_id"), JsonRead::integerOr(row.value(QStringLiteral("deal_id")), 0));
        element.insert(QStringLiteral("dealgroup_id"),
            JsonRead::integerOr(row.value(QStringLiteral("dealgroup_id")), 0));
    }
    return element;
}
