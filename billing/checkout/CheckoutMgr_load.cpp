/*
 * Reads bills, member bindings and cards from the local database into the structures a checkout
 * works on; its statements only select. A bill leads to its order, the order to its bindings, and
 * a binding's member id and home venue to a card. Chain cards are found in the cloud tables by id
 * and venue, local cards by id alone. loadCheckoutCard brings the full set of rates and adjusts
 * them for expiry and empty balances, while loadShortCard reads a few columns as they are.
 */
#include "billing/checkout/CheckoutMgr.h"

#include "app/state/globals.h"
#include "services/SystemClock.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

// The readers of a checkout. Ids go into the statements as decimal numbers, id lists as the
// calculation builds them (decimal numbers joined by ","); a failed statement reads as no rows.

namespace {

// The order must match the pointers in rateOf, as the order of kSwitches must match switchOf.
// Moving one entry alone would load a rate into the wrong field without any error.
const char *const kRates[] = { "play_discount", "serve_discount", "comm_discount", "play_with_discount",
    "rent_out_discount", "zero_play_discount", "zero_serve_discount", "zero_comm_discount",
    "zero_play_with_discount", "zero_rent_out_discount" };
const char *const kSwitches[] = { "play_status", "serve_status", "comm_status", "play_with_status",
    "rent_out_status", "zero_play_status", "zero_serve_status", "zero_comm_status", "zero_play_with_status",
    "zero_rent_out_status" };

// Returns a pointer into the card itself, so it is valid only as long as that card. The index is
// not checked and must be 0 to 9.
double *rateOf(CheckoutCard &c, int i)
{
    double *rates[] = { &c.play_discount, &c.serve_discount, &c.comm_discount, &c.play_with_discount,
        &c.rent_out_discount, &c.zero_play_discount, &c.zero_serve_discount, &c.zero_comm_discount,
        &c.zero_play_with_discount, &c.zero_rent_out_discount };
    return rates[i];
}

qint32 *switchOf(CheckoutCard &c, int i)
{
    qint32 *switches[] = { &c.play_status, &c.serve_status, &c.comm_status, &c.play_with_status,
        &c.rent_out_status, &c.zero_play_status, &c.zero_serve_status, &c.zero_comm_status,
        &c.zero_play_with_status, &c.zero_rent_out_status };
    return switches[i];
}

// Lists the rates and switches of a member level under the given table alias, such as
// "umlc.play_discount, umlc.serve_discount", ready to be placed in a select list.
QString levelColumns(const QString &alias)
{
    QStringList columns;
    for (const char *name : kRates)
        columns << alias + QLatin1Char('.') + QLatin1String(name);
    for (const char *name : kSwitches)
        columns << alias + QLatin1Char('.') + QLatin1String(name);
    return columns.join(QStringLiteral(", "));
}

// Reads by column name, so the query must deliver each of these names; a NULL turns into 0. The
// bill id comes from the caller because a plain memberBindingOrder query does not supply one.
CheckoutBinding bindingOf(const QSqlQuery &q, int billingId)
{
    CheckoutBinding b;
    b.id = q.value(QStringLiteral("id")).toInt();
    b.member_id = q.value(QStringLiteral("member_id")).toInt();
    b.user_id = q.value(QStringLiteral("user_id")).toInt();
    b.member_type = q.value(QStringLiteral("member_type")).toInt();
    b.order_type = q.value(QStringLiteral("order_type")).toInt();
    b.origin_stadium = q.value(QStringLiteral("origin_stadium")).toInt();
    b.order_id = q.value(QStringLiteral("order_id")).toInt();
    b.billing_id = billingId;
    return b;
}

} // namespace

// Refuses a bill that is missing, of type 1 or of type 6, and puts the reason in message. On
// success message is left untouched, so only the return value tells the outcome.
bool CheckoutMgr::validateOrderStatus(int billingId, QString &message)
{
    const QString sql = QStringLiteral("SELECT type FROM billingRecord WHERE id = %1").arg(billingId);
    qDebug() << "验证订单状态，SQL:" << sql;
    QSqlQuery q(g_dbLocal);
    // A failed statement and an unknown id end in the same answer.
    if (!q.exec(sql) || !q.next()) {
        message = QStringLiteral("订单不存在");
        return false;
    }
    const int type = q.value(0).toInt();
    if (type == 1) {
        message = QStringLiteral("账单已支付");
        return false;
    }
    if (type == 6) {
        message = QStringLiteral("AA账单，请刷新后列表后重试，错误编号:webset100");
        return false;
    }
    return true;
}

