/*
 * Looks up what is bound to an order: its member cards with their levels, the customer behind the
 * first card, and the card uses that paid it. The venue in the order's first binding row decides
 * whether the local tables or the cloud copies are read. The customer lookup starts from the card
 * lookup, which in turn adds level data to each card. Results are JSON objects with rows keyed
 * "0", "1" and so on, and ids given as text are parsed as integers before they are joined into
 * SQL.
 */
#include "billing/orders/OrderMgr.h"
#include "app/state/globals.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "services/IdList.h"
#include "services/JsonRead.h"
#include "services/TimeText.h"

#include <QDateTime>

namespace {

// The order id as a decimal number, or empty when it is none.
QString orderKey(const QString &orderId)
{
    // The parsed number is printed anew rather than the caller's text passed on, so what reaches
    // the SQL is a plain integer.
    qint64 id = 0;
    return JsonRead::integer(orderId, &id) ? QString::number(id) : QString();
}

// The venue's chain flag as a number, whatever text the setting holds.
QString chainFlag()
{
    // An empty or non-numeric setting becomes 0, which keeps the select that embeds it valid.
    return QString::number(g_strIsChain.toInt());
}

// The venue whose cloud copies hold the order's members: the first binding row's
// origin_stadium; 0 (local) without one.
qint64 boundVenue(const QString &id)
{
    const QJsonObject first
        = Database::selectList(QStringLiteral("select * from memberBindingOrder where order_id = ") + id)
              .value(QLatin1String("0"))
              .toObject();
    // A missing row or field falls through the chained lookups to 0, so an order with nothing
    // bound is treated as local.
    return static_cast<qint64>(first.value(QLatin1String("origin_stadium")).toDouble());
}

} // namespace

OrderMgr &OrderMgr::GetInstance()
{
    // Created on the first call and kept until the program ends; the reference returned must not
    // be deleted.
    static OrderMgr instance;
    return instance;
}

QJsonObject OrderMgr::GetOrderBindingMembers(QString orderId)
{
    const QString id = orderKey(orderId);
    if (id.isEmpty())
        return {};
    const qint64 origin = boundVenue(id);
    QJsonObject rows;
    if (origin != 0) {
        const QString venue = QString::number(origin);
        // Member ids are matched together with the venue, as cloud copies of several venues share
        // one table. The key and value columns are renamed to the field names the local query
        // delivers, so callers read both results alike. Bindings to a venue other than the first
        // row's are left out.
        rows = Database::selectList(QStringLiteral("select userMemberCloud.*,") + chainFlag()
            + QStringLiteral(" as is_chain, userMemberCloud.key as minRechargeAmount, userMemberCloud.value as "
                             "maxGiveAmount, memberBindingOrder.origin_stadium,memberBindingOrder.id as bingding_id "
                             "from memberBindingOrder join userMemberCloud on userMemberCloud.id = "
                             "memberBindingOrder.member_id and userMemberCloud.stadium_id = "
                             "memberBindingOrder.origin_stadium left join memberCard on userMemberCloud.card_id = "
                             "memberCard.id where memberBindingOrder.order_id = ")
            + id + QStringLiteral(" and memberBindingOrder.origin_stadium = ") + venue);
    } else {
        // The inner join drops a binding whose member row is gone, while the left join keeps a
        // member without a card type, whose recharge fields are then null.
        rows = Database::selectList(
            QStringLiteral("select memberCard.minRechargeAmount, memberCard.maxGiveAmount, memberBindingOrder.id as "
                           "bingding_id,userMember.* from memberBindingOrder join userMember on userMember.id = "
                           "memberBindingOrder.member_id left join memberCard on userMember.card_id = memberCard.id "
                           "where memberBindingOrder.order_id = ")
            + id);
    }
    // A result with "message" is not a list of cards; it is handed back as it is, because the loop
    // would otherwise treat its fields as rows.
    if (rows.contains(QLatin1String("message")))
        return rows;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        QJsonObject row = it.value().toObject();
        // One more select for each card; a card whose level is not found gets an empty object
        // here.
        row.insert(QStringLiteral("leveInfo"),
            GetMemberLevelInfo(origin, static_cast<qint64>(row.value(QLatin1String("level_id")).toDouble())));
        const int type = row.value(QLatin1String("type")).toInt();
        if (type == 4 || type == 6) {
            const auto date = [&row](const char *key) {
                return TimeText::parse(row.value(QLatin1String(key)).toString()).date();
            };
            // Both end days count: from the 1st to the 31st of a month, daysTo gives 30 and
            // "times" is 31. When either date cannot be read it is 1.
            const QDate start = date("start_time"), end = date("end_time");
            row.insert(QStringLiteral("times"),
                start.isValid() && end.isValid() ? static_cast<int>(start.daysTo(end)) + 1 : 1);
        }
        // row is a copy, so the added fields reach the result only through this assignment.
        it.value() = row;
    }
    return rows;
}

