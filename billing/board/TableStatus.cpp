/*
 * Reports on the tables in three ways: a document of their present state for the cloud, the
 * purchases and bookings of one session, and a ranking by time played in a period. The document
 * takes cloudTables(), appendCloudEntries() and cloudDocument() in that order; cloud() runs them
 * in one go. The middle step finds the open record of each table in use, adds the linked records,
 * has readSessions() sum them all and only then lets addSession() write the totals into the
 * entries. particulars() and ranking() stand on their own.
 */
#include "billing/board/TableStatus.h"

#include "app/state/ReaderCopy.h"
#include "app/state/globals.h"
#include "db/RowSet.h"
#include "billing/kernel/Money.h"
#include "billing/statements/StatementPeriod.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/tables/assistantRecord.h"
#include "db/tables/billingRecord.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <functional>

namespace {

// The rows travel as a text holding JSON, not as a nested object, so the receiver has to parse
// that text again.
QString indentedText(const QJsonObject &rows)
{
    return QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Indented));
}

// Seconds from one wall-clock time to another; a time that does not read counts as no time.
qint64 span(const QString &from, const QString &to)
{
    const QDateTime a = TimeText::parse(from);
    const QDateTime b = TimeText::parse(to);
    if (!a.isValid() || !b.isValid())
        return 0;
    // Signed: an end before the start gives a negative span, which lowers the sum it is added to.
    return RowSet::seconds(b) - RowSet::seconds(a);
}

// What the board shows of one open session, summed over its records.
struct Session
{
    // The table's oldest unpaid record; the entry takes type, way and member from it, even where
    // linked records differ.
    QSqlRecord open;
    QList<qint64> ids; // the session's records
    // The units differ: minutes are whole minutes, paused is seconds until addSession() converts
    // it. 95 minutes with 150 seconds paused show as 95 - 2 = 93.
    qint64 minutes = 0, paused = 0;
    double fee = 0;
    double bookingMoney = 0; // added to the fee as one sum, as the lookup sums it
    QStringList platforms;
    QJsonObject bookings, purchases;
};