// The join yields one row per binding, so a bill can come back several times. The first row
// creates the entry and each row adds its binding: a bill with two cards gives two rows but one
// entry with two bindings. A bill whose is_charging is not 0 is not returned.
QList<CheckoutRecordEntry> CheckoutMgr::loadRecordEntries(int billingId)
{
    // The m_ aliases keep the binding's member_id, origin_stadium and order_id apart from the
    // bill's own columns of the same names, which are read through kNumbers.
    const QString sql = QStringLiteral(
        "SELECT br.*, ptt.id as pool_table_type_id, mbo.id as bind_id, mbo.member_id as m_member_id, "
        "mbo.user_id as m_user_id, mbo.member_type as m_member_type, mbo.order_type as m_order_type, "
        "mbo.origin_stadium as m_origin_stadium, mbo.order_id as m_order_id FROM billingRecord br "
        "LEFT JOIN poolTableType ptt ON ptt.id = br.poolNumber LEFT JOIN memberBindingOrder mbo ON "
        "mbo.order_id = br.order_id WHERE br.is_charging = 0 AND br.id = %1 ORDER BY br.id, mbo.id")
                            .arg(billingId);
    static const char *const kNumbers[] = { "type", "exchange_id", "set_meal_in_out", "number", "charge_id",
        "setting_id", "way", "way_type", "way_second", "serve_second", "stop_billing_second",
        "auto_entire_id", "user_cloud_id", "poolNumber", "pool_table_type_id", "member_time",
        "origin_stadium", "set_meal_second", "member_id", "user_member_cloud_id", "order_id" };
    static const char *const kTexts[] = { "start", "billing_time", "overtime_billing", "timer" };

    QList<CheckoutRecordEntry> entries;
    // Maps a bill id to its position in entries. A position stays valid when the list grows, which
    // a pointer to an entry might not.
    QHash<qint64, int> index;
    QSqlQuery q(g_dbLocal);
    if (q.exec(sql)) {
        while (q.next()) {
            const qint64 id = q.value(QStringLiteral("id")).toLongLong();
            if (!index.contains(id)) {
                CheckoutRecordEntry entry;
                entry.record.insert(QStringLiteral("id"), id);
                // A NULL number is stored as 0 and a NULL text as an empty string, so readers of
                // the record cannot tell NULL from an empty value.
                for (const char *name : kNumbers)
                    entry.record.insert(QLatin1String(name), q.value(QLatin1String(name)).toLongLong());
                for (const char *name : { "already_pay_price", "original_price" })
                    entry.record.insert(QLatin1String(name), q.value(QLatin1String(name)).toDouble());
                for (const char *name : kTexts)
                    entry.record.insert(QLatin1String(name), q.value(QLatin1String(name)).toString());
                entry.pool_table_type_id = q.value(QStringLiteral("pool_table_type_id")).toInt();
                index.insert(id, entries.size());
                entries.append(entry);
            }
            // A bill without bindings still returns one row because of the left join. Its bind_id
            // is NULL and reads as 0, so no empty binding is added.
            if (q.value(QStringLiteral("bind_id")).toInt() > 0) {
                // These bindings belong to their entry, and their billing_id is left at its
                // default.
                CheckoutBinding b;
                b.id = q.value(QStringLiteral("bind_id")).toInt();
                b.member_id = q.value(QStringLiteral("m_member_id")).toInt();
                b.user_id = q.value(QStringLiteral("m_user_id")).toInt();
                b.member_type = q.value(QStringLiteral("m_member_type")).toInt();
                b.order_type = q.value(QStringLiteral("m_order_type")).toInt();
                b.origin_stadium = q.value(QStringLiteral("m_origin_stadium")).toInt();
                b.order_id = q.value(QStringLiteral("m_order_id")).toInt();
                entries[index.value(id)].bindings.append(b);
            }
        }
    }
    qDebug() << "加载计费记录和绑定信息: " << entries.size() << "条记录";
    return entries;
}

