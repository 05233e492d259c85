/*
 * Carries out one draw: it checks the stored prize and activity, settles who wins, gives the prize
 * and then books the win. Every check on the prize row and the activity comes before the first
 * write. Giving comes before booking, so a failure while booking leaves the gift's rows written,
 * and nothing here undoes them; the caller has to. The random numbers come from a replaceable
 * source shared by the whole program, which makes a draw repeatable when a fixed source is set.
 */
#include "billing/lucky/PrizeDraw.h"

#include "billing/kernel/Money.h"
#include "billing/lucky/LuckyActivities.h"
#include "billing/members/MemberCardMgr.h"
#include "billing/members/MemberSale.h"
#include "billing/sale/CommoditySale.h"
#include "db/FirstRow.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QRandomGenerator64>
#include <QSqlQuery>
#include <QVariantList>

using LuckyActivities::ActivityRange;
using LuckyActivities::PrizeType;

namespace {

const char *const kFn = "Xprinter::exchangePrize";
// Points given away, as the points journal numbers its kinds.
const int kPointsGiven = 7;

// One source for the whole program, created on first use and empty until set. It has no lock, so
// set it while no draw is running.
std::function<quint32()> &randomSource()
{
    static std::function<quint32()> source;
    return source;
}

// The return type cuts the generator's 64-bit number to its low 32 bits, the range that pick
// scales from.
quint32 nextRandom()
{
    const auto &source = randomSource();
    return source ? source() : QRandomGenerator64::global()->generate();
}

// Keeps the first row and skips the rest. No match gives an empty object, which callers test with
// isEmpty().
QJsonObject rowOf(const QString &sql, const QVariantList &values)
{
    QJsonObject row;
    eachRow(sql, values, kFn, [&](const QSqlQuery &q) {
        if (row.isEmpty())
            row = RowSet::row(q, q.record());
    });
    return row;
}

// Keeps the order of the query. Callers sort by id, so the same random number leads to the same
// card as long as the cards do not change.
QList<qint64> idsOf(const QString &sql)
{
    QList<qint64> ids;
    eachRow(sql, {}, kFn, [&](const QSqlQuery &q) { ids << q.value(0).toLongLong(); });
    return ids;
}

QJsonObject failed()
{
    return BridgeReply::fail(QStringLiteral("抽奖失败"));
}

struct Winner
{
    // Staying 0 is what later keeps a draw from crediting card value or points.
    qint64 memberId = 0; // userMember.id, 0 for none
    // The card's `type`, handed on to the refill unchanged.
    int cardKind = 0;
    QString name;
    QString tel;
};

// One of the candidates, drawn with equal chance per card row.
Winner drawMember(const QList<qint64> &candidates)
{
    Winner w;
    const quint32 r = nextRandom();
    // The list must not be empty: pick would answer 0, and at(0) is out of range there. The caller
    // tests for this.
    w.memberId = candidates.at(PrizeDraw::pick(r, candidates.size()));
    qDebug() << "Random element:" << w.memberId;
    // The card row leads to the person through `user_id`; name and telephone are stored with the
    // person, not with the card.
    const QJsonObject card = rowOf(QStringLiteral("select user_id,type from userMember where id = ?"), { w.memberId });
    w.cardKind = int(RowSet::integer(card, "type"));
    const QJsonObject person
        = rowOf(QStringLiteral("select name,tel from user where id = ?"), { RowSet::integer(card, "user_id") });
    w.name = RowSet::text(person, "name");
    w.tel = RowSet::text(person, "tel");
    return w;
}

} // namespace

// Scales r from the full 32-bit range down to 0 … n-1 by computing r * n / 2^32. For n = 5, r =
// 2147483648 gives 2 (2.5 cut down) and the largest r gives 4, so n itself is never reached. The
// product needs 64 bits, as it would overflow 32.
int PrizeDraw::pick(quint32 r, int n)
{
    return n <= 0 ? 0 : int((quint64(r) * quint64(n)) >> 32);
}

// Setting an empty function brings back the global generator.
void PrizeDraw::setRandomSource(std::function<quint32()> source)
{
    randomSource() = std::move(source);
}

