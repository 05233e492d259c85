/*
 * Closes a table's running record when it is merged or moved, and works out what its time and
 * goods come to. The inputs are checked first, then the record and its table type are read, and
 * the elapsed time is priced by the band or bands of hours it falls in. Goods and earlier payments
 * are then set against that fee in a remark. Reading and pricing finish before the transaction
 * opens; inside it the record is updated and, for a member, the card's seconds are reduced. A
 * failure on the way returns before the commit.
 */
#include "billing/pass/Billing.h"

#include "app/state/globals.h"
#include "billing/pass/AssistantTimes.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/PassLog.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/JsonRead.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlQuery>
#include <QVariant>

namespace {

// An hourly price band of a table type.
struct Interval
{
    // Tells a missing band from a band whose price is 0.
    bool found = false;
    qint64 id = 0;
    double price = 0;
    // The hour at which the band stops, itself outside the band: one ending at 18 still holds 17
    // but not 18.
    int endTime = 0;
};

// The band of the table type that holds the hour.
Interval intervalAt(qint64 typeId, int hour)
{
    // Without a matching row, or when the query fails, the band goes back with found still false,
    // so callers test that before using the price.
    Interval band;
    QSqlQuery q(g_dbLocal);
    if (q.exec(QStringLiteral("select id,price,end_time from costTimeInterval where pool_table_type_id = ")
            + SqlQuote::integer(typeId) + QStringLiteral(" and start_time <= ") + QString::number(hour)
            + QStringLiteral(" and end_time > ") + QString::number(hour) + QStringLiteral(";"))
        && q.next()) {
        band.found = true;
        band.id = q.value(0).toLongLong();
        band.price = q.value(1).toDouble();
        band.endTime = q.value(2).toInt();
    }
    return band;
}

QString yuan(double amount)
{
    return Money::fixed(amount);
}

} // namespace

