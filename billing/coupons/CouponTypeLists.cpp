#include "billing/coupons/CouponTypeLists.h"

#include "db/Database.h"
#include "services/BridgeReply.h"

#include <QJsonArray>

namespace CouponTypeLists {

namespace {

    struct Kind
    {
        const char *key;
        const char *sql;
    };

    const Kind kKinds[] = {
        { "table", "select * from poolTableType" },
        { "assistant", "select * from assistantLevel where type=0 and is_del=0" },
        { "leave", "select * from assistantLevel where type=0 and is_del=0" },
        { "rant", "select * from assistantLevel where type=1 and is_del=0" },
        { "commodity", "select * from commodityType where is_del=0 order by sort asc" },
        { "card", "select * from memberCardType where is_del=0" },
        { "renew", "select * from memberCardType where is_del=0" },
    };

    QJsonArray choices(const char *sql)
    {
        QJsonArray list;
        Database::forEachRow(QLatin1String(sql), [&list](const QSqlQuery &q) {
            list.append(QJsonObject { { QStringLiteral("id"), q.value(QStringLiteral("id")).toLongLong() },
                { QStringLiteral("name"), q.value(QStringLiteral("name")).toString() } });
        });
        return list;
    }

} // namespace

QJsonObject getTypeList(const QJsonObject &data)
{
    QStringList wanted;
    if (!data.contains(QStringLiteral("type")))
        for (const Kind &kind : kKinds)
            wanted << QLatin1String(kind.key);
    else
        for (const QJsonValue &key : data.value(QStringLiteral("type")).toArray())
            wanted << key.toString();

    QJsonObject lists;
    for (const QString &key : wanted)
        for (const Kind &kind : kKinds)
            if (key == QLatin1String(kind.key) && !lists.contains(key))
                lists.insert(key, choices(kind.sql));
    return BridgeReply::ok(QStringLiteral("查询成功！"), lists);
}

} // namespace CouponTypeLists
