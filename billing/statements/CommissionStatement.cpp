/*
 * Reports commission rows from `divideRecord`, completed with details of the sale, card or service
 * that earned them. Each public method resolves the period, narrows the filters to its own kinds
 * and calls `report`, which reads the page, runs the optional annotate step, formats the money and
 * adds the totals. The annotate steps follow `parent_id`, which points to a `userMember` row for
 * card kinds and to an `assistantRecord` row for assistant kinds. They collect the ids of the page
 * first and read each table in one query, so the number of queries does not grow with the page.
 */
#include "billing/statements/CommissionStatement.h"

#include "billing/kernel/Money.h"
#include "billing/statements/RecordPage.h"
#include "billing/statements/ReportFrame.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "services/JsonRead.h"

#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>

#include <functional>
#include <optional>

using Form = ReportFrame::Form;

namespace {

// A filter key outside this list matches nothing. `divideType` and `group_id` are not among them,
// so they have to be taken out of the filters before the list is opened.
const QStringList kFilterColumns = { "status", "type", "admin_id", "worker_id", "order_id", "parent_id",
    "units_id", "name", "admin_name", "worker_name" };

// The request's filters with the commission kinds' own: rows that count, operator and staff
// member only when named.
QJsonObject commissionFilters(const QJsonObject &request)
{
    // The status is forced to 1 whatever the request sends. An `admin_id` or `worker_id` of 0
    // means everyone, so it is removed; left in, it would look for a person with id 0.
    QJsonObject filters = RecordPage::filtersOf(request);
    filters.remove(QStringLiteral("divideType"));
    filters.insert(QStringLiteral("status"), 1);
    for (const char *key : { "admin_id", "worker_id" })
        if (JsonRead::integerOr(request.value(QLatin1String(key)), 0) == 0)
            filters.remove(QLatin1String(key));
    return filters;
}

// "1,2" or the one kind "divideType" names.
QString kinds(const QJsonObject &request, const char *defaults)
{
    // With defaults "4,5", a `divideType` of 4 gives "4", while 0 or none gives "4,5". The result
    // goes straight into an `in (...)` list.
    const qint64 kind = JsonRead::integerOr(request.value(QLatin1String("divideType")), 0);
    return kind != 0 ? SqlQuote::integer(kind) : QString::fromLatin1(defaults);
}

// The amounts of a commission row as text with two decimals; the rate as stored (0.125 is not
// a rate of 0.13).
void writeMoney(QJsonObject &row)
{
    for (const char *key : { "actual_price", "unit_price", "total_price", "dividePrice" })
        row.insert(QLatin1String(key), ReportFrame::figure(RowSet::number(row, key), Form::Money));
    // `rateText` is the helper column that `report` selects; it is turned back into a number here
    // and then dropped so that it does not reach the reply.
    row.insert(QStringLiteral("divideRate"), RowSet::text(row, "rateText").toDouble());
    row.remove(QStringLiteral("rateText"));
}

// `condition` is SQL for what equality filters cannot express, such as a set of kinds; it may be
// empty. `annotate` may be null, and otherwise changes the rows of the page in place.
QJsonObject report(const QJsonObject &request, ReportFrame &frame, const QJsonObject &filters,
    const QString &condition, const char *operation,
    const std::function<void(ReportFrame &, QJsonObject &)> &annotate)
{
    QJsonObject paging = request.value(QLatin1String("page")).toObject();
    // "size" is copied over "limit", so it wins when a request sends both.
    if (paging.contains(QLatin1String("size")))
        paging.insert(QStringLiteral("limit"), JsonRead::integerOr(paging.value(QLatin1String("size")), 0));
    RecordPage list(
        frame, QStringLiteral("divideRecord"), QStringLiteral("time"), filters, kFilterColumns, condition);
    QJsonObject rows = list.rows(QStringLiteral("id desc"), Database::pageWindow(paging),
        QStringLiteral("cast(divideRate as text) as rateText"));
    if (annotate)
        annotate(frame, rows);
    RowSet::change(rows, writeMoney);
    QJsonObject reply { { "data", rows } };
    ReportFrame::put(reply, "total", double(list.total()), Form::Count);
    // The sum is of every matching row; the count is of the items, one per record and kind.
    reply.insert(QStringLiteral("diviedAmount"),
        Money::roundBinary(list.figure(QStringLiteral("sum(dividePrice)")), 2));
    // Two workers sharing service 7 of type 2 have two rows but one item, "7:2"; type 3 on the
    // same id is another item. The colon keeps the parts apart: without it, 1 with 12 and 11 with
    // 2 would both read "112".
    ReportFrame::put(reply, "diviedNumber",
        list.figure(QStringLiteral("count(distinct parent_id || ':' || type)")), Form::Count);
    return frame.loggedReply(operation, QStringLiteral("查询成功"), reply);
}

// Ids may repeat when several commissions share a parent; that makes no difference inside an `in
// (...)` list.
QList<qint64> parents(const QJsonObject &rows)
{
    QList<qint64> ids;
    for (auto it = rows.begin(); it != rows.end(); ++it)
        ids << RowSet::integer(it.value().toObject(), "parent_id");
    return ids;
}

// Here `parent_id` is the card's id. The joins are inner, so a card whose holder or level is gone
// is not found at all, and its row gets the defaults of `Member`: kind 0 with empty telephone and
// level.
void annotateMembers(ReportFrame &frame, QJsonObject &rows)
{
    struct Member
    {
        QString tel, level;
        int kind = 0;
    };
    QHash<qint64, Member> members;
    // An empty page skips the read, as there are no ids to put in the list.
    if (!rows.isEmpty())
        frame.forEachRow(
            QStringLiteral("SELECT userMember.id,user.tel,userMemberLevel.name,userMember.type from "
                           "userMember join user on user.id = userMember.user_id join userMemberLevel "
                           "on userMemberLevel.id = userMember.level_id where userMember.id in (")
                + SqlQuote::integers(parents(rows)) + QLatin1Char(')'),
            [&members](const QSqlQuery &q) {
                members.insert(q.value(0).toLongLong(),
                    { q.value(1).toString(), q.value(2).toString(), q.value(3).toInt() });
            });
    RowSet::change(rows, [&members](QJsonObject &row) {
        const Member member = members.value(RowSet::integer(row, "parent_id"));
        row.insert(QStringLiteral("card_name"), Database::cardTypeName(member.kind));
        row.insert(QStringLiteral("tel"), member.tel);
        row.insert(QStringLiteral("level_name"), member.level);
    });
}

// The unit price of an assistant charged by a charge setting, by its mode, from the setting's
// rules; divisions in reals (a 45-minute section costs price × 60 / 45 an hour).
struct Rule
{
    double price = 0;
    // Divides the price in mode 2; zero there means that no unit price can be given.
    qint64 start = 0;
    // Length in minutes of the stretch that `price` pays for, used in mode 4 unless the section
    // type is 1.
    qint64 section = 0;
};
struct Setting
{
    int mode = 0;
    int sectionType = 0;
    // The order matters: modes 1, 5 and 2 take their price from the first rule alone.
    QList<Rule> rules; // in id order
};

// Gives no value when there is no rule, the mode is not handled or a divisor is zero, and the
// caller then leaves the price out. Modes 1 and 5 use the first price as it stands. Mode 2 divides
// it by `start`: 90 over 3 gives 30. Mode 4 takes the cheapest rule.
std::optional<double> unitPrice(const Setting &setting)
{
    if (setting.rules.isEmpty())
        return std::nullopt;
    const Rule &first = setting.rules.first();
    switch (setting.mode) {
    case 1:
    case 5:
        return first.price;
    case 2:
        if (first.start == 0)
            return std::nullopt;
        return first.price / double(first.start);
    case 4: {
        // Starts empty rather than at 0, so that a genuine price of 0 can be the lowest and a
        // setting without a usable rule gives none.
        std::optional<double> lowest;
        for (const Rule &rule : setting.rules) {
            // Only the conversion to an hour divides by `section`, so a zero length rules a rule
            // out only there.
            if (setting.sectionType != 1 && rule.section == 0)
                continue;
            // A price of 30 for 45 minutes is 30 * (60 / 45) = 40 an hour, so a rule of 35 for 60
            // minutes would beat it.
            const double price
                = setting.sectionType == 1 ? rule.price : rule.price * (60.0 / double(rule.section));
            if (!lowest || price < *lowest)
                lowest = price;
        }
        return lowest;
    }
    default:
        return std::nullopt;
    }
}

// Handles the same modes as `unitPrice`, and the two must be kept in step: for a null result the
// caller writes neither the charge kind nor the price.
const char *chargeKind(int mode)
{
    switch (mode) {
    case 1:
        return "小时";
    case 5:
        return "次";
    case 2:
        return "包段";
    case 4:
        return "分时段";
    default:
        return nullptr;
    }
}

// Reads in a chain, each step supplying the ids of the next: service records by `parent_id`,
// charge settings by the records' `charge_id`, then the rules of those settings. Only after that
// are the rows filled in, from memory.
void annotateAssistants(ReportFrame &frame, QJsonObject &rows)
{
    QHash<qint64, QString> groups;
    // The groups are read whole rather than by id.
    frame.forEachRow(QStringLiteral("select id, name from assistantGroup"),
        [&groups](const QSqlQuery &q) { groups.insert(q.value(0).toLongLong(), q.value(1).toString()); });
    QHash<qint64, QJsonObject> records;
    QList<qint64> charges;
    if (!rows.isEmpty()) {
        QSqlRecord record;
        frame.forEachRow(QStringLiteral("select * from assistantRecord where id in (")
                + SqlQuote::integers(parents(rows)) + QLatin1Char(')'),
            [&](const QSqlQuery &q) {
                if (record.isEmpty())
                    record = q.record();
                const QJsonObject row = RowSet::row(q, record);
                records.insert(RowSet::integer(row, "id"), row);
                charges << RowSet::integer(row, "charge_id");
            });
    }
    QHash<qint64, Setting> settings;
    if (!charges.isEmpty()) {
        const QString ids = SqlQuote::integers(charges);
        frame.forEachRow(QStringLiteral("select id, mode_id, section_type from chargeSetting where id in (")
                + ids + QLatin1Char(')'),
            [&settings](const QSqlQuery &q) {
                settings.insert(
                    q.value(0).toLongLong(), Setting { q.value(1).toInt(), q.value(2).toInt(), {} });
            });
        // Must follow the read of the settings, because a rule is attached only to a setting
        // already in the hash. The order by id fixes which rule comes first for `unitPrice`.
        frame.forEachRow(
            QStringLiteral("select set_id, price, start_time, section_time from chargeRule where set_id "
                           "in (")
                + ids + QStringLiteral(") order by id"),
            [&settings](const QSqlQuery &q) {
                // Looked up with `find`, so a rule whose setting is gone is skipped instead of
                // creating an empty setting.
                const auto setting = settings.find(q.value(0).toLongLong());
                if (setting != settings.end())
                    setting->rules << Rule { q.value(1).toDouble(), q.value(2).toLongLong(),
                        q.value(3).toLongLong() };
            });
    }

    RowSet::change(rows, [&](QJsonObject &row) {
        // A service record that is gone gives an empty object here, and the row is still kept in
        // the list.
        const QJsonObject record = records.value(RowSet::integer(row, "parent_id"));
        const qint64 type = RowSet::integer(row, "type");
        // Type 2 is described by its charge setting and the seconds billed, type 3 by the count
        // and prices kept on the record itself. If the setting is gone, the mode, charge kind and
        // price are left out.
        if (type == 2) {
            const auto setting = settings.constFind(RowSet::integer(record, "charge_id"));
            if (setting != settings.constEnd()) {
                row.insert(QStringLiteral("mode_id"), setting->mode);
                if (const char *kind = chargeKind(setting->mode)) {
                    row.insert(QStringLiteral("charge_type"), QString::fromUtf8(kind));
                    if (const std::optional<double> price = unitPrice(*setting))
                        row.insert(QStringLiteral("ass_price"), ReportFrame::figure(*price, Form::Money));
                }
            }
            const qint64 seconds = RowSet::integer(record, "billing_second");
            // Whole minutes only: 150 seconds give 2. At 60 seconds or fewer the key is not
            // written at all.
            if (seconds > 60)
                row.insert(QStringLiteral("min"), seconds / 60);
        } else if (type == 3) {
            // Each unit counts as 60 minutes, so a number of 2 shows 120.
            row.insert(QStringLiteral("min"), RowSet::integer(record, "number") * 60);
            row.insert(QStringLiteral("charge_type"), QStringLiteral("个"));
            // The unit price is the sum of two parts stored on the record: 50 and 30 show as
            // 80.00.
            row.insert(QStringLiteral("ass_price"),
                ReportFrame::figure(RowSet::number(record, "stadium_assistant_price")
                        + RowSet::number(record, "single_assistant_price"),
                    Form::Money));
        }
        row.insert(QStringLiteral("group_name"), groups.value(RowSet::integer(record, "group_id")));
        row.insert(QStringLiteral("level_name"), RowSet::text(record, "assistant_level_name"));
    });
}

} // namespace

