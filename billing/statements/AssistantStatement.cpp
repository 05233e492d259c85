/*
 * Builds the assistant reports: rankings, paged journals, per-assistant summaries, reconciliations
 * and the list of assistants now serving. Each public method makes a ReportFrame from the request
 * and returns its refusal if the period is not resolved. It then composes SQL conditions as text,
 * runs them through the frame, completes the JSON rows in memory and wraps them in a reply. The
 * same condition text is often reused for the rows, the counts and the sums, so changing it moves
 * several figures at once. Apart from the serving list, assistant records are read through one
 * shared source bounded by paid time.
 */
#include "billing/statements/AssistantStatement.h"

#include "app/state/ReaderCopy.h"
#include "app/state/globals.h"

#include "billing/statements/ReportFrame.h"
#include "billing/statements/SalePayments.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/tables/assistantRecord.h"
#include "db/tables/income.h"
#include "db/tables/orders.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"

#include <QDebug>
#include <QHash>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace {

// " and assistant_user_id = n" when the request names one assistant, else nothing.
QString assistantFilter(const QJsonObject &request)
{
    // An id of 0 means no filter here, whereas integerFilters() would filter on 0. The column
    // carries no table prefix, so the text suits statements that read the assistant records alone.
    const qint64 assistantId = JsonRead::integerOr(request.value(QLatin1String("assistant_user_id")), 0);
    return assistantId != 0 ? QStringLiteral(" and assistant_user_id = ") + SqlQuote::integer(assistantId) : QString();
}

using Form = ReportFrame::Form;

// The assistant records read by their paid time, which every statement here bounds: a kind,
// state or order flag matches most of the history, however narrow sampled statistics judge it. A
// record a reversal took back counts on the day paid as it was and, negative, on the reversal's.
QString paidRecords(const ReportFrame &frame)
{
    // The result is text to place after "from". Statements around it address its columns as
    // assistantRecord.<column>, so it has to keep that name. The callback lets the table helper
    // apply the period to whichever column it passes in.
    return tables::assistantRecord::paidIn([&frame](const QString &c) { return frame.within(c); });
}

// " and <column> = N" for each of `keys` the request holds.
QString integerFilters(const QJsonObject &request, std::initializer_list<const char *> keys)
{
    QString filter;
    for (const char *key : keys) {
        // Presence of the key decides, not its value: a key sent as 0 adds " and
        // assistantRecord.assistant_user_id = 0", which is still a condition. Each piece starts
        // with " and ", so the result can only follow another condition.
        if (request.contains(QLatin1String(key)))
            filter += QStringLiteral(" and assistantRecord.") + QLatin1String(key) + QStringLiteral(" = ")
                + SqlQuote::integer(JsonRead::integerOr(request.value(QLatin1String(key)), 0));
    }
    return filter;
}

// " limit 0,N": the first "number" entries of a ranking, 20 without it or for 0, every entry
// for a negative number.
QString topN(const QJsonObject &request)
{
    // SQLite reads a negative limit as no limit, which is why only 0 is replaced: 5 gives " limit
    // 0,5", 0 gives " limit 0,20" and -1 gives " limit 0,-1", meaning every row.
    qint64 n = JsonRead::integerOr(request.value(QLatin1String("number")), 0);
    if (n == 0)
        n = 20;
    return QStringLiteral(" limit 0,") + QString::number(n);
}

// The sums every ranking entry carries, over the records of its group.
const QString kRankingSums = QStringLiteral(
    "coalesce(sum(strftime('%s',assistantRecord.end_time) - strftime('%s',assistantRecord.start_time) - "
    "assistantRecord.stop_billing_second), 0) as temps, sum(assistantRecord.stop_billing_second) as "
    "stop_billing_second, sum(assistantRecord.assistant_origin_money) as assistant_origin_moneys, "
    "sum(assistantRecord.assistant_money) as assistant_moneys");
// The aliases double as the sort keys named in the ranking tables of ranking() and coachRanking(),
// so a renamed alias must be renamed there too.
const QString kCommissionSums = QStringLiteral("sum(assistantRecord.assistant_pirce) as assistantPirce, "
                                               "sum(assistantRecord.stadium_price) as stadiumPirce");

// One ranking: the records `where` selects from `from`, grouped, highest `orderBy` first.
QJsonObject rankingRows(ReportFrame &frame, const QString &columns, const QString &from, const QString &where,
    const QString &groupBy, const char *orderBy, const QString &limit)
{
    // `orderBy` has to be a column or alias found in `columns`. The group column follows it as a
    // tie-breaker, so assistants with equal sums keep one fixed order and do not move between
    // pages.
    return frame.rows(QStringLiteral("select ") + columns + QStringLiteral(" from ") + from
        + QStringLiteral(" where ") + where + QStringLiteral(" group by ") + groupBy + QStringLiteral(" order by ")
        + QLatin1String(orderBy) + QStringLiteral(" desc, ") + groupBy + limit);
}

// Service seconds of the paid records `where` selects.
double duration(ReportFrame &frame, const QString &where)
{
    // The paid state is already part of the statement, so callers pass only their further
    // conditions, and these must not be empty. Two records of 3600 and 1800 seconds with 300
    // paused in total give 5100.
    return frame.price(
        QStringLiteral("select sum(strftime('%s',end_time)) - sum(strftime('%s',start_time)) - "
                       "sum(stop_billing_second) as price from ")
        + paidRecords(frame) + QStringLiteral(" where status = 1 and ") + where);
}

// "assistantPrice", "stadiumPrice", "assistantMoney": the sums over the records `where` selects.
void putTotals(ReportFrame &frame, QJsonObject &reply, const QString &where)
{
    // A sum without "group by" yields one row even when nothing matches. Its NULL columns read as
    // 0, and the initial zeros cover a statement that delivers no row, so the three keys are
    // present in either case.
    double commission = 0, cut = 0, money = 0;
    frame.forEachRow(
        QStringLiteral("select sum(assistant_pirce), sum(stadium_price), sum(assistant_money) from ")
            + paidRecords(frame) + QStringLiteral(" where ") + where,
        [&](const QSqlQuery &query) {
            commission = query.value(0).toDouble();
            cut = query.value(1).toDouble();
            money = query.value(2).toDouble();
        });
    ReportFrame::put(reply, "assistantPrice", commission, Form::Money);
    ReportFrame::put(reply, "stadiumPrice", cut, Form::Money);
    ReportFrame::put(reply, "assistantMoney", money, Form::Money);
}

// Counts records, not assistants. Unlike duration(), it adds no condition of its own, so the
// caller has to state the record state it wants.
double count(ReportFrame &frame, const QString &where)
{
    return frame.price(QStringLiteral("select count(*) as price from ") + paidRecords(frame)
        + QStringLiteral(" where ") + where);
}

// Service seconds of one record: end minus start minus the paused seconds; 0 when a time is
// missing or unreadable.
qint64 serviceSeconds(const QJsonObject &record)
{
    // From 10:00:00 to 11:30:00 with 600 paused seconds gives 5400 - 600 = 4800. A time of 0
    // stands for one that could not be read, and subtracting it would give a huge figure.
    const qint64 start = RowSet::seconds(RowSet::text(record, "start_time"));
    const qint64 end = RowSet::seconds(RowSet::text(record, "end_time"));
    if (start == 0 || end == 0)
        return 0;
    return end - start - RowSet::integer(record, "stop_billing_second");
}

// The condition of a journal: the request's remaining keys as equality filters on the record's
// own columns, the journal's fixed values over them, paid in the period. "0" when a key names
// no column.
QString journalWhere(const ReportFrame &frame, QJsonObject request, const QJsonObject &fixed)
{
    // Whatever key is left becomes a condition on a column of the record. Paging and period keys
    // name no such condition, so they have to go before the conditions are built.
    for (const char *key : { "page", "startTime", "endTime" })
        request.remove(QLatin1String(key));
    // Inserting after the request's own keys replaces them: a request that sends status 2 still
    // reads status 1 in a journal that fixes it.
    for (auto it = fixed.begin(); it != fixed.end(); ++it)
        request.insert(it.key(), it.value());
    const std::optional<QStringList> conditions = Database::pageConditions(QStringLiteral("assistantRecord"),
        request,
        QJsonObject { { "column", "pay_time" }, { "start_time", frame.start() }, { "end_time", frame.end() } });
    // "where 0" matches nothing, so an unknown key leads to an empty page and zero counts and sums
    // under this condition. It stays false when a caller appends a further " and …" to it.
    return conditions ? conditions->join(QStringLiteral(" and ")) : QStringLiteral("0");
}

