/*
 * Answers requests for the board of tables with a JSON reply, in a full and a compact form. Both
 * choose their tables with the same statement. The full form hands the rows to TableDetail and
 * wraps the result, while the compact one sums up the open sessions itself with a few set-wide
 * reads and joins them in memory through hashes. The compact read can also run on the read worker,
 * with its result handed to a callback.
 */
#include "billing/board/TableBoard.h"
#include "app/state/ReaderCopy.h"
#include "app/state/globals.h"
#include "billing/board/TableDetail.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/ReadWorker.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/tables/billingRecord.h"
#include "db/tables/orders.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/remote/RemoteSecrets.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QSqlQuery>

namespace {

// A request key read as a JSON integer; anything else (text, a fraction, missing) is 0.
qint64 requestInt(const QJsonObject &value, const char *key)
{
    qint64 v = 0;
    return JsonRead::sentAsInteger(value.value(QLatin1String(key)), &v) ? v : 0;
}

// The three counts take nothing from the request, so they are the same whichever tables the board
// was filtered to.
void addCounters(QJsonObject &reply)
{
    reply.insert(QStringLiteral("poolPendingOrder"), Database::countWhere(5, QStringLiteral("billingRecord"), QStringLiteral("type")));
    reply.insert(QStringLiteral("commPendingOrder"), tables::orders::parkedGoodsCount());
    reply.insert(QStringLiteral("assistantPendingOrder"),
        Database::selectCount(QStringLiteral("select count(*) as count from orders where type = 6 and status = 0;")));
}

// What the compact board shows of one open session.
struct Summary
{
    QJsonObject assistants;
    QString message;
    // Kept apart from the text because the chosen record's message may itself be empty, and must
    // still stop later records from supplying one.
    bool hasMessage = false;
    int merged = 0, exchanged = 0, commodities = 0, assistantRows = 0, coupons = 0, leases = 0;
    double price = 0;
    qint64 useSecond = 0;
};

} // namespace

// Builds the statement from integers only, so no request text reaches the SQL. A status from 1 to
// 4 decides the filter alone and type is then ignored: status 2 with type 3 lists the matching
// tables of every type. Both orders end in id, which keeps tables with equal weight or number in a
// stable order.
QString TableBoard::tableStatement(const QJsonObject &value)
{
    const qint64 type = requestInt(value, "type");
    const qint64 status = requestInt(value, "status");
    const QString order = requestInt(value, "serial") != 0 ? QStringLiteral(" order by number asc,id asc;")
                                                           : QStringLiteral(" order by weight asc,number asc,id asc;");
    QString where;
    switch (status) {
    case 1:
        where = QStringLiteral(" where use_type = 1 and status = 1");
        break;
    case 2:
        where = QStringLiteral(" where use_type = 0 and status = 1");
        break;
    case 3:
        where = QStringLiteral(" where status = 0");
        break;
    case 4:
        where = QStringLiteral(" where id = 0");
        break;
    // Status 0, missing or out of range lands here, and type 0 then means no filter at all.
    default:
        if (type != 0)
            where = QStringLiteral(" where pool_table_type_id = ") + QString::number(type);
    }
    return QStringLiteral("select * from poolTable") + where + order;
}

QJsonObject TableBoard::select(const QJsonObject &value)
{
    QElapsedTimer timer;
    timer.start();
    qDebug() << "value" << value << "PoolTable::selectPoolTable"
             << SystemClock::now().toString(TimeText::kLogStamp);
    const QJsonObject reply = boardReply(TableDetail::tableObjects(boardTables(value), SessionEntries::View::Board));
    qDebug() << timer.elapsed() << "毫秒" << "PoolTable::selectPoolTable";
    return reply;
}

QJsonObject TableBoard::forCustomers(const QJsonObject &value)
{
    // Has to be a named local: it lives until select() has returned, whereas a temporary would be
    // gone before the first row is read.
    const RowSet::LeaveOut hidden(&RemoteSecrets::customerMustNotSee);
    return select(value);
}

QVector<QSqlRecord> TableBoard::boardTables(const QJsonObject &value)
{
    const QString sql = tableStatement(value);
    qDebug() << "sql" << sql << "PoolTable::selectPoolTable";
    QVector<QSqlRecord> tables;
    // record() copies the current row with its values, so the list stays usable after the query
    // has moved on or ended.
    Database::forEachRow(sql, [&tables](const QSqlQuery &q) { tables.append(q.record()); });
    return tables;
}

// Adds to what data already holds, so a caller can gather tables from several lists before passing
// the whole to boardReply().
void TableBoard::appendTableObjects(const QVector<QSqlRecord> &tables, QJsonObject &data)
{
    const QJsonObject objects = TableDetail::tableObjects(tables, SessionEntries::View::Board);
    // Counts through the keys by number, since a QJsonObject keeps them in text order, where "10"
    // comes before "2".
    for (int i = 0; i < objects.size(); ++i)
        RowSet::append(data, objects.value(QString::number(i)).toObject());
}

