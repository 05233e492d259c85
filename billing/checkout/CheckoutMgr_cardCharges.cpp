#include "billing/checkout/CheckoutMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/billingRecord.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlQuery>

// The member cards of a settled bill charged as the plan says. Every charge is relative to the
// card's stored amounts and guarded: it applies only while the card is active and still covers
// what the plan takes, and a charge that changes no row fails the settlement (the card was
// emptied, stopped or removed since the bill was calculated). Use and point rows follow only a
// charge that was applied.

namespace {

// Runs a guarded charge: true only when exactly one row changed. A chain-store card's charge
// lowers only this venue's copy of the card: its home venue has already deducted it through the
// relay before the checkout settles, so nothing of it is queued for the home venue, which would
// take the money a second time.
bool charge(const QString &sql, int originStadium)
{
    const std::optional<int> changed = Write::runCounted(sql,
        originStadium > 0 ? Mirror::None : Mirror::Update, "CheckoutMgr::processCardDeductions", __LINE__);
    if (!changed || *changed != 1) {
        qWarning() << "会员卡扣除未执行:" << sql;
        return false;
    }
    return true;
}

// A column of a card's row read after its charge.
double cardColumn(const QString &column, const CheckoutCardDetail &card)
{
    return Database::selectPrice(card.origin_stadium > 0
            ? QStringLiteral("select %1 as price from userMemberCloud where id = %2 and stadium_id = %3")
                  .arg(column)
                  .arg(card.member_id)
                  .arg(card.origin_stadium)
            : QStringLiteral("select %1 as price from userMember where id = %2")
                  .arg(column)
                  .arg(card.member_id));
}

bool insertUse(const QString &sql, bool cloud)
{
    return Write::insert(sql,
        cloud ? QStringLiteral("memberCardUseRecordCloud") : QStringLiteral("memberCardUseRecord"),
        "CheckoutMgr::processCardDeductions", __LINE__)
        .has_value();
}

} // namespace

bool CheckoutMgr::processCardDeductions(
    const BillingSnapshot &info, const CheckoutContext &context, QString time, double *total)
{
    *total = 0;
    for (const CheckoutCardDetail &card : context.cards) {
        if (!card.is_use)
            continue;
        if (card.member_type == 4) {
            if (!processTermCardDeduction(info, card, time))
                return false;
            continue;
        }
        if (card.member_type == 3) {
            if (!processHourCardDeduction(info, card))
                return false;
            continue;
        }
        if (card.member_type == 2) {
            if (!processTimesCardDeduction(info, card))
                return false;
            continue;
        }
        const bool cloud = card.origin_stadium > 0;
        if (card.card_pay < 0 || card.give_card_pay < 0)
            return false;
        const QString pay = Money::fixed(card.card_pay);
        const QString give = Money::fixed(card.give_card_pay);
        if (card.actual_cost > 0 || card.give_card_pay > 0) {
            const QString sql = cloud
                ? QStringLiteral("UPDATE userMemberCloud SET balance = round(balance - %1, 2),"
                                 "give_balance = round(give_balance - %2, 2) WHERE id = %3 AND stadium_id = %4 "
                                 "AND status = 1 AND balance >= %1 AND give_balance >= %2")
                      .arg(pay, give)
                      .arg(card.member_id)
                      .arg(card.origin_stadium)
                : QStringLiteral("UPDATE userMember SET balance = round(balance - %1, 2), give_balance = "
                                 "round(give_balance - %2, 2) WHERE id = %3 AND status = 1 AND balance >= %1 "
                                 "AND give_balance >= %2")
                      .arg(pay, give)
                      .arg(card.member_id);
            if (!charge(sql, card.origin_stadium))
                return false;
            *total += card.card_pay;
        }
        const int termDays
            = card.member_type == 6 ? memberTermDays(card.member_id, card.origin_stadium, cloud) : 0;
        // The balance the card holds now, after its own charge. The use is a table bill's (status 1):
        // the bill details, the journal and the payment statements look for it by that. Its gift
        // part is kept apart (`give_value`): it is neither takings nor stored value used, and a
        // reversal gives it back to the gift balance.
        const QString left = Money::fixed(cardColumn(QStringLiteral("balance"), card));
        const QString giftLeft = Money::fixed(cardColumn(QStringLiteral("give_balance"), card));
        const QString sql = cloud
            ? QStringLiteral(
                "INSERT INTO memberCardUseRecordCloud (billing_id, value, member_id, date, type, "
                "status,is_our,balance,gone_stadium,origin_stadium,times,give_value,give_balance) VALUES "
                "(%1, %2, %3, '%4', 1, 1,1,%5, %6, %7, %8, %9, %10)")
                  .arg(info.id)
                  .arg(pay)
                  .arg(card.member_id)
                  .arg(time, left)
                  .arg(card.origin_stadium)
                  .arg(card.origin_stadium)
                  .arg(termDays)
                  .arg(give, giftLeft)
            : QStringLiteral(
                "INSERT INTO memberCardUseRecord (billing_id, value, member_id, date, type, status, balance, "
                "times, give_value, give_balance) VALUES (%1, %2, %3, '%4', 1, 1, %5, %6, %7, %8)")
                  .arg(info.id)
                  .arg(pay)
                  .arg(card.member_id)
                  .arg(time, left)
                  .arg(termDays)
                  .arg(give, giftLeft);
        if (!insertUse(sql, cloud))
            return false;
        if (!processMemberIntegralRecord(info, card, time))
            return false;
    }
    return true;
}