// The records of every session, read once for all: each kind of row in one statement, shared
// out to the sessions whose records they belong to (a record linked to two open records counts
// in both, as each session is read on its own).
void readSessions(QVector<Session> &sessions)
{
    // Maps a record id to the positions of the sessions holding it, while "all" takes each id
    // once. An id listed twice within one session would be counted twice there.
    QHash<qint64, QVector<int>> sessionsOf;
    QList<qint64> all;
    for (int i = 0; i < sessions.size(); ++i)
        for (qint64 id : qAsConst(sessions[i].ids)) {
            if (!sessionsOf.contains(id))
                all << id;
            sessionsOf[id] << i;
        }
    // With no ids the statements below would end in "in ()"; the sessions keep their zeros.
    if (all.isEmpty())
        return;
    std::sort(all.begin(), all.end());
    const QString in = SqlQuote::integers(all);
    // Applies fn to every session the record belongs to; an id outside the map reaches none.
    const auto each = [&sessionsOf, &sessions](qint64 record, const std::function<void(Session &)> &fn) {
        for (int i : sessionsOf.value(record))
            fn(sessions[i]);
    };

    // Holds the rows until they are sorted, as the statement gives them by id. The money has no
    // bookings in it yet.
    struct Row
    {
        qint64 id, type;
        QString start, timer;
        qint64 paused;
        double money;
    };
    QVector<Row> rows;
    Database::forEachRow(tables::billingRecord::rowsOf(in) + QStringLiteral(" order by id"), [&rows](const QSqlQuery &q) {
        rows.append({ q.value(QStringLiteral("id")).toLongLong(), q.value(QStringLiteral("type")).toLongLong(),
            q.value(QStringLiteral("start")).toString(), q.value(QStringLiteral("timer")).toString(),
            q.value(QStringLiteral("stop_billing_second")).toLongLong(),
            q.value(QStringLiteral("price")).toDouble() + q.value(QStringLiteral("comm")).toDouble() });
    });
    // Summed in the board's order: by type, highest first, then by start.
    std::stable_sort(rows.begin(), rows.end(),
        [](const Row &a, const Row &b) { return a.type != b.type ? a.type > b.type : a.start < b.start; });
    // Adding doubles in another order can change the last digits, so the sorted order is part of
    // the result. Rows equal in type and start keep their id order.
    for (const Row &r : qAsConst(rows))
        each(r.id, [&r](Session &s) {
            // Played time up to the record's last pricing, whole minutes per record.
            s.minutes += span(r.start, r.timer) / 60;
            // Pauses are not rounded per record as the played time is: two records of 90 seconds
            // count 1 + 1 = 2 minutes, but pauses of 40 and 50 seconds stay 90 and take off one
            // minute.
            s.paused += r.paused;
            s.fee += r.money;
        });

    Database::forEachRow(QStringLiteral("select billingCouponRecord.billing_id,thirdPartyTicket.name from "
                                        "billingCouponRecord join thirdPartyTicket on thirdPartyTicket.id = "
                                        "billingCouponRecord.ticket_id where billingCouponRecord.billing_id in (")
            + in + QStringLiteral(");"),
        [&](const QSqlQuery &q) {
            // One name per coupon, so two coupons of the same ticket name it twice; the join drops
            // a coupon without a ticket row.
            const QString name = q.value(1).toString();
            each(q.value(0).toLongLong(), [&name](Session &s) { s.platforms << name; });
        });

    // The bookings are listed and their money summed in the order the lookup gives them.
    const auto listed = [&](const QString &sql, bool bookings) {
        QSqlQuery q(g_dbLocal);
        if (!q.exec(sql)) {
            // A failed read is recorded and the session goes on with that list empty and, for
            // bookings, without their money.
            Database::recordError(sql, QStringLiteral("TableStatus::cloud"), __LINE__);
            return;
        }
        const QSqlRecord record = q.record();
        while (q.next()) {
            const QJsonObject row = RowSet::row(q, record);
            // Only bookings carry money into the fee here; purchases are listed and add nothing.
            const double money = bookings ? q.value(QStringLiteral("assistant_money")).toDouble() : 0;
            each(q.value(QStringLiteral("billing_record_id")).toLongLong(), [&](Session &s) {
                RowSet::append(bookings ? s.bookings : s.purchases, row);
                s.bookingMoney += money;
            });
        }
    };
    listed(tables::assistantRecord::bookingsOf(in), true);
    listed(QStringLiteral("select * from userBuyRecord where billing_record_id in (") + in
            + QStringLiteral(") and is_refund = 0"),
        false);
    // Has to follow the reading of the bookings. Adding their sum at once can differ in the last
    // digit from adding them one by one.
    for (Session &s : sessions)
        s.fee += s.bookingMoney;
}

// The session of a table in use, added to its entry.
void addSession(QJsonObject &entry, const Session &s)
{
    const auto I = [&s](const char *c) { return s.open.value(QLatin1String(c)).toLongLong(); };
    entry.insert(QStringLiteral("type"), I("type"));
    // member_id is asked first: a record with both ids gives 1, one with only user_member_cloud_id
    // gives 2, one with neither 0.
    entry.insert(QStringLiteral("memberType"), I("member_id") != 0 ? 1 : I("user_member_cloud_id") != 0 ? 2 : 0);
    entry.insert(QStringLiteral("clientSource"), s.platforms.join(QStringLiteral("、")));
    // Every way but 0 is sent as 1, because 2 means a temporary light in appendCloudEntries().
    entry.insert(QStringLiteral("way"), I("way") != 0 ? 1 : 0);
    entry.insert(QStringLiteral("assistantLease"), indentedText(s.bookings));
    entry.insert(QStringLiteral("commodity"), indentedText(s.purchases));
    // The pauses of all records are summed before they are taken off in whole minutes.
    entry.insert(QStringLiteral("opening_time"), s.minutes - s.paused / 60);
    entry.insert(QStringLiteral("total_fee"), Money::fixed(s.fee));
}

} // namespace

// This order becomes the order of the entries: by weight, then by type, then by number.
QVector<QSqlRecord> TableStatus::cloudTables()
{
    QVector<QSqlRecord> tables;
    Database::forEachRow(QStringLiteral("select * from poolTable order by weight asc,pool_table_type_id asc, number asc;"),
                         [&tables](const QSqlQuery &q) { tables.append(q.record()); });
    return tables;
}