// Gathers the cards bound to any of the listed bills, ordered by member id and then venue. A card
// bound on bills 3 and 4 comes back once, carrying the id of just one of them, so billing_id does
// not show all the bills a card serves.
QList<CheckoutBinding> CheckoutMgr::loadMemberBindings(QString billingIds)
{
    QList<CheckoutBinding> bindings;
    if (billingIds.isEmpty()) {
        qWarning() << "billingIds 为空，无法查询会员绑定信息";
        return bindings;
    }
    // One binding per card: a card of this venue and a chain card may share an id, so the card
    // is its id together with its home venue.
    const QString sql = QStringLiteral(
        "select * from (SELECT mbo.id, mbo.member_id, mbo.user_id, mbo.member_type, mbo.order_type, "
        "mbo.origin_stadium, mbo.order_id, br.id AS billing_id FROM memberBindingOrder mbo INNER JOIN "
        "billingRecord br ON mbo.order_id = br.order_id WHERE br.id IN (%1) ORDER BY mbo.id) AS temp "
        "GROUP BY temp.member_id, temp.origin_stadium ORDER BY temp.member_id, temp.origin_stadium")
                            .arg(billingIds);
    qDebug() << "执行 SQL 查询:" << sql;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(sql)) {
        qWarning() << "查询失败:" << q.lastError().text();
        return bindings;
    }
    while (q.next()) {
        const CheckoutBinding b = bindingOf(q, q.value(QStringLiteral("billing_id")).toInt());
        qDebug() << "加载会员绑定信息: ID=" << b.id << ", 会员ID=" << b.member_id
                 << ", 账单ID=" << b.billing_id << ", 类型=" << b.member_type
                 << ", 是否云会员=" << (b.origin_stadium > 0);
        bindings.append(b);
    }
    qDebug() << "共加载" << bindings.size() << "条会员绑定记录";
    return bindings;
}

// Returns each binding row of the order without grouping, so a card bound twice appears twice.
QList<CheckoutBinding> CheckoutMgr::loadOrderMemberBindings(int orderId)
{
    QList<CheckoutBinding> bindings;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("select * from memberBindingOrder where order_id = %1;").arg(orderId))) {
        qWarning() << "查询失败:" << q.lastError().text();
        return bindings;
    }
    // No bill is involved in this query, so billing_id is set to 0.
    while (q.next())
        bindings.append(bindingOf(q, 0));
    qDebug() << "共加载" << bindings.size() << "条会员绑定记录";
    return bindings;
}

// Returns a card in any case. When no row with status 1 is found it holds only the id, venue and
// cloud flag passed in, with the rest at defaults, so a caller cannot rely on the return alone to
// know that the card exists.
CheckoutCard CheckoutMgr::loadCheckoutCard(int memberId, bool isCloud, int originStadium)
{
    CheckoutCard card;
    card.id = memberId;
    card.isCloud = isCloud;
    card.origin_stadium = originStadium;
    const QString sql = isCloud
        ? QStringLiteral(
            "SELECT umc.*, %1 FROM userMemberCloud umc LEFT JOIN userMemberLevelCloud umlc ON "
            "umlc.id = umc.level_id WHERE umc.id = %2 AND umc.stadium_id = %3 AND umc.status = 1")
              .arg(levelColumns(QStringLiteral("umlc")))
              .arg(memberId)
              .arg(originStadium)
        : QStringLiteral(
            "SELECT um.*, %1 FROM userMember um LEFT JOIN userMemberLevel uml ON uml.id = um.level_id "
            "WHERE um.id = %2 AND um.status = 1")
              .arg(levelColumns(QStringLiteral("uml")))
              .arg(memberId);
    QSqlQuery q(g_dbLocal);
    if (!q.exec(sql) || !q.next()) {
        qWarning() << "加载会员信息失败，ID:" << memberId << "isCloud:" << isCloud;
        card.id = memberId;
        return card;
    }
    card.balance = q.value(QStringLiteral("balance")).toDouble();
    card.give_balance = q.value(QStringLiteral("give_balance")).toDouble();
    card.times = q.value(QStringLiteral("times")).toInt();
    card.type = q.value(QStringLiteral("type")).toInt();
    card.status = q.value(QStringLiteral("status")).toInt();
    card.end_time = q.value(QStringLiteral("end_time")).toString();
    card.id = q.value(QStringLiteral("id")).toInt();
    card.user_id = q.value(QStringLiteral("user_id")).toInt();
    card.level_id = q.value(QStringLiteral("level_id")).toInt();
    card.name = q.value(QStringLiteral("name")).toString();
    card.hour = q.value(QStringLiteral("hour")).toInt();
    card.second = q.value(QStringLiteral("second")).toInt();
    // Copies the level's rates and switches by index; the bound of 10 must equal the length of the
    // name lists. A card without a level row has NULL rates, which read as 0, not 1.
    for (int i = 0; i < 10; ++i) {
        *rateOf(card, i) = q.value(QLatin1String(kRates[i])).toDouble();
        *switchOf(card, i) = q.value(QLatin1String(kSwitches[i])).toInt();
    }
    qDebug() << "加载会员信息 ID:" << card.id << "类型:" << card.type << "余额:" << card.balance
             << "折扣:" << card.play_discount;

    // An expired discount card gives no discount. The bill under checkout is repriced by the
    // calculation itself; nothing else is repriced from here.
    if (card.type == 6 && !card.isDiscountCardValid(SystemClock::now())) {
        qDebug() << "折扣卡已过期，恢复折扣率为1.0";
        // Rates are factors on the price, so 1.0 means the full price.
        card.play_discount = 1.0;
        card.zero_play_discount = 1.0;
    }
    // With no principal left, these card types move to the rates meant for an empty card. If
    // play_discount is 0.8 and zero_play_discount is 0.95, an empty card plays at 0.95. The normal
    // rates are overwritten in this copy, so they cannot be read from it afterwards.
    if ((card.type == 1 || card.type == 4 || card.type == 5) && card.balance <= 0) {
        card.play_discount = card.zero_play_discount;
        card.serve_discount = card.zero_serve_discount;
        card.comm_discount = card.zero_comm_discount;
        // Clears a negative balance, so later steps that take the lesser of balance and amount do
        // not start below 0. The stored row is not changed.
        card.balance = 0;
        qDebug() << "会员余额为0，使用为0折扣";
    }
    return card;
}

