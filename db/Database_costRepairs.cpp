/*
 * Fills in figures that stored rows lack: coupon conditions, origin prices of sessions and
 * assistant bookings, regular unit prices of sales and each bill's regular commodity total. The
 * three repairs that open a savepoint scope commit it as their last step, so an early return
 * leaves it uncommitted. ReCalculateCost ends by running reCalculateRegularPrices inside its own
 * scope. ReCalculateOriginBuyFee sums the org_unit_price written there, so it has to run
 * afterwards to see the regular prices. Changes go through Write::run with Mirror::Update, which
 * is meant for the cloud mirror as well.
 */
#include "app/state/globals.h"
#include "billing/kernel/BillingDuration.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"

#include <QDebug>
#include <QSqlQuery>

#include <QSet>
#include <QSqlRecord>
#include <QVector>

#include <optional>

#include <cmath>

namespace {

// The conditions of a coupon stored before coupons had conditions: its price and minutes off
// table time, nothing else. Members in this exact order, compact.
QString tableOnlyConditions(double price, double minute)
{
    const QString off = QStringLiteral(
        "\"deduct\":1,\"deduct_minute\":0,\"deduct_price\":0,\"state\":0,\"types\":[],\"whole\":1");
    // Of all the sections, table alone has state 1. Passing the text through a QJsonObject would
    // sort the keys and lose the order. Price and minutes become whole numbers, halves rounded
    // away from zero: 12.5 and 60 end as a deduct_price of 13 and a deduct_minute of 60.
    return QStringLiteral("{\"assistant\":{") + off + QStringLiteral("},\"card\":{\"items\":[],\"state\":0},")
        + QStringLiteral("\"commodity\":{\"deduct\":1,\"deduct_price\":0,\"items\":[],\"state\":0,\"types\":["
                         "],\"whole\":1},")
        + QStringLiteral("\"leave\":{\"deduct\":1,\"deduct_count\":0,\"deduct_price\":0,\"state\":0,"
                         "\"types\":[],\"whole\":1},")
        + QStringLiteral("\"rant\":{") + off + QStringLiteral("},\"renew\":{\"items\":[],\"state\":0},")
        + QStringLiteral("\"table\":{\"deduct\":1,\"state\":1,\"types\":[],\"whole\":1,\"deduct_price\":")
        + SqlQuote::integer(std::llround(price)) + QStringLiteral(",\"deduct_minute\":")
        + SqlQuote::integer(std::llround(minute)) + QStringLiteral("}}");
}

} // namespace

// Setting conditions and clearing minute takes a coupon out of the select, so a second run leaves
// it alone.
bool Database::ReCalculateCouponCondition()
{
    qDebug() << "Database::ReCalculateCouponCondition";
    TransactionScope scope(Q_FUNC_INFO, TransactionScope::Savepoint);
    QSqlQuery query(g_dbLocal);
    if (!scope.isActive()
        || !query.exec(QStringLiteral("select id, price, minute from coupon where conditions is null "
                                      "and minute > 0")))
        return false;
    const QString wholeDay
        = SqlQuote::text(QStringLiteral("[{\"end_time\":\"24:00\",\"start_time\":\"00:00\"}]"));
    while (query.next()) {
        const QString sql = QStringLiteral("update coupon set minute=0,conditions=")
            + SqlQuote::text(tableOnlyConditions(query.value(1).toDouble(), query.value(2).toDouble()))
            + QStringLiteral(",deduct_times=") + wholeDay + QStringLiteral(",verify_times=") + wholeDay
            + QStringLiteral(" where id = ") + SqlQuote::integer(query.value(0).toLongLong());
        qDebug() << sql;
        Write::run(sql, Mirror::Update, "Database::executeUpdate", __LINE__);
    }
    return scope.commit();
}

// Two sales of 10 and one of 5 on a bill give 25. Refunded sales and those without a bill are left
// out, and a bill with no sale left in the sum keeps the figure it had.
bool Database::ReCalculateOriginBuyFee()
{
    TransactionScope scope(Q_FUNC_INFO, TransactionScope::Savepoint);
    QSqlQuery query(g_dbLocal);
    if (!scope.isActive()
        || !query.exec(
            QStringLiteral("select sum(org_unit_price*number) as price,billing_record_id from userBuyRecord "
                           "where is_refund = 0 and billing_record_id > 0 group by billing_record_id;")))
        return false;
    while (query.next())
        Write::run(QStringLiteral("update billingRecord set origin_buy_fee = ")
                + SqlQuote::money(query.value(0).toDouble()) + QStringLiteral(" where id = ")
                + SqlQuote::integer(query.value(1).toLongLong()),
            Mirror::Update, "Database::executeUpdate", __LINE__);
    return scope.commit();
}

