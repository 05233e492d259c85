/*
 * Loads the coupons bound to a bill, writes back what pricing gave each, and builds SQL over
 * coupon lines by period or shift. updateCouponDeduct stores the priced amounts; deductColumns and
 * afterDeductUpdate work out the same result in memory, sharing pricedMoney with the write so that
 * both start from the same cents. For counting by period, keepReversal copies paid lines to
 * `couponReversal`, and paidIn and paidInShift join the copies with the live lines, once as paid
 * and once negated.
 */
#include "db/tables/billingCouponRecord.h"

#include "app/state/globals.h"
#include "billing/kernel/CouponKernel.h"
#include "billing/kernel/Money.h"
#include "db/PreparedStatements.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/IdList.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

// Indexed by kind - 1; deductColumns selects the columns in this same order, so kind 5 is
// commodity_deduct at index 4 in both.
const char *const kColumns[] = { "table_deduct", "assistant_deduct", "leave_deduct", "rant_deduct",
    "commodity_deduct", "card_deduct", "renew_deduct" };

// What a coupon's write-back puts in its line: the money of each priced kind at cents (none for
// a kind it leaves as it is), and the sum of that money at cents.
struct PricedMoney
{
    std::array<std::optional<double>, 7> columns;
    double written = 0;
};

PricedMoney pricedMoney(const CouponDeduct &coupon)
{
    PricedMoney priced;
    double written = 0;
    for (int kind = 1; kind <= 7; ++kind) {
        if (!(coupon.pricedKinds & couponKind(kind)))
            continue;
        // Each amount is rounded before it is added, so the total equals the sum of the stored
        // columns: 1.004 and 1.004 are stored as 1.00 each and total 2.00, where the raw sum would
        // give 2.01.
        const double money = Money::cents(coupon.amountOf(kind), Money::Rounding::Decimal);
        written += money;
        priced.columns[kind - 1] = money;
    }
    priced.written = Money::cents(written, Money::Rounding::Decimal);
    return priced;
}

} // namespace

QList<CouponDeduct> tables::billingCouponRecord::loadCouponDeducts(const QString &billingIds, int orderId)
{
    // In the order of binding: the earlier coupon takes its share first.
    static const QString select = QStringLiteral("SELECT c.id, c.name, c.conditions, c.deduct_times, b.page, "
                                                 "b.id, b.billing_id FROM billingCouponRecord b "
                                                 "JOIN coupon c ON b.coupon_id = c.id WHERE ");
    // The whole id list is bound as one value, so the text stays the same however many ids there
    // are and the prepared statement can be reused.
    static const QString byRecords
        = select + QStringLiteral("b.billing_id") + SqlQuote::kInBoundList + QStringLiteral(" ORDER BY b.id");
    static const QString byOrder = select + QStringLiteral("b.order_id = ? ORDER BY b.id");
    QVariant value;
    if (!billingIds.isEmpty()) {
        // Ids reach the statement only as whole numbers.
        QList<qint64> ids;
        if (!IdList::parse(billingIds, &ids) || ids.isEmpty()) {
            qWarning().noquote() << "Coupon::loadCouponDeducts"
                                 << "not a list of billing ids:" << billingIds;
            return {};
        }
        value = SqlQuote::integerArray(ids);
    } else if (orderId < 1) {
        return {};
    } else {
        value = orderId;
    }

    QList<CouponDeduct> coupons;
    PreparedStatements::Prepared read(billingIds.isEmpty() ? byOrder : byRecords);
    QSqlQuery &q = read.query();
    if (!read.exec({ value })) {
        qWarning().noquote() << "Coupon::loadCouponDeducts" << q.lastError().text();
        return {};
    }
    while (q.next()) {
        coupons << CouponKernel::fromTexts(q.value(0).toInt(), q.value(5).toInt(), q.value(1).toString(),
            q.value(4).toInt(), q.value(2).toString(), q.value(3).toString());
        coupons.last().billingId = q.value(6).toInt();
    }
    return coupons;
}