// Loads the few columns needed for a deduction and returns false, leaving card untouched, when no
// active row is found. No expiry or empty balance rule is applied: play_discount is the level's
// rate as stored. A venue of 1 or more selects the cloud tables.
bool CheckoutMgr::loadShortCard(int memberId, int originStadium, bool withUnits, CheckoutCard &card)
{
    const bool cloud = originStadium >= 1;
    // The fragment ends in a comma so that it fits in the middle of the select list, and an empty
    // one leaves the list valid.
    const QString units = withUnits ? (cloud ? QStringLiteral("umc.second, umc.hour, ")
                                             : QStringLiteral("um.second, um.hour, "))
                                    : QString();
    const QString sql = cloud
        ? QStringLiteral(
            "SELECT umc.id, umc.type, umc.balance, umc.status, %1umc.stadium_id as origin_stadium, "
            "umc.end_time, umlc.play_discount FROM userMemberCloud umc LEFT JOIN userMemberLevelCloud "
            "umlc ON umc.level_id = umlc.id WHERE umc.id = %2 AND umc.stadium_id = %3 AND umc.status = 1")
              .arg(units)
              .arg(memberId)
              .arg(originStadium)
        : QStringLiteral(
            "SELECT um.id, um.type, um.balance, um.status, %1um.end_time, uml.play_discount FROM "
            "userMember um LEFT JOIN userMemberLevel uml ON um.level_id = uml.id WHERE um.id = %2 AND "
            "um.status = 1")
              .arg(units)
              .arg(memberId);
    QSqlQuery q = execQuery(sql);
    if (!q.next())
        return false;
    // Starts from a fresh card, so nothing from an earlier load remains in one the caller reuses,
    // such as its seconds.
    card = CheckoutCard();
    card.id = q.value(QStringLiteral("id")).toInt();
    card.type = q.value(QStringLiteral("type")).toInt();
    card.balance = q.value(QStringLiteral("balance")).toDouble();
    card.status = q.value(QStringLiteral("status")).toInt();
    // The two columns are in the statement only when units were asked for; otherwise second and
    // hour keep their defaults.
    if (withUnits) {
        card.second = q.value(QStringLiteral("second")).toInt();
        card.hour = q.value(QStringLiteral("hour")).toInt();
    }
    card.end_time = q.value(QStringLiteral("end_time")).toString();
    card.play_discount = q.value(QStringLiteral("play_discount")).toDouble();
    card.isCloud = cloud;
    // Only the cloud statement selects a venue, so a local card keeps the default.
    if (cloud)
        card.origin_stadium = q.value(QStringLiteral("origin_stadium")).toInt();
    return true;
}

// Reads the context's cards again from the database, units included, so the result shows stored
// balances and not the figures held in the context. The context itself is not changed.
QList<CheckoutCard> CheckoutMgr::loadContextCards(const CheckoutContext &context, QString time, bool skip)
{
    Q_UNUSED(time)
    QList<CheckoutCard> cards;
    if (context.cards.isEmpty() || skip)
        return cards;
    for (const CheckoutCardDetail &detail : context.cards) {
        CheckoutCard card;
        // A card that is no longer active drops out. Match the result to the context by id and
        // venue, not by position.
        if (loadShortCard(detail.member_id, detail.origin_stadium, true, card))
            cards.append(card);
    }
    return cards;
}
