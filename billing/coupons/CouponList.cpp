#include "billing/coupons/CouponList.h"

#include "billing/coupons/CouponConditions.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QHash>
#include <QJsonArray>

namespace CouponList {

namespace {

    bool coversTableType(const QJsonObject &parsedRow, qint64 tableType)
    {
        const QJsonObject conditions = parsedRow.value(QStringLiteral("conditions")).toObject();
        if (!conditions.contains(QStringLiteral("table")))
            return false;
        const QJsonObject table = conditions.value(QStringLiteral("table")).toObject();
        if (JsonRead::integerOr(table.value(QStringLiteral("whole")), 0) != 0)
            return true;
        for (const QJsonValue &type : table.value(QStringLiteral("types")).toArray()) {
            qint64 id = 0;
            if (JsonRead::sentAsInteger(type, &id) && id == tableType)
                return true;
        }
        return false;
    }

    QHash<qint64, QString> ticketNames(const QString &condition)
    {
        QHash<qint64, QString> names;
        Database::forEachRow(QStringLiteral("select id, name from thirdPartyTicket") + condition,
            [&names](const auto &q) { names.insert(q.value(0).toLongLong(), q.value(1).toString()); });
        return names;
    }

    // The row as the page reads it: its ticket kind's name and its JSON columns parsed.
    QJsonObject presented(QJsonObject row, const QHash<qint64, QString> &names)
    {
        const qint64 ticketId = JsonRead::integerOr(row.value(QStringLiteral("ticket_id")), 0);
        row.insert(QStringLiteral("ticketName"),
            ticketId == 0 ? QStringLiteral("本地")
                          : names.value(ticketId, QStringLiteral("未查询到第三方券名")));
        return CouponConditions::parseCouponRow(row);
    }

} // namespace

QJsonObject index(const QJsonObject &value)
{
    const qint64 type = JsonRead::integerOr(value.value(QStringLiteral("type")), 0);
    const qint64 tableType = JsonRead::integerOr(value.value(QStringLiteral("table_type_id")), 0);
    const QString sql = type == 1 ? QStringLiteral("select * from coupon where page > 0 order by id desc;")
        : type == 2               ? QStringLiteral("select * from coupon where page <= 0 order by id desc;")
                                  : QStringLiteral("select * from coupon order by id desc;");

    // The ticket kinds are few; one read serves every row.
    const QHash<qint64, QString> names = ticketNames(QString());

    const QJsonObject rows = Database::selectList(sql);
    QJsonObject data;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (!it.value().isObject()) {
            // A failed read hands on the list's own message in place of rows.
            data.insert(it.key(), it.value());
            continue;
        }
        const QJsonObject row = presented(it.value().toObject(), names);
        if (tableType > 0 && !coversTableType(row, tableType))
            continue;
        data.insert(it.key(), row);
    }
    return BridgeReply::ok(QStringLiteral("查询成功！"), data);
}

QJsonObject show(qint64 id)
{
    QJsonObject rows
        = Database::selectList(QStringLiteral("select * from coupon where id = ") + SqlQuote::integer(id));
    const QJsonObject row = rows.value(QStringLiteral("0")).toObject();
    const qint64 ticketId = JsonRead::integerOr(row.value(QStringLiteral("ticket_id")), 0);
    rows.insert(QStringLiteral("0"),
        presented(row, ticketNames(QStringLiteral(" where id = ") + SqlQuote::integer(ticketId))));
    return BridgeReply::ok(QStringLiteral("查询成功！"), rows);
}

} // namespace CouponList