QJsonObject PrizeDraw::exchange(const QJsonObject &data)
{
    qDebug() << kFn << data;
    qint64 type = 0;
    // The bounds are those of PrizeType, so the cast further down gives one of its named values
    // and the switch covers every case.
    if (!JsonRead::sentAsInteger(data.value(QStringLiteral("type")), &type) || type < 1 || type > 5)
        return BridgeReply::fail(QStringLiteral("参数错误"));
    // A missing or unsound id becomes 0 and is then refused by the lookup unless a row has that
    // id.
    const qint64 prizeId = JsonRead::sentAsIntegerOr(data.value(QStringLiteral("id")), 0);
    const qint64 activityId = JsonRead::sentAsIntegerOr(data.value(QStringLiteral("activityID")), 0);
    const QString prizeName = data.value(QStringLiteral("prize")).toString();

    // The stored prize decides what is given, whatever else the request carries.
    const QJsonObject prize = rowOf(QStringLiteral("select * from prize where id = ?"), { prizeId });
    // The prize must belong to the activity named in the request; otherwise the period of one
    // activity could be used to draw the prize of another.
    if (prize.isEmpty() || RowSet::integer(prize, "activityID") != activityId)
        return BridgeReply::fail(QStringLiteral("奖品不存在"));
    // The type sent only confirms the stored one; it cannot choose another kind of gift.
    if (RowSet::integer(prize, "prizeType") != type)
        return BridgeReply::fail(QStringLiteral("参数错误"));
    const QJsonObject activity = rowOf(QStringLiteral("select * from activity where id = ?"), { activityId });
    if (activity.isEmpty())
        return BridgeReply::fail(QStringLiteral("活动不存在"));
    // The one clock reading serves the state check, the journal, the win's record and the day
    // counter, so a draw around midnight is booked on a single day.
    const QDateTime now = SystemClock::now();
    // Leaves `online` at its default of true, so an activity that is switched off refuses draws
    // even inside its period.
    if (LuckyActivities::statusAt(activity, now) != LuckyActivities::ActivityStatus::Running)
        return BridgeReply::fail(QStringLiteral("活动不在进行中，不能抽奖"));
    // An early refusal before anything is given; the update at the end tests the amount again.
    if (RowSet::integer(prize, "amount") <= 0)
        return BridgeReply::fail(QStringLiteral("奖品数量不足"));

    const qint64 range = RowSet::integer(activity, "range");
    const QString staff = RowSet::text(activity, "checkPerson");
    // Its meaning depends on the kind of prize: a `memberCard` id for card value, a `commodity` id
    // for goods.
    const qint64 granted = RowSet::integer(prize, "prizeID");
    const auto kind = PrizeType(type);
    const QString atCounter = QStringLiteral("兑奖成功,请找") + staff + QStringLiteral("兑换奖品");

    // The winner: the anonymous player, the first opened table, or a member of the venue drawn
    // at random. Only a member draw credits card value or points; the others redeem at the counter.
    QString label;
    QString tableText;
    Winner member;
    if (range == int(ActivityRange::Anonymous)) {
        label = QStringLiteral("单人匿名");
    } else if (range == int(ActivityRange::OpenedTables)) {
        // With no table open the id is 0, and the draw still goes on under that number.
        const auto table = firstRow(QStringLiteral("select id from poolTable where use_type = 1 order by id limit 1"), {}, kFn);
        tableText = QString::number(table ? table->value(0).toLongLong() : 0);
        label = QStringLiteral("桌台id") + tableText;
    } else {
        // Card value goes onto a money card (stored-value or table-fee), so only those take part.
        const QList<qint64> candidates = idsOf(kind == PrizeType::MemberCard
                ? QStringLiteral("select id from userMember where status = 1 and type in (1,5) order by id")
                : QStringLiteral("select id from userMember where status = 1 order by id"));
        qDebug() << "candidates" << candidates;
        // Card value and points cannot be given without a card. These two returns carry an ok
        // reply but come before any write, so no win is booked and the prize keeps its amount.
        if (candidates.isEmpty() && kind == PrizeType::MemberCard)
            return BridgeReply::ok(QStringLiteral("没有会员卡，请先办理会员卡，并手动充值会员"));
        if (candidates.isEmpty() && kind == PrizeType::Points)
            return BridgeReply::ok(QStringLiteral("没有会员卡，请先办理会员卡，并手动充值积分"));
        // The other kinds go on without any card: the member then stays at id 0 with empty name
        // and telephone, and the prize is redeemed at the counter.
        if (!candidates.isEmpty())
            member = drawMember(candidates);
        label = QStringLiteral("姓名 ") + member.name + QStringLiteral(" 手机号 ") + member.tel;
    }
    // For card value and points, a member draw always gets here with a card, since an empty list
    // has already returned. That is why the last branch of those two cases can speak of a table.
    const bool credits = member.memberId != 0;
    const QString who = QStringLiteral("已为姓名 ") + member.name + QStringLiteral(" 手机号 ") + member.tel;
    const QString redeemWith = QStringLiteral("成功，请找") + staff + QStringLiteral("兑换奖品");

    QJsonObject reply;
    // A `break` leads on to the booking of the win below; a `return` skips it, so every refusal
    // inside the cases has to return.
    switch (kind) {
    case PrizeType::Custom:
        reply = BridgeReply::ok(atCounter);
        break;
    case PrizeType::Coupon:
        reply = BridgeReply::ok(QStringLiteral("兑奖成功,请找前台兑换奖品"));
        break;
    case PrizeType::MemberCard: {
        const QJsonObject plan = rowOf(QStringLiteral("select * from memberCard where id = ?"), { granted });
        const double face = RowSet::number(plan, "key");
        // A plan that is gone or has no positive face value is refused before the refill writes
        // anything.
        if (plan.isEmpty() || !Money::isPositive(face, Money::Precision::Cents))
            return BridgeReply::fail(QStringLiteral("奖品会员卡不存在"));
        const QString faceText = Money::centsText(face);
        if (credits) {
            // A gift onto the drawn member's card: nothing paid, the face value waived on the
            // refill order, recorded as the refill's gift, no payment and no points.
            const QJsonObject refill = MemberSale::refill(QJsonObject { { "id", member.memberId },
                { "type", member.cardKind }, { "status", 1 }, { "is_free", 1 }, { "balance", 0 },
                { "presenter_balance", face }, { "card_id", 0 } },
                false);
            // The refill's own reply is passed on, so its reason reaches the screen.
            if (refill.value(QStringLiteral("status")).toInt() != 200)
                return refill;
            reply = BridgeReply::ok(who + QStringLiteral(" 充值") + faceText + QStringLiteral("元成功"));
        } else if (range == int(ActivityRange::Anonymous)) {
            reply = BridgeReply::ok(QStringLiteral("单人匿名，抽中会员卡面额") + faceText + QStringLiteral("元") + redeemWith);
        } else {
            reply = BridgeReply::ok(QStringLiteral("已为桌台id") + tableText + QStringLiteral("，抽中会员卡面额") + faceText
                + QStringLiteral("元") + redeemWith);
        }
        break;
    }
    case PrizeType::Points: {
        const qint64 points = RowSet::integer(prize, "integral");
        if (points <= 0)
            return BridgeReply::fail(QStringLiteral("奖品积分错误"));
        const QString pointsText = QString::number(points);
        if (credits) {
            // Repeats the status test from the candidate query, so a card that is no longer active
            // changes no row and the draw fails. This write asks for Mirror::Update, while those
            // on the activity and prize tables use Mirror::None.
            const auto changed = Write::runCounted(QStringLiteral("update userMember set integral = integral + ")
                    + SqlQuote::integer(points) + QStringLiteral(" where status = 1 and id = ")
                    + SqlQuote::integer(member.memberId),
                Mirror::Update, kFn, __LINE__);
            // The order matters: the journal entry is written only after exactly one card was
            // credited, so no entry exists for points that were not added.
            if (!changed || *changed != 1
                || !MemberCardMgr::journalPoints(member.memberId, points, kPointsGiven, 0,
                    now.toString(TimeText::kDateTime), kFn, __LINE__))
                return failed();
            reply = BridgeReply::ok(who + QStringLiteral(" 充值") + pointsText + QStringLiteral("积分成功"));
        } else if (range == int(ActivityRange::Anonymous)) {
            reply = BridgeReply::ok(QStringLiteral("单人匿名，抽中积分") + pointsText + redeemWith);
        } else {
            reply = BridgeReply::ok(QStringLiteral("已为桌台id") + tableText + QStringLiteral("，抽中积分面额") + pointsText
                + QStringLiteral("积分") + redeemWith);
        }
        break;
    }
    case PrizeType::Commodity: {
        const QJsonObject goods
            = rowOf(QStringLiteral("select id,name,price,area_id from commodity where id = ?"), { granted });
        // The number of pieces in one win, separate from how many wins are left. With an amount of
        // 5 and a commodityAmount of 2, one draw sells 2 pieces and leaves an amount of 4.
        const qint64 quantity = RowSet::integer(prize, "commodityAmount");
        if (goods.isEmpty())
            return BridgeReply::fail(QStringLiteral("奖品商品不存在"));
        if (quantity <= 0)
            return BridgeReply::fail(QStringLiteral("奖品数量不足"));
        // A free, settled counter sale at the commodity's own price, bound to no table or buyer.
        const QJsonObject line { { "commodity_id", RowSet::integer(goods, "id") },
            { "commodity_name", RowSet::text(goods, "name") }, { "area_id", RowSet::integer(goods, "area_id") },
            { "number", quantity }, { "unit_price", Money::roundScaled(RowSet::number(goods, "price"), 2) } };
        // Goes through the normal sale, so the goods are booked as a sale even though they are
        // free; a refusal there ends the draw before the win is recorded.
        const QJsonObject sale = CommoditySale::buyRecord(QJsonObject { { "billing_record_id", 0 }, { "is_pay", 1 },
            { "is_free", 1 }, { "interior_id", 0 }, { "remark", QStringLiteral("抽奖赠送商品") },
            { "data", QJsonObject { { "0", line } } } });
        if (sale.value(QStringLiteral("status")).toInt() != 200)
            return sale;
        reply = BridgeReply::ok(atCounter);
        break;
    }
    }

    // The win: its record, the activity's counters (the day counter starts again on a new day)
    // and the prize's.
    const QString today = now.date().toString(TimeText::kDate);
    // The `prizeID` stored here is the card plan or commodity behind the prize, not the id of the
    // prize row.
    if (!Write::insert(Write::Statement(QStringLiteral("insert into prizeOrder(datetime,username,prizename,prizeID,"
                                                       "activityID) values(?,?,?,?,?)"),
                           { now.toString(TimeText::kDateTime), label, prizeName, granted, activityId }),
            Mirror::None, kFn, __LINE__))
        return failed();
    // The case reads the row as it was before the update. With todayDate at 2024-05-10 and 7 wins,
    // a win on 2024-05-11 sets the day counter to 1, and the next one that day makes it 2. An
    // empty todayDate also starts at 1.
    const auto counted = Write::runCounted(
        Write::Statement(QStringLiteral("update activity set alreadyPrizeAmount = ifnull(alreadyPrizeAmount,0) + 1, "
                                        "todayPrizeAmount = case when todayDate = ? then ifnull(todayPrizeAmount,0) + 1 "
                                        "else 1 end, todayDate = ? where id = ?"),
            { today, today, activityId }),
        Mirror::None, kFn, __LINE__);
    if (!counted || *counted != 1)
        return failed();
    // The test in the where clause keeps the amount from going below 0: when the last piece went
    // in the meantime, no row changes and the draw fails. By then the gift and the record are
    // already written, so the failed reply must lead to a rollback.
    const auto taken = Write::runCounted(
        Write::Statement(QStringLiteral("update prize set alreadyPrizeAmount = ifnull(alreadyPrizeAmount,0) + 1, "
                                        "amount = amount - 1 where id = ? and amount > 0"),
            { prizeId }),
        Mirror::None, kFn, __LINE__);
    if (!taken || *taken != 1)
        return BridgeReply::fail(QStringLiteral("奖品数量不足"));
    qDebug() << kFn << reply;
    return reply;
}
