/*
 * Builds the table-fee report in two separate passes over one ReportFrame, which holds the period
 * and runs the reads. The first joins the table rows with sums of fee and played seconds, sorts
 * them within their type and nests them there. The second reads the period's totals straight from
 * the records, so they are not sums of the listed rows. In both, reversed bills are read after the
 * paid ones and added on top, because a reversed bill has lost the paid mark that the first read
 * selects by.
 */
#include "billing/statements/TableFeeStatement.h"

#include "billing/statements/ReportFrame.h"
#include "billing/statements/StatementPeriod.h"
#include "db/tables/billingCouponRecord.h"
#include "db/tables/income.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QHash>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace {

using Form = ReportFrame::Form;

// Fee (less the rounding) and played seconds of paid sessions.
const QString kFeeAndTime = QStringLiteral("sum(site_use_fee-round_amount) as site_use_fee, sum(")
    + StatementPeriod::playedSeconds() + QStringLiteral(") as duration");

// The sums of one table, or of the whole period in report(). The zero defaults matter: a table
// without sessions is shown with them, and reversals may be added to an entry that starts from
// them.
struct TableFigures
{
    double fee = 0;
    qint64 seconds = 0;
};

// Fee and played seconds of the sessions of bills reversed since they were paid (they lost the
// paid mark): the payment on its day and the reversal's negative on its own. `sessions` narrows the sessions
// read, `tail` groups them.
QString reversedSessions(ReportFrame &frame, const QString &columns, const QString &sessions,
    const QString &tail = QString())
{
    // Each session's fee as that payment's reversal kept it (the reversal prices it again).
    return QStringLiteral("select ") + columns + QStringLiteral("sum(reversal.sign * ")
        + tables::income::keptSessionFigure(QStringLiteral("site_use_fee-round_amount"),
            QStringLiteral("billingRecord.id"), QStringLiteral("reversal.time"),
            QStringLiteral("billingRecord.site_use_fee-billingRecord.round_amount"))
        + QStringLiteral(") as site_use_fee, sum(reversal.sign * ") + StatementPeriod::playedSeconds()
        + QStringLiteral(") as duration from ")
        + tables::income::reversedBills([&frame](const QString &c) { return frame.within(c); })
        + QStringLiteral(" as reversal join billingRecord indexed by idx_billingRecord_order_id on "
                         "billingRecord.order_id = reversal.order_id where 1")
        + sessions + tail;
}

// Every table's paid sessions of the period in one read: its id (billingRecord.number) → figures.
// Any session type counts here; the totals take only billed ones.
QHash<qint64, TableFigures> perTable(ReportFrame &frame)
{
    QHash<qint64, TableFigures> figures;
    frame.forEachRow(QStringLiteral("select number, ") + kFeeAndTime
            + QStringLiteral(
                " from billingRecord indexed by idx_billingRecord_pay_time where is_pay = 1 and ")
            + frame.within(QStringLiteral("pay_time")) + QStringLiteral(" group by number"),
        [&figures](const QSqlQuery &q) {
            // Column 0 is the table id, one row for each through the grouping. insert() replaces
            // an entry, so this read must come before the reversals that add to it.
            figures.insert(q.value(0).toLongLong(),
                { q.value(QStringLiteral("site_use_fee")).toDouble(),
                    q.value(QStringLiteral("duration")).toLongLong() });
        });
    frame.forEachRow(reversedSessions(frame, QStringLiteral("billingRecord.number, "), QString(),
                         QStringLiteral(" group by billingRecord.number")),
        [&figures](const QSqlQuery &q) {
            // operator[] starts a table known only by its reversals at zero. With 80 paid in the
            // period and an earlier bill of 50 reversed in it, the table shows 30; without the 80
            // it shows -50.
            TableFigures &table = figures[q.value(0).toLongLong()];
            table.fee += q.value(QStringLiteral("site_use_fee")).toDouble();
            table.seconds += q.value(QStringLiteral("duration")).toLongLong();
        });
    return figures;
}

// The tables of the types asked for, keyed by type id, in the order read.
QHash<qint64, std::vector<QJsonObject>> tablesByType(ReportFrame &frame, qint64 typeId, qint64 poolId)
{
    QString sql = QStringLiteral("select * from poolTable where is_virtual = 0");
    // Both ids narrow together, so a poolId outside the type asked for leaves no table. They are
    // integers by now and need no quoting.
    if (typeId != 0)
        sql += QStringLiteral(" and pool_table_type_id = ") + QString::number(typeId);
    if (poolId != 0)
        sql += QStringLiteral(" and id = ") + QString::number(poolId);
    const QJsonObject rows = frame.rows(sql);
    QHash<qint64, std::vector<QJsonObject>> byType;
    // Rows are keyed "0", "1" and so on. A QJsonObject iterates its keys as sorted text, "10"
    // before "2", so counting through the numbers is what keeps the order read.
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject row = rows.value(QString::number(i)).toObject();
        byType[JsonRead::integerOr(row.value(QLatin1String("pool_table_type_id")), 0)].push_back(row);
    }
    return byType;
}

} // namespace