bool tables::billingCouponRecord::updateCouponDeduct(const CouponDeduct &coupon)
{
    if ((coupon.pricedKinds & kAllCouponKinds) == 0)
        return true;
    QStringList set;
    QStringList kept;
    const PricedMoney priced = pricedMoney(coupon);
    for (int kind = 1; kind <= 7; ++kind) {
        const QString column = QLatin1String(kColumns[kind - 1]);
        if (priced.columns[kind - 1]) {
            set << column + QStringLiteral("='") + SqlQuote::money(*priced.columns[kind - 1])
                    + QLatin1Char('\'');
        } else {
            // Right-hand columns are read before the row changes, on both databases, only
            // because none of them is assigned here.
            kept << column;
        }
    }
    // If kinds 1 and 5 take 10.00 and 2.50, the line's total becomes 12.50 plus the five columns
    // left alone. A NULL among those makes the sum NULL, which afterDeductUpdate reproduces.
    QString total = SqlQuote::money(priced.written);
    if (!kept.isEmpty())
        total += QLatin1Char('+') + kept.join(QLatin1Char('+'));
    set << QStringLiteral("realCostOfBill=") + total;

    // Joined to the caller's transaction: a failed write rolls the whole pricing back.
    TransactionScope scope("Coupon::updateCouponDeduct");
    // The values stand in the text and are not bound, because Mirror::Update rewrites the
    // statement's text for the cloud. Returning before commit() leaves the scope uncommitted,
    // which dooms the caller's transaction.
    if (!Write::run(QStringLiteral("update billingCouponRecord set ") + set.join(QLatin1Char(','))
                + QStringLiteral(" where id =") + SqlQuote::integer(coupon.recordId),
            Mirror::Update, "Coupon::updateCouponDeduct", __LINE__))
        return false;
    return scope.commit();
}

bool tables::billingCouponRecord::deductColumns(
    const QList<qint64> &billingIds, QHash<int, DeductColumns> *lines)
{
    lines->clear();
    if (billingIds.isEmpty())
        return true;
    static const QString text
        = QStringLiteral(
              "select id, table_deduct, assistant_deduct, leave_deduct, rant_deduct, commodity_deduct, "
              "card_deduct, renew_deduct, realCostOfBill from billingCouponRecord where billing_id")
        + SqlQuote::kInBoundList;
    PreparedStatements::Prepared read(text);
    QSqlQuery &q = read.query();
    if (!read.exec({ SqlQuote::integerArray(billingIds) })) {
        qWarning().noquote() << "Coupon::deductColumns" << q.lastError().text();
        return false;
    }
    while (q.next()) {
        DeductColumns &row = (*lines)[q.value(0).toInt()];
        for (int i = 0; i < 8; ++i)
            if (!q.value(i + 1).isNull())
                row[i] = q.value(i + 1).toDouble();
    }
    return true;
}

bool tables::billingCouponRecord::afterDeductUpdate(const CouponDeduct &coupon, DeductColumns *row)
{
    if ((coupon.pricedKinds & kAllCouponKinds) == 0)
        return false;
    // Whole cents are compared, so binary noise in a stored double is no change; a missing value
    // on either side counts as one, even when both are missing.
    const auto differ = [](const std::optional<double> &a, const std::optional<double> &b) {
        return !a || !b
            || Money::wholeCents(*a, Money::Rounding::Scaled)
            != Money::wholeCents(*b, Money::Rounding::Scaled);
    };
    // What updateCouponDeduct writes: the priced columns, then the total of the written money
    // plus the kept columns, added in column order.
    bool changed = false;
    const PricedMoney priced = pricedMoney(coupon);
    for (int kind = 1; kind <= 7; ++kind) {
        if (!priced.columns[kind - 1])
            continue;
        changed = changed || differ((*row)[kind - 1], priced.columns[kind - 1]);
        (*row)[kind - 1] = priced.columns[kind - 1];
    }
    // Follows SQL's sum: one empty kept column empties the total and ends the loop. Say a row
    // holds 10 and 3, the rest 0, and total 13: pricing kind 1 at 8 gives 8 + 3 = 11.
    std::optional<double> total = priced.written;
    for (int kind = 1; kind <= 7 && total; ++kind)
        if (!priced.columns[kind - 1])
            total = (*row)[kind - 1] ? std::optional<double>(*total + *(*row)[kind - 1]) : std::nullopt;
    // The total is checked on its own, so a line with unchanged deductions but a differing
    // realCostOfBill still reports a change.
    changed = changed || differ((*row)[7], total);
    (*row)[7] = total;
    return changed;
}

bool tables::billingCouponRecord::updateCouponBatchDeduct(const QList<CouponDeduct> &coupons)
{
    // Each coupon has its own scope; undoing those written before a failure rests on a transaction
    // the caller holds around the list.
    for (const CouponDeduct &coupon : coupons)
        if (!updateCouponDeduct(coupon))
            return false;
    return true;
}

