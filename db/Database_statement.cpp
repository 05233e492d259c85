/*
 * Maintains one row of figures per business day in the statement table, and the platform-ticket
 * amounts per date. An event enters through Database::statement, which makes sure the day's row
 * exists, recomputes the newest earlier-stored row when a new one is needed, and then runs the
 * caller's incremental update. Recomputation runs from StatementDay::refresh through
 * Database::syncStatement to the StatementHooks::recompute hook, and StatementDay::store writes
 * the result. The kept columns are filtered out on that path, because only the incremental updates
 * carry them.
 */
#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/StatementDay.h"
#include "db/StatementHooks.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/statement.h"
#include "services/BusinessDay.h"
#include "services/JsonRead.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSqlQuery>

namespace {

// Kept columns change only through the incremental statements, never by recomputation.
const QStringList kKeptColumns { QStringLiteral("usageRates"), QStringLiteral("poolTablePrice"),
    QStringLiteral("commodityPrice"), QStringLiteral("memberPrice"), QStringLiteral("usePoolTableFrequency"),
    QStringLiteral("eraseServer"), QStringLiteral("eraseAssistant"), QStringLiteral("eraseSuperAssistant"),
    QStringLiteral("eraseLease") };
// Every payment channel's money and count, in all, paid out and taken in: a payment booked under
// another pay type moves between two channels in each of them.
const QStringList kPayColumns { QStringLiteral("aliPay"), QStringLiteral("aliPayTimes"),
    QStringLiteral("cashPay"), QStringLiteral("cashtPayTimes"), QStringLiteral("unionpay"),
    QStringLiteral("unionPayTimes"), QStringLiteral("wechatPay"), QStringLiteral("wechatPayTimes"),
    QStringLiteral("polymerization"), QStringLiteral("polymerizationPayTimes"),
    QStringLiteral("polymerizationImmobilization"), QStringLiteral("polymerizationImmobilizationPayTimes"),
    QStringLiteral("aliReturnPay"), QStringLiteral("aliReturnPayTimes"), QStringLiteral("aliGetPay"),
    QStringLiteral("aliGetPayTimes"), QStringLiteral("cashtReturnPay"), QStringLiteral("cashtReturnPayTimes"),
    QStringLiteral("cashtGetPay"), QStringLiteral("cashtGetPayTimes"), QStringLiteral("unionPayReturnPay"),
    QStringLiteral("unionPayReturnPayTimes"), QStringLiteral("unionPayGetPay"),
    QStringLiteral("unionPayGetPayTimes"), QStringLiteral("wechatReturnPay"),
    QStringLiteral("wechatReturnPayTimes"), QStringLiteral("wechatGetPay"), QStringLiteral("wechatGetPayTimes"),
    QStringLiteral("polymerizationReturnPay"), QStringLiteral("polymerizationReturnPayTimes"),
    QStringLiteral("polymerizationGetPay"), QStringLiteral("polymerizationGetPayTimes"),
    QStringLiteral("polymerizationImmobilizationReturnPay"),
    QStringLiteral("polymerizationImmobilizationReturnPayTimes"),
    QStringLiteral("polymerizationImmobilizationGetPay"),
    QStringLiteral("polymerizationImmobilizationGetPayTimes") };

// Wall-clock moments compared as written, with no time-zone shift in between.
QDateTime moment(const QString &text)
{
    const QDateTime t = TimeText::parse(text);
    // Tagging the written date and time as UTC keeps a local daylight-saving gap from shifting
    // them. Text that cannot be parsed gives an invalid moment, which callers must test for.
    return t.isValid() ? QDateTime(t.date(), t.time(), Qt::UTC) : QDateTime();
}

// The request of the business overview for one statement row: the business day of its date,
// from the opening hour to the closing hour of the same or the next calendar date.
QJsonObject periodRequest(const QString &date, qint64 id)
{
    return { { QStringLiteral("startTime"), date }, { QStringLiteral("endTime"), date },
        { QStringLiteral("type"), 0 }, { QStringLiteral("id"), id } };
}

// The row's id and its figures recomputed in `columns` but the kept ones.
QJsonObject figuresOf(const QJsonObject &request, const QStringList &columns)
{
    // The filter sits here so that each recomputation in this unit passes it, whichever columns
    // were asked for.
    QStringList wanted = columns;
    for (const QString &kept : kKeptColumns)
        wanted.removeAll(kept);
    // With no hook installed the empty object reaches StatementDay::store, which takes it as
    // nothing to write and reports success; recomputing is then a no-op, not an error.
    return StatementHooks::recompute ? StatementHooks::recompute(request, wanted) : QJsonObject();
}

// Reads the first column, so the select must put the id there. 0 stands for no row as well as for
// a failed statement, and callers treat it as "absent".
qint64 rowId(const QString &sql)
{
    QSqlQuery query(g_dbLocal);
    return query.exec(sql) && query.next() ? query.value(0).toLongLong() : 0;
}

// The row of a day of platform-ticket amounts.
qint64 ticketDateId(const QString &date)
{
    return rowId(QStringLiteral("select id from thirdPartyTicketStatementDate where date = ")
        + SqlQuote::text(date) + QLatin1Char(';'));
}

// Returns the new row's id, or nothing when the insert failed. function and line are the caller's,
// so that an error is recorded under its name.
std::optional<qint64> insertTicketDate(const QString &date, const char *function, int line)
{
    return Write::insert(QStringLiteral("insert into thirdPartyTicketStatementDate (date) values (")
            + SqlQuote::text(date) + QStringLiteral(");"),
        QStringLiteral("thirdPartyTicketStatementDate"), function, line);
}

} // namespace