// One page of a journal with each record's service seconds and its session's table and order
// ("poolNumber" "未知" when the session or its table is gone), the tables read in one statement.
QJsonObject journalPage(
    ReportFrame &frame, const QString &where, const char *orderBy, const Database::PageWindow &window)
{
    // The id settles the order of records with the same time. Without it two pages could repeat
    // one record and skip another.
    QJsonObject page
        = frame.rows(QStringLiteral("select * from ") + paidRecords(frame) + QStringLiteral(" where ") + where
            + QStringLiteral(" order by ") + QLatin1String(orderBy) + QStringLiteral(" desc, id desc limit ")
            + QString::number(window.start) + QLatin1Char(',') + QString::number(window.size));

    QStringList sessions;
    // RowSet::change() serves as a plain loop here: the entries are only read. Several records of
    // one session put its id in the list more than once, which does not alter what "in" matches.
    RowSet::change(page, [&sessions](QJsonObject &entry) {
        sessions << QString::number(RowSet::integer(entry, "billing_record_id"));
    });
    QHash<qint64, QJsonObject> tables;
    if (!sessions.isEmpty()) {
        // The inner join returns nothing for a session whose table row is gone. Such a session is
        // therefore absent from the map, just like a deleted session, and both end in the "未知"
        // branch below.
        frame.forEachRow(QStringLiteral("select billingRecord.id, billingRecord.poolNumber, poolTable.alias, "
                                        "poolTable.is_alias, billingRecord.order_id from billingRecord join "
                                        "poolTable on poolTable.id = billingRecord.number where billingRecord.id in (")
                + sessions.join(QLatin1Char(',')) + QLatin1Char(')'),
            [&tables](const QSqlQuery &query) {
                tables.insert(query.value(0).toLongLong(),
                    QJsonObject { { "poolNumber", query.value(1).toLongLong() },
                        { "alias", query.value(2).toString() }, { "is_alias", query.value(3).toLongLong() },
                        { "order_id", query.value(4).toLongLong() } });
            });
    }
    RowSet::change(page, [&tables](QJsonObject &entry) {
        // Set before the table lookup, because that branch may leave early and the service time
        // does not depend on the table.
        entry.insert(QStringLiteral("temps"), serviceSeconds(entry));
        const auto table = tables.constFind(RowSet::integer(entry, "billing_record_id"));
        // An entry without a table keeps the order_id of its own record, while one with a table
        // has it replaced by the session's order in the loop below.
        if (table == tables.constEnd()) {
            entry.insert(QStringLiteral("poolNumber"), QStringLiteral("未知"));
            entry.insert(QStringLiteral("alias"), QString());
            entry.insert(QStringLiteral("is_alias"), 0);
            return;
        }
        for (auto it = table->begin(); it != table->end(); ++it)
            entry.insert(it.key(), it.value());
    });
    return page;
}

// The commission and the venue's cut of a journal entry as money texts.
void putCommission(QJsonObject &entry)
{
    // Adds formatted copies beside the raw columns and leaves those as they are. journal() passes
    // this function straight to RowSet::change(), and coachJournal() calls it from its own
    // callback.
    entry.insert(QStringLiteral("assistantDouble"),
        ReportFrame::figure(RowSet::number(entry, "assistant_pirce"), Form::Money));
    entry.insert(
        QStringLiteral("stadiumDouble"), ReportFrame::figure(RowSet::number(entry, "stadium_price"), Form::Money));
}

// The assistants of the records `where` selects, by their stored names, most recent first.
QJsonObject assistantsOf(ReportFrame &frame, const QString &where, const char *recent)
{
    // Grouping lists each assistant once. The name is not aggregated, so SQLite takes it from one
    // record of the group. `recent` names the column whose highest value orders the list, such as
    // end_time or id.
    return frame.rows(QStringLiteral("select assistant_user_id, assistant_user_name from ")
        + paidRecords(frame) + QStringLiteral(" where ") + where
        + QStringLiteral(" group by assistant_user_id order by max(") + QLatin1String(recent)
        + QStringLiteral(") desc"));
}

// Every column of the charge setting of each listed assistant's current level, by assistant;
// none for an assistant, level or setting that is missing. `listed` is "(id,…)".
QHash<qint64, QJsonObject> chargeSettings(ReportFrame &frame, const QString &listed)
{
    QHash<qint64, QJsonObject> settings;
    // "chargeSetting.*" brings an id of its own, so the assistant's id travels under a separate
    // alias. It becomes the key of the map and is removed from the setting before that is stored.
    const QJsonObject rows = frame.rows(
        QStringLiteral("select assistantUser.id as assistant_of_setting, chargeSetting.* from assistantUser "
                       "join assistantLevel on assistantLevel.id = assistantUser.assistant_level_id join "
                       "chargeSetting on chargeSetting.id = assistantLevel.charge_id where assistantUser.id in ")
        + listed);
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        QJsonObject setting = it->toObject();
        const qint64 owner = RowSet::integer(setting, "assistant_of_setting");
        setting.remove(QStringLiteral("assistant_of_setting"));
        settings.insert(owner, setting);
    }
    return settings;
}

// The period's paid super-assistant bookings of every kind that `where` selects: "number" units,
// "count", "assistant_money", and with `shares` the venue's cut and the commission.
void putUnitTotals(ReportFrame &frame, QJsonObject &reply, const QString &where, bool shares)
{
    // All five sums come from one statement over the same records. The conditions for units and
    // the paid state are built in, but no record type is fixed, so callers that list type 0 alone
    // may show fewer records than "count" reports here. Without `shares` the last two sums are
    // read but not put into the reply.
    double units = 0, records = 0, money = 0, cut = 0, commission = 0;
    frame.forEachRow(QStringLiteral("select sum(number), count(*), sum(assistant_money), sum(stadium_price), "
                                    "sum(assistant_pirce) from ")
            + paidRecords(frame) + QStringLiteral(" where number > 0 and status = 1 and ") + where,
        [&](const QSqlQuery &query) {
            units = query.value(0).toDouble();
            records = query.value(1).toDouble();
            money = query.value(2).toDouble();
            cut = query.value(3).toDouble();
            commission = query.value(4).toDouble();
        });
    ReportFrame::put(reply, "number", units, Form::Count);
    ReportFrame::put(reply, "count", records, Form::Count);
    ReportFrame::put(reply, "assistant_money", money, Form::Money);
    if (shares) {
        ReportFrame::put(reply, "total_stadium_price", cut, Form::Money);
        ReportFrame::put(reply, "total_assistant_pirce", commission, Form::Money);
    }
}

// The closing step of the reports that page or rank paid records. The status is logged from the
// finished reply, so the log shows what the caller really receives, together with the period used.
QJsonObject answer(const ReportFrame &frame, const char *operation, const QString &message,
    const QJsonObject &reply)
{
    const QJsonObject answer = frame.reply(message, reply);
    qDebug() << operation << answer.value(QLatin1String("status")).toInt() << frame.start() << frame.end();
    return answer;
}

} // namespace

