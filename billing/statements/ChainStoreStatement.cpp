/*
 * Lists card uses between venues and completes each row with the records it points to. Each report
 * opens a ReportFrame and returns its refusal when the period does not resolve; otherwise it reads
 * its rows, passes them to `attach`, and closes with a logged reply. `comeStore` and `goneStore`
 * differ only in table, venue column and filters, so both run through `storeTraffic`. `cloudUses`
 * and `cloudRanking` build their own SQL on the shared join `kKnownVenue`. `attach` finds records
 * through `member_id` and, for cloud cards, `origin_stadium`, so a query feeding it must select
 * those columns.
 */
#include "billing/statements/ChainStoreStatement.h"

#include "billing/statements/RecordPage.h"
#include "billing/statements/ReportFrame.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "services/JsonRead.h"

#include <QHash>
#include <QPair>
#include <QSqlQuery>
#include <QSqlRecord>

using Form = ReportFrame::Form;

namespace {

// Wraps a record as {"0": record}; a null pointer, meaning the lookup found nothing, gives an
// empty object.
QJsonObject listOf(const QJsonObject *row)
{
    return row ? QJsonObject { { "0", *row } } : QJsonObject();
}

// Rows of `table` whose "id" is among `ids`, keyed by the pair (id, stadium_id) when the table
// is a cloud copy (`byVenue`), else by (id, 0); one read for the whole page.
QHash<QPair<qint64, qint64>, QJsonObject> rowsById(
    ReportFrame &frame, const QString &table, const QList<qint64> &ids, bool byVenue)
{
    QHash<QPair<qint64, qint64>, QJsonObject> found;
    // Returns before any SQL is built, so the statement never carries an empty `in ()`.
    if (ids.isEmpty())
        return found;
    QSqlRecord record;
    frame.forEachRow(QStringLiteral("select * from ") + table + QStringLiteral(" where id in (")
            + SqlQuote::integers(ids) + QLatin1Char(')'),
        [&](const QSqlQuery &q) {
            // The column layout is the same for every row of one query, so it is taken from the
            // first row and reused.
            if (record.isEmpty())
                record = q.record();
            QJsonObject row = RowSet::row(q, record);
            // Tested by column rather than by table, so any table read here is covered.
            // `withoutPassword` is given a list of rows, hence the wrapping under "0" and the
            // unwrapping after it. This has to come before the insert, because the stored rows go
            // into the reply as they are.
            if (row.contains(QLatin1String("pay_pwd")))
                row = RowSet::withoutPassword(QJsonObject { { "0", row } })
                          .value(QLatin1String("0"))
                          .toObject();
            // Cloud ids are told apart by venue: card 5 of venue 7 and card 5 of venue 9 are two
            // records, kept under (5, 7) and (5, 9).
            const qint64 venue = byVenue ? RowSet::integer(row, "stadium_id") : 0;
            const QPair<qint64, qint64> key(RowSet::integer(row, "id"), venue);
            if (!found.contains(key))
                found.insert(key, row);
        });
    return found;
}

// Which column of a row names the venue of its list "stadium", and whether its card and holder
// are the chain's (cloud copies) or this venue's own.
struct Attachment
{
    // Tested by its first character, so it must point to a text, an empty one for no venue list,
    // and must not be null.
    const char *venueColumn; // empty: no "stadium" list
    bool chainCards;
};

// Adds the related records to `rows` in place, with one read per table for the whole list instead
// of one per row. The reads have an order: venues and cards come from the ids in the rows, but a
// holder's id is known only from the card, so the users are read after the cards.
void attach(ReportFrame &frame, QJsonObject &rows, const Attachment &how)
{
    QList<qint64> venues, cards;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        const QJsonObject row = it.value().toObject();
        if (*how.venueColumn)
            venues << RowSet::integer(row, how.venueColumn);
        cards << RowSet::integer(row, "member_id");
    }
    const auto stadiums = rowsById(frame, QStringLiteral("stadiumCloud"), venues, false);
    const auto members
        = rowsById(frame, how.chainCards ? QStringLiteral("userMemberCloud") : QStringLiteral("userMember"),
            cards, how.chainCards);
    QList<qint64> holders;
    for (const QJsonObject &member : members)
        holders << RowSet::integer(member, "user_id");
    const auto users = rowsById(frame, how.chainCards ? QStringLiteral("userCloud") : QStringLiteral("user"),
        holders, how.chainCards);

    RowSet::change(rows, [&](QJsonObject &row) {
        // The second half of the lookup key must match what `rowsById` stored: the venue for cloud
        // copies, 0 for the venue's own tables. The holder is looked up under the same venue as
        // the card.
        const qint64 origin = how.chainCards ? RowSet::integer(row, "origin_stadium") : 0;
        if (*how.venueColumn) {
            const auto stadium = stadiums.constFind({ RowSet::integer(row, how.venueColumn), 0 });
            row.insert(
                QStringLiteral("stadium"), listOf(stadium == stadiums.constEnd() ? nullptr : &*stadium));
        }
        const auto member = members.constFind({ RowSet::integer(row, "member_id"), origin });
        const bool hasCard = member != members.constEnd();
        row.insert(QStringLiteral("userMember"), listOf(hasCard ? &*member : nullptr));
        // Without a card there is no holder id to look up, and `member` must not be dereferenced,
        // so the user falls back to "not found".
        const auto user
            = hasCard ? users.constFind({ RowSet::integer(*member, "user_id"), origin }) : users.constEnd();
        row.insert(QStringLiteral("user"), listOf(user == users.constEnd() ? nullptr : &*user));
    });
}

