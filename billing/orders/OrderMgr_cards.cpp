/*
 * Reverses what an order did to member cards and staff commissions. Booked rows stay as they are:
 * each reversal adds negative rows beside them, and only the card's own row is overwritten with
 * new totals. getMemberRefundInfos sums an order's card uses and points per member, and
 * processMultipleMemberRefunds takes that list, checks the points, then writes the refund card by
 * card. processDividendRecords does the same for commissions, independently of the cards. Failures
 * come back as false or as an exception, possibly after some rows are written, so callers need one
 * transaction around the whole reversal.
 */
#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/orders/OrderMgr.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/IdList.h"

#include <QDebug>
#include <QMultiHash>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>
#include <stdexcept>

namespace {

// Names processMultipleMemberRefunds in its Write calls; renaming the method means changing this
// text too.
const char *const kRefunds = "OrderMgr::processMultipleMemberRefunds";

// IdList::join takes 64-bit ids, so the int ids are widened first.
QString idsText(const QList<int> &ids)
{
    QList<qint64> wide;
    for (int id : ids)
        wide << id;
    return IdList::join(wide);
}

// The card-use code of a refund row, by the kind of order reversed.
int useStatus(int orderType)
{
    // These codes must match the status the callers pass to getMemberRefundInfos: 2 for goods, 4
    // for an assistant bill (order type 6), 1 for a table bill. A refund row is thereby booked
    // under the same code as the uses it reverses.
    switch (orderType) {
    case 2:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

// Reads columns by name, so the query must select the whole of kCardColumns. Setting found here is
// what tells a card that was read from one that was not.
OrderMgr::MemberCardInfo cardOf(const QSqlQuery &q)
{
    OrderMgr::MemberCardInfo card;
    card.id = q.value(QStringLiteral("id")).toInt();
    card.type = q.value(QStringLiteral("type")).toInt();
    card.balance = q.value(QStringLiteral("balance")).toDouble();
    card.give_balance = q.value(QStringLiteral("give_balance")).toDouble();
    card.times = q.value(QStringLiteral("times")).toInt();
    card.integral = q.value(QStringLiteral("integral")).toInt();
    card.hour = q.value(QStringLiteral("hour")).toInt();
    card.second = q.value(QStringLiteral("second")).toInt();
    card.start_time = q.value(QStringLiteral("start_time")).toString();
    card.end_time = q.value(QStringLiteral("end_time")).toString();
    card.found = true;
    return card;
}

// Shared by both card queries. A column newly read in cardOf has to be added here as well, or it
// would read as zero or empty text.
const QString kCardColumns
    = QStringLiteral("id, type, balance, give_balance, times, integral, hour, second, start_time, end_time");

} // namespace

// Gives one entry per member, in the order of each member's first matching use. The status
// separates kinds of use, since orders and bills both put their id in billing_id.
QList<OrderMgr::MemberRefundInfo> OrderMgr::getMemberRefundInfos(int orderId, int status, int pointsOrderId)
{
    QList<MemberRefundInfo> infos;
    const QString sql = QStringLiteral(
        "SELECT member_id, type, SUM(value) as total_value, SUM(give_value) as total_give FROM "
        "memberCardUseRecord "
        "WHERE is_our = 1 AND status = ? AND billing_id = ? GROUP BY member_id ORDER BY MIN(id)");
    QSqlQuery q(g_dbLocal);
    q.prepare(sql);
    q.addBindValue(status);
    q.addBindValue(orderId);
    // Throws instead of returning an empty list: callers take an empty list to mean that no card
    // was used and would carry on without refunding.
    if (!q.exec()) {
        Database::recordError(sql, QStringLiteral("OrderMgr::getMemberRefundInfos"), __LINE__);
        throw std::runtime_error("会员卡扣款记录读取失败");
    }
    while (q.next()) {
        MemberRefundInfo info;
        info.member_id = q.value(0).toInt();
        info.type = q.value(1).toInt();
        info.value = q.value(2).toDouble();
        info.give_value = q.value(3).toDouble();
        // Points are booked on the order, also when the card paid a table session's bill.
        info.points_order = pointsOrderId != 0 ? pointsOrderId : orderId;
        // The points are summed on points_order, and the refund later books its negative row on
        // that same order, so a second reversal sees the net figure.
        info.integral = getMemberOrderIntegral(info.member_id, info.points_order);
        infos << info;
        qInfo().noquote() << "找到会员卡退款信息: member_id=" << info.member_id << ", value=" << info.value
                          << ", integral=" << info.integral;
    }
    return infos;
}

// Returns the net points: 30 earned and 30 already taken back sum to 0, so they are not taken
// twice.
int OrderMgr::getMemberOrderIntegral(int memberId, int orderId)
{
    const auto row
        = firstRow(QStringLiteral("SELECT SUM(integral) FROM userMemberIntegral WHERE member_id = ? AND "
                                  "order_id = ?"),
            { memberId, orderId }, "OrderMgr::getMemberOrderIntegral");
    // SUM over no rows gives NULL, which toInt turns into 0, so a member without points on the
    // order also yields 0.
    return row ? row->value(0).toInt() : 0;
}

// With copy equal to 1, as table bills pass, each negated commission is also written afresh with
// no order. Goods orders pass 2 and get the negative rows only.
bool OrderMgr::processDividendRecords(int orderId, QString regretTime, int copy)
{
    qInfo().noquote() << "processDividendRecords: 处理订单" << orderId << "的分账记录";
    // The id is dropped from the columns here and from each row below, so an inserted row does not
    // reuse the id of the row it was copied from.
    QStringList columns = Database::tableColumns(QStringLiteral("divideRecord"));
    columns.removeOne(QStringLiteral("id"));
    // Rows as stored, amounts at full precision: a commission of 0.0333 is negated as such.
    QList<QJsonObject> standing;
    // The value 1 carries no meaning; the number of entries under a key counts. A multi-hash is
    // needed because one worker can have several equal commissions on an order.
    QMultiHash<QString, int> negated; // earlier negative rows of the order, by what they negate
    // The absolute amount gives a commission and its negative the same key: 0.0333 and -0.0333 for
    // the same worker, parent and type both end in 0.0333.
    const auto keyOf = [](const QJsonObject &row, double amount) {
        return row.value(QStringLiteral("worker_id")).toVariant().toString() + QLatin1Char('|')
            + row.value(QStringLiteral("parent_id")).toVariant().toString() + QLatin1Char('|')
            + row.value(QStringLiteral("type")).toVariant().toString() + QLatin1Char('|')
            + Money::fixed(std::fabs(amount), 4);
    };
    bool read = true;
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select * from divideRecord where order_id = ? order by id"));
    q.addBindValue(orderId);
    if (!q.exec())
        read = false;
    while (read && q.next()) {
        QJsonObject row;
        // The whole stored row is kept, so columns this method does not know by name are carried
        // into the new rows.
        const QSqlRecord record = q.record();
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), QJsonValue::fromVariant(q.value(i)));
        const double d = q.value(QStringLiteral("dividePrice")).toDouble();
        if (d < 0)
            negated.insert(keyOf(row, d), 1);
        else
            standing << row;
    }
    // Nothing has been written at this point, so a failed read ends the method before any
    // commission is negated.
    if (!read) {
        Database::recordError(q.lastQuery(), QStringLiteral("OrderMgr::processDividendRecords"), __LINE__);
        return false;
    }
    for (QJsonObject row : standing) {
        const double dividePrice = row.value(QStringLiteral("dividePrice")).toDouble();
        // A commission an earlier reversal of the order already answered stays answered: only
        // what still stands is negated, so a re-paid order reversed again nets to nothing.
        const auto answered = negated.find(keyOf(row, dividePrice));
        // Each negative row cancels one positive row. With stored amounts 5, -5 and 5, the first 5
        // uses up the -5 and is skipped; the second finds no entry left and is negated.
        if (answered != negated.end()) {
            negated.erase(answered);
            continue;
        }
        // Both amounts become text so that a minus sign can be put in front. For dividePrice this
        // relies on the sorting above, which sends negative rows to the other list.
        const QString a = Money::fixed(row.value(QStringLiteral("actual_price")).toDouble(), 4);
        const QString d = Money::fixed(dividePrice, 4);
        row.remove(QStringLiteral("id"));
        row.insert(QStringLiteral("dividePrice"), QStringLiteral("-") + d);
        row.insert(QStringLiteral("actual_price"), QStringLiteral("-") + a);
        row.insert(QStringLiteral("time"), regretTime);
        if (!Write::insert(Database::buildInsertSql(QStringLiteral("divideRecord"), row, columns),
                QStringLiteral("divideRecord"), "OrderMgr::processDividendRecords", __LINE__))
            return false;
        // Reuses the row just inserted, so it must come after that insert. Amounts turn positive
        // again, while the empty time, order 0 and status 0 detach the copy from the reversed
        // order.
        if (copy == 1) {
            row.insert(QStringLiteral("dividePrice"), d);
            row.insert(QStringLiteral("actual_price"), a);
            row.insert(QStringLiteral("time"), QString());
            row.insert(QStringLiteral("order_id"), QStringLiteral("0"));
            row.insert(QStringLiteral("status"), 0);
            if (!Write::insert(Database::buildInsertSql(QStringLiteral("divideRecord"), row, columns),
                    QStringLiteral("divideRecord"), "OrderMgr::processDividendRecords", __LINE__))
                return false;
        }
    }
    qInfo().noquote() << "分账记录处理完成";
    return true;
}

