/*
 * Reads a session's purchase lines and turns each into display text, with one function doing the
 * read and the other wrapping its result in a reply.
 */
#include "billing/sale/PurchaseList.h"

#include "billing/kernel/Money.h"
#include "db/FirstRow.h"
#include "services/BridgeReply.h"

#include <QVariant>

QJsonObject PurchaseList::list(qint64 billingRecordId)
{
    const QJsonObject data = lines(billingRecordId, "Commodity::buyList");
    // An id below 1 also arrives here as an empty object and gets the same refusal as a record
    // without lines.
    if (data.isEmpty())
        return BridgeReply::fail(QStringLiteral("列表查询失败"));
    return BridgeReply::ok(QStringLiteral("列表查询成功"), data);
}

QJsonObject PurchaseList::lines(qint64 billingRecordId, const char *function)
{
    QJsonObject data;
    // Lines of no table are the counter's, of every order: a terminal's list of a table never
    // holds them.
    if (billingRecordId < 1)
        return data;
    eachRow(QStringLiteral("select id,commodity_name,number,unit_price,total_price,is_pay,buy_time "
                           "from userBuyRecord where billing_record_id = ? order by id"),
        { billingRecordId }, function, [&](const QSqlQuery &q) {
            // The size before the insert is the next key, so the first row becomes "0" and the
            // numbers follow the line ids. QJsonObject sorts its keys as text, which puts "10"
            // before "2", so a reader must look lines up by number instead of iterating.
            data.insert(QString::number(data.size()),
                QJsonObject { { QStringLiteral("id"), QString::number(q.value(0).toLongLong()) },
                    { QStringLiteral("commodity_name"), q.value(1).toString() },
                    { QStringLiteral("number"), QString::number(q.value(2).toLongLong()) },
                    { QStringLiteral("unit_price"), Money::fixed(q.value(3).toDouble()) },
                    { QStringLiteral("total_price"), Money::fixed(q.value(4).toDouble()) },
                    { QStringLiteral("is_pay"),
                        q.value(5).toLongLong() != 0 ? QStringLiteral("已支付") : QStringLiteral("未支付") },
                    { QStringLiteral("buy_time"), q.value(6).toString() } });
        });
    return data;
}
