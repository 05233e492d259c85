/*
 * Builds SQL over assistant records and keeps copies of paid ones in `assistantReversal`, so that
 * a reversal subtracts in its own period and leaves the period of payment unchanged. The reads
 * join three row sets through records(): rows standing in `assistantRecord`, kept copies at their
 * payment, and the same copies negated at their reversal. The copying must run before the reversal
 * clears the paid mark, as keep() takes only rows that still carry it.
 */
#include "db/tables/assistantRecord.h"

#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/IdList.h"

#include <QStringList>

#include <algorithm>
#include <iterator>

namespace {

// Every column of a record but its id, in the schema's order.
const char *const kColumns[] = { "billing_record_id", "order_id", "merge_id", "orders_id", "group_id",
    "assistant_user_id", "assistant_user_name", "assistant_level_id", "assistant_level_name", "coach_id",
    "type", "status", "number", "set_meal_in_out", "charge_id", "setting_id", "start_time", "end_time",
    "timer", "add_time", "stop_billing_second", "billing_second", "way", "way_second", "way_type",
    "award_type", "award_value", "award_total", "assistant_money", "assistant_origin_money",
    "origin_billing_price", "assistant_pirce", "stadium_price", "single_assistant_price",
    "stadium_assistant_price", "pay_time", "payTime", "job_id", "user_id", "member_id", "user_cloud_id",
    "user_member_cloud_id", "origin_stadium" };

// Amounts and seconds a reversal's own row gives back.
const char *const kNegated[] = { "stop_billing_second", "billing_second", "award_total", "assistant_money",
    "assistant_origin_money", "origin_billing_price", "assistant_pirce", "stadium_price" };

// The standing rows and both halves of the copying insert take this one list, so their columns
// pair up by position; a column added to kColumns must exist in both tables.
QString columns()
{
    QStringList all;
    for (const char *c : kColumns)
        all << QLatin1String(c);
    return all.join(QLatin1Char(','));
}

// One branch of what reversals took back: `negate` for a reversal's own period; `signed_` adds its
// sign (-1 for a reversal's own rows).
QString keptRows(const QString &condition, bool negate, bool signed_)
{
    QStringList select;
    // Each column keeps its place whether renamed, negated or swapped, since union all matches by
    // position. A session from 10:00 to 11:00 comes out negated as start 11:00 and end 10:00,
    // which reads as -3600 seconds.
    for (const char *c : kColumns) {
        const QString column = QLatin1String(c);
        if (column == QLatin1String("status"))
            select << QStringLiteral("1 as status");
        else if (negate && column == QLatin1String("start_time"))
            select << QStringLiteral("end_time as start_time");
        else if (negate && column == QLatin1String("end_time"))
            select << QStringLiteral("start_time as end_time");
        else if (negate && column == QLatin1String("pay_time"))
            select << QStringLiteral("time as pay_time");
        else if (negate && column == QLatin1String("job_id"))
            select << QStringLiteral("job as job_id");
        else if (negate && std::find(std::begin(kNegated), std::end(kNegated), column) != std::end(kNegated))
            select << QStringLiteral("-") + column + QStringLiteral(" as ") + column;
        else
            select << column;
    }
    if (signed_)
        select << (negate ? QStringLiteral("-1 as sign") : QStringLiteral("1 as sign"));
    // line_id holds the id of the copied record, so one record can appear several times under the
    // same id.
    return QStringLiteral("select line_id as id,") + select.join(QLatin1Char(','))
        + QStringLiteral(" from assistantReversal ") + condition;
}

QString records(const QString &standing, const QString &takenBack, const QString &reversed,
    const QString &alias, bool signed_ = false)
{
    return QStringLiteral("(select id,") + columns() + (signed_ ? QStringLiteral(",1 as sign") : QString())
        + QStringLiteral(" from assistantRecord ") + standing + QStringLiteral(" union all ")
        + keptRows(takenBack, false, signed_) + QStringLiteral(" union all ")
        + keptRows(reversed, true, signed_) + QStringLiteral(") as ") + alias;
}

// The records of the period `within` selects, as `paidIn` reads them; `signed_` adds their sign.
QString periodRecords(
    const std::function<QString(const QString &)> &within, const QString &alias, bool signed_)
{
    // SQLite refuses a statement whose `indexed by` names an index that is missing or cannot serve
    // the condition, so `within` has to return a usable range on the column it is handed.
    return records(QStringLiteral("indexed by idx_ar_pay_time where ") + within(QStringLiteral("pay_time")),
        QStringLiteral("indexed by idx_assistantReversal_pay_time where ")
            + within(QStringLiteral("pay_time")),
        QStringLiteral("indexed by idx_assistantReversal_time where ") + within(QStringLiteral("time")),
        alias, signed_);
}

} // namespace