// Only reads the points and cards. On refusal it fills reply and writes to the log; on success
// reply is left untouched.
bool OrderMgr::validateMemberIntegral(
    QList<int> memberIds, int orderId, QString orderIdText, int orderType, QJsonObject &reply)
{
    if (memberIds.isEmpty())
        return true;
    // Points and cards are each fetched with one query for all members, rather than one query per
    // member.
    const QMap<int, int> points = getOrderIntegralsByMember(memberIds, orderId);
    const QMap<int, MemberCardInfo> cards = getMemberCardInfos(memberIds);
    for (int member : memberIds) {
        // A member with no points row is missing from the map and counts as 0. Such members are
        // skipped before the card is looked up, so a missing card does not block them.
        const int earned = points.value(member, 0);
        if (earned < 1)
            continue;
        if (!cards.contains(member)) {
            reply = BridgeReply::fail(QStringLiteral("会员卡ID:%1不存在").arg(member));
            Database::operationLog(QStringLiteral("重要"), QStringLiteral("定单"), QStringLiteral("反结账"),
                orderIdText + QStringLiteral("号订单:会员卡") + QString::number(member)
                    + QStringLiteral("不存在"));
            return false;
        }
        // Holding exactly the earned points is enough: with 30 earned, 30 held passes and 29 is
        // refused.
        const int held = cards.value(member).integral;
        if (held < earned) {
            reply = BridgeReply::fail(QStringLiteral("反结账失败，会员卡ID:%1积分不足，需要:%2，当前:%3")
                                          .arg(member)
                                          .arg(earned)
                                          .arg(held));
            logRegretOperation(orderIdText, getOrderTypeName(orderType),
                QStringLiteral("会员卡%1积分不足").arg(member), false);
            return false;
        }
    }
    return true;
}