QJsonObject CommissionStatement::commodities(QJsonObject request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    QJsonObject filters = commissionFilters(request);
    // Set after the common filters, so it replaces a "type" sent in the request. One fixed kind
    // fits an equality filter, so no extra condition is needed.
    filters.insert(QStringLiteral("type"), 1);
    return report(request, frame, filters, QString(), "Statement::divideStatement", nullptr);
}

QJsonObject CommissionStatement::memberCards(QJsonObject request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    QJsonObject filters = commissionFilters(request);
    // The kinds are chosen by the condition below; a "type" left from the request would narrow
    // them a second time.
    filters.remove(QStringLiteral("type"));
    return report(request, frame, filters,
        QStringLiteral("divideRecord.type in (") + kinds(request, "4,5") + QLatin1Char(')'),
        "Statement::memberWorkerDivideRecord", annotateMembers);
}

QJsonObject CommissionStatement::assistants(QJsonObject request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    QJsonObject filters = commissionFilters(request);
    filters.remove(QStringLiteral("type"));
    filters.remove(QStringLiteral("group_id"));
    QString condition = QStringLiteral("divideRecord.type in (") + kinds(request, "2,3") + QLatin1Char(')');
    const qint64 group = JsonRead::integerOr(request.value(QLatin1String("group_id")), 0);
    // The group is a column of `assistantRecord`, not of the commission row, so it is matched
    // through a subquery. The period then applies twice: to the commission's own `time` and to the
    // service's `pay_time`. Group 0 or none adds nothing, and services of every group are listed.
    if (group != 0)
        condition += QStringLiteral(
                         " and divideRecord.parent_id in (select id from assistantRecord where status = 1 "
                         "and group_id = ")
            + SqlQuote::integer(group) + QStringLiteral(" and ") + frame.within(QStringLiteral("pay_time"))
            + QLatin1Char(')');
    return report(
        request, frame, filters, condition, "Statement::assistantWorkerDivideRecord", annotateAssistants);
}