namespace {

// Times (2) and hour (3) cards: whole units off the card, gift units as well.
bool deductUnits(CheckoutMgr &mgr, const BillingSnapshot &info, const CheckoutCardDetail &card, int useType)
{
    const std::optional<int> taken = tables::billingRecord::memberTime(info.id);
    if (!taken)
        return true;
    const int memberTime = *taken;
    const bool cloud = card.origin_stadium > 0;
    const int current = mgr.memberTimes(card.member_id, card.origin_stadium, cloud);
    const int left = current - memberTime < 1 ? 0 : current - memberTime;
    const qint64 n = qint64(card.card_pay);
    const qint64 g = qint64(card.give_card_pay);
    if (n < 0 || g < 0)
        return false;
    const QString units = Money::fixed(double(n));
    const QString gift = Money::fixed(double(g));
    const QString sql = cloud
        ? QStringLiteral(
            "UPDATE userMemberCloud set times = times - %1,give_balance = give_balance - %2 WHERE id = %3 "
            "AND stadium_id = %4 AND status = 1 AND times >= %1 AND give_balance >= %2")
              .arg(units, gift)
              .arg(card.member_id)
              .arg(card.origin_stadium)
        : QStringLiteral(
            "UPDATE userMember set times = times - %1,give_balance = give_balance - %2 WHERE id = %3 AND "
            "status = 1 AND times >= %1 AND give_balance >= %2")
              .arg(units, gift)
              .arg(card.member_id);
    if (!charge(sql, card.origin_stadium))
        return false;
    const QString use = cloud
        ? QStringLiteral(
            "insert into memberCardUseRecordCloud (billing_id, value, member_id, date, type, status, "
            "origin_stadium, times, deduct_value) values (%1, %2, %3, '%4', %5, 1,%6, %7, %8)")
              .arg(info.id)
              .arg(units)
              .arg(card.member_id)
              .arg(info.start)
              .arg(useType)
              .arg(card.origin_stadium)
              .arg(left)
              .arg(Money::fixed(card.actual_cost))
        : QStringLiteral(
            "insert into memberCardUseRecord (billing_id, value, member_id, date, type, status, times, "
            "deduct_value) values (%1, %2, %3, '%4', %5, 1, %6, %7)")
              .arg(info.id)
              .arg(units)
              .arg(card.member_id)
              .arg(info.start)
              .arg(useType)
              .arg(left)
              .arg(Money::fixed(card.actual_cost));
    return insertUse(use, cloud);
}

} // namespace

bool CheckoutMgr::processTimesCardDeduction(const BillingSnapshot &info, const CheckoutCardDetail &card)
{
    return card.member_type != 2 || deductUnits(*this, info, card, 2);
}

bool CheckoutMgr::processHourCardDeduction(const BillingSnapshot &info, const CheckoutCardDetail &card)
{
    return card.member_type != 3 || deductUnits(*this, info, card, 3);
}