namespace {

// Columns that both tables name alike and no branch negates; time, billing_pay_time and job_id are
// called bound_time, paid_time and paid_job in `couponReversal` and are mapped apart.
const char kLineColumns[] = "billing_id,order_id,coupon_id,ticket_id,is_online,name,price";

// One branch of the union: `negate` for a reversal's own day.
QString reversalRows(const QString &condition, bool negate)
{
    const QString sign = negate ? QStringLiteral("-") : QString();
    // payment is built from the time of payment in both branches, so a reversal names the very
    // payment it takes back.
    return QStringLiteral("select line_id as id,") + QLatin1String(kLineColumns)
        + QStringLiteral(
            ",%1page as page,%1total_price as total_price,%1pay_price as pay_price,"
            "%1realCostOfBill as realCostOfBill,bound_time as time,%2 as billing_pay_time,"
            "%3 as job_id,%4 as sign,billing_id || ' ' || paid_time as payment from couponReversal ")
              .arg(sign, negate ? QStringLiteral("time") : QStringLiteral("paid_time"),
                  negate ? QStringLiteral("job") : QStringLiteral("paid_job"),
                  negate ? QStringLiteral("-1") : QStringLiteral("1"))
        + condition;
}

QString lines(const QString &paid, const QString &takenBack, const QString &reversed)
{
    return QStringLiteral("(select id,") + QLatin1String(kLineColumns)
        + QStringLiteral(",page,total_price,pay_price,realCostOfBill,time,billing_pay_time,job_id,1 as sign,"
                         "billing_id || ' ' || billing_pay_time as payment from billingCouponRecord ")
        + paid + QStringLiteral(" union all ") + reversalRows(takenBack, false)
        + QStringLiteral(" union all ") + reversalRows(reversed, true) + QLatin1Char(')');
}

} // namespace

bool tables::billingCouponRecord::keepReversal(
    const QString &billingIds, const QString &time, const char *function, int line)
{
    const std::optional<QString> ids = IdList::checked(billingIds);
    if (!ids || ids->isEmpty())
        return ids.has_value();
    // Only lines with a pay time are copied, so this has to run while it is still set. In
    // `couponReversal`, time is the moment of the reversal and job 0 the open shift.
    return Write::run(QStringLiteral("insert into couponReversal (line_id,") + QLatin1String(kLineColumns)
            + QStringLiteral(
                ",page,total_price,pay_price,realCostOfBill,bound_time,paid_time,paid_job,time,job) "
                "select id,")
            + QLatin1String(kLineColumns)
            + QStringLiteral(",page,total_price,pay_price,realCostOfBill,time,billing_pay_time,job_id,")
            + SqlQuote::text(time)
            + QStringLiteral(",0 from billingCouponRecord where billing_pay_time > '' and billing_id in (")
            + *ids + QLatin1Char(')'),
        Mirror::None, function, line);
}

QString tables::billingCouponRecord::paidIn(const std::function<QString(const QString &)> &within)
{
    // A line of 20.00 paid on Monday and reversed on Wednesday gives 20.00 to Monday, -20.00 to
    // Wednesday and 0 to the week. Each `indexed by` makes SQLite fail if that index cannot be
    // used.
    return lines(
        QStringLiteral("indexed by idx_bcr_pay_time where ") + within(QStringLiteral("billing_pay_time")),
        QStringLiteral("indexed by idx_couponReversal_paid_time where ")
            + within(QStringLiteral("paid_time")),
        QStringLiteral("indexed by idx_couponReversal_time where ") + within(QStringLiteral("time")));
}

QString tables::billingCouponRecord::paidInShift(qint64 job)
{
    const QString n = SqlQuote::integer(job);
    return lines(QStringLiteral("where job_id = ") + n
            + (job == 0 ? QStringLiteral(" and billing_pay_time > ''") : QString()),
        QStringLiteral("where paid_job = ") + n, QStringLiteral("where job = ") + n);
}

QString tables::billingCouponRecord::billCount()
{
    // Coupons of one bill share the payment text, so distinct counts them once; case without else
    // yields NULL, which count skips.
    return QStringLiteral("(count(distinct case when sign > 0 then payment end) - count(distinct case when "
                          "sign < 0 then payment end))");
}

QString tables::billingCouponRecord::holdsAny()
{
    // Half a cent is the limit because sums of doubles may not cancel to exactly 0; page is
    // compared exactly.
    return QStringLiteral(
        " having sum(page) <> 0 or abs(sum(realCostOfBill)) >= 0.005 or abs(sum(pay_price)) "
        ">= 0.005 or abs(sum(total_price)) >= 0.005");
}
