#include "billing/coupons/CouponConditions.h"

#include "billing/kernel/CouponKernel.h"
#include "db/FirstRow.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlField>
#include <QSqlRecord>

namespace CouponConditions {

namespace {

    QJsonObject withData(QJsonObject reply, const QJsonObject &row)
    {
        reply.insert(QStringLiteral("data"), row);
        return reply;
    }

    QJsonObject refusal(const QString &message, const QJsonObject &row)
    {
        return withData(
            QJsonObject { { QStringLiteral("status"), 4002 }, { QStringLiteral("message"), message } }, row);
    }

} // namespace

QJsonObject parseCouponRow(QJsonObject row)
{
    for (const char *key : { "deduct_times", "verify_times" }) {
        const QString name = QLatin1String(key);
        if (row.contains(name) && row.value(name).isString()) {
            const QJsonDocument doc = QJsonDocument::fromJson(row.value(name).toString().toUtf8());
            row.insert(name, doc.isArray() ? doc.array() : QJsonArray());
        }
    }
    const QString conditions = QStringLiteral("conditions");
    if (row.contains(conditions) && row.value(conditions).isString()) {
        const QJsonDocument doc = QJsonDocument::fromJson(row.value(conditions).toString().toUtf8());
        row.insert(conditions, doc.isObject() ? doc.object() : QJsonObject());
    }
    return row;
}

QJsonObject verdict(const QJsonObject &row, bool hasTable, qint64 tableType, const QTime &now)
{
    // Windows are whole minutes "HH:mm"; any other text reads as no time, which comes before
    // every time of day (so "00:00"–"24:00" is the whole day).
    const QJsonArray windows = row.value(QStringLiteral("verify_times")).toArray();
    if (!windows.isEmpty()) {
        bool inside = false;
        for (const QJsonValue &w : windows) {
            const QJsonObject window = w.toObject();
            const QTime start = QTime::fromString(
                window.value(QStringLiteral("start_time")).toString(), TimeText::kHourMinute);
            const QTime end = QTime::fromString(
                window.value(QStringLiteral("end_time")).toString(), TimeText::kHourMinute);
            if (CouponKernel::isTimeInRange(now, start, end)) {
                inside = true;
                break;
            }
        }
        if (!inside)
            return refusal(QStringLiteral("不在可验券时间范围内"), row);
    }

    if (hasTable) {
        const QJsonObject table
            = row.value(QStringLiteral("conditions")).toObject().value(QStringLiteral("table")).toObject();
        if (JsonRead::integerOr(table.value(QStringLiteral("state")), 0) == 1
            && JsonRead::integerOr(table.value(QStringLiteral("whole")), 0) != 1) {
            bool listed = false;
            for (const QJsonValue &type : table.value(QStringLiteral("types")).toArray()) {
                qint64 id = 0;
                if (JsonRead::sentAsInteger(type, &id) && id == tableType) {
                    listed = true;
                    break;
                }
            }
            if (!listed)
                return refusal(QStringLiteral("不适用当前桌台"), row);
        }
    }
    return withData(BridgeReply::ok(QStringLiteral("校验成功")), row);
}

QJsonObject verify(const QJsonObject &request)
{
    const char *const function = "Coupon::verifyCouponCondition";
    qint64 couponId = 0;
    qint64 tableId = 0;
    if (!JsonRead::integer(request.value(QStringLiteral("id")), &couponId))
        return BridgeReply::fail(QStringLiteral("未找到对应的优惠券"));
    if (request.contains(QStringLiteral("table_id"))
        && !JsonRead::integer(request.value(QStringLiteral("table_id")), &tableId))
        return BridgeReply::fail(QStringLiteral("不适用当前桌台"));
    const auto coupon = firstRow(QStringLiteral("select * from coupon where id = ?"), { couponId }, function);
    if (!coupon)
        return BridgeReply::fail(QStringLiteral("未找到对应的优惠券"));
    QJsonObject row;
    for (int i = 0; i < coupon->count(); ++i)
        row.insert(coupon->fieldName(i), QJsonValue::fromVariant(coupon->value(i)));

    qint64 tableType = 0;
    if (tableId > 0) {
        const auto table = firstRow(
            QStringLiteral("select pool_table_type_id from poolTable where id = ?"), { tableId }, function);
        tableType = table ? table->value(0).toLongLong() : 0;
    }
    return verdict(parseCouponRow(row), tableId > 0, tableType, SystemClock::now().time());
}

int tableDeductMinute(const QString &conditions)
{
    const QJsonObject table
        = QJsonDocument::fromJson(conditions.toUtf8()).object().value(QStringLiteral("table")).toObject();
    if (JsonRead::integerOr(table.value(QStringLiteral("state")), 0) != 1)
        return 0;
    return static_cast<int>(JsonRead::integerOr(table.value(QStringLiteral("deduct_minute")), 0));
}

} // namespace CouponConditions