bool CheckoutMgr::processTermCardDeduction(
    const BillingSnapshot &info, const CheckoutCardDetail &card, QString time)
{
    if (card.member_type != 4)
        return true;
    const qint64 start = TimeText::parse(info.start).toSecsSinceEpoch();
    // A session closed while still in play has no end yet: it ends with this checkout, as the
    // card plan counted it. Without this the card would pay the session and keep its seconds.
    QDateTime ended = TimeText::parse(info.end);
    if (!ended.isValid())
        ended = TimeText::parse(time);
    const qint64 end = ended.toSecsSinceEpoch();
    const qint64 used = std::max<qint64>(end - info.stop_billing_second - start, 0);
    const bool cloud = card.origin_stadium > 0;
    const int current = termCardSeconds(card.member_id, card.origin_stadium, cloud);
    if (current <= 0)
        return true;
    const qint64 left = current - used < 1 ? 0 : current - used;
    const int termDays = memberTermDays(card.member_id, card.origin_stadium, cloud);
    const qint64 taken = current - left;
    const QString hours = Money::fixed(double(taken) / 3600.0);
    // Taken off what the card holds now, and only while it still holds that much: a figure
    // computed here would overwrite a change made meanwhile.
    const QString sql = cloud
        ? QStringLiteral("update userMemberCloud set second = second - %1 where id = %2 and stadium_id = %3 "
                         "and second >= %1")
              .arg(taken)
              .arg(card.member_id)
              .arg(card.origin_stadium)
        : QStringLiteral("update userMember set second = second - %1 where id = %2 and second >= %1")
              .arg(taken)
              .arg(card.member_id);
    if (!charge(sql, card.origin_stadium))
        return false;
    const QString use = cloud
        ? QStringLiteral(
            "insert into memberCardUseRecordCloud (billing_id, value, member_id, date, type, status,  "
            "is_our, gone_stadium, times, deduct_value,origin_stadium) values (%1, %2, %3, '%4', 3, 1, 1, "
            "%5, %6, %7,%8)")
              .arg(info.id)
              .arg(hours)
              .arg(card.member_id)
              .arg(time)
              .arg(card.origin_stadium)
              .arg(termDays)
              .arg(Money::fixed(card.actual_cost))
              .arg(card.origin_stadium)
        : QStringLiteral(
            "insert into memberCardUseRecord (billing_id, value, member_id, date, type, status, times, "
            "deduct_value) values (%1, %2, %3, '%4', 3, 1, %5, %6)")
              .arg(info.id)
              .arg(hours)
              .arg(card.member_id)
              .arg(time)
              .arg(termDays)
              .arg(Money::fixed(card.actual_cost));
    return insertUse(use, cloud);
}

bool CheckoutMgr::processMemberIntegralRecord(
    const BillingSnapshot &info, const CheckoutCardDetail &card, QString time)
{
    if (card.origin_stadium >= 1)
        return true;
    struct Kind
    {
        const char *rate;
        double amount;
        int type;
    };
    const Kind kinds[] = { { "table_billing", card.site_deducted, 1 }, { "commodity", card.comm_deducted, 2 },
        { "serve", card.serve_deducted, 4 },
        { "play_with", card.assistant_deducted + card.super_assistant_deducted, 5 },
        { "rent_out", card.lease_deducted, 6 } };
    qint64 sum = 0;
    for (const Kind &kind : kinds) {
        const int rate = g_jsonIntegralSetting.value(QLatin1String(kind.rate)).toVariant().toInt();
        if (rate <= 0 || !Money::isPositive(kind.amount, Money::Precision::TenthOfCent))
            continue;
        const qint64 points = qint64(kind.amount / rate);
        if (points == 0)
            continue;
        if (!Write::insert(
                QStringLiteral("insert into userMemberIntegral (member_id,integral,type,order_id,time) "
                               "values(%1,%2,%3,%4,'%5')")
                    .arg(card.member_id)
                    .arg(points)
                    .arg(kind.type)
                    .arg(info.order_id)
                    .arg(time),
                QStringLiteral("userMemberIntegral"), "CheckoutMgr::processMemberIntegralRecord", __LINE__))
            return false;
        sum += points;
    }
    if (sum <= 0)
        return true;
    return Write::run(QStringLiteral("update userMember set integral = integral + %1 where id = %2")
                          .arg(sum)
                          .arg(card.member_id),
        Mirror::Update, "CheckoutMgr::processMemberIntegralRecord", __LINE__);
}