// Only members with points rows on the order appear in the result. The ids go into the SQL text
// because their number varies; validateMemberIntegral returns early on an empty list, so it does
// not ask for an empty IN list.
QMap<int, int> OrderMgr::getOrderIntegralsByMember(const QList<int> &memberIds, int orderId)
{
    QMap<int, int> points;
    eachRow(QStringLiteral("SELECT member_id, SUM(integral) FROM userMemberIntegral WHERE member_id IN (")
            + idsText(memberIds) + QStringLiteral(") AND order_id = ? GROUP BY member_id"),
        { orderId }, "OrderMgr::getOrderIntegralsByMember",
        [&](const QSqlQuery &q) { points.insert(q.value(0).toInt(), q.value(1).toInt()); });
    return points;
}

// Ids without a card are simply absent from the map, which is why the caller tests contains()
// before reading a card.
QMap<int, OrderMgr::MemberCardInfo> OrderMgr::getMemberCardInfos(const QList<int> &memberIds)
{
    QMap<int, MemberCardInfo> cards;
    eachRow(QStringLiteral("SELECT ") + kCardColumns + QStringLiteral(" FROM userMember WHERE id IN (")
            + idsText(memberIds) + QLatin1Char(')'),
        {}, "OrderMgr::getMemberCardInfos", [&](const QSqlQuery &q) {
            const MemberCardInfo card = cardOf(q);
            cards.insert(card.id, card);
        });
    return cards;
}