// Four rankings share one condition and differ only in their sort key; the totals then use that
// condition without the page limit. The assistant list, the count and the duration use wider
// conditions, so they need not agree with the rankings.
QJsonObject AssistantStatement::ranking(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const QString filter = integerFilters(request, { "assistant_user_id" });

    // Without a limit every assistant is ranked; a limit of 0 still shows the first twenty.
    const Database::PageWindow window = Database::pageWindow(request.value(QLatin1String("page")).toObject());
    // A size of 0 becomes start plus 20, which from the beginning reads " limit 0,20". A positive
    // size is used as it is, so start 20 and size 10 give " limit 20,10".
    const qint64 rows = window.size > 0 ? qint64(window.size) : window.start + 20;
    const QString limit
        = QStringLiteral(" limit ") + QString::number(window.start) + QLatin1Char(',') + QString::number(rows);

    // The table prefix is needed because this text is also used in the statement below that joins
    // assistantUser.
    const QString period = frame.within(QStringLiteral("assistantRecord.pay_time"));
    // The condition takes paid table service only: number = 0 leaves out the bookings sold in
    // units, and order_id = 0 those tied to an order. The optional assistant filter comes last
    // because it begins with " and ".
    const QString ranked = QStringLiteral("assistantRecord.type = 0 and assistantRecord.status = 1 and "
                                          "assistantRecord.order_id = 0 and assistantRecord.number = 0 and ")
        + period + filter;

    QJsonObject data;
    // Current names of the assistants, read once for the four rankings.
    QHash<qint64, QString> names;
    // The name stored in a record dates from when it was written. Reading the current ones into a
    // map spares a lookup per entry and per ranking.
    frame.forEachRow(QStringLiteral("select id, name from assistantUser"),
        [&names](const QSqlQuery &query) { names.insert(query.value(0).toLongLong(), query.value(1).toString()); });
    // Each pair holds the reply key and the column to sort by. The second must be an alias from
    // kRankingSums or kCommissionSums, since both sets of sums are selected for each ranking.
    const std::pair<const char *, const char *> rankings[] = { { "durationDesc", "temps" },
        { "expenseDesc", "assistant_moneys" }, { "assistantDesc", "assistantPirce" },
        { "stadiumDesc", "stadiumPirce" } };
    for (const auto &[key, orderBy] : rankings) {
        // "*" under a "group by" gives the plain columns of one record of the assistant, so only
        // the summed aliases describe the whole group.
        QJsonObject entries = rankingRows(frame,
            QStringLiteral("*, sum(billing_second) as billingSecond, ") + kCommissionSums
                + QStringLiteral(", ") + kRankingSums,
            paidRecords(frame), ranked, QStringLiteral("assistant_user_id"), orderBy, limit);
        // An assistant without a staff row keeps the name stored in the record.
        RowSet::change(entries, [&names](QJsonObject &entry) {
            const auto name = names.constFind(RowSet::integer(entry, "assistant_user_id"));
            if (name != names.constEnd())
                entry.insert(QStringLiteral("assistant_user_name"), *name);
        });
        data.insert(QLatin1String(key), entries);
    }
    // Every assistant on the staff who served in the period, whatever the state of the record.
    data.insert(QStringLiteral("assistant"),
        frame.rows(QStringLiteral("select assistant_user_id, assistantUser.name as assistant_user_name from ")
            + paidRecords(frame)
            + QStringLiteral(" join assistantUser on assistantRecord.assistant_user_id = "
                             "assistantUser.id where assistantRecord.type = 0 and ")
            + period
            + QStringLiteral(" and assistantRecord.order_id = 0 group by assistantRecord.assistant_user_id "
                             "order by max(assistantRecord.id) desc")));

    QJsonObject reply { { QStringLiteral("data"), data } };
    // The grouping sits in a subquery so that the outer count returns the number of groups. Three
    // assistants with ten records between them give 3, not 10.
    ReportFrame::put(reply, "total",
        frame.price(QStringLiteral("select count(*) as price from (select assistant_user_id from ")
            + paidRecords(frame) + QStringLiteral(" where ") + ranked
            + QStringLiteral(" group by assistant_user_id)")),
        Form::Count);
    // States 0 to 3 are counted, not just the paid state 1, so this can be higher than the number
    // of records behind the rankings.
    ReportFrame::put(reply, "count",
        count(frame,
            QStringLiteral("status in (0,1,2,3) and type = 0 and order_id = 0 and number = 0 and ") + period
                + filter),
        Form::Count);
    // Bookings with a number above 0 are not excluded here, unlike in the ranking condition, so
    // their time is part of this figure.
    ReportFrame::put(reply, "duration",
        duration(frame, QStringLiteral("type = 0 and order_id = 0 and ") + period + filter), Form::Seconds);
    // The sums cover every matching record of the period, not just the assistants on the requested
    // page.
    putTotals(frame, reply, ranked);
    return answer(frame, "Statement::assistant", QStringLiteral("查询成功"), reply);
}

QJsonObject AssistantStatement::journal(QJsonObject request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    // Used for the duration alone. The journal's own condition already holds the assistant,
    // because journalWhere() turns the request's keys into conditions.
    const QString filter = integerFilters(request, { "assistant_user_id" });
    const QString period = frame.within(QStringLiteral("assistantRecord.pay_time"));
    // Paid assistant service of table sessions only.
    const QString where = journalWhere(
        frame, request, QJsonObject { { "status", 1 }, { "type", 0 }, { "order_id", 0 }, { "number", 0 } });
    // Fetches the page first; the session's table and the service seconds are filled in by
    // journalPage(), and the commission texts are added afterwards.
    QJsonObject page = journalPage(
        frame, where, "end_time", Database::pageWindow(request.value(QLatin1String("page")).toObject()));
    RowSet::change(page, putCommission);

    QJsonObject reply { { QStringLiteral("data"), page },
        { QStringLiteral("assistant"), assistantsOf(frame, where, "end_time") } };
    // "total" is the number of records matching the condition over all pages, and "count" the
    // number on this page. With 45 matches and a page size of 20, the third page reports 45 and 5.
    ReportFrame::put(reply, "total", count(frame, where), Form::Count);
    ReportFrame::put(reply, "count", page.size(), Form::Count);
    putTotals(frame, reply, where);
    // Only the assistant narrows this figure. Other keys of the request, which do narrow the page
    // and its totals, have no effect on it.
    ReportFrame::put(reply, "duration",
        duration(frame, QStringLiteral("type = 0 and order_id = 0 and ") + period + filter), Form::Seconds);
    // Taken from the income rows of the period as a whole, so it stays the same when the request
    // names one assistant.
    ReportFrame::put(reply, "payAssistant",
        frame.price(QStringLiteral("select sum(payAssistant) as price from income where ")
            + frame.within(QStringLiteral("time"))),
        Form::Money);
    // Adds two sources: the gap between original and charged money on the paid records, and the
    // amounts in the erase rows. A record of 100 charged at 80 and an erase row of 5 give 25.
    // Neither part is narrowed to the requested assistant.
    ReportFrame::put(reply, "eraseAssistant",
        frame.price(QStringLiteral("select sum(origin_billing_price - assistant_money) as price from ")
            + paidRecords(frame)
            + QStringLiteral(" "
                             "where type = 0 and status = 1 and number = 0 and ")
            + period)
            + frame.price(QStringLiteral("select sum(eraseAssistant) as price from erase where ")
                + frame.within(QStringLiteral("time"))),
        Form::Money);
    return answer(frame, "Statement::assistantBusines", QStringLiteral("查询成功！"), reply);
}

// Groups the paid records by coach rather than by assistant. Two nested conditions carry the
// method: `coached` for records in whatever state, and `paid`, which adds the paid state and the
// request's filters.
QJsonObject AssistantStatement::coachRanking(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    // Either key, or both, may be sent. Both are columns of the assistant record, which the prefix
    // makes clear once coach is joined.
    const QString filter = integerFilters(request, { "coach_id", "assistant_user_id" });
    const QString period = frame.within(QStringLiteral("assistantRecord.pay_time"));
    // No state is fixed here, because the coach list and the count below also take records that
    // are not in the paid state.
    const QString coached = QStringLiteral("assistantRecord.type = 0 and assistantRecord.order_id = 0 and "
                                           "assistantRecord.coach_id > 0 and ")
        + period;
    const QString paid = QStringLiteral("assistantRecord.status = 1 and ") + coached + filter;

    QJsonObject data;
    const QString limit = topN(request);
    const std::pair<const char *, const char *> rankings[] = { { "durationDesc", "temps" },
        { "expenseDesc", "assistant_moneys" }, { "assistantDesc", "assistantPirce" },
        { "stadiumDesc", "stadiumPirce" } };
    // The inner join drops records whose coach row no longer exists. The totals below read the
    // records without that join, so they can exceed the sum of a ranking even when no limit cuts
    // it.
    for (const auto &[key, orderBy] : rankings) {
        // A column both tables have holds the coach's value.
        data.insert(QLatin1String(key),
            rankingRows(frame,
                QStringLiteral("assistantRecord.*, coach.*, ") + kCommissionSums + QStringLiteral(", ")
                    + kRankingSums + QStringLiteral(", coach.name as coach_name"),
                paidRecords(frame) + QStringLiteral(" join coach on coach.id = assistantRecord.coach_id"),
                paid, QStringLiteral("assistantRecord.coach_id"), orderBy, limit));
    }
    // Neither a coach nor a state is asked for, so assistants who served without a coach in the
    // period are listed as well.
    data.insert(QStringLiteral("assistant"),
        assistantsOf(frame, QStringLiteral("type = 0 and order_id = 0 and ") + period, "id"));
    // The request's filter is left out, so choosing one coach does not shorten this list. An entry
    // appears once per coach, the one with the newest record first.
    data.insert(QStringLiteral("coach"),
        frame.rows(QStringLiteral("select coach.id, coach.name from ") + paidRecords(frame)
            + QStringLiteral(" join coach on coach.id = "
                             "assistantRecord.coach_id where ")
            + coached
            + QStringLiteral(" group by assistantRecord.coach_id order by max(assistantRecord.id) desc")));

    QJsonObject reply { { QStringLiteral("data"), data } };
    // Adds the states 0 to 3 to the unrestricted condition; the money sums after it take paid
    // records alone.
    ReportFrame::put(reply, "count",
        count(frame, QStringLiteral("assistantRecord.status in (0,1,2,3) and ") + coached + filter), Form::Count);
    // Paid records only: a reversed booking earned nothing.
    putTotals(frame, reply, paid);
    return answer(frame, "Statement::coach", QStringLiteral("查询成功"), reply);
}

