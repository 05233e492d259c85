#include "billing/orders/OrderMgr.h"
#include "app/state/globals.h"
#include "db/Database.h"
#include "services/JsonRead.h"
#include "services/TimeText.h"

#include <QDateTime>

namespace {

// The order id as a decimal number, or empty when it is none.
QString orderKey(const QString &orderId)
{
    qint64 id = 0;
    return JsonRead::integer(orderId, &id) ? QString::number(id) : QString();
}

// The venue's chain flag as a number, whatever text the setting holds.
QString chainFlag()
{
    return QString::number(g_strIsChain.toInt());
}

QJsonObject levelInfo(qint64 levelId, qint64 cloudStadium)
{
    const QString sql = cloudStadium != 0
        ? QStringLiteral("select * from userMemberLevelCloud where id = ") + QString::number(levelId)
            + QStringLiteral(" and stadium_id = ") + QString::number(cloudStadium)
        : QStringLiteral("select * from userMemberLevel where id = ") + QString::number(levelId);
    const QJsonObject level = Database::selectList(sql).value(QLatin1String("0")).toObject();
    QJsonObject discount;
    for (auto it = level.begin(); it != level.end(); ++it)
        if (it.key().endsWith(QLatin1String("_discount")) || it.key().endsWith(QLatin1String("_status")))
            discount.insert(it.key(), it.value());
    return { { QStringLiteral("level_name"), level.value(QLatin1String("name")).toString() },
        { QStringLiteral("discount"), discount } };
}

} // namespace

OrderMgr &OrderMgr::GetInstance()
{
    static OrderMgr instance;
    return instance;
}

QJsonObject OrderMgr::GetOrderBindingMembers(QString orderId)
{
    const QString id = orderKey(orderId);
    if (id.isEmpty())
        return {};
    const QJsonObject bound
        = Database::selectList(QStringLiteral("select * from memberBindingOrder where order_id = ") + id);
    const QJsonObject first = bound.value(QLatin1String("0")).toObject();
    if (first.isEmpty())
        return {};
    const qint64 origin = static_cast<qint64>(first.value(QLatin1String("origin_stadium")).toDouble());
    QJsonObject rows;
    if (origin != 0) {
        const QString venue = QString::number(origin);
        rows = Database::selectList(QStringLiteral("select userMemberCloud.*,") + chainFlag()
            + QStringLiteral(" as is_chain, userMemberCloud.key as minRechargeAmount, userMemberCloud.value as "
                             "maxGiveAmount, memberBindingOrder.origin_stadium,memberBindingOrder.id as bingding_id "
                             "from memberBindingOrder join userMemberCloud on userMemberCloud.id = "
                             "memberBindingOrder.member_id and userMemberCloud.stadium_id = "
                             "memberBindingOrder.origin_stadium left join memberCard on userMemberCloud.card_id = "
                             "memberCard.id where memberBindingOrder.order_id = ")
            + id + QStringLiteral(" and memberBindingOrder.origin_stadium = ") + venue);
    } else {
        rows = Database::selectList(
            QStringLiteral("select memberCard.minRechargeAmount, memberCard.maxGiveAmount, memberBindingOrder.id as "
                           "bingding_id,userMember.* from memberBindingOrder join userMember on userMember.id = "
                           "memberBindingOrder.member_id left join memberCard on userMember.card_id = memberCard.id "
                           "where memberBindingOrder.order_id = ")
            + id);
    }
    if (rows.contains(QLatin1String("message")))
        return rows;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        QJsonObject row = it.value().toObject();
        row.insert(QStringLiteral("leveInfo"),
            levelInfo(static_cast<qint64>(row.value(QLatin1String("level_id")).toDouble()), origin));
        const int type = row.value(QLatin1String("type")).toInt();
        if (type == 4 || type == 6) {
            const auto date = [&row](const char *key) {
                return TimeText::parse(row.value(QLatin1String(key)).toString()).date();
            };
            const QDate start = date("start_time"), end = date("end_time");
            row.insert(QStringLiteral("times"),
                start.isValid() && end.isValid() ? static_cast<int>(start.daysTo(end)) + 1 : 0);
        }
        it.value() = row;
    }
    return rows;
}

QJsonObject OrderMgr::GetOrderBindingUser(QString orderId)
{
    const QJsonObject card = GetOrderBindingMembers(orderId).value(QLatin1String("0")).toObject();
    if (card.isEmpty())
        return {};
    const QString userId = QString::number(static_cast<qint64>(card.value(QLatin1String("user_id")).toDouble()));
    const qint64 origin = static_cast<qint64>(card.value(QLatin1String("origin_stadium")).toDouble());
    if (origin != 0)
        return Database::selectList(QStringLiteral("select *,") + chainFlag()
            + QStringLiteral(" as is_chain from userCloud where id = ") + userId + QStringLiteral(" and stadium_id = ")
            + QString::number(origin));
    return Database::selectList(QStringLiteral("select * from user where id = ") + userId);
}