QString tables::assistantRecord::bookingsOf(const QString &ids)
{
    return QStringLiteral(
               "select * from assistantRecord where status in (0,1,2,3) and billing_record_id in (")
        + ids + QLatin1Char(')');
}

namespace {

// Keeps the paid records `which` selects as they stand, dated at `time`.
bool keep(const QString &which, const QString &time, const char *function, int line)
{
    // Columns pair up by position: id goes to line_id, the reversal's moment to time and 0, the
    // open shift, to job. Finding no paid record is a success that copies nothing.
    return Write::run(QStringLiteral("insert into assistantReversal (line_id,") + columns()
            + QStringLiteral(",time,job) select id,") + columns() + QStringLiteral(",") + SqlQuote::text(time)
            + QStringLiteral(",0 from assistantRecord where status = 1 and pay_time > '' and ") + which
            + QStringLiteral(" order by id"),
        Mirror::None, function, line);
}

} // namespace

bool tables::assistantRecord::keepReversal(
    const QString &billingIds, const QString &time, const char *function, int line)
{
    // A list that fails the check answers false; an empty one answers true without a statement, as
    // there is nothing to keep.
    const std::optional<QString> ids = IdList::checked(billingIds);
    if (!ids || ids->isEmpty())
        return ids.has_value();
    return keep(QStringLiteral("billing_record_id in (") + *ids + QLatin1Char(')'), time, function, line);
}

bool tables::assistantRecord::keepOrderReversal(
    qint64 orderId, const QString &time, const char *function, int line)
{
    return keep(
        QStringLiteral("merge_id = 0 and order_id = ") + SqlQuote::integer(orderId), time, function, line);
}

QString tables::assistantRecord::paidIn(
    const std::function<QString(const QString &)> &within, const QString &alias)
{
    return periodRecords(within, alias, false);
}

// For session 7 paid, reversed and paid again in one period, the positive rows hold two payments
// and the negative rows one, so it counts 2 - 1 = 1. Two assistants on one bill share the payment
// text and count once.
QString tables::assistantRecord::tableBillsPaidIn(const std::function<QString(const QString &)> &within)
{
    // A bill's records are paid together: its session and pay time tell one payment from the next,
    // so a bill reversed and paid again in one period counts both payments and its reversal.
    return QStringLiteral("select count(distinct case when sign > 0 then payment end) - count(distinct "
                          "case when sign < 0 then payment end) as count from (select billing_record_id "
                          "|| ' ' || pay_time as payment, sign from ")
        + periodRecords(within, QStringLiteral("records"), true)
        + QStringLiteral(" where order_id = 0 and status in (0,1,2,3))");
}

QString tables::assistantRecord::tableWorkSeconds(const std::function<QString(const QString &)> &within)
{
    // With 600 paused seconds in an hour, a standing record gives 3600 - 600 = 3000 and its
    // reversal -3600 + 600 = -3000, as the pause is negated along with the swapped times.
    return QStringLiteral("select sum(strftime('%s',end_time)) - sum(strftime('%s',start_time)) - "
                          "sum(stop_billing_second) as count from ")
        + paidIn(within) + QStringLiteral(" where status = 1 and type = 0 and order_id = 0");
}

QString tables::assistantRecord::paidInShift(qint64 job, const QString &asStamped)
{
    // `asStamped` follows the shift number directly, so it must be empty or begin with a space. A
    // record paid in shift 5 and taken back in the open shift adds to 5 and subtracts from 0.
    const QString n = SqlQuote::integer(job);
    return records(QStringLiteral("where job_id = ") + n + asStamped, QStringLiteral("where job_id = ") + n,
        QStringLiteral("where job = ") + n, QStringLiteral("assistantRecord"));
}