QJsonObject OrderMgr::GetOrderBindingUser(QString orderId)
{
    // A failed card lookup has no "0" entry either, so it ends in the same empty object as an
    // order without cards.
    const QJsonObject card = GetOrderBindingMembers(orderId).value(QLatin1String("0")).toObject();
    if (card.isEmpty())
        return {};
    const QString userId = QString::number(static_cast<qint64>(card.value(QLatin1String("user_id")).toDouble()));
    // A field absent from the card reads as 0, which leads to the local user table.
    const qint64 origin = static_cast<qint64>(card.value(QLatin1String("origin_stadium")).toDouble());
    // The payment password never leaves the program.
    if (origin != 0)
        return RowSet::withoutPassword(Database::selectList(QStringLiteral("select *,") + chainFlag()
            + QStringLiteral(" as is_chain from userCloud where id = ") + userId + QStringLiteral(" and stadium_id = ")
            + QString::number(origin)));
    return RowSet::withoutPassword(Database::selectList(QStringLiteral("select * from user where id = ") + userId));
}

QJsonObject OrderMgr::GetOrderBindingCardUse(int status, QString orderId, QString billingIds)
{
    const QString id = orderKey(orderId);
    QList<qint64> billing;
    // One list that does not parse rejects the whole request; it does not fall back to the order's
    // own id.
    if (!billingIds.isEmpty() && !IdList::parse(billingIds, &billing))
        return {};
    const QString ids = billingIds.isEmpty() ? id : IdList::join(billing);
    if (ids.isEmpty())
        return {};
    // With bill ids but no usable order id, the venue is looked up for order 0, which leads to the
    // local tables unless a binding row carries that id.
    const qint64 origin = boundVenue(id.isEmpty() ? QStringLiteral("0") : id);
    // The left joins keep a use whose member no longer exists, with a null member_type. Local rows
    // count only with is_our = 1, cloud rows only with the bound venue as origin_stadium.
    const QString sql = origin != 0
        ? QStringLiteral("select memberCardUseRecordCloud.*,userMemberCloud.type as member_type from "
                         "memberCardUseRecordCloud left join userMemberCloud on memberCardUseRecordCloud.member_id = "
                         "userMemberCloud.id where memberCardUseRecordCloud.status = ")
            + QString::number(status) + QStringLiteral(" and memberCardUseRecordCloud.billing_id in(") + ids
            + QStringLiteral(") and memberCardUseRecordCloud.origin_stadium = ") + QString::number(origin)
        : QStringLiteral("select memberCardUseRecord.*,userMember.type as member_type from memberCardUseRecord "
                         "left join userMember on memberCardUseRecord.member_id = userMember.id where "
                         "memberCardUseRecord.is_our = 1 and memberCardUseRecord.status = ")
            + QString::number(status) + QStringLiteral(" and memberCardUseRecord.billing_id in (") + ids
            + QStringLiteral(");");
    return Database::selectList(sql);
}

QJsonObject OrderMgr::GetMemberLevelInfo(qint64 originStadium, qint64 levelId)
{
    // A cloud level is matched by id and venue together, a local one by id alone.
    const QString sql = originStadium != 0
        ? QStringLiteral("select * from userMemberLevelCloud where id = ") + QString::number(levelId)
            + QStringLiteral(" and stadium_id = ") + QString::number(originStadium)
        : QStringLiteral("select * from userMemberLevel where id = ") + QString::number(levelId);
    return MemberLevelObject(Database::selectList(sql).value(QLatin1String("0")).toObject());
}

QJsonObject OrderMgr::MemberLevelObject(const QJsonObject &level)
{
    if (level.isEmpty())
        return {};
    // The discounts and whether each is on, as the table views read them.
    QJsonObject discount;
    // Chosen by suffix, so a level column added later with such an ending is passed on without a
    // change here. comm_discount and zero_comm_status are taken; name, or a column called just
    // status, is not.
    for (auto it = level.begin(); it != level.end(); ++it)
        if (it.key().endsWith(QLatin1String("_discount")) || it.key().endsWith(QLatin1String("_status")))
            discount.insert(it.key(), it.value());
    return { { QStringLiteral("level_name"), level.value(QLatin1String("name")).toString() },
        { QStringLiteral("discount"), discount } };
}