namespace {

// Origin prices are written where the figure is still 0; they go to the mirror as the repair's
// other changes do.
void originPrice(const QString &table, qint64 id, const QString &value)
{
    // value goes into the statement unquoted, so it may be a figure or the name of a column of the
    // same row, whose content is then copied. Pass nothing but SqlQuote::money text or a fixed
    // column name.
    Write::run(QStringLiteral("update ") + table + QStringLiteral(" set origin_billing_price = ") + value
            + QStringLiteral(" where id = ") + SqlQuote::integer(id),
        Mirror::Update, "Database::executeUpdate", __LINE__);
}

// Every row of a read, held before anything is written to the tables it reads.
std::optional<QVector<QSqlRecord>> allRows(const QString &sql, const char *function)
{
    QVector<QSqlRecord> rows;
    if (!eachRow(sql, {}, function, [&rows](const QSqlQuery &q) { rows.append(q.record()); }))
        return std::nullopt;
    return rows;
}

} // namespace

// Reads the snapshots and all three row lists first, then writes. A row is picked while its origin
// price is 0, so one skipped now comes up again on the next run.
bool Database::ReCalculateCost(const SitePricer &site)
{
    qDebug() << "Database::ReCalculateCost";
    TransactionScope scope(Q_FUNC_INFO, TransactionScope::Savepoint);
    if (!scope.isActive())
        return false;
    const char *const function = "Database::ReCalculateCost";
    // Every snapshot's setting rows and rule rows, by snapshot id.
    const QHash<qint64, QJsonObject> settings
        = RowSet::grouped(QStringLiteral("select * from chargeSetting_copy1 order by id"),
            QStringLiteral("setting_id"), function);
    const QHash<qint64, QJsonObject> rules = RowSet::grouped(
        QStringLiteral("select * from chargeRule_copy1 order by id"), QStringLiteral("setting_id"), function);

    // The fee of played time under a snapshot, with whole minutes once its starting time is reached.
    const auto fee = [&](qint64 id, qint64 snapshot, const QString &start, const QString &end, qint64 paused,
                         int kind) -> std::optional<double> {
        const qint64 from = BillableTime::epochSeconds(start);
        const qint64 to = BillableTime::epochSeconds(end);
        // A session still in play (or a time that does not read) has no played time to price yet.
        if (from < 0 || to < 0)
            return std::nullopt;
        const QJsonObject settingRows = settings.value(snapshot);
        BillingDuration played;
        // From 18:00 to 19:30 with 600 seconds paused leaves 5400 − 600 = 4800 seconds.
        played.seconds = int(to - from - paused);
        // Works on played in place, so it must run before site is given the hours, minutes and
        // seconds. The starting time comes from the snapshot's first setting row, entry "0".
        BillableTime::round(
            played, RowSet::integer(settingRows.value(QStringLiteral("0")).toObject(), "starting_time"));
        return site(settingRows, rules.value(snapshot), played.hours, played.rest_minutes, start, end, id,
            played.seconds, kind);
    };

    const auto sessions
        = allRows(QStringLiteral("select id, setting_id, start, `end`, stop_billing_second from "
                                 "billingRecord where origin_billing_price = 0"),
            function);
    // A number above 0 marks bookings that keep a booked price, 0 those priced by their time; the
    // two lists do not overlap.
    const auto counted = allRows(
        QStringLiteral("select id from assistantRecord where number > 0 and origin_billing_price = 0;"),
        function);
    const auto timed
        = allRows(QStringLiteral("select id, setting_id, start_time, end_time, stop_billing_second from "
                                 "assistantRecord where number = 0 and origin_billing_price = 0;"),
            function);
    // Tested before the first write, so a failed read ends the repair with no price changed.
    if (!sessions || !counted || !timed)
        return false;
    for (const QSqlRecord &q : *sessions) {
        const qint64 id = q.value(0).toLongLong();
        // A setting_id of 0, or a null one, which also reads as 0, means there is no snapshot to
        // price under; the bill's own original_price is copied instead.
        if (q.value(1).toLongLong() == 0) {
            originPrice(QStringLiteral("billingRecord"), id, QStringLiteral("original_price"));
            continue;
        }
        if (const auto price = fee(id, q.value(1).toLongLong(), q.value(2).toString(), q.value(3).toString(),
                q.value(4).toLongLong(), 0))
            originPrice(QStringLiteral("billingRecord"), id, SqlQuote::money(*price));
    }
    for (const QSqlRecord &q : *counted)
        originPrice(QStringLiteral("assistantRecord"), q.value(0).toLongLong(),
            QStringLiteral("assistant_origin_money"));
    for (const QSqlRecord &q : *timed) {
        const qint64 id = q.value(0).toLongLong();
        // Without a snapshot an assistant keeps the price it was booked at, as a counted one does.
        if (q.value(1).toLongLong() == 0) {
            originPrice(QStringLiteral("assistantRecord"), id, QStringLiteral("assistant_origin_money"));
            continue;
        }
        // The last argument is the kind handed on to site: 1 for assistants, 0 for the sessions
        // above.
        if (const auto price = fee(id, q.value(1).toLongLong(), q.value(2).toString(), q.value(3).toString(),
                q.value(4).toLongLong(), 1))
            originPrice(QStringLiteral("assistantRecord"), id, SqlQuote::money(*price));
    }
    Write::run(
        QStringLiteral("update userBuyRecord set buy_unit_price = unit_price where buy_unit_price = 0;"),
        Mirror::Update, "Database::executeUpdate", __LINE__);
    // The regular prices belong to the same scope: when they fail, commit is not reached.
    return reCalculateRegularPrices() && scope.commit();
}