QJsonObject AssistantStatement::coachJournal(QJsonObject request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    // The fixed values can only express equality, so the test for a coach is added as text. If
    // journalWhere() answered "0", the whole condition remains false.
    const QString where
        = journalWhere(frame, request, QJsonObject { { "status", 1 }, { "type", 0 }, { "order_id", 0 } })
        + QStringLiteral(" and assistantRecord.coach_id > 0");
    QJsonObject page = journalPage(
        frame, where, "pay_time", Database::pageWindow(request.value(QLatin1String("page")).toObject(), true));

    // Every coach, deleted ones included, and their names for the page.
    const QJsonObject coaches = frame.rows(QStringLiteral("select id, name from coach"));
    // Built from the coach list that is also sent in the reply, so one read serves both purposes.
    QHash<qint64, QString> names;
    for (auto it = coaches.begin(); it != coaches.end(); ++it)
        names.insert(RowSet::integer(it->toObject(), "id"), RowSet::text(it->toObject(), "name"));
    RowSet::change(page, [&names](QJsonObject &entry) {
        const auto name = names.constFind(RowSet::integer(entry, "coach_id"));
        // An unknown coach gives an explicit null, so the key is present on each entry of the
        // page.
        entry.insert(QStringLiteral("coach_name"), name == names.constEnd() ? QJsonValue() : QJsonValue(*name));
        putCommission(entry);
    });

    QJsonObject reply { { QStringLiteral("data"), page },
        { QStringLiteral("assistant"), assistantsOf(frame, where, "pay_time") },
        { QStringLiteral("coach"), coaches } };
    ReportFrame::put(reply, "total", count(frame, where), Form::Count);
    ReportFrame::put(reply, "count", page.size(), Form::Count);
    putTotals(frame, reply, where);
    // The request's keys are not applied here: this is the time of all paid records with a coach
    // in the period, even when the page shows a single coach.
    ReportFrame::put(reply, "duration",
        duration(frame,
            QStringLiteral("type = 0 and coach_id > 0 and ") + frame.within(QStringLiteral("pay_time"))),
        Form::Seconds);
    return answer(frame, "Statement::coachBusines", QStringLiteral("查询成功！"), reply);
}

// Covers records of type 1 in the same pattern as ranking(), with the limit taken from "number"
// instead of a page.
QJsonObject AssistantStatement::leaseRanking(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const QString filter = integerFilters(request, { "assistant_user_id" });
    // Holds the type and the period only. The assistant list uses it as it stands, while the
    // rankings and sums add the paid state and the request's filter.
    const QString leases = QStringLiteral("assistantRecord.type = 1 and ")
        + frame.within(QStringLiteral("assistantRecord.pay_time"));
    const QString paid = QStringLiteral("assistantRecord.status = 1 and ") + leases + filter;

    QJsonObject data;
    const QString limit = topN(request);
    // Both sort keys come from kRankingSums, so the commission sums are not selected. Each entry
    // also gets its number of records as "count".
    for (const auto &[key, orderBy] :
        { std::pair { "durationDesc", "temps" }, std::pair { "expenseDesc", "assistant_moneys" } }) {
        data.insert(QLatin1String(key),
            rankingRows(frame, QStringLiteral("*, count(*) as count, ") + kRankingSums, paidRecords(frame),
                paid, QStringLiteral("assistant_user_id"), orderBy, limit));
    }
    // Not narrowed by the request, so the list names the other assistants even when the rankings
    // are limited to one.
    data.insert(QStringLiteral("assistant"), assistantsOf(frame, leases, "id"));

    QJsonObject reply { { QStringLiteral("data"), data } };
    ReportFrame::put(reply, "count",
        count(frame, QStringLiteral("assistantRecord.status in (0,1,2,3) and ") + leases + filter), Form::Count);
    // The sums ignore the ranking limit: with "number" set to 5 they still cover the assistants
    // after the fifth.
    putTotals(frame, reply, paid);
    return answer(frame, "Statement::lease", QStringLiteral("查询成功"), reply);
}

QJsonObject AssistantStatement::leaseJournal(QJsonObject request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    // Only the state and the type are fixed. Unlike the table journals, order_id and number are
    // left open, so the request may filter on them.
    const QString where = journalWhere(frame, request, QJsonObject { { "status", 1 }, { "type", 1 } });
    QJsonObject page = journalPage(
        frame, where, "pay_time", Database::pageWindow(request.value(QLatin1String("page")).toObject()));
    // The award: a fixed amount (2) or a percentage of the money charged (3).
    RowSet::change(page, [](QJsonObject &entry) {
        // Kind 2 with a value of 15 gives 15. Kind 3 with a value of 10 on 200 charged gives 10 /
        // 100 * 200 = 20. Any other kind gives 0. The result uses the key "assistantDouble", which
        // holds the commission in the other journals.
        const qint64 kind = RowSet::integer(entry, "award_type");
        const double value = RowSet::number(entry, "award_value");
        const double award = kind == 2 ? value : kind == 3 ? value / 100 * RowSet::number(entry, "assistant_money") : 0;
        entry.insert(QStringLiteral("assistantDouble"), ReportFrame::figure(award, Form::Money));
    });

    QJsonObject reply { { QStringLiteral("data"), page } };
    // Both figures follow the request's filters, in contrast to the money totals after them.
    ReportFrame::put(reply, "total", count(frame, where), Form::Count);
    ReportFrame::put(reply, "count", page.size(), Form::Count);
    // Every paid lease of the period, whatever the request narrows the page to.
    putTotals(frame, reply,
        QStringLiteral("status = 1 and type = 1 and ") + frame.within(QStringLiteral("pay_time")));
    return answer(frame, "Statement::leaseBusines", QStringLiteral("查询成功！"), reply);
}

// One entry per assistant, joining time-billed service and bookings sold in units. The page is
// read first, then three lookups for just the assistants on it, and a final pass merges them by
// assistant id.
QJsonObject AssistantStatement::summary(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const QString filter = assistantFilter(request);
    const QString period = frame.within(QStringLiteral("pay_time"));
    // Contains bookings with and without units, so "assistant_money" of an entry is the sum of
    // both. The final pass splits it again.
    const QString served = QStringLiteral("status = 1 and type = 0 and ") + period + filter;

    const Database::PageWindow window = Database::pageWindow(request.value(QLatin1String("page")).toObject());
    // In "order by", assistant_money means the alias, that is the sum of the group and not the
    // column of one record. The assistant id after it keeps pages stable when two sums are equal.
    QJsonObject page = frame.rows(
        QStringLiteral(
            "select assistant_user_name, assistant_user_id, assistant_level_name, assistant_level_id, "
            "sum(billing_second) as billingSecond, sum(number) as number, sum(assistant_money) as "
            "assistant_money, coalesce(sum(strftime('%s',end_time)) - sum(strftime('%s',start_time)) - "
            "sum(stop_billing_second), 0) as duration from ")
        + paidRecords(frame) + QStringLiteral(" where ") + served
        + QStringLiteral(
            " group by assistant_user_id order by assistant_money desc, assistant_user_id limit ")
        + QString::number(window.start) + QLatin1Char(',') + QString::number(window.size));

    // The figures of the page's assistants, each read once for the whole page.
    QStringList ids;
    // Collects the ids so that each lookup below is one statement for the page instead of one per
    // assistant.
    RowSet::change(page, [&ids](QJsonObject &entry) {
        ids << QString::number(RowSet::integer(entry, "assistant_user_id"));
    });
    // Keyed by assistant id. An assistant absent from a map reads as 0 or as an empty object, so
    // the final pass needs no check except for the name.
    QHash<qint64, double> unitMoney;
    QHash<qint64, QString> names;
    QHash<qint64, double> unitPrices;
    QHash<qint64, QJsonObject> settings;
    // An empty page would produce an empty "in" list, so the lookups are skipped altogether.
    if (!ids.isEmpty()) {
        const QString listed = QLatin1Char('(') + ids.join(QLatin1Char(',')) + QLatin1Char(')');
        // The same condition as the page plus number > 0, which makes this a true part of the
        // page's sum and lets the rest be found by subtraction.
        frame.forEachRow(QStringLiteral("select assistant_user_id, sum(assistant_money) from ")
                + paidRecords(frame) + QStringLiteral(" where ") + served
                + QStringLiteral(" and number > 0 and assistant_user_id in ") + listed
                + QStringLiteral(" group by assistant_user_id"),
            [&unitMoney](const QSqlQuery &query) {
                unitMoney.insert(query.value(0).toLongLong(), query.value(1).toDouble());
            });
        // The left join keeps an assistant whose level is gone: the name is still read, and the
        // NULL price becomes 0.
        frame.forEachRow(QStringLiteral("select assistantUser.id, assistantUser.name, "
                                        "assistantLevel.single_assistant_price from assistantUser left join "
                                        "assistantLevel on assistantLevel.id = assistantUser.assistant_level_id "
                                        "where assistantUser.id in ")
                + listed,
            [&names, &unitPrices](const QSqlQuery &query) {
                names.insert(query.value(0).toLongLong(), query.value(1).toString());
                unitPrices.insert(query.value(0).toLongLong(), query.value(2).toDouble());
            });
        settings = chargeSettings(frame, listed);
    }
    RowSet::change(page, [&](QJsonObject &entry) {
        const qint64 id = RowSet::integer(entry, "assistant_user_id");
        // Read before the same key is overwritten with its formatted form further down.
        const double money = RowSet::number(entry, "assistant_money");
        const double units = unitMoney.value(id);
        // The time-billed part is what remains after the units: 500 in all with 180 from units
        // gives 320.
        ReportFrame::put(entry, "classFee", money - units, Form::Money);
        ReportFrame::put(entry, "single_assistant_price_total", units, Form::Money);
        ReportFrame::put(entry, "assistant_money", money, Form::Money);
        entry.insert(QStringLiteral("chargeSetting"), settings.value(id));
        // The current price of the assistant's level plus the venue's own amount, so 30 and 5 show
        // 35. It is not taken from the bookings, which may have been made at other prices.
        ReportFrame::put(
            entry, "uniPirce", unitPrices.value(id) + ReaderCopy::of(g_dStadiumAssistantPrice), Form::Money);
        const auto name = names.constFind(id);
        if (name != names.constEnd())
            entry.insert(QStringLiteral("assistant_user_name"), *name);
    });

    QJsonObject reply { { QStringLiteral("data"), page } };
    // Counts the groups of the page's condition, and therefore assistants, over all pages.
    ReportFrame::put(reply, "total",
        frame.price(QStringLiteral("select count(*) as price from (select assistant_user_id from ")
            + paidRecords(frame)
            + QStringLiteral(" "
                             "where ")
            + served + QStringLiteral(" group by assistant_user_id)")),
        Form::Count);
    // Passes the period and the filter without the type, so these unit totals also take bookings
    // of types other than 0.
    putUnitTotals(frame, reply, period + filter, false);
    return answer(frame, "Statement::assistantConfluence", QStringLiteral("查询成功！"), reply);
}