// Appends one entry per row and keeps what data already holds, so the tables can be passed in
// several runs. Types, sessions and the clock are read anew at each call, so runs can show
// different moments.
void TableStatus::appendCloudEntries(const QVector<QSqlRecord> &tables, QJsonArray &data)
{
    const qint64 now = RowSet::seconds(SystemClock::now());
    QHash<qint64, qint64> kinds;
    Database::forEachRow(QStringLiteral("select id,type from poolTableType order by id"), [&kinds](const QSqlQuery &q) {
        if (!kinds.contains(q.value(0).toLongLong()))
            kinds.insert(q.value(0).toLongLong(), q.value(1).toLongLong());
    });

    // A table with an open record is in its session, whatever light end time was left behind on
    // the table; the oldest unpaid record is the open one.
    QList<qint64> inUse;
    for (const QSqlRecord &t : qAsConst(tables))
        if (t.value(QStringLiteral("use_type")).toLongLong() == 1)
            inUse << t.value(QStringLiteral("id")).toLongLong();
    QHash<qint64, int> sessionOfTable;
    QVector<Session> sessions;
    if (!inUse.isEmpty()) {
        Database::forEachRow(tables::billingRecord::unpaidOnTables(inUse),
            [&](const QSqlQuery &q) {
                const qint64 table = q.value(QStringLiteral("number")).toLongLong();
                // Leaves this row only, not the whole function: a later unpaid record of the same
                // table is passed over.
                if (sessionOfTable.contains(table))
                    return;
                sessionOfTable.insert(table, sessions.size());
                Session s;
                s.open = q.record();
                sessions.append(s);
            });
        QList<qint64> openIds;
        for (const Session &s : qAsConst(sessions))
            openIds << s.open.value(QStringLiteral("id")).toLongLong();
        const Database::BillingLinks links = Database::readBillingLinks(openIds);
        for (Session &s : sessions)
            for (const QString &id :
                Database::relatedBillingIds(s.open.value(QStringLiteral("id")).toString(), links)
                    .split(QLatin1Char(','), Qt::SkipEmptyParts))
                s.ids << id.toLongLong();
        // Needs the ids of every session filled in, since its statements are built from them.
        readSessions(sessions);
    }

    for (const QSqlRecord &t : qAsConst(tables)) {
        const auto I = [&t](const char *c) { return t.value(QLatin1String(c)).toLongLong(); };
        const qint64 id = I("id");
        // These are the values of a table without a session. "status" carries use_type, not the
        // status column, and a type without a row gives 0.
        QJsonObject entry { { QStringLiteral("id"), id },
                            { QStringLiteral("number"), I("number") },
                            { QStringLiteral("alias"), t.value(QStringLiteral("alias")).toString() },
                            { QStringLiteral("is_alias"), I("is_alias") },
                            { QStringLiteral("poolTableType"), kinds.value(I("pool_table_type_id"), 0) },
                            { QStringLiteral("status"), I("use_type") },
                            { QStringLiteral("opening_time"), 0 },
                            { QStringLiteral("total_fee"), QStringLiteral("0.00") } };

        if (I("use_type") == 1) {
            const QString lightEnd = t.value(QStringLiteral("temporary_light_switch")).toString();
            // An open record goes before a light end time; with neither, the entry keeps status 1,
            // zero minutes and no "way".
            if (sessionOfTable.contains(id)) {
                addSession(entry, sessions.at(sessionOfTable.value(id)));
            } else if (!lightEnd.isEmpty()) {
                const QDateTime end = TimeText::parse(lightEnd);
                entry.insert(QStringLiteral("status"), 2);
                entry.insert(QStringLiteral("way"), 2);
                // Minutes left, not minutes played, cut towards zero: 150 seconds ahead give 2, 90
                // seconds past the end give -1.
                entry.insert(QStringLiteral("opening_time"), end.isValid() ? (RowSet::seconds(end) - now) / 60 : 0);
            }
        }
        data.append(entry);
    }
}

QJsonObject TableStatus::cloudDocument(const QJsonArray &data)
{
    return { { QStringLiteral("action"), QStringLiteral("sync_desk") },
             { QStringLiteral("stadium_id"), ReaderCopy::of(g_strStadiumId) },
             { QStringLiteral("data"), data },
             { QStringLiteral("operator"), ReaderCopy::of(g_strOperatorName) } };
}

QJsonObject TableStatus::cloud()
{
    QJsonArray data;
    appendCloudEntries(cloudTables(), data);
    return cloudDocument(data);
}