// Common body of the two paged reports. `venueColumn` must be a column of `table`, and
// `chainCards` must say whether that table's `member_id` refers to the cloud copies or to the
// local cards.
QJsonObject storeTraffic(const QJsonObject &request, const char *operation, const QString &table,
    const char *venueColumn, bool chainCards, QJsonObject filters, const QStringList &allowed)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    RecordPage list(frame, table, QStringLiteral("date"), filters, allowed);
    QJsonObject rows = list.rows(QStringLiteral("date desc, id desc"),
        Database::pageWindow(request.value(QLatin1String("page")).toObject()));
    attach(frame, rows, { venueColumn, chainCards });
    QJsonObject reply { { "data", rows } };
    // Total and price come from `list`, not from `rows`, so they do not shrink to the page shown.
    ReportFrame::put(reply, "total", double(list.total()), Form::Count);
    ReportFrame::put(reply, "price", list.figure(QStringLiteral("sum(value)")), Form::Money);
    return frame.loggedReply(operation, QStringLiteral("查询成功！"), reply);
}

// An inner join: uses whose venue has no `stadiumCloud` row drop out. The text ends in "where ",
// so a condition must follow it directly, and columns need their table name because two tables are
// read.
const QString kKnownVenue = QStringLiteral(" from memberCardUseRecordCloud join stadiumCloud on "
                                           "stadiumCloud.id = memberCardUseRecordCloud.origin_stadium "
                                           "where ");

} // namespace

QJsonObject ChainStoreStatement::comeStore(QJsonObject request)
{
    return storeTraffic(request, "Statement::comeStore", QStringLiteral("memberCardUseRecordCloud"),
        "origin_stadium", true, RecordPage::filtersOf(request),
        { "id", "member_id", "origin_stadium", "billing_id", "type", "status" });
}

QJsonObject ChainStoreStatement::goneStore(QJsonObject request)
{
    QJsonObject filters = RecordPage::filtersOf(request);
    // Set after the request's filters are read, so it replaces any `is_our` the request sent.
    filters.insert(QStringLiteral("is_our"), 0);
    return storeTraffic(request, "Statement::goneStore", QStringLiteral("memberCardUseRecord"),
        "gone_stadium", false, filters,
        { "id", "member_id", "gone_stadium", "billing_id", "type", "status", "is_our" });
}

QJsonObject ChainStoreStatement::cloudUses(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    // The page and the count use the same selection, so "total" counts exactly the rows that the
    // pages run through.
    const QString selection = kKnownVenue + frame.within(QStringLiteral("memberCardUseRecordCloud.date"));
    const Database::PageWindow window = Database::pageWindow(request.value(QLatin1String("page")).toObject());
    // The id settles rows with equal dates; without it such rows could repeat or go missing
    // between pages.
    QJsonObject rows
        = frame.rows(QStringLiteral("select memberCardUseRecordCloud.*,stadiumCloud.name") + selection
            + QStringLiteral(
                " order by memberCardUseRecordCloud.date desc, memberCardUseRecordCloud.id desc limit ")
            + QString::number(window.size) + QStringLiteral(" offset ") + QString::number(window.start));
    // The empty column name leaves out the "stadium" list; the join already supplies the venue's
    // name.
    attach(frame, rows, { "", true });
    QJsonObject reply { { "data", rows } };
    ReportFrame::put(
        reply, "total", frame.price(QStringLiteral("select count(*) as price") + selection), Form::Count);
    return frame.loggedReply("Statement::memberCardUseRecordCloud", QStringLiteral("查询成功"), reply);
}

QJsonObject ChainStoreStatement::cloudRanking(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    // Zero or a missing number becomes the large limit below, which stands for the whole ranking.
    const qint64 number = JsonRead::integerOr(request.value(QLatin1String("number")), 0);
    // Grouped by card and venue together, since a member id alone does not name one card. Uses of
    // 30 and 20 by the same card make one row with value 50. Equal sums are ordered by venue and
    // member, so the cut at the limit falls in the same place each time.
    QJsonObject rows = frame.rows(
        QStringLiteral("select memberCardUseRecordCloud.origin_stadium,memberCardUseRecordCloud.member_id,"
                       "sum(memberCardUseRecordCloud.value) as value,stadiumCloud.name")
        + kKnownVenue + frame.within(QStringLiteral("memberCardUseRecordCloud.date"))
        + QStringLiteral(
            " group by memberCardUseRecordCloud.member_id, memberCardUseRecordCloud.origin_stadium "
            "order by value desc, memberCardUseRecordCloud.origin_stadium, "
            "memberCardUseRecordCloud.member_id limit ")
        + QString::number(number != 0 ? number : 10000000));
    attach(frame, rows, { "", true });
    return frame.loggedReply(
        "Statement::memberCardUseRecordCloudDesc", QStringLiteral("查询成功"), { { "data", rows } });
}