// Shows the present, so it reads assistantRecord directly and not through paidRecords(); the
// period only appears in the frame. `everyone` ignores the request's paging.
QJsonObject AssistantStatement::serving(const QJsonObject &request, bool everyone)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();

    // Every serving record of an assistant on the staff at a session, oldest first; one element
    // per assistant and table, timed from that table's first serving record.
    struct Table
    {
        // Either the alias as text or the table number, as decided when the row is read.
        QJsonValue shown;
        qint64 seconds = 0;
    };
    struct Assistant
    {
        QString name;
        // A vector keeps the tables in the order of their first record. It is searched by table
        // number, which is quick enough for the few tables of one assistant.
        std::vector<std::pair<QString, Table>> tables;
    };
    // The map sorts by id, so the order of first appearance has to be kept separately. Paging runs
    // over this list.
    std::vector<qint64> order;
    std::map<qint64, Assistant> assistants;
    // One moment for all rows, so that times within a reply can be compared and added.
    const qint64 now = RowSet::seconds(SystemClock::now());
    // Ordering by record id matters, since the first record met for an assistant and table is the
    // one kept. The left join lets a session appear by its number even when the table row is gone,
    // while the join on assistantUser drops people without a staff row.
    frame.forEachRow(
        QStringLiteral("select assistantRecord.assistant_user_id, assistantRecord.assistant_user_name, "
                       "billingRecord.poolNumber, poolTable.alias, poolTable.is_alias, assistantRecord.start_time, "
                       "assistantRecord.stop_billing_second, assistantRecord.status, assistantRecord.timer from "
                       "assistantRecord join billingRecord on billingRecord.id = assistantRecord.billing_record_id "
                       "join assistantUser on assistantUser.id = assistantRecord.assistant_user_id left join "
                       "poolTable on poolTable.id = billingRecord.number where assistantRecord.status in (0,3) "
                       "order by assistantRecord.id"),
        [&](const QSqlQuery &query) {
            const qint64 id = query.value(0).toLongLong();
            auto [it, added] = assistants.try_emplace(id);
            // The assistant is registered before the table number is checked. Someone serving only
            // at a session without a number is therefore still listed, with no tables and a total
            // of 0.
            if (added) {
                order.push_back(id);
                it->second.name = query.value(1).toString();
            }
            // A session without a table number cannot be shown.
            if (query.value(2).isNull())
                return;
            const QString number = query.value(2).toString();
            auto &tables = it->second.tables;
            // A later record at the same table is ignored, so its time does not add to or restart
            // the first one.
            for (const auto &table : tables) {
                if (table.first == number)
                    return;
            }
            Table table;
            table.shown = query.value(4).toInt() == 1 ? QJsonValue(query.value(3).toString()) : QJsonValue(number);
            const qint64 start = RowSet::seconds(query.value(5).toString());
            // A start that cannot be read leaves the time at 0 instead of counting from the epoch.
            if (start != 0) {
                qint64 paused = query.value(6).toLongLong();
                const qint64 pausedSince = RowSet::seconds(query.value(8).toString());
                // State 3 with a readable timer is a pause still running, whose length is not yet
                // in the stored seconds. Started 3600 seconds ago, 300 paused earlier and 200
                // since the timer gives 3600 - 500 = 3100.
                if (query.value(7).toInt() == 3 && pausedSince != 0)
                    paused += now - pausedSince;
                // The lower bound keeps the time from turning negative if the start or the pauses
                // lie ahead of the clock.
                table.seconds = std::max<qint64>(0, now - start - paused);
            }
            tables.emplace_back(number, table);
        });

    // One page of assistants; without a limit, every one.
    qint64 first = 0, last = qint64(order.size());
    if (!everyone) {
        const QJsonObject paging = request.value(QLatin1String("page")).toObject();
        const qint64 limit = JsonRead::integerOr(paging.value(QLatin1String("limit")), 0);
        const qint64 pageNumber = JsonRead::integerOr(paging.value(QLatin1String("page")), 0);
        if (limit > 0) {
            // With 25 assistants and a limit of 10, page 3 covers 20 to 25. Pages 0 and 1 both
            // begin at the start, and a page past the end has first equal to last and comes out
            // empty.
            first = std::min(last, std::max<qint64>(0, pageNumber - 1) * limit);
            last = std::min(last, first + limit);
        }
    }
    QJsonObject data;
    for (qint64 k = first; k < last; ++k) {
        const Assistant &assistant = assistants.at(order[std::size_t(k)]);
        QJsonObject tables;
        qint64 total = 0;
        int j = 0;
        // Tables are numbered from "1", and their seconds add up to the assistant's total.
        for (const auto &[number, table] : assistant.tables) {
            tables.insert(QString::number(++j), QJsonObject { { "poolNumber", table.shown }, { "time", table.seconds } });
            total += table.seconds;
        }
        // The keys begin at "1" on each page, whatever the position in the full list.
        data.insert(QString::number(k - first + 1),
            QJsonObject { { "assistant_user_name", assistant.name }, { "total_time", total },
                { "combined_dataJsons", tables } });
    }
    QJsonObject reply { { QStringLiteral("data"), data } };
    // The number of assistants before paging, so it does not shrink to the size of the page.
    ReportFrame::put(reply, "total", double(order.size()), Form::Count);
    // Replies without answer() because the log line here carries the number of assistants in place
    // of the period.
    const QJsonObject answer = frame.reply(QStringLiteral("查询成功"), reply);
    qDebug() << "Statement::assistantViewAllStatement" << answer.value(QLatin1String("status")).toInt()
             << order.size();
    return answer;
}