QJsonObject TableBoard::boardReply(const QJsonObject &data)
{
    QJsonObject reply { { QStringLiteral("status"), 200 }, { QStringLiteral("message"), QStringLiteral("查询成功！") },
        { QStringLiteral("data"), data } };
    addCounters(reply);
    reply.insert(QStringLiteral("com_type"), ReaderCopy::of(g_nComType));
    return reply;
}

// Works in three stages: find the open record of each table in use, total the rows of all sessions
// in one pass per source table, then write the totals into the table objects. The number of
// statements here does not grow with the number of tables.
QJsonObject TableBoard::selectTidy(const QJsonObject &value)
{
    qDebug() << SystemClock::now().toString(TimeText::kLogStamp) << "接口开始"
             << "PoolTable::selectPoolTableTidy";
    qDebug() << "value" << value << "PoolTable::selectPoolTableTidy";

    QHash<QString, int> kinds;
    Database::forEachRow(QStringLiteral("select id,type from poolTableType"), [&kinds](const QSqlQuery &q) {
        kinds.insert(QString::number(q.value(0).toLongLong()), q.value(1).toInt());
    });
    const QJsonObject rows = Database::selectList(tableStatement(value));
    // Taken once, so that every duration and countdown on the board is measured against the same
    // moment.
    const qint64 nowSecs = RowSet::seconds(SystemClock::now());

    // The open record of each table in use (one: in play, paused or ended, not paid, the oldest)
    // and the records of its session.
    QList<qint64> inUse;
    for (const QJsonValue &v : rows)
        if (RowSet::integer(v.toObject(), "use_type") != 0)
            inUse << RowSet::integer(v.toObject(), "id");
    QHash<qint64, QSqlRecord> open;
    if (!inUse.isEmpty())
        Database::forEachRow(tables::billingRecord::unpaidOnTables(inUse),
            [&open](const QSqlQuery &q) {
                // The first row seen for a table wins, so which record counts as open rests on the
                // row order of the statement.
                const qint64 table = q.value(QStringLiteral("number")).toLongLong();
                if (!open.contains(table))
                    open.insert(table, q.record());
            });
    // The rows read below carry only their own record's id; this map leads each of them to the
    // session whose totals it belongs to.
    QHash<qint64, qint64> sessionOf; // record → its open record
    QList<qint64> all, openIds;
    for (const QSqlRecord &rec : qAsConst(open))
        openIds << rec.value(QStringLiteral("id")).toLongLong();
    // The merge and move links of every open record, read once for the whole board.
    const Database::BillingLinks links = Database::readBillingLinks(openIds);
    for (auto it = open.cbegin(); it != open.cend(); ++it) {
        const qint64 openId = it->value(QStringLiteral("id")).toLongLong();
        // An empty part would turn into id 0, hence the skipping.
        for (const QString &id : Database::relatedBillingIds(QString::number(openId), links)
                                     .split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            sessionOf.insert(id.toLongLong(), openId);
            all << id.toLongLong();
        }
    }

    // Every read below adds into the same Summary, which operator[] creates zeroed at the first
    // row of a session. With no related records the reads are skipped, as their id list would be
    // empty.
    QHash<qint64, Summary> sums; // by open record
    if (!all.isEmpty()) {
        const QString in = SqlQuote::integers(all);
        Database::forEachRow(tables::billingRecord::rowsOf(in) + QStringLiteral(" order by id"),
            [&](const QSqlQuery &q) {
                Summary &s = sums[sessionOf.value(q.value(QStringLiteral("id")).toLongLong())];
                const int type = q.value(QStringLiteral("type")).toInt();
                s.merged += type == 3 ? 1 : 0;
                s.exchanged += type == 2 ? 1 : 0;
                // Rows arrive by ascending id, so the message comes from the session's lowest
                // record of type 0, 4 or 7.
                if (!s.hasMessage && (type == 0 || type == 4 || type == 7)) {
                    s.hasMessage = true;
                    s.message = q.value(QStringLiteral("message")).toString();
                }
                // The price is summed unrounded over the records, and the assistant money joins it
                // in the next read; Money::fixed() is applied once, when the total is written out.
                s.price += q.value(QStringLiteral("site_use_fee")).toDouble() + q.value(QStringLiteral("comm")).toDouble()
                    + q.value(QStringLiteral("serve_price")).toDouble() + q.value(QStringLiteral("buy_fee")).toDouble();
                const QString end = q.value(QStringLiteral("end")).toString();
                const QString timerText = q.value(QStringLiteral("timer")).toString();
                // A session in play counts to now on the program's clock, as the table panel does:
                // its last cost pass ("timer") is up to a billing period behind, so the card lagged
                // and jumped back when the board was read again. A paused one stops at its timer.
                const qint64 e = !end.isEmpty() ? RowSet::seconds(end)
                    : (type != 0 && !timerText.isEmpty() ? RowSet::seconds(timerText) : nowSecs);
                // Adds the record's span less its stopped time: start at second 1000, end at 4600
                // and 600 stopped give 3000. Merged and exchanged records add theirs to the same
                // sum.
                s.useSecond += e - RowSet::seconds(q.value(QStringLiteral("start")).toString())
                    - q.value(QStringLiteral("stop_billing_second")).toLongLong();
                // A session opened within the current second thus shows 1 instead of 0.
                if (s.useSecond == 0)
                    s.useSecond = 1;
            });
        Database::forEachRow(QStringLiteral("select * from assistantRecord where billing_record_id in (") + in
                + QStringLiteral(") and status in (0,1,2,3) order by id"),
            [&](const QSqlQuery &q) {
                // Services (type 0) and leases (type 1) are counted apart, but the money of every
                // row read goes into the price. Only rows whose number is 0 are also listed in
                // full.
                Summary &s = sums[sessionOf.value(q.value(QStringLiteral("billing_record_id")).toLongLong())];
                const int type = q.value(QStringLiteral("type")).toInt();
                s.assistantRows += type == 0 ? 1 : 0;
                s.leases += type == 1 ? 1 : 0;
                s.price += q.value(QStringLiteral("assistant_money")).toDouble();
                if (q.value(QStringLiteral("number")).toLongLong() == 0)
                    RowSet::append(s.assistants, RowSet::row(q, q.record()));
            });
        // Counts rows, not quantities, and only purchases neither paid nor refunded.
        Database::forEachRow(QStringLiteral("select billing_record_id from userBuyRecord where is_pay = 0 and is_refund "
                                            "= 0 and billing_record_id in (")
                + in + QStringLiteral(")"),
            [&](const QSqlQuery &q) { ++sums[sessionOf.value(q.value(0).toLongLong())].commodities; });
        Database::forEachRow(
            QStringLiteral("select billing_id from billingCouponRecord where billing_id in (") + in + QStringLiteral(")"),
            [&](const QSqlQuery &q) { ++sums[sessionOf.value(q.value(0).toLongLong())].coupons; });
    }

    // Whether a member card may pay: the set meal's rule, else the session's charge snapshot.
    QList<qint64> meals, settings;
    // Each open record asks just one of the two sources: its set meal if it has one, otherwise its
    // charge setting.
    for (const QSqlRecord &rec : qAsConst(open)) {
        if (const qint64 m = rec.value(QStringLiteral("set_meal_in_out")).toLongLong())
            meals << m;
        else
            settings << rec.value(QStringLiteral("setting_id")).toLongLong();
    }
    // Holds only the meals that refuse the card, so a meal not found counts as allowing it. The
    // setting lookup leans the other way: a setting_id without a row yields 0.
    QSet<qint64> forbiddenMeals;
    if (!meals.isEmpty())
        Database::forEachRow(QStringLiteral("select id from setMeal where allow_mumber_card_pay = 0 and id in (")
                + SqlQuote::integers(meals) + QStringLiteral(")"),
            [&](const QSqlQuery &q) { forbiddenMeals.insert(q.value(0).toLongLong()); });
    QHash<qint64, int> deduct;
    if (!settings.isEmpty())
        Database::forEachRow(QStringLiteral("select setting_id,member_card_deduct from chargeSetting_copy1 where "
                                            "setting_id in (")
                + SqlQuote::integers(settings) + QStringLiteral(")"),
            [&](const QSqlQuery &q) { deduct.insert(q.value(0).toLongLong(), q.value(1).toInt()); });

    QJsonObject data;
    for (const QJsonValue &v : rows) {
        QJsonObject table = v.toObject();
        const qint64 id = RowSet::integer(table, "id");
        const QString feeTime = RowSet::text(table, "fee_time");
        // Negative once fee_time has passed; a table without a fee_time gets no fee_second.
        if (!feeTime.isEmpty())
            table.insert(QStringLiteral("fee_second"), RowSet::seconds(feeTime) - nowSecs);
        // Rewrites these columns as JSON integers, whatever form the row read gave them.
        for (const char *key : { "use_type", "is_scan_QR_codes", "number", "pool_table_type_id", "status", "is_virtual" })
            table.insert(QLatin1String(key), RowSet::integer(table, key));
        const QString typeKey = QString::number(RowSet::integer(table, "pool_table_type_id"));
        table.insert(QStringLiteral("pool_table_type"), kinds.value(typeKey, 0));
        table.insert(QStringLiteral("pool_table_type_name"),
            ReaderCopy::of(g_jsonPoolTableTypeById).value(typeKey).toString());

        if (RowSet::integer(table, "use_type") != 0) {
            const auto rec = open.constFind(id);
            // A table in use without an open record gets none of the session keys. If a light
            // switch time is set, way_second counts down to it: 300 when it is five minutes ahead,
            // negative once it is past.
            if (rec == open.constEnd()) {
                const QString lightOff = RowSet::text(table, "temporary_light_switch");
                if (!lightOff.isEmpty())
                    table.insert(QStringLiteral("way_second"), RowSet::seconds(lightOff) - nowSecs);
            } else {
                // A null column reads as 0 here, so a record without a set meal, member or timed
                // end needs no check of its own.
                const auto I = [&rec](const char *c) { return rec->value(QLatin1String(c)).toLongLong(); };
                const Summary s = sums.value(I("id"));
                table.insert(QStringLiteral("assistantRecord"), s.assistants);
                table.insert(QStringLiteral("message"), s.message);
                table.insert(QStringLiteral("is_merge"), s.merged);
                table.insert(QStringLiteral("is_exchange"), s.exchanged);
                table.insert(QStringLiteral("is_comm"), s.commodities);
                table.insert(QStringLiteral("is_assistant"), s.assistantRows);
                table.insert(QStringLiteral("is_coupon"), s.coupons);
                table.insert(QStringLiteral("is_lease"), s.leases);
                table.insert(QStringLiteral("price"), Money::fixed(s.price));
                table.insert(QStringLiteral("use_second"), s.useSecond);

                const qint64 type = I("type");
                const qint64 meal = I("set_meal_in_out");
                table.insert(QStringLiteral("billing_record_id"), I("id"));
                table.insert(QStringLiteral("order_id"), I("order_id"));
                table.insert(QStringLiteral("is_user"), I("user_id"));
                table.insert(QStringLiteral("way_type"), I("way_type"));
                table.insert(QStringLiteral("member_card_deduct"),
                    meal != 0 ? (forbiddenMeals.contains(meal) ? 0 : 1) : deduct.value(I("setting_id"), 0));
                const QString timerText = rec->value(QStringLiteral("timer")).toString();
                // The countdown and the stopped time both run from the record's timer; without one
                // they run from now, so no elapsed time is added or taken off.
                const qint64 mark = timerText.isEmpty() ? nowSecs : RowSet::seconds(timerText);
                const bool timed = I("way") != 0;
                // While running, the time since the timer is taken off: 1800 seconds left at a
                // timer 100 seconds old gives 1700. A paused record (type 4) keeps its stored
                // 1800, and a record with no timed end gives 0.
                table.insert(QStringLiteral("way_second"), timed ? (type == 4 ? I("way_second") : mark + I("way_second") - nowSecs) : 0);
                table.insert(QStringLiteral("is_way"), timed ? 1 : 0);
                // The pause still under way is added to the earlier ones: a timer 120 seconds old
                // and 300 already stored give 420. This overwrites any value the table row had
                // under that key.
                if (type == 4)
                    table.insert(QStringLiteral("stop_billing_second"), nowSecs - mark + I("stop_billing_second"));
                table.insert(QStringLiteral("is_set_meal"), meal);
                table.insert(QStringLiteral("billing_type"), type);
            }
        }
        RowSet::append(data, table);
    }

    QJsonObject reply { { QStringLiteral("status"), 200 }, { QStringLiteral("message"), QStringLiteral("查询成功！") },
        { QStringLiteral("data"), data } };
    addCounters(reply);
    return reply;
}

// Returns false if the worker did not take the read; done is then not called and the caller has to
// get the board another way. On true, done runs later, in the thread of context, unless context is
// destroyed first.
bool TableBoard::selectTidyApart(
    const QJsonObject &value, const QObject *context, const std::function<void(QJsonObject)> &done)
{
    // Shared by the worker's job and the callback, because this function returns before either has
    // finished with it.
    const auto board = std::make_shared<QJsonObject>();
    QFuture<bool> ran;
    if (!ReadWorker::start([value, board] { *board = selectTidy(value); }, &ran))
        return false;
    auto *watcher = new QFutureWatcher<bool>();
    // Using context as the receiver drops the callback when context dies. If the worker reports
    // false, the board is read again right here, which holds up the context's thread for the
    // length of the read.
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, board, value, done] {
        // The compact board writes nothing; a read refused there all the same is made here.
        done(watcher->result() ? std::move(*board) : selectTidy(value));
    });
    // Let go however the read ends, the context gone or not.
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    // Set only after both connections are made, so that a read which has already ended cannot
    // signal before anyone listens.
    watcher->setFuture(ran);
    return true;
}