// Opens no scope of its own, so a direct caller needs a transaction around it to undo a half-done
// run. For each commodity the regular sales, read in id order, give a price history, which is then
// written back over time ranges.
bool Database::reCalculateRegularPrices()
{
    // Sales to members, chain members, staff accounts and reversed sales do not show the regular price.
    const QString special
        = selectListId(QStringLiteral("SELECT id from orders where ((user_id > 0 or user_cloud_id > 0) or "
                                      "interior_id > 0 or is_back = 1) and type in (1,2);"));
    const QString regular = special.isEmpty()
        ? QString()
        : QStringLiteral(" and order_id not in (") + special + QLatin1Char(')');
    QSqlQuery goods(g_dbLocal);
    if (!goods.exec(QStringLiteral(
            "select commodity_id from userBuyRecord where is_refund = 0 group by commodity_id")))
        return false;
    while (goods.next()) {
        const QString commodity = SqlQuote::integer(goods.value(0).toLongLong());
        // Names the commodity alone, so the updates also reach refunded and special sales, which
        // the read of the history leaves out.
        const QString ofCommodity = QStringLiteral(" where commodity_id = ") + commodity;
        QSqlQuery sales(g_dbLocal);
        if (!sales.exec(QStringLiteral("select unit_price, buy_time from userBuyRecord where is_refund = 0")
                + regular + QStringLiteral(" and commodity_id = ") + commodity
                + QStringLiteral(" order by id asc;")))
            return false;
        // Runs of one regular price, each ending at its last sale: (time, price) points.
        QList<QPair<QString, QString>> points;
        QSet<QString> prices;
        while (sales.next()) {
            // Prices are compared as the text SqlQuote::money writes, so doubles that write alike
            // are one price.
            const QString price = SqlQuote::money(sales.value(0).toDouble());
            const QString time = sales.value(1).toString();
            prices.insert(price);
            // Sales at 10, 10, 12, 10 with times t1 to t4 give the points (t2, 10), (t3, 12), (t4,
            // 10).
            if (!points.isEmpty() && points.last().second == price)
                points.last().first = time;
            else
                points.append({ time, price });
        }
        if (prices.size() == 1) {
            // One regular price: every sale of the commodity shows it, special and refunded ones too.
            Write::run(
                QStringLiteral("update userBuyRecord set org_unit_price = ") + *prices.begin() + ofCommodity,
                Mirror::Update, "Database::executeUpdate", __LINE__);
            continue;
        }
        // Each range starts after the previous point and ends at its own: with the points above,
        // 10 goes to sales up to t2, 12 to those after t2 up to t3, and 10 again to those up to
        // t4. The first range has no lower bound. The bounds are texts, so buy_time must be
        // written in a form that sorts in time order.
        QString after;
        for (const auto &point : points) {
            Write::run(QStringLiteral("update userBuyRecord set org_unit_price = ") + point.second
                    + ofCommodity + QStringLiteral(" and buy_time <= ") + SqlQuote::text(point.first)
                    + (after.isEmpty() ? QString()
                                       : QStringLiteral(" and buy_time > ") + SqlQuote::text(after)),
                Mirror::Update, "Database::executeUpdate", __LINE__);
            after = point.first;
        }
        // Covers what no range reached: sales after the last point, and commodities with no
        // regular sale at all, where points is empty. They show their own unit_price unless a
        // regular price is already stored.
        Write::run(QStringLiteral(
                       "update userBuyRecord set org_unit_price = unit_price where org_unit_price = 0 and "
                       "commodity_id = ")
                + commodity,
            Mirror::Update, "Database::executeUpdate", __LINE__);
        qDebug() << points << "check";
    }
    return true;
}