namespace {

// The current name of every assistant on the staff, by id.
QHash<qint64, QString> staffNames(ReportFrame &frame)
{
    // No condition on is_del, so staff rows marked as deleted supply a name too; reconciliation()
    // reads its names with that condition.
    QHash<qint64, QString> names;
    frame.forEachRow(QStringLiteral("select id, name from assistantUser"),
        [&names](const QSqlQuery &query) { names.insert(query.value(0).toLongLong(), query.value(1).toString()); });
    return names;
}

// Overwrites the name only where the id is known, so entries of people without a staff row keep
// the name stored with the booking.
void renameFromStaff(QJsonObject &rows, const QHash<qint64, QString> &names)
{
    RowSet::change(rows, [&names](QJsonObject &entry) {
        const auto name = names.constFind(RowSet::integer(entry, "assistant_user_id"));
        if (name != names.constEnd())
            entry.insert(QStringLiteral("assistant_user_name"), *name);
    });
}

// "payType" of each super-assistant booking on the page: the channel of each payment of its
// session (or of its assistant order) in the order paid, then "会员卡" and "连锁会员卡" for card
// uses, "免单" and "手动优惠" from its order; the session's order as "order_id". Read in sets.
void labelPayments(ReportFrame &frame, QJsonObject &page)
{
    // The work runs in three stages: collect the ids of the page, read everything about them in
    // sets, then label each entry from the maps. A booking belongs to its session if it has one,
    // otherwise to its assistant order; with neither it adds no id.
    QList<qint64> sessions, assistantOrders;
    RowSet::change(page, [&](QJsonObject &entry) {
        if (const qint64 b = RowSet::integer(entry, "billing_record_id"))
            sessions << b;
        else if (const qint64 o = RowSet::integer(entry, "order_id"))
            assistantOrders << o;
    });
    // Payment names by (payment type, paid id), each with its date.
    QHash<QPair<int, qint64>, QList<QPair<QString, QString>>> paid;
    // Session ids and assistant order ids share the column billing_record_id and may be equal, so
    // the payment type is part of the key. Ordering by id makes each list follow the order in
    // which payments were recorded.
    const auto readPayments = [&](int type, const QList<qint64> &ids) {
        if (ids.isEmpty())
            return;
        frame.forEachRow(QStringLiteral("select billing_record_id, pay_type, date from payRecord where type = ")
                + QString::number(type) + QStringLiteral(" and billing_record_id in (") + SalePayments::inList(ids)
                + QStringLiteral(") order by id"),
            [&](const QSqlQuery &query) {
                paid[{ type, query.value(0).toLongLong() }] << qMakePair(
                    query.value(2).toString(), Database::payTypeName(query.value(1).toInt()));
            });
    };
    // A session's reversals, and its card uses with their dates: a booking paid at a moment names
    // the payments from the session's last reversal before it up to it, so a closed day's line
    // does not gain the payments made after a later reversal.
    QHash<qint64, QStringList> reversals;
    QHash<qint64, QStringList> sessionCardUses;
    if (!sessions.isEmpty()) {
        // "indexed by" binds SQLite to that index: the statement fails if it does not exist, so
        // dropping or renaming the index means changing this text.
        frame.forEachRow(QStringLiteral("select line_id, time from billingReversal indexed by "
                                        "idx_billingReversal_line_id where line_id in (")
                + SalePayments::inList(sessions) + QLatin1Char(')'),
            [&](const QSqlQuery &query) { reversals[query.value(0).toLongLong()] << query.value(1).toString(); });
        frame.forEachRow(QStringLiteral("select billing_id, date from memberCardUseRecord where is_our = 1 "
                                        "and status = 1 and billing_id in (")
                + SalePayments::inList(sessions) + QLatin1Char(')'),
            [&](const QSqlQuery &query) { sessionCardUses[query.value(0).toLongLong()] << query.value(1).toString(); });
    }
    // Type 1 reads the payments of sessions and type 6 those of assistant orders. The labelling
    // pass picks the same two numbers when it looks them up.
    readPayments(1, sessions);
    readPayments(6, assistantOrders);
    // The order is taken from the session, because that is where the free mark and the erase of a
    // table bill are found.
    QHash<qint64, qint64> sessionOrders;
    if (!sessions.isEmpty()) {
        frame.forEachRow(QStringLiteral("select id, order_id from billingRecord where id in (")
                + SalePayments::inList(sessions) + QLatin1Char(')'),
            [&](const QSqlQuery &query) { sessionOrders.insert(query.value(0).toLongLong(), query.value(1).toLongLong()); });
    }

    // What the labelling pass needs for one entry, stored in page order and found again by
    // position.
    struct Booking
    {
        qint64 bill, kind, order, member, chain, origin;
    };
    QList<Booking> bookings;
    QList<qint64> orders, bills;
    RowSet::change(page, [&](QJsonObject &entry) {
        Booking b;
        const qint64 session = RowSet::integer(entry, "billing_record_id");
        b.order = RowSet::integer(entry, "order_id");
        b.bill = session != 0 ? session : b.order;
        // These numbers match the status column of the card uses, 1 for a session and 4 for an
        // assistant order. They differ from the payment types 1 and 6 above.
        b.kind = session != 0 ? 1 : 4;
        // Replaces the entry's own order_id, also in the reply. If the session row is gone, the
        // value stored with the booking stays in use.
        if (session != 0 && sessionOrders.contains(session)) {
            b.order = sessionOrders.value(session);
            entry.insert(QStringLiteral("order_id"), b.order);
        }
        b.member = RowSet::integer(entry, "member_id");
        b.chain = RowSet::integer(entry, "user_member_cloud_id");
        b.origin = RowSet::integer(entry, "origin_stadium");
        bookings << b;
        if (b.order != 0)
            orders << b.order;
        bills << b.bill;
    });
    struct Binding
    {
        qint64 member, origin;
    };
    QHash<qint64, Binding> bindings;
    QHash<qint64, QStringList> orderMarks;
    QHash<qint64, QList<QPair<QString, double>>> erasedAt;
    QHash<qint64, QStringList> freeAt;
    if (!orders.isEmpty()) {
        // Each insert replaces the one before it, so with descending ids the binding with the
        // lowest id is the one that remains for an order.
        frame.forEachRow(QStringLiteral("select order_id, member_id, origin_stadium from memberBindingOrder where "
                                        "order_id in (")
                + SalePayments::inList(orders) + QStringLiteral(") order by id desc"),
            [&](const QSqlQuery &query) {
                bindings.insert(query.value(0).toLongLong(), { query.value(1).toLongLong(), query.value(2).toLongLong() });
            });
        frame.forEachRow(QStringLiteral("select id, is_free, erase_price from orders where id in (")
                + SalePayments::inList(orders) + QLatin1Char(')'),
            [&](const QSqlQuery &query) {
                // The marks as the order stands now. They apply to bookings whose bill was not
                // reversed after their payment.
                QStringList &marks = orderMarks[query.value(0).toLongLong()];
                if (query.value(1).toLongLong() != 0)
                    marks << QStringLiteral("免单");
                if (query.value(2).toDouble() > 0)
                    marks << QStringLiteral("手动优惠");
            });
        // A bill reversed since its payment names the marks as paid then: its erase by the erase
        // rows dated at that payment, its free mark by what the reversal kept.
        frame.forEachRow(QStringLiteral("select order_id, time, ") + tables::income::eraseRowSum()
                + QStringLiteral(" from erase indexed by idx_erase_order_id where order_id in (")
                + SalePayments::inList(orders) + QLatin1Char(')'),
            [&](const QSqlQuery &query) {
                // Erase amounts stay separate with their times, because the final pass adds up
                // only those that belong to the booking's payment.
                erasedAt[query.value(0).toLongLong()]
                    << qMakePair(query.value(1).toString(), query.value(2).toDouble());
            });
        frame.forEachRow(
            QStringLiteral("select order_id, paid_time from freeBillReversal where is_free = 1 and "
                           "order_id in (")
                + SalePayments::inList(orders) + QLatin1Char(')'),
            [&](const QSqlQuery &query) {
                freeAt[query.value(0).toLongLong()] << query.value(1).toString();
            });
    }
    // Pairs of status and bill id: a session and an assistant order with the same number stay
    // apart.
    QSet<QPair<qint64, qint64>> cardUses;
    QSet<QString> chainUses;
    if (!bills.isEmpty()) {
        frame.forEachRow(QStringLiteral("select status, billing_id from memberCardUseRecord where is_our = 1 and "
                                        "status in (1,4) and billing_id in (")
                + SalePayments::inList(bills) + QLatin1Char(')'),
            [&](const QSqlQuery &query) { cardUses.insert({ query.value(0).toLongLong(), query.value(1).toLongLong() }); });
        frame.forEachRow(QStringLiteral("select status, billing_id, member_id, origin_stadium from "
                                        "memberCardUseRecordCloud where is_our = 1 and status in (1,4) and billing_id in (")
                + SalePayments::inList(bills) + QLatin1Char(')'),
            [&](const QSqlQuery &query) {
                // Joined as status, bill, member and origin, for example "1:57:12:3". The lookup
                // in the final pass must join its values in the same order and with the same
                // separator.
                chainUses.insert(QStringList { query.value(0).toString(), query.value(1).toString(),
                    query.value(2).toString(), query.value(3).toString() }
                                     .join(QLatin1Char(':')));
            });
    }

    // Depends on this pass visiting the entries in the same order as the pass that filled the
    // bookings.
    int i = 0;
    RowSet::change(page, [&](QJsonObject &entry) {
        Booking b = bookings.at(i++);
        // Stays empty for an assistant order, which switches off the time window, so all payments
        // of such an order are named.
        const QString at = b.kind == 1 ? RowSet::text(entry, "pay_time") : QString();
        QString after;
        // Finds the latest reversal before the payment. Times are compared as text, which relies
        // on them sharing one sortable format.
        for (const QString &reversal : reversals.value(b.bill))
            if (reversal < at && reversal > after)
                after = reversal;
        // With reversals at 10:00 and 14:00 and a booking paid at 12:00, the window runs from
        // after 10:00 up to and including 12:00. A payment at 09:50 or at 15:00 is left out.
        const auto within = [&at, &after](const QString &date) {
            return at.isEmpty() || ((after.isEmpty() || date > after) && date <= at);
        };
        QStringList pieces;
        for (const auto &line : paid.value({ b.kind == 1 ? 1 : 6, b.bill }))
            if (within(line.first))
                pieces << line.second;
        const auto binding = bindings.constFind(b.order);
        if (binding != bindings.constEnd()) {
            // The binding of the order takes precedence over what the booking holds. An origin
            // other than 0 marks the member as a chain member; otherwise the chain id is cleared,
            // so no chain card is named.
            b.member = binding->member;
            b.origin = binding->origin;
            b.chain = b.origin != 0 ? b.member : 0;
        }
        // Paid at a moment: a card use of that payment names the card, whether or not the card
        // is still bound to the bill.
        bool cardPaid = false;
        if (!at.isEmpty())
            for (const QString &use : sessionCardUses.value(b.bill))
                cardPaid = cardPaid || within(use);
        // Without a payment moment the label needs both a member and a card use for this kind and
        // bill. With one, only a card use inside the window counts.
        if (at.isEmpty() ? b.member != 0 && cardUses.contains({ b.kind, b.bill }) : cardPaid)
            pieces << QStringLiteral("会员卡");
        if (b.chain != 0
            && chainUses.contains(QStringList { QString::number(b.kind), QString::number(b.bill),
                QString::number(b.chain), QString::number(b.origin) }
                                      .join(QLatin1Char(':'))))
            pieces << QStringLiteral("连锁会员卡");
        // A reversal later than the payment means the order's present marks may no longer describe
        // what was paid, so they are rebuilt from dated rows instead.
        bool reversedSince = false;
        for (const QString &reversal : reversals.value(b.bill))
            reversedSince = reversedSince || (!at.isEmpty() && reversal > at);
        if (b.order != 0 && !reversedSince) {
            pieces << orderMarks.value(b.order);
        } else if (b.order != 0) {
            // Amounts inside the window are added, so an erase and its negative in the same window
            // cancel out. The threshold of 0.005 ignores the tiny remainders of adding fractions.
            double erased = 0;
            for (const auto &row : erasedAt.value(b.order))
                if (within(row.first))
                    erased += row.second;
            for (const QString &given : freeAt.value(b.order))
                if (within(given)) {
                    pieces << QStringLiteral("免单");
                    // One mark is enough, however many rows fall into the window.
                    break;
                }
            if (erased >= 0.005)
                pieces << QStringLiteral("手动优惠");
        }
        // Two pieces read "会员卡+免单". A booking without any piece gets an empty text, so the key is
        // present on each entry.
        entry.insert(QStringLiteral("payType"), pieces.join(QLatin1Char('+')));
    });
}

} // namespace