QJsonObject TableFeeStatement::report(const QJsonObject &request)
{
    ReportFrame frame(request);
    // Leaves before the first read, since the sums below take their bounds from the period.
    if (!frame.resolved())
        return frame.refusal();
    const bool byDuration = JsonRead::integerOr(request.value(QLatin1String("descType")), 0) == 1;
    const qint64 typeId = JsonRead::integerOr(request.value(QLatin1String("typeId")), 0);
    const qint64 poolId = JsonRead::integerOr(request.value(QLatin1String("poolId")), 0);

    QString typeSql = QStringLiteral("select * from poolTableType");
    if (typeId != 0)
        typeSql += QStringLiteral(" where id = ") + QString::number(typeId);
    // poolId narrows the tables but not the types: with poolId alone, the other types still
    // appear, with empty data.
    QJsonObject types = frame.rows(typeSql);
    QHash<qint64, std::vector<QJsonObject>> tables = tablesByType(frame, typeId, poolId);
    // Read once for the whole period, without the narrowing; figures of tables not listed are just
    // not looked up.
    const QHash<qint64, TableFigures> figures = perTable(frame);

    for (int i = 0; i < types.size(); ++i) {
        const QString key = QString::number(i);
        QJsonObject type = types.value(key).toObject();
        std::vector<std::pair<QJsonObject, TableFigures>> rows;
        for (const QJsonObject &table : tables.value(JsonRead::integerOr(type.value(QLatin1String("id")), 0)))
            rows.emplace_back(table, figures.value(JsonRead::integerOr(table.value(QLatin1String("id")), 0)));
        // Largest first, and equal tables keep the order read. With A at 3600 seconds and a fee of
        // 50, and B at 1800 seconds and 80, descType 1 puts A first and any other value B. Sorting
        // comes before put() writes the figures into the rows, so it compares numbers.
        std::stable_sort(rows.begin(), rows.end(), [byDuration](const auto &a, const auto &b) {
            return byDuration ? a.second.seconds > b.second.seconds : a.second.fee > b.second.fee;
        });
        QJsonObject data;
        for (std::size_t n = 0; n < rows.size(); ++n) {
            QJsonObject row = rows[n].first;
            ReportFrame::put(row, "site_use_fee", rows[n].second.fee, Form::Money);
            ReportFrame::put(row, "duration", rows[n].second.seconds, Form::Seconds);
            // The position becomes the key, which is how the sorted order reaches the reader of
            // the object.
            data.insert(QString::number(n), row);
        }
        type.insert(QStringLiteral("data"), data);
        // `type` is a copy, so it has to be stored back under its key for the tables to reach the
        // reply.
        types.insert(key, type);
    }

    QJsonObject reply { { QStringLiteral("data"), types } };
    TableFigures total;
    // Every table, virtual ones included, whatever the narrowing.
    frame.forEachRow(QStringLiteral("select ") + kFeeAndTime
            + QStringLiteral(" from billingRecord indexed by idx_billingRecord_pay_time where ")
            + frame.within(QStringLiteral("pay_time")) + QStringLiteral(" and type > 0 and is_pay = 1"),
        [&total](const QSqlQuery &q) {
            // A sum without grouping gives one row even when nothing matches, with NULLs that read
            // as 0. The assignment replaces the whole total, so the reversals must be added after
            // it.
            total = { q.value(QStringLiteral("site_use_fee")).toDouble(),
                q.value(QStringLiteral("duration")).toLongLong() };
        });
    // Keeps to billed sessions like the read above, so a reversal takes nothing off for a session
    // the total did not count. A bill of 60 both paid and reversed in the period adds 60 and -60
    // here.
    frame.forEachRow(reversedSessions(frame, QString(), QStringLiteral(" and billingRecord.type > 0")),
        [&total](const QSqlQuery &q) {
            total.fee += q.value(QStringLiteral("site_use_fee")).toDouble();
            total.seconds += q.value(QStringLiteral("duration")).toLongLong();
        });
    ReportFrame::put(reply, "site_use_fee", total.fee, Form::Money);
    ReportFrame::put(reply, "duration", total.seconds, Form::Seconds);
    // 优惠券: the face value the coupons took off the bills paid, whatever the platform pays for it.
    ReportFrame::put(reply, "couponPrice",
        frame.price(QStringLiteral("select sum(realCostOfBill) as price from ")
            + tables::billingCouponRecord::paidIn([&frame](const QString &c) { return frame.within(c); })),
        Form::Money);
    // Table-fee income less the rounding of the checked-out sessions it came from.
    const double income = frame.price(
        QStringLiteral("select sum(paySite) as price from income indexed by idx_income_time where ")
        + frame.within(QStringLiteral("time")));
    // The condition is appended to roundingSql(), with the column qualified by its table. Income
    // of 200 with 3 of rounding gives a paySite of 197. It goes by the time of the income rows,
    // not the sessions' pay_time, so it need not equal site_use_fee.
    const double rounding
        = frame.price(tables::income::roundingSql() + frame.within(QStringLiteral("income.time")));
    ReportFrame::put(reply, "paySite", income - rounding, Form::Money);
    // Stands beside paySite and is not taken off it.
    ReportFrame::put(reply, "eraseSite",
        frame.price(
            QStringLiteral("select sum(eraseSite) as price from erase indexed by idx_erase_time where ")
            + frame.within(QStringLiteral("time"))),
        Form::Money);

    // The reads above are not checked one by one; they all went through `frame`, and the status of
    // the answer is settled here.
    const QJsonObject answer = frame.reply(QStringLiteral("查询成功"), reply);
    qDebug() << "Statement::poolBusines" << answer.value(QLatin1String("status")).toInt()
             << answer.value(QLatin1String("sqlStartTime")).toString()
             << answer.value(QLatin1String("sqlEndTime")).toString();
    return answer;
}