// sql is an update that names its day as a quoted calendar date. The event is booked on its
// business day, whose row is created first if needed, since an update without a matching row would
// change nothing.
bool Database::statement(const QString &dateTime, const QString &sql)
{
    const QDateTime t = moment(dateTime);
    // Without a valid time there is no day to book on, so sql is recorded and not run.
    if (!t.isValid()) {
        recordError(sql, QStringLiteral("Database::statement"), __LINE__);
        return false;
    }
    const QString calendarDay = t.date().toString(TimeText::kDate);
    const QString day = BusinessDay::textOf(t);
    QString update = sql;
    // An event at 01:30 on the 2nd that still belongs to the business day of the 1st has the
    // quoted date of the 2nd replaced by that of the 1st. The quotes are part of the match, so a
    // longer literal that merely begins with the date stays as it is. Each literal equal to the
    // date is replaced, wherever it stands in sql.
    if (day != calendarDay)
        update.replace(
            QLatin1Char('\'') + calendarDay + QLatin1Char('\''), QLatin1Char('\'') + day + QLatin1Char('\''));

    // No row yet means this is the first event of its business day. The newest stored row is
    // recomputed before the insert, because afterwards the "order by date desc" select could find
    // the new row instead. That recomputation returns no result here, so its failure does not stop
    // the new day.
    if (rowId(tables::statement::dayId(day)) == 0) {
        QSqlQuery newest(g_dbLocal);
        if (newest.exec(QStringLiteral("select date from statement order by date desc limit 0,1;"))
            && newest.next())
            refreshStatement(newest.value(0).toString());
        if (!Write::insert(tables::statement::insertDay(day), QStringLiteral("statement"),
                "Database::statement", __LINE__))
            return false;
        // Set only once the row is stored, so the global does not name a day whose insert failed.
        g_strStatementDate = day;
    }
    // The event that creates the day's row still counts on that day.
    return Write::run(update, Mirror::Update, "Database::statement", __LINE__);
}

// An empty or malformed date, or a date without a row, is passed over silently: this recomputes
// existing rows and never creates one.
void Database::refreshStatement(const QString &date)
{
    if (date.isEmpty() || !QDate::fromString(date, TimeText::kDate).isValid())
        return;
    const qint64 id = rowId(tables::statement::dayId(date));
    if (id == 0)
        return;
    // The list comes from the table itself, so a new figure column joins the recomputation without
    // a change here. date and id identify the row and are not figures; the kept columns drop out
    // later, in figuresOf.
    QStringList columns = tableColumns(QStringLiteral("statement"));
    columns.removeOne(QStringLiteral("date"));
    columns.removeOne(QStringLiteral("id"));
    StatementDay::refresh(date, id, columns);
}

// Recomputes just the payment columns of one day. An invalid date or a day without a row counts as
// success, as there is nothing to refresh; false means the select or a store failed.
bool Database::refreshStatementPayColumns(const QString &date)
{
    // Ten characters hold the date, so text with a time after it is accepted too.
    const QString day = date.left(10);
    if (!QDate::fromString(day, TimeText::kDate).isValid())
        return true;
    QSqlQuery query(g_dbLocal);
    if (!query.exec(QStringLiteral("select id,date from statement where date = ") + SqlQuote::text(day)))
        return false;
    // The rows are collected first, so the select has been read to its end before refresh writes
    // to the same table.
    QList<QPair<QString, qint64>> days;
    while (query.next())
        days << qMakePair(query.value(1).toString(), query.value(0).toLongLong());
    bool stored = true;
    // refresh stands to the left of &&, so one failed row does not keep the remaining ones from
    // being refreshed, while the failure still reaches the result.
    for (const auto &day : qAsConst(days))
        stored = StatementDay::refresh(day.first, day.second, kPayColumns) && stored;
    return stored;
}