// A journal of unit bookings, three rankings and the totals. Only the journal and its "total" are
// bound to type 0; the rankings and sums take every type.
QJsonObject AssistantStatement::superAssistant(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const QString filter = assistantFilter(request);
    const QString period = frame.within(QStringLiteral("pay_time"));
    const Database::PageWindow window = Database::pageWindow(request.value(QLatin1String("page")).toObject());
    // The same window cuts the journal and each of the rankings, so asking for page 2 moves all
    // four lists.
    const QString limit
        = QStringLiteral(" limit ") + QString::number(window.start) + QLatin1Char(',') + QString::number(window.size);
    const QHash<qint64, QString> names = staffNames(frame);

    // The journal: paid assistant service sold in units.
    const QString booked = QStringLiteral("status = 1 and type = 0 and number > 0 and ") + period + filter;
    QJsonObject page = frame.rows(QStringLiteral("select * from ") + paidRecords(frame)
        + QStringLiteral(" where ") + booked + QStringLiteral(" order by pay_time desc, id desc") + limit);
    RowSet::change(page, [](QJsonObject &entry) {
        // Adds the two prices stored with the booking, 5 and 30 giving 35, so later price changes
        // do not alter old lines. summary() shows the present price instead.
        entry.insert(QStringLiteral("uniPirce"),
            RowSet::number(entry, "stadium_assistant_price") + RowSet::number(entry, "single_assistant_price"));
    });
    // Reads payments only for the entries of this page, so its cost follows the page size and not
    // the length of the period.
    labelPayments(frame, page);
    renameFromStaff(page, names);

    // The rankings and totals take the bookings of every kind.
    const QString sold = QStringLiteral("number > 0 and status = 1 and ") + period;
    QJsonObject reply { { QStringLiteral("data"), page } };
    // The ranking condition leaves out the assistant filter, so these lists compare all assistants
    // even when the journal shows one.
    const std::pair<const char *, const char *> rankings[] = { { "assistantNumberDesc", "number" },
        { "commidityPriceDesc", "assistant_money" }, { "extractPriceDesc", "pirce" } };
    for (const auto &[key, orderBy] : rankings) {
        // The sort key has to be among the selected aliases. "pirce" therefore selects the
        // commission sum, while the other two keys select the money sum next to the number that is
        // always there.
        QJsonObject entries = rankingRows(frame,
            QStringLiteral(
                "assistant_user_name, assistant_user_id, assistant_level_name, assistant_level_id, "
                "sum(number) as number, ")
                + (QLatin1String(orderBy) == QLatin1String("pirce")
                        ? QStringLiteral("sum(assistant_pirce) as pirce")
                        : QStringLiteral("sum(assistant_money) as assistant_money")),
            paidRecords(frame), sold, QStringLiteral("assistant_user_id"), orderBy, limit);
        renameFromStaff(entries, names);
        reply.insert(QLatin1String(key), entries);
    }
    ReportFrame::put(reply, "total", count(frame, booked), Form::Count);
    // Includes the filter but not the type, so "count" may be higher than "total", which counts
    // journal records.
    putUnitTotals(frame, reply, period + filter, true);
    return answer(frame, "Statement::superAssistant", QStringLiteral("查询成功！"), reply);
}