// When no row matches, the card is returned as constructed, so callers must test found before
// using any figure.
OrderMgr::MemberCardInfo OrderMgr::getMemberCardInfo(int memberId)
{
    MemberCardInfo card;
    eachRow(QStringLiteral("SELECT ") + kCardColumns + QStringLiteral(" FROM userMember WHERE id = ?"),
        { memberId }, "OrderMgr::getMemberCardInfo", [&](const QSqlQuery &q) { card = cardOf(q); });
    return card;
}

// Works in three stages: check points for all members, give back online payments, then write card
// by card. If a later card fails, the earlier ones are already written, and only the caller's
// rollback undoes them. isReturn is both input and output.
bool OrderMgr::processMultipleMemberRefunds(QList<MemberRefundInfo> infos, int billingId, QString orderIdText,
    int &isReturn, QString regretTime, int orderType, QJsonObject &reply)
{
    qInfo().noquote() << "[processMultipleMemberRefunds] 开始处理" << infos.size() << "个会员卡退款";
    const QString typeName = getOrderTypeName(orderType);
    // Only writes the operation log; the caller must still fill reply and return false.
    const auto refuse = [&](int member, const QString &why) {
        Database::operationLog(QStringLiteral("重要"), QStringLiteral("定单"), QStringLiteral("反结账"),
            orderIdText + QStringLiteral("号") + typeName + QStringLiteral(":反结账失败，会员卡")
                + QString::number(member) + why);
    };
    // Points first, before anything is written.
    for (const MemberRefundInfo &info : infos) {
        // Members without points to return are not looked up here, so their missing cards are
        // found only in the writing loop.
        if (info.integral <= 0)
            continue;
        const MemberCardInfo card = getMemberCardInfo(info.member_id);
        if (!card.found) {
            reply = BridgeReply::fail(QStringLiteral("反结账失败，会员卡ID:%1不存在").arg(info.member_id));
            refuse(info.member_id, QStringLiteral("不存在"));
            return false;
        }
        if (card.integral < info.integral) {
            reply = BridgeReply::fail(QStringLiteral("反结账失败，会员卡ID:%1积分不足，需要:%2，当前:%3")
                                          .arg(info.member_id)
                                          .arg(info.integral)
                                          .arg(card.integral));
            refuse(info.member_id, QStringLiteral("积分不足"));
            return false;
        }
    }
    // Online payments behind the bill group are given back with the reversal's other refunds.
    if (isReturn == 1) {
        const QString orders = getRelatedOrderIds(Database::relatedBillingIds(QString::number(billingId)));
        if (!orders.isEmpty()) {
            const QJsonObject online = onLinePayRefundBefor(orders);
            // The failed reply is passed on unchanged, so the user sees the payment service's own
            // answer.
            if (online.value(QStringLiteral("status")).toInt() != 200) {
                reply = online;
                return false;
            }
            // Cleared so that the caller, who shares this variable, does not ask for the same
            // online refund again.
            isReturn = 0;
        }
    }

    for (const MemberRefundInfo &info : infos) {
        // Read again because the updates below write absolute totals, which have to start from the
        // card's current row.
        const MemberCardInfo card = getMemberCardInfo(info.member_id);
        const QString member = QString::number(info.member_id);
        if (!card.found) {
            reply = BridgeReply::fail(QStringLiteral("反结账失败，会员卡ID:%1状态异常").arg(info.member_id));
            return false;
        }
        // The booked points are negated on the order they were summed from: 30 points become a row
        // of -30. The bill id stands in only when no points order was set.
        if (info.integral > 0
            && !Write::insert(
                QStringLiteral("INSERT INTO userMemberIntegral (member_id, integral, type, order_id, "
                               "time) VALUES (%1, -%2, %3, %4, %5)")
                    .arg(member)
                    .arg(info.integral)
                    .arg(orderType)
                    .arg(info.points_order != 0 ? info.points_order : billingId)
                    .arg(SqlQuote::text(regretTime)),
                QStringLiteral("userMemberIntegral"), kRefunds, __LINE__)) {
            reply = BridgeReply::fail(
                QStringLiteral("反结账失败，会员卡ID:%1插入积分记录失败").arg(info.member_id));
            return false;
        }
        // Types 2 and 3 hold a number of uses and types 1 and 5 hold money. For other types only
        // the points change on the card.
        const bool counted = card.type == 2 || card.type == 3;
        const bool money = card.type == 1 || card.type == 5;
        // What the card holds once refunded: uses or money back on it; a term or discount card
        // gets nothing back and keeps its balance.
        const double after = counted ? card.times + info.value
            : money                  ? card.balance + info.value
                                     : card.balance;
        // A total below the cent threshold gets no use row, though the card is still updated. For
        // a counted card with 3 uses left and 2 to return, the row stores -2 as value and 5 as the
        // resulting balance.
        if (Money::isPositive(info.value, Money::Precision::Cents)
            && !Write::insert(
                QStringLiteral("INSERT INTO memberCardUseRecord (billing_id, `value`, give_value, "
                               "member_id, date, type, status, balance, give_balance) VALUES "
                               "(%1, -%2, -%3, %4, %5, %6, %7, %8, %9)")
                    .arg(billingId)
                    .arg(Money::fixed(info.value), Money::fixed(info.give_value), member,
                        SqlQuote::text(regretTime))
                    .arg(info.type)
                    .arg(useStatus(orderType))
                    .arg(
                        Money::fixed(after), Money::fixed(card.give_balance + (money ? info.give_value : 0))),
                QStringLiteral("memberCardUseRecord"), kRefunds, __LINE__)) {
            reply = BridgeReply::fail(
                QStringLiteral("反结账失败，会员卡ID:%1插入使用记录失败").arg(info.member_id));
            return false;
        }
        // Each branch sets the points in the same statement as the money or uses, so one write
        // changes both.
        QString update;
        const QString integral = QString::number(card.integral - info.integral);
        // With 100 paid and 20 gift on the card, a use of 30 paid and 10 gift brings it to 130 and
        // 30.
        if (money)
            // The card's money comes back as it was taken: the paid part into the balance, the
            // gift part into the gift balance as well.
            update = QStringLiteral(
                "UPDATE userMember SET balance = %1, give_balance = %2, integral = %3 WHERE id = %4")
                         .arg(Money::fixed(card.balance + info.value),
                             Money::fixed(card.give_balance + info.give_value), integral, member);
        else if (counted)
            update = QStringLiteral("UPDATE userMember SET times = %1, integral = %2 WHERE id = %3")
                         .arg(QString::number(qint64(std::trunc(card.times + info.value))), integral, member);
        else
            update
                = QStringLiteral("UPDATE userMember SET integral = %1 WHERE id = %2").arg(integral, member);
        if (!Write::run(update, Mirror::Update, kRefunds, __LINE__)) {
            reply = BridgeReply::fail(
                QStringLiteral("反结账失败，会员卡ID:%1更新余额失败").arg(info.member_id));
            return false;
        }
        qInfo().noquote() << "会员卡退款处理成功: member_id=" << info.member_id;
    }
    // Also reached with an empty list, which counts as success.
    return true;
}