// Hands out the very list figuresOf filters by, so both uses stay in step.
const QStringList &StatementHooks::keptColumns()
{
    return kKeptColumns;
}

// Recomputes and stores one row as a unit. With nothing to store it still commits and returns
// true; false means the store or the commit failed.
bool Database::syncStatement(const QJsonObject &request, const QStringList &columns)
{
    // Inside a caller's transaction this is only a savepoint: the caller's work is committed or
    // rolled back by the caller, never here. The figures are read inside it, at one moment.
    TransactionScope tx("Database::syncStatement", TransactionScope::Savepoint);
    if (!StatementDay::store(figuresOf(request, columns))) {
        tx.rollback();
        return false;
    }
    return tx.commit();
}

// Goes through Database::syncStatement so that reading the figures and writing them share one
// savepoint.
bool StatementDay::refresh(const QString &date, qint64 id, const QStringList &columns)
{
    return Database::syncStatement(periodRequest(date, id), columns);
}

// Computes what refresh would store, but writes nothing and opens no transaction; the result has
// the form StatementDay::store takes.
QJsonObject StatementDay::figures(const QString &date, qint64 id, const QStringList &columns)
{
    return figuresOf(periodRequest(date, id), columns);
}

bool StatementDay::store(const QJsonObject &row)
{
    // Nothing but the id: the row keeps its figures.
    if (row.size() <= 1)
        return true;
    const QString sql = Database::buildUpdateSql(QStringLiteral("statement"), row);
    // With no statement to show for the failure, the row itself is recorded as compact JSON.
    if (sql.isEmpty()) {
        Database::recordError(QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact)),
            QStringLiteral("StatementDay::store"), __LINE__);
        return false;
    }
    return Write::run(sql, Mirror::Update, "StatementDay::store", __LINE__);
}

// Can be repeated for the same date: the insert runs only when the lookup finds no row.
bool Database::thirdPartyTicketStatement(const QString &date)
{
    return ticketDateId(date) != 0 || insertTicketDate(date, "Database::thirdPartyTicketStatement", __LINE__);
}

// Keeps a running amount per date and ticket. A nonzero add adds, 0 subtracts: 30 with add = 0
// turns a stored 100 into 70, and where no row exists yet it is inserted with -30.
bool Database::thirdPartyTicketStatementValue(
    const QString &date, const QString &ticketId, double amount, int add)
{
    const char *const function = "Database::thirdPartyTicketStatementValue";
    qint64 ticket = 0;
    // Checked before the first write, so a ticket id that is no integer does not leave a date row
    // behind.
    if (!JsonRead::integer(ticketId, &ticket)) {
        recordError(ticketId, QLatin1String(function), __LINE__);
        return false;
    }
    const double change = add != 0 ? amount : -amount;
    qint64 dateId = ticketDateId(date);
    // The amount row refers to the date row by id, so the date row has to exist first.
    if (dateId == 0) {
        const std::optional<qint64> inserted = insertTicketDate(date, function, __LINE__);
        if (!inserted)
            return false;
        dateId = *inserted;
    }

    QSqlQuery query(g_dbLocal);
    if (query.exec(QStringLiteral("select id,data from thirdPartyTicketStatementValue where ticket_id = ")
            + SqlQuote::integer(ticket) + QStringLiteral(" and date_id = ") + SqlQuote::integer(dateId))
        && query.next()) {
        // The sum is worked out here, so the update carries the finished amount and not an
        // increment.
        const QString sql = QStringLiteral("update thirdPartyTicketStatementValue set data = ")
            + SqlQuote::money(query.value(1).toDouble() + change) + QStringLiteral(" where id = ")
            + SqlQuote::integer(query.value(0).toLongLong());
        return Write::run(sql, Mirror::Update, function, __LINE__);
    }
    return Write::insert(
        QStringLiteral("insert into thirdPartyTicketStatementValue(date_id,ticket_id,data) values(")
            + SqlQuote::integer(dateId) + QLatin1Char(',') + SqlQuote::integer(ticket) + QLatin1Char(',')
            + SqlQuote::money(change) + QLatin1Char(')'),
        QStringLiteral("thirdPartyTicketStatementValue"), function, __LINE__)
        .has_value();
}