// Each assistant of the page gets one sum and, under "info", the groups it is made of: type 1 for
// time-billed service and type 2 for units. The groups are read for the whole page and handed out
// by assistant id.
QJsonObject AssistantStatement::reconciliation(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const QString filter = assistantFilter(request);
    const QString period = frame.within(QStringLiteral("pay_time"));
    // Paid bookings only: a reversed one brought no money.
    const QString paid = QStringLiteral("status = 1 and ") + period;
    const Database::PageWindow window = Database::pageWindow(request.value(QLatin1String("page")).toObject());
    // Sums both sorts of booking together, so the money of an entry's groups adds up to its
    // "price".
    QJsonObject page = frame.rows(QStringLiteral("select sum(assistant_money) as price, assistant_user_name, "
                                                 "assistant_user_id from ")
        + paidRecords(frame) + QStringLiteral(" where ") + paid + filter
        + QStringLiteral(" group by assistant_user_id order by price desc, assistant_user_id limit ")
        + QString::number(window.start) + QLatin1Char(',') + QString::number(window.size));

    QList<qint64> ids;
    RowSet::change(page, [&ids](QJsonObject &entry) { ids << RowSet::integer(entry, "assistant_user_id"); });
    // The groups of the page's assistants, each kind read once: by charge-setting copy for the
    // time-billed bookings, by unit price for the bookings sold in units.
    QHash<qint64, QJsonObject> groups;
    if (!ids.isEmpty()) {
        // Ends in an open "group by" list with a trailing comma. Each of the two statements
        // completes it with its own second grouping column, so this text cannot stand at the end
        // of a statement.
        const QString listed = QStringLiteral(" and assistant_user_id in (") + SalePayments::inList(ids)
            + QStringLiteral(") group by assistant_user_id, ");
        const QJsonObject classes = frame.rows(
            QStringLiteral(
                "select assistant_user_id, setting_id, charge_id, assistant_level_name, sum(billing_second) "
                "as billingSecond, sum(assistant_money) as assistant_money, "
                "coalesce(sum(strftime('%s',end_time)) - "
                "sum(strftime('%s',start_time)) - sum(stop_billing_second), 0) as duration from ")
            + paidRecords(frame)
            + QStringLiteral(" "
                             "where number = 0 and ")
            + paid + listed + QStringLiteral("setting_id order by assistant_user_id, setting_id"));
        // The rows are fetched by their number because a QJsonObject iterates its keys as sorted
        // text, where "10" comes before "2". This keeps the groups in the order of the query.
        for (int i = 0; i < classes.size(); ++i) {
            QJsonObject group = classes.value(QString::number(i)).toObject();
            // The assistant id only routes the group to its owner and is removed, as the entry
            // around it already holds it.
            const qint64 owner = RowSet::integer(group, "assistant_user_id");
            group.remove(QStringLiteral("assistant_user_id"));
            group.insert(QStringLiteral("type"), 1);
            // The name and the price text come from program-wide copies looked up by id. An id
            // that is not found there gives an empty text.
            group.insert(QStringLiteral("charge_name"),
                ReaderCopy::of(g_jsonCharge)
                    .value(QString::number(RowSet::integer(group, "charge_id")))
                    .toString());
            group.insert(QStringLiteral("price"),
                ReaderCopy::of(g_jsonChargeSetting)
                    .value(QString::number(RowSet::integer(group, "setting_id")))
                    .toString());
            // The index operator creates the owner's object on the first group and later ones are
            // appended to it.
            RowSet::append(groups[owner], group);
        }
        // Grouped by the two prices and not by their sum, so 30 + 5 and 25 + 10 remain two groups
        // although both show 35.
        const QJsonObject units = frame.rows(
            QStringLiteral(
                "select assistant_user_id, assistant_level_id, assistant_level_name, sum(billing_second) as "
                "billingSecond, sum(assistant_money) as super_rest_money, stadium_assistant_price + "
                "single_assistant_price as uniPirce, sum(number) as number from ")
            + paidRecords(frame)
            + QStringLiteral(" where "
                             "number > 0 and ")
            + paid + listed
            + QStringLiteral(
                "stadium_assistant_price, single_assistant_price order by assistant_user_id, uniPirce"));
        for (int i = 0; i < units.size(); ++i) {
            QJsonObject group = units.value(QString::number(i)).toObject();
            const qint64 owner = RowSet::integer(group, "assistant_user_id");
            group.remove(QStringLiteral("assistant_user_id"));
            group.insert(QStringLiteral("type"), 2);
            RowSet::append(groups[owner], group);
        }
    }
    // Current names of the assistants still on the staff.
    QHash<qint64, QString> names;
    // Limited to is_del = 0, so an assistant marked as deleted keeps the name stored with the
    // bookings. staffNames() would replace it.
    frame.forEachRow(QStringLiteral("select id, name from assistantUser where is_del = 0"),
        [&names](const QSqlQuery &query) { names.insert(query.value(0).toLongLong(), query.value(1).toString()); });
    renameFromStaff(page, names);
    RowSet::change(page, [&groups](QJsonObject &entry) {
        // The two reads together cover bookings with number 0 and above 0; an assistant found in
        // neither gets an empty object.
        entry.insert(QStringLiteral("info"), groups.value(RowSet::integer(entry, "assistant_user_id")));
    });

    QJsonObject reply { { QStringLiteral("data"), page } };
    ReportFrame::put(reply, "total",
        frame.price(QStringLiteral("select count(*) as price from (select assistant_user_id from ")
            + paidRecords(frame)
            + QStringLiteral(" "
                             "where ")
            + paid + filter + QStringLiteral(" group by assistant_user_id)")),
        Form::Count);
    // Narrowed by the request's assistant, in contrast to the received and waived figures that
    // follow, which cover the whole venue.
    putUnitTotals(frame, reply, period + filter, true);
    // Received and waived in the period: income and erase rows and the paid assistant orders. An
    // assistant bill's money is its payment lines, as the overview reads it: a reversal since gives
    // it back on its own day.
    const QString orders = QStringLiteral(" as price from orders where type = 6 and status = 1 and ") + period;
    // Income rows and the payment lines of type 6 are separate sources that are added: 300 from
    // the first and 50 from the second give 350.
    ReportFrame::put(reply, "paySuperAssistant",
        frame.price(QStringLiteral("select sum(paySuperAssistant) as price from income where ")
            + frame.within(QStringLiteral("time")))
            + frame.price(QStringLiteral("select sum(money) as price from payRecord indexed by "
                                         "idx_payRecord_date where type = 6 and ")
                + frame.within(QStringLiteral("date"))),
        Form::Money);
    // A bill reversed since keeps its erase on the day paid, the negative on the reversal's.
    ReportFrame::put(reply, "eraseSuperAssistant",
        frame.price(QStringLiteral("select sum(eraseSuperAssistant) as price from erase where ")
            + frame.within(QStringLiteral("time")))
            + frame.price(QStringLiteral("select sum(erase_price)") + orders)
            + frame.price(QStringLiteral("select sum(erase) as price from ")
                + tables::orders::ordersReversed([&frame](const QString &c) { return frame.within(c); })
                + QStringLiteral(" where type = 6")),
        Form::Money);
    return answer(frame, "Statement::superRestCheckBillFinal", QStringLiteral("查询成功！"), reply);
}

// One entry per assistant and unit price, without paging: the reply holds all groups of the
// period.
QJsonObject AssistantStatement::unitPriceReconciliation(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const QString filter = assistantFilter(request);
    const QString period = frame.within(QStringLiteral("pay_time"));
    const QString served = QStringLiteral("status = 1 and type = 0 and ") + period;
    // Grouped by the added price, so bookings at 30 + 5 and at 25 + 10 fall into one entry of 35.
    // reconciliation() keeps them apart. Time-billed service is part of the groups too, since
    // number is not restricted.
    QJsonObject data = frame.rows(
        QStringLiteral(
            "select assistant_user_name, stadium_assistant_price + single_assistant_price as uniPirce, "
            "assistant_user_id, assistant_level_name, assistant_level_id, sum(number) as number, "
            "sum(assistant_money) as assistant_money, sum(assistant_money) as single_assistant_price_total, "
            "coalesce(sum(strftime('%s',end_time)) - sum(strftime('%s',start_time)) - "
            "sum(stop_billing_second), 0) as duration from ")
        + paidRecords(frame) + QStringLiteral(" where ") + served + filter
        + QStringLiteral(" group by assistant_user_id, uniPirce order by assistant_money desc, "
                         "assistant_user_id, uniPirce"));

    QList<qint64> ids;
    // An assistant with several prices appears more than once in this list, which makes no
    // difference to the "in" conditions built from it.
    RowSet::change(data, [&ids](QJsonObject &entry) { ids << RowSet::integer(entry, "assistant_user_id"); });
    QHash<qint64, double> classFees;
    QHash<qint64, QJsonObject> settings;
    if (!ids.isEmpty()) {
        const QString listed = QLatin1Char('(') + SalePayments::inList(ids) + QLatin1Char(')');
        // The time-billed money is summed per assistant, not per price, because number = 0 is the
        // only split made here.
        frame.forEachRow(QStringLiteral("select assistant_user_id, sum(assistant_money) from ")
                + paidRecords(frame) + QStringLiteral(" where ") + served
                + QStringLiteral(" and number = 0 and assistant_user_id in ") + listed
                + QStringLiteral(" group by assistant_user_id"),
            [&classFees](const QSqlQuery &query) {
                classFees.insert(query.value(0).toLongLong(), query.value(1).toDouble());
            });
        settings = chargeSettings(frame, listed);
    }
    RowSet::change(data, [&](QJsonObject &entry) {
        const qint64 id = RowSet::integer(entry, "assistant_user_id");
        // The same amount is repeated on each price line of an assistant, so adding the column
        // over the lines would count it several times.
        ReportFrame::put(entry, "classFee", classFees.value(id), Form::Money);
        entry.insert(QStringLiteral("chargeSetting"), settings.value(id));
        ReportFrame::put(entry, "assistant_money", RowSet::number(entry, "assistant_money"), Form::Money);
    });

    QJsonObject reply { { QStringLiteral("data"), data } };
    // Takes units of every type in the period, while the lines above are limited to type 0.
    putUnitTotals(frame, reply, period + filter, false);
    return answer(frame, "Statement::superRestCheckBill", QStringLiteral("查询成功！"), reply);
}