bool Bill::Billing::specialEnd(
    QString end, int tableNumber, QString operatorId, int type, QString targetId, int memberId)
{
    const char *const function = "Bill::Billing::specialEnd";
    const QDateTime endAt = TimeText::parse(end);
    qint64 target = 0;
    // Only a merge (3) or a move (2) is closed here; any other end would leave the record running
    // while its time came off the card.
    if (!endAt.isValid() || !JsonRead::integer(targetId, &target) || (type != 2 && type != 3)) {
        qWarning() << "not an end time, a target record or an end type:" << end << targetId << type
                   << function;
        return false;
    }
    const QString table = SqlQuote::text(QString::number(tableNumber));

    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral(
                    "select id,already_pay_price,start,billing_time from billingRecord where number = ")
            + table + QStringLiteral(" and type = '0';"))
        || !q.next())
        return false;
    // The values are copied out here because q is run again below, which drops this row.
    const qint64 id = q.value(0).toLongLong();
    const double paid = q.value(1).toDouble();
    const QDateTime start = TimeText::parse(q.value(2).toString());
    const QDateTime billingTime = TimeText::parse(q.value(3).toString());

    if (!q.exec(QStringLiteral(
                    "SELECT id,open_free_time,is_use_start_fee,starting_price from poolTableType where "
                    "id = (SELECT pool_table_type_id from poolTable where number = ")
            + table + QStringLiteral(")"))
        || !q.next())
        return false;
    const qint64 typeId = q.value(0).toLongLong();
    const qint64 openFreeTime = q.value(1).toLongLong();
    const bool useStartFee = q.value(2).toInt() != 0;
    const double startingPrice = q.value(3).toDouble();

    if (!start.isValid() || endAt < start) {
        qWarning() << "end before the start of record" << id << end << function;
        return false;
    }
    const qint64 seconds = AssistantTimes::wallSeconds(start, endAt);
    // The band is chosen by the hour of billing_time when that is valid, while the length is
    // counted from start.
    const int startHour = (billingTime.isValid() ? billingTime : start).time().hour();
    const qint64 minutes = seconds / 60;
    const qint64 hours = seconds / 3600;
    // Full ten-minute blocks beyond the whole hours, from 0 to 5; what is left over is not
    // charged. 5000 seconds are 83 minutes, so 1 hour and 2 blocks.
    const qint64 tenths = (minutes - hours * 60) / 10;

    double fee = 0;
    QString summary;
    const Interval first = intervalAt(typeId, startHour);
    // With no band for the starting hour the table fee stays 0, and the record is still closed
    // with its goods.
    if (first.found) {
        const double p = first.price;
        if (hours >= 1) {
            const Interval last = intervalAt(typeId, endAt.time().hour());
            if (last.found && last.id == first.id) {
                // At 60 an hour, 2 hours 25 minutes come to 120 + 10 * 2 = 140.
                fee = hours * p + p / 6 * tenths;
            } else {
                // Hour by hour at the band each hour lies in; the part hour at the band reached.
                Interval current = first;
                int hour = startHour;
                // Starting at 17 in a 60 band that ends at 18, followed by a 90 band, 2 hours 20
                // minutes cost 60 + 90, then 90 / 6 * 2 = 30 for the part hour: 180.
                for (qint64 i = 0; i < hours; ++i) {
                    fee += current.price;
                    const int next = (hour + 1) % 24;
                    // Compared with hour + 1 rather than next, so a band ending at 24 is matched
                    // from hour 23 although next has wrapped to 0. If no band follows, the current
                    // price carries on.
                    if (current.endTime == hour + 1) {
                        const Interval following = intervalAt(typeId, next);
                        if (following.found)
                            current = following;
                    }
                    hour = next;
                }
                // In this branch five blocks, 50 to 59 minutes, cost a whole hour.
                if (tenths == 5)
                    fee += current.price;
                else if (tenths > 0)
                    fee += current.price / 6 * tenths;
            }
            fee = Money::cents(fee, Money::Rounding::Binary);
            summary = QStringLiteral("台费：") + yuan(fee) + QStringLiteral("元，共计")
                + QString::number(minutes) + QStringLiteral("分钟");
        } else if (!useStartFee) {
            // Without a start fee, anything under an hour costs the full hourly price.
            fee = p;
            summary = QStringLiteral("台费：") + yuan(p) + QStringLiteral("元");
        } else if (seconds < openFreeTime * 60) {
            fee = 0;
            summary = QStringLiteral("开台未达到起步时间 ") + QString::number(openFreeTime)
                + QStringLiteral(" 分钟，此次开台免费");
        } else if (seconds > openFreeTime * 60 && seconds < 1200) {
            // With 5 free minutes, a 10-minute stay costs the starting price; from 20 minutes
            // (1200 seconds) the hourly price applies.
            fee = startingPrice;
            summary = QStringLiteral("台费： ") + yuan(startingPrice) + QStringLiteral("元");
        } else {
            fee = p;
            summary = QStringLiteral("台费：") + yuan(p) + QStringLiteral("元");
        }
    }
    // Brings the flat prices, taken above as stored, to cents as well.
    fee = Money::cents(fee, Money::Rounding::Binary);

    double commodities = 0;
    // A record without purchases gives a null sum, which reads as 0.
    if (q.exec(QStringLiteral("select sum(total_price) as commodity_total_price from userBuyRecord where "
                              "billing_record_id = ")
            + SqlQuote::integer(id) + QStringLiteral(" and is_refund = 0"))
        && q.next())
        commodities = Money::cents(q.value(0).toDouble(), Money::Rounding::Binary);
    const double total = Money::cents(fee + commodities, Money::Rounding::Binary);

    if (commodities > 0 && !Money::isZero(commodities, Money::Precision::Cents))
        summary += QStringLiteral("。商品：") + yuan(commodities) + QStringLiteral("元");
    const bool hasPaid = paid > 0 && !Money::isZero(paid, Money::Precision::Cents);
    if (hasPaid)
        summary += QStringLiteral("。已收：") + yuan(paid) + QStringLiteral("元");
    // Equality to the cent is tested first, so a tiny difference between doubles is not reported
    // as money due. For a total of 150, 100 paid leaves 50 to collect, and 170 paid leaves 20 to
    // return.
    if (Money::equal(paid, total, Money::Precision::Cents))
        summary += QStringLiteral("。无需再收取费用。");
    else if (paid < total)
        summary += (hasPaid ? QStringLiteral("。应继续收取：") : QStringLiteral("。应收取："))
            + yuan(total - paid) + QStringLiteral("元。");
    else
        summary += QStringLiteral("。应退回：") + yuan(paid - total) + QStringLiteral("元。");

    TransactionScope tx(function);
    if (!tx.isActive())
        return false;
    // The type picks the column that takes the target and is itself written, so the record no
    // longer matches the type '0' lookup above. The price is the table fee plus the goods, which
    // are also stored separately.
    const QString sql = QStringLiteral("update billingRecord set ")
        + (type == 3 ? QStringLiteral("merge_id = ") : QStringLiteral("exchange_id = "))
        + SqlQuote::integer(target) + QStringLiteral(", type = ") + QString::number(type)
        + QStringLiteral(", end = ") + SqlQuote::text(end) + QStringLiteral(",endTime=")
        + QString::number(endAt.toSecsSinceEpoch()) + QStringLiteral(", end_admin_id = ")
        + SqlQuote::text(operatorId) + QStringLiteral(", remark = ") + SqlQuote::text(summary)
        + QStringLiteral(", price = ") + SqlQuote::money(total) + QStringLiteral(", site_use_fee = ")
        + SqlQuote::money(fee) + QStringLiteral(", buy_fee = ") + SqlQuote::money(commodities)
        + QStringLiteral(", origin_buy_fee = ") + SqlQuote::money(commodities)
        + QStringLiteral(" where id = ") + SqlQuote::integer(id) + QStringLiteral(";");
    qCDebug(passLog) << sql << function;
    if (!Write::run(sql, Mirror::Update, function, __LINE__))
        return false;

    // A term card has no seconds below none.
    if (memberId != 0) {
        // The card loses the elapsed seconds, not the blocks charged: after 5000 seconds a balance
        // of 7000 becomes 2000, and one of 3000 becomes 0.
        const QString used = QString::number(seconds);
        if (!Write::run(QStringLiteral("update userMember set second = case when second > ") + used
                    + QStringLiteral(" then second-") + used + QStringLiteral(" else 0 end where id = ")
                    + SqlQuote::integer(memberId),
                Mirror::Update, function, __LINE__))
            return false;
    }
    return tx.commit();
}
