/*
 * Builds the JSON reply for one table's screen. Control starts from the table's row and stops
 * there unless the table is in use and has a record in play or paused. From that open record it
 * widens to the linked records, attaches a charge setting to each, adds up their timed seconds,
 * and finds the member card and the coupons. The reply is filled step by step in one object, so an
 * early exit returns whatever is there by then. Costs are read as stored and nothing is priced or
 * written here.
 */
#include "billing/board/EquipmentView.h"

#include "app/state/globals.h"
#include "billing/board/MemberCardSummary.h"
#include "billing/board/SessionEntries.h"
#include "db/RowSet.h"
#include "db/Database.h"
#include "services/BridgeReply.h"

#include <QDebug>

namespace {

// Ids go into the SQL through this function, so what is joined in is plain digits and needs no
// quoting.
QString number(qint64 value)
{
    return QString::number(value);
}

// Row sets are objects keyed "0", "1" and so on. An empty set yields an empty object, so callers
// test isEmpty() or read defaults instead of handling an error.
QJsonObject firstRow(const QJsonObject &rows)
{
    return rows.value(QLatin1String("0")).toObject();
}

QJsonObject logged(const QString &sql)
{
    qDebug() << sql;
    return Database::selectList(sql);
}

// The member card of the session's open record as the smart screen shows it: the card with its
// level's name and discounts (1 where the level grants none, all four when the level is gone),
// what is left on it, and its owner's name and telephone. The payment password stays here.
QJsonObject memberCard(const QJsonObject &open)
{
    // A local customer takes precedence: the cloud columns are looked at only when user_id is 0.
    const qint64 userId = RowSet::integer(open, "user_id");
    const qint64 userCloudId = RowSet::integer(open, "user_cloud_id");
    const QString origin = number(RowSet::integer(open, "origin_stadium"));
    QJsonObject person, card, level;
    if (userId != 0) {
        person = logged(QStringLiteral("SELECT * from user where id = ") + number(userId));
        card = firstRow(logged(QStringLiteral("SELECT * from userMember where id = ")
                               + number(RowSet::integer(open, "member_id"))));
        level = firstRow(logged(QStringLiteral("SELECT * from userMemberLevel where id = ")
                                + number(RowSet::integer(card, "level_id"))));
    } else if (userCloudId != 0) {
        // Cloud rows are matched by id and stadium_id together, here and in the two reads below.
        // Dropping the venue could pick up another venue's row with the same id.
        person = logged(QStringLiteral("SELECT * from userCloud where id = ") + number(userCloudId)
                        + QStringLiteral(" and stadium_id = ") + origin);
        card = firstRow(logged(QStringLiteral("SELECT * from userMemberCloud where userMemberCloud.id = ")
                               + number(RowSet::integer(open, "user_member_cloud_id"))
                               + QStringLiteral(" and stadium_id = ") + origin));
        level = firstRow(logged(QStringLiteral("SELECT * from userMemberLevelCloud where stadium_id = ") + origin
                                + QStringLiteral(" and id = ") + number(RowSet::integer(card, "level_id"))));
    } else {
        // An empty object stands for "no member". The other branches always return something,
        // because levelName is set even when the card row was not found.
        return {};
    }

    if (level.isEmpty()) {
        card.insert(QStringLiteral("levelName"), QStringLiteral("等级已被删除"));
        // Plain 1 means full price, so a card of a deleted level still shows usable discounts.
        for (const char *key : { "play_discount", "serve_discount", "zero_play_discount", "zero_serve_discount" })
            card.insert(QLatin1String(key), 1);
        // No level grants nothing: the summary below keeps the four at 1.
        for (const char *key : { "play_status", "serve_status", "zero_play_status", "zero_serve_status" })
            card.remove(QLatin1String(key));
    } else {
        card.insert(QStringLiteral("levelName"), level.value(QLatin1String("name")).toString());
        // The status flags travel along because MemberCardSummary::rows reads them: a
        // play_discount of 0.8 with play_status 0 comes out as 1. That function then removes the
        // flags again.
        for (const char *key : { "play_discount", "serve_discount", "zero_play_discount", "zero_serve_discount",
                                 "play_status", "serve_status", "zero_play_status", "zero_serve_status" })
            card.insert(QLatin1String(key), level.value(QLatin1String(key)));
    }
    // The card is wrapped as row "0" because the summary takes row sets. It also turns the owner's
    // password into a yes or no flag.
    return MemberCardSummary::rows(person, QJsonObject { { QStringLiteral("0"), card } });
}

// ids is a comma-separated list placed as it stands inside the IN clause, so it must hold at least
// one id.
QJsonObject coupons(const QString &ids, bool online)
{
    QJsonObject rows = logged(
        QStringLiteral("select billingCouponRecord.*,thirdPartyTicket.name as ticketName,coupon.minute from "
                       "billingCouponRecord left join thirdPartyTicket on thirdPartyTicket.id = "
                       "billingCouponRecord.ticket_id left join coupon on coupon.id = billingCouponRecord.coupon_id "
                       "where billingCouponRecord.is_online = ")
        + (online ? QStringLiteral("1") : QStringLiteral("0")) + QStringLiteral(" and billingCouponRecord.billing_id in (")
        + ids + QStringLiteral(")"));
    // Local coupons need no verification data and go out as read.
    if (!online)
        return rows;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (!it.value().isObject())
            continue;
        QJsonObject row = it.value().toObject();
        // The match takes all three ids, so a coupon used on two records is not mixed up between
        // them.
        const QJsonObject verified = firstRow(logged(
            QStringLiteral("select * from antiVerifyCoupon where couponId = ") + number(RowSet::integer(row, "coupon_id"))
            + QStringLiteral(" and billingCouponRecordId = ") + number(RowSet::integer(row, "id"))
            + QStringLiteral(" and billing_id=") + number(RowSet::integer(row, "billing_id"))));
        // Going through QVariant gives text for a number as well as for a string; a missing key
        // gives an empty string.
        const auto text = [&verified](const char *key) {
            return verified.value(QLatin1String(key)).toVariant().toString();
        };
        row.insert(QStringLiteral("receipt_code"), text("receipt_code"));
        row.insert(QStringLiteral("deal_id"), text("deal_id"));
        row.insert(QStringLiteral("timestamp"), text("timestamp"));
        // This replaces the stored is_online, which is 1 for every row here. A row without a
        // verification record is reported as 0.
        row.insert(QStringLiteral("is_online"), verified.isEmpty() ? 0 : 1);
        // toObject() returned a copy, so the changes reach the set only by this assignment.
        it.value() = row;
    }
    return rows;
}

} // namespace