QJsonObject TableStatus::particulars(const QJsonObject &value)
{
    qint64 id = 0;
    // Whatever was not sent as an integer becomes 0, so only the text of a number goes on to the
    // lookup of ids.
    if (!JsonRead::sentAsInteger(value.value(QLatin1String("id")), &id))
        id = 0;
    const QString ids = Database::relatedBillingIds(QString::number(id));
    QJsonObject data;
    // The inner joins show a purchase only while its commodity and that commodity's unit exist.
    // Refunded ones are left out.
    data.insert(QStringLiteral("userBuyRecord"),
                Database::selectList(QStringLiteral("select userBuyRecord.*,commodityUnits.name as units_name from userBuyRecord "
                                                    "join commodity on commodity.id = userBuyRecord.commodity_id join "
                                                    "commodityUnits on commodityUnits.id = commodity.units where "
                                                    "userBuyRecord.is_refund = 0 and userBuyRecord.billing_record_id in (")
                                     + ids + QStringLiteral(") order by userBuyRecord.id desc")));
    // Assistant rows are split by number: 0 goes here, above 0 into the next list. Type and
    // statuses are the same for both.
    data.insert(QStringLiteral("assistantRecord"),
                Database::selectList(QStringLiteral("select * from assistantRecord where number = 0 and type = 0 and status in "
                                                    "(0,1,2,3) and billing_record_id in (")
                                     + ids + QStringLiteral(") order by id desc")));
    data.insert(QStringLiteral("supserAssistants"),
                Database::selectList(QStringLiteral("select * from assistantRecord where number > 0 and type = 0 and status in "
                                                    "(0,1,2,3) and billing_record_id in (")
                                     + ids + QStringLiteral(") order by id desc")));
    const QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"), data);
    qDebug() << reply;
    return reply;
}

QJsonObject TableStatus::ranking(const QJsonObject &value, const QJsonObject &window)
{
    const QString start = window.value(QLatin1String("sqlStartTime")).toString();
    const QString end = window.value(QLatin1String("sqlEndTime")).toString();
    // One bound alone is enough to have both checked.
    const bool hasWindow = window.contains(QLatin1String("sqlStartTime")) || window.contains(QLatin1String("sqlEndTime"));
    // The bounds go into the statement: only date-time texts, and quoted.
    const auto dateTime = [](const QString &text) { return TimeText::parse(text).isValid(); };
    if (StatementPeriod::refusedTimes(window) || (hasWindow && (!dateTime(start) || !dateTime(end))))
        return BridgeReply::fail(QStringLiteral("参数错误"));

    qint64 number = 0;
    QString length = QStringLiteral("20");
    // A number that is absent, 0 or not an integer keeps the 20 rows; 5 gives the first five.
    if (JsonRead::sentAsInteger(value.value(QLatin1String("number")), &number) && number != 0)
        length = QString::number(number);

    // Each session as the checkout that closed its play recorded it: a later reversal prices it
    // again and a later payment or goods return rewrites its figures, where the period stays closed.
    // A return lowered its total and, for goods a card may not pay, its other goods as well.
    using tables::billingRecord::asCheckedOut;
    // BETWEEN includes both bounds and looks at end alone, so a session begun before the period
    // but ended in it counts with its full time. Duration is the sum of ends less the sum of
    // starts, in seconds: 60 and 30 minutes on one table give 5400. INDEXED BY makes SQLite refuse
    // the statement if that index is missing, so it cannot be dropped or renamed without changing
    // this text.
    const QString sql = QStringLiteral("select count(*) as count,poolNumber,sum(")
        + asCheckedOut(QStringLiteral("price-round_amount")) + QStringLiteral(") + sum(")
        + asCheckedOut(QStringLiteral("comm")) + QStringLiteral(") + sum(")
        + tables::billingRecord::goodsGivenBack(
            QStringLiteral("case when commodity.allow_mumber_card_pay = 1 then 1 else 2 end"))
        + QStringLiteral(") as price,sum(") + asCheckedOut(QStringLiteral("site_use_fee-round_amount"))
        + QStringLiteral(") as site_use_fee, sum(strftime('%s',end)) - sum(strftime('%s',start)) as duration "
                         "from billingRecord indexed by idx_billingRecord_end where end BETWEEN ")
        + SqlQuote::text(start) + QStringLiteral(" and ") + SqlQuote::text(end)
        + QStringLiteral(" and type != 0 group by poolNumber order by duration desc limit 0, ") + length
        + QStringLiteral(";");
    const QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"), Database::selectList(sql));
    qDebug() << reply;
    return reply;
}