QJsonObject EquipmentView::show(int id)
{
    QJsonObject data = firstRow(Database::selectList(QStringLiteral("select * from poolTable where id = ") + number(id)));
    data.insert(QStringLiteral("poolTableTypeName"),
                g_jsonPoolTableTypeById.value(number(RowSet::integer(data, "pool_table_type_id"))).toString());
    qDebug() << "use_type" << RowSet::integer(data, "use_type");
    // data is captured by reference, so each call sends the object as filled up to that moment.
    const auto reply = [&data] {
        const QJsonObject r = BridgeReply::ok(QStringLiteral("查询成功"), data);
        qDebug() << "returnData" << r;
        return r;
    };
    // Only use_type 1 leads on to the session; for other values the reply holds the table's row
    // and its type name.
    if (RowSet::integer(data, "use_type") != 1)
        return reply();

    // One open record: a table is in play or paused in one session, the oldest record first.
    const QString openSql = QStringLiteral("select id from billingRecord where number = ")
                            + number(RowSet::integer(data, "id"))
                            + QStringLiteral(" and (type = 0 or type = 4) order by id asc limit 1;");
    qDebug() << openSql;
    const QString openId = Database::selectListId(openSql);
    if (openId.isEmpty())
        return reply();

    // The open record may have linked records, and the lists and sums below run over all of these
    // ids.
    const QString ids = Database::relatedBillingIds(openId);
    // The ranking puts a record in play (type 0) ahead of a paused one (type 4). Row "0" supplies
    // the timing block below, so changing the order changes what that block shows.
    QJsonObject records = logged(
        QStringLiteral("select billingRecord.*,poolTable.is_alias,poolTable.alias from billingRecord join poolTable on "
                       "poolTable.id = billingRecord.number where billingRecord.id in (")
        + ids
        + QStringLiteral(") ORDER BY case WHEN billingRecord.type = 0 THEN 0 WHEN billingRecord.type = 4 THEN 1 WHEN "
                         "billingRecord.type = 7 THEN 2 WHEN billingRecord.type = 2 THEN 3 WHEN billingRecord.type = 3 "
                         "THEN 4 WHEN billingRecord.type = 6 THEN 5 WHEN billingRecord.type = 5 THEN 6 WHEN "
                         "billingRecord.type = 1 THEN 7 END, billingRecord.end desc;"));

    qint64 totalWaySecond = 0;
    QJsonObject open;
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (!it.value().isObject())
            continue;
        QJsonObject record = it.value().toObject();
        record.insert(QStringLiteral("charge"),
                      Database::selectWhere(QStringLiteral("chargeSetting"),
                                            QStringLiteral("id=") + number(RowSet::integer(record, "charge_id"))));
        // Summed over the linked records, unlike the other timing values, which come from row "0"
        // alone.
        totalWaySecond += RowSet::integer(record, "total_way_second");
        if (number(RowSet::integer(record, "id")) == openId)
            open = record;
        it.value() = record;
    }

    // The member is the open record's, not that of whichever linked record comes last.
    const QJsonObject card = memberCard(open);
    if (!card.isEmpty())
        data.insert(QStringLiteral("member"), QJsonObject { { QStringLiteral("0"), card } });

    // This is the first record by the ranking above, which need not be the one with openId when
    // several linked records are open.
    const QJsonObject first = firstRow(records);
    const int wayType = static_cast<int>(RowSet::integer(first, "way_type"));
    data.insert(QStringLiteral("billingRecord"), records);
    data.insert(QStringLiteral("billingCouponRecordLocal"), coupons(ids, false));
    data.insert(QStringLiteral("billingCouponRecordOnline"), coupons(ids, true));
    data.insert(QStringLiteral("way"),
                QJsonObject { { QStringLiteral("way"), RowSet::integer(first, "way") },
                              { QStringLiteral("way_second"), RowSet::integer(first, "way_second") },
                              { QStringLiteral("way_type"), wayType },
                              { QStringLiteral("way_type_name"), SessionEntries::wayTypeName(wayType) },
                              { QStringLiteral("total_way_second"), totalWaySecond } });
    return reply();
}
