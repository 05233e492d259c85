#include "billing/statements/BusinessDashboard.h"

#include "app/state/ReaderCopy.h"
#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/statements/BusinessOverview.h"
#include "billing/statements/StatementPeriod.h"
#include "db/Database.h"
#include "db/ReadWorker.h"
#include "db/SqlQuote.h"
#include "db/tables/assistantRecord.h"
#include "db/tables/income.h"
#include "db/tables/orders.h"
#include "db/tables/stockOnSaleKept.h"
#include "db/tables/userBuyRecord.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QMap>
#include <QSqlQuery>
#include <QThread>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

namespace {

// Entries of the trend besides the current period's.
constexpr int kTrendSteps = 14;

double price(const QString &sql)
{
    return Database::selectPrice(sql);
}

int count(const QString &sql)
{
    return Database::selectCount(sql);
}

// a / b, and 0 where b is 0: a ratio of nothing is no ratio.
double ratio(double a, double b)
{
    return b != 0 ? a / b : 0;
}

// " BETWEEN 'S' and 'E'" of a window.
QString between(const QString &start, const QString &end)
{
    return QStringLiteral(" BETWEEN ") + SqlQuote::text(start) + QStringLiteral(" and ")
        + SqlQuote::text(end);
}

// A window end read and written again; empty when it is no time.
QString normalised(const QString &text)
{
    const QDateTime moment = TimeText::parse(text);
    return moment.isValid() ? moment.toString(TimeText::kDateTime) : QString();
}

QString moved(const QString &text, qint64 type)
{
    const QDateTime moment = TimeText::parse(text);
    if (!moment.isValid())
        return QString();
    QDateTime back = moment;
    if (type == 1 || type == 2)
        back = moment.addDays(-1);
    else if (type == 3 || type == 4)
        back = moment.addDays(-7);
    else if (type == 5 || type == 6)
        back = moment.addMonths(-1);
    else if (type == 7 || type == 8)
        back = moment.addYears(-1);
    return back.toString(TimeText::kDateTime);
}

// What the stock on sale (`repertory` at the catalogue price) moved by after `end`, from the dated
// movements: stock-in, stock-out and opening rows; goods bought since, by the units they hold now
// (a line lowers the count when bought and gives back what is taken off it); of goods bought
// before, the units given back since (returns, refunds, deleted orders: `userBuyRecordLine`) and a
// counter sale's lines its reversal gave back (dated by what the reversal kept); goods exchanged
// for points and their returns. A reversal's copy of a counter sale holds no units; transfers move
// no total.
//
// The units by commodity of the movements dated in (from, to] (`to` empty: no upper bound), `end`
// the period's end. Every condition but the date is the row's own, so the slices of the time since
// `end` add up to the whole.
QString unitsMovedSql(const QString &end, const QString &from, const QString &to)
{
    const QString e = SqlQuote::text(end);
    const auto dated = [&from, &to](const QString &column) {
        return column + QStringLiteral(" > ") + SqlQuote::text(from)
            + (to.isEmpty() ? QString() : QStringLiteral(" and ") + column + QStringLiteral(" <= ") + SqlQuote::text(to));
    };
    // The many rows, stock rows and goods bought, summed by commodity through indexes that hold each
    // commodity's rows by time: grouping them read by time would sort every row of the slice. A
    // commodity gone from the catalogue is priced at nothing either way. The few lines of a
    // reversal's copy are added back apart rather than looked up for every line, read from the copy
    // (a cross join keeps that order: by the lines' time the planner would walk the slice's lines).
    const QString movements
        = QStringLiteral("select c.id as commodity_id, (select sum(i.number) from commodityInventoryRecord i "
                         "indexed by idx_cir_commodity_time where i.commodity_id = c.id and ")
        + dated(QStringLiteral("i.time"))
        + QStringLiteral(" and i.allot = 0) as units from commodity c union all select c.id, -(select "
                         "sum(u.number) from userBuyRecord u indexed by idx_ubr_commodity_time where "
                         "u.commodity_id = c.id and ")
        + dated(QStringLiteral("u.buy_time"))
        + QStringLiteral(
            " and u.is_refund = 0) from commodity c union all select u.commodity_id, u.number from "
            "reversalCopyLine r cross join userBuyRecord u on u.id = r.line_id where ")
        + dated(QStringLiteral("u.buy_time"))
        + QStringLiteral(
            " and u.is_refund = 0 union all select l.commodity_id, -l.number from userBuyRecordLine "
            "l indexed by idx_ubrl_time join userBuyRecord u on u.id = l.record_id where ")
        + dated(QStringLiteral("l.time")) + QStringLiteral(" and u.buy_time <= ") + e
        + QStringLiteral(" union all select u.commodity_id, u.number from goodsReversal g indexed by "
                         "idx_goodsReversal_time join userBuyRecord u on u.id = g.line_id where ")
        + dated(QStringLiteral("g.time")) + QStringLiteral(" and u.buy_time <= ") + e
        + QStringLiteral(
            " and u.is_refund = 1 and u.billing_record_id = 0 and not exists (select 1 from "
            "userBuyRecordLine l "
            "indexed by idx_ubrl_record where l.record_id = u.id) and g.id = (select min(f.id) from "
            "goodsReversal "
            "f indexed by idx_goodsReversal_line_id where f.line_id = u.id) union all select commodity_id, "
            "-number from integralExchangeRecord indexed by idx_iex_time where ")
        + dated(QStringLiteral("time"))
        + QStringLiteral(
            " and type = 2 union all select o.commodity_id, o.number from integralExchangeRecord r "
            "indexed by idx_iex_time join integralExchangeRecord o on o.id = r.number and o.type = 2 "
            "where ")
        + dated(QStringLiteral("r.time")) + QStringLiteral(" and r.type = 0 and r.status = 0");
    return QStringLiteral("select commodity_id, sum(units) as units from (") + movements
        + QStringLiteral(") where units is not null group by commodity_id");
}

using Units = tables::stockOnSaleKept::Units;

void addUnitsMoved(const QString &end, const QString &from, const QString &to, Units *units)
{
    Database::forEachRow(unitsMovedSql(end, from, to), [units](const QSqlQuery &q) {
        (*units)[q.value(0).toLongLong()] += q.value(1).toDouble();
    });
}

// The stock on sale as a period ended: today's count at the catalogue prices less what the
// movements since moved. A period over for an hour keeps its units once counted
// (tables::stockOnSaleKept): read again, it is read, not counted again.
//
// Read in place (`apart` false), everything is read on the calling thread. Read apart, a closed
// period's movements (over a long history the screen's longest read) are read on workers, in
// slices of the time since, each on a read-only connection of its own, started at once; today's
// count and whatever else must be read (`readHere`) is read by the screen's own worker as the
// slices start: the two are read moments apart, as when they were read one after the other. The
// caller takes `value` up on its own thread once every worker is over (`running`).
class StockOnSale
{
public:
    StockOnSale(const QString &end, bool apart)
        : m_end(end)
    {
        const QDateTime now = SystemClock::now();
        m_keep = !m_end.isEmpty() && tables::stockOnSaleKept::closed(m_end, now);
        if (m_keep)
            m_kept = tables::stockOnSaleKept::value(m_end);
        if (m_kept)
            return;
        if (apart)
            start(now);
        else
            readHere();
    }

    // Today's count, and the movements after the end when no slice reads them.
    void readHere()
    {
        m_read = true;
        if (m_kept)
            return;
        Database::forEachRow(
            QStringLiteral("select id, repertory, price from commodity"), [this](const QSqlQuery &q) {
                m_today.append({ q.value(0).toLongLong(), q.value(1).toDouble(), q.value(2).toDouble() });
            });
        if (!m_end.isEmpty() && m_slices.isEmpty())
            addUnitsMoved(m_end, m_end, QString(), &m_movedHere);
    }

    bool wasRead() const { return m_read; }

    QList<QFuture<bool>> running() const
    {
        QList<QFuture<bool>> all;
        for (const Slice &slice : m_slices)
            all << slice.ran;
        return all;
    }

    // Once readHere has run and every slice is over.
    double value()
    {
        if (m_kept)
            return *m_kept;
        Units moved = m_movedHere;
        for (const Slice &slice : qAsConst(m_slices)) {
            if (!slice.ran.result()) {
                // Refused there (it writes nothing, so a file that did not open): read here.
                slice.units->clear();
                addUnitsMoved(m_end, slice.from, slice.to, slice.units.get());
            }
            for (auto it = slice.units->cbegin(); it != slice.units->cend(); ++it)
                moved[it.key()] += it.value();
        }
        Units units;
        double total = 0;
        for (const Count &c : qAsConst(m_today)) {
            const double held = c.units - moved.value(c.id);
            units.insert(c.id, held);
            total += held * c.price;
        }
        if (m_keep)
            tables::stockOnSaleKept::keep(m_end, units);
        return total;
    }

private:
    void start(const QDateTime &now)
    {
        // A period not over yet has nothing after it to read apart.
        const QDateTime last = TimeText::parse(m_end);
        if (m_end.isEmpty() || !last.isValid() || last >= now)
            return;
        const QString end = m_end;
        const int slices = qBound(1, QThread::idealThreadCount() - 1, kMostSlices);
        const qint64 span = last.secsTo(now);
        QString from = m_end;
        for (int k = 1; k <= slices; ++k) {
            // The last slice has no upper bound: rows dated ahead of the clock count, as before.
            const QString to = k == slices ? QString()
                                           : last.addSecs(span * k / slices).toString(TimeText::kDateTime);
            auto units = std::make_shared<Units>();
            QFuture<bool> ran;
            if (!ReadWorker::start([end, from, to, units] { addUnitsMoved(end, from, to, units.get()); }, &ran)) {
                // Read by the screen's worker in one go; the slices started are left to end.
                m_slices.clear();
                return;
            }
            m_slices.append({ from, to, units, ran });
            from = to;
        }
    }

    static constexpr int kMostSlices = 4;
    struct Slice
    {
        QString from, to;
        std::shared_ptr<Units> units;
        QFuture<bool> ran;
    };
    // A commodity of the catalogue as read when the slices started.
    struct Count
    {
        qint64 id = 0;
        double units = 0, price = 0;
    };
    QString m_end;
    QVector<Slice> m_slices;
    QVector<Count> m_today;
    Units m_movedHere;
    bool m_keep = false;
    bool m_read = false;
    std::optional<double> m_kept;
};

// The trend's figures by window, each row of a source counted in every window its time falls in.
struct TrendSums
{
    double poolTable = 0, serve = 0, commodity = 0, cardPrice = 0, renewals = 0, returns = 0;
    double assistants = 0, lease = 0, superAssistants = 0;
};

// Every point of the trend, the income of its window by kind, as numbers with two decimals. Every
// point is summed alike, so the points compare: table fees of paid sessions, card refunds as
// money paid back. One grouped read per source over all windows, each window's rows reached by
// the source's time index, named: a flag matches most of a long history.
QList<QJsonObject> trendPoints(const QList<QPair<QString, QString>> &windows, double *tableFees)
{
    QStringList rows;
    for (int k = 0; k < windows.size(); ++k)
        rows << QStringLiteral("(%1,%2,%3)")
                    .arg(k)
                    .arg(SqlQuote::text(windows.at(k).first), SqlQuote::text(windows.at(k).second));
    const QString within = QStringLiteral("with w(k, s, e) as (values ") + rows.join(QLatin1Char(','))
        + QStringLiteral(") select w.k, ");
    QVector<TrendSums> sums(windows.size());
    const auto read = [&](const QString &figures, const QString &from, const QString &time,
                          const std::function<void(TrendSums &, const QSqlQuery &)> &take) {
        Database::forEachRow(within + figures + QStringLiteral(" from w join ") + from
                + QStringLiteral(" on ") + time + QStringLiteral(" between w.s and w.e group by w.k"),
            [&](const QSqlQuery &q) {
                const int k = q.value(0).toInt();
                if (k >= 0 && k < sums.size())
                    take(sums[k], q);
            });
    };
    read(QStringLiteral("sum(case when b.is_pay = 1 then b.site_use_fee-b.round_amount end), "
                        "sum(case when b.type > 0 then b.serve_price end)"),
        QStringLiteral("billingRecord as b indexed by idx_billingRecord_pay_time"),
        QStringLiteral("b.pay_time"), [](TrendSums &t, const QSqlQuery &q) {
            t.poolTable = q.value(1).toDouble();
            t.serve = q.value(2).toDouble();
        });
    // A bill reversed since it was paid lost its sessions' paid mark: its fee through its payment's
    // and reversal's rows, read once over the span of every window.
    QString first, last;
    for (const auto &window : windows) {
        if (first.isEmpty() || window.first < first)
            first = window.first;
        if (window.second > last)
            last = window.second;
    }
    const auto span = [&first, &last](const QString &column) {
        return column + QStringLiteral(" between ") + SqlQuote::text(first) + QStringLiteral(" and ")
            + SqlQuote::text(last);
    };
    read(QStringLiteral("sum(r.sign * (select sum(")
            + tables::income::keptSessionFigure(QStringLiteral("site_use_fee-round_amount"),
                QStringLiteral("billingRecord.id"), QStringLiteral("r.time"),
                QStringLiteral("billingRecord.site_use_fee-billingRecord.round_amount"))
            + QStringLiteral(") from billingRecord indexed by idx_billingRecord_order_id where "
                             "billingRecord.order_id = r.order_id))"),
        tables::income::reversedBills(span) + QStringLiteral(" as r"), QStringLiteral("r.time"),
        [](TrendSums &t, const QSqlQuery &q) { t.poolTable += q.value(1).toDouble(); });
    // Sessions a reversal took back: their service fee on the day paid as it was, negative on the
    // reversal's (the reversal prices them again).
    read(QStringLiteral("sum(r.serve_price)"),
        QStringLiteral("(select serve_price, pay_time as at from billingReversal indexed by "
                       "idx_billingReversal_pay_time where ")
            + span(QStringLiteral("pay_time"))
            + QStringLiteral(" union all select -serve_price, time from billingReversal indexed by "
                             "idx_billingReversal_time where ")
            + span(QStringLiteral("time")) + QStringLiteral(") as r"),
        QStringLiteral("r.at"), [](TrendSums &t, const QSqlQuery &q) { t.serve += q.value(1).toDouble(); });
    // Goods lines a reversal took back: on the day paid as they were, negative on the reversal's.
    read(QStringLiteral("sum(case when u.is_pay = 1 and u.is_refund = 0 then u.total_price end)"),
        tables::userBuyRecord::soldIn(span, QStringLiteral("u")), QStringLiteral("u.pay_time"),
        [](TrendSums &t, const QSqlQuery &q) { t.commodity = q.value(1).toDouble(); });
    read(QStringLiteral(
             "sum(case when p.type = 3 then p.money end), sum(case when p.type in (4,9) then p.money "
             "end), sum(case when p.type = 5 then p.money end)"),
        QStringLiteral("payRecord as p indexed by idx_payRecord_date"), QStringLiteral("p.date"),
        [](TrendSums &t, const QSqlQuery &q) {
            t.cardPrice = q.value(1).toDouble();
            t.renewals = q.value(2).toDouble();
            t.returns = q.value(3).toDouble();
        });
    read(QStringLiteral(
             "sum(case when a.type = 0 and a.status = 1 and a.number = 0 then a.assistant_money end), "
             "sum(case when a.type = 1 and a.status = 1 then a.assistant_money end), "
             "sum(case when a.type = 0 and a.status = 1 and a.number > 0 then a.assistant_money end)"),
        tables::assistantRecord::paidIn(span, QStringLiteral("a")), QStringLiteral("a.pay_time"),
        [](TrendSums &t, const QSqlQuery &q) {
            t.assistants = q.value(1).toDouble();
            t.lease = q.value(2).toDouble();
            t.superAssistants = q.value(3).toDouble();
        });

    if (tableFees && !sums.isEmpty())
        *tableFees = sums.first().poolTable;
    const auto two = [](double value) { return Money::fixed(value).toDouble(); };
    QList<QJsonObject> points;
    for (int k = 0; k < windows.size(); ++k) {
        const TrendSums &t = sums.at(k);
        points << QJsonObject {
            { QStringLiteral("time"), windows.at(k).first.left(10) },
            { QStringLiteral("poolTable"), two(t.poolTable) },
            { QStringLiteral("commodity"), two(t.commodity) },
            { QStringLiteral("cardPrice"), two(t.cardPrice) },
            { QStringLiteral("memberCardRenewPay"), two(t.renewals) },
            { QStringLiteral("memberCardReturn"), two(-t.returns + 0.0) },
            { QStringLiteral("assistantRecord"), two(t.assistants) },
            { QStringLiteral("lease"), two(t.lease) },
            { QStringLiteral("serve"), two(t.serve) },
            { QStringLiteral("superAssistantRecord"), two(t.superAssistants) },
        };
    }
    return points;
}

QJsonObject poolBlock(const QString &start, const QString &end, double tableFees)
{
    const QString in = between(start, end);
    const double paySite = price(
        QStringLiteral("select sum(paySite) as price from income indexed by idx_income_time where time")
        + in);
    const double rounding = price(tables::income::roundingSql() + QStringLiteral("income.time") + in);
    return {
        { QStringLiteral("status"), 200 },
        { QStringLiteral("paySite"), Money::fixed(paySite - rounding) },
        { QStringLiteral("eraseSite"),
            Money::fixed(
                price(QStringLiteral(
                          "select sum(eraseSite) as price from erase indexed by idx_erase_time where time")
                    + in)) },
        { QStringLiteral("poolTablePrice"), Money::fixed(tableFees) },
    };
}

// The stock on sale ("forSale") only with `onSale`: read apart, it is put in once its workers are over.
QJsonObject indicators(const QString &start, const QString &end, double total, StockOnSale *onSale)
{
    const QString in = between(start, end);
    const QString today = SystemClock::today().toString(TimeText::kDate);
    // Goods lines a reversal took back count on the day paid as they were and, negative, on the
    // reversal's (their free bill's gift, their profit: their stock rows went back).
    const QString sold = tables::userBuyRecord::soldIn(
        [&in](const QString &column) { return column + in; }, QStringLiteral("sold"));
    const auto kept = [&sold](const QString &sum, const QString &condition) {
        return price(QStringLiteral("select sum(") + sum + QStringLiteral(") as price from ") + sold
            + QStringLiteral(" where kept = 1") + condition);
    };
    const QString wholeToday
        = between(today + QStringLiteral(" 00:00:00"), today + QStringLiteral(" 23:59:59"));
    // The business days' dates (the day rows' and usage rows' key): a day to the next opening is
    // one date, whose figures the next day's rows leave as they were.
    const QString dates = between(start.left(10), StatementPeriod::lastBusinessDay(start, end));

    // Calendar dates the window spans: 1 for a day to 23:59:59 and for a business day to the
    // next morning.
    const QDateTime first = TimeText::parse(start);
    const QDateTime last = TimeText::parse(end);
    const qint64 days = first.isValid() && last.isValid() ? first.date().daysTo(last.addSecs(1).date()) : 0;

    // An order a later reversal took back counts on the day it was paid as it was, and one less on
    // the reversal's.
    const QString orders = tables::orders::countedIn(
        [&in](const QString &column) { return column + in; }, QStringLiteral("counted"));
    const auto paidOrders = [&](const QString &sum, const QString &condition) {
        return QStringLiteral("select ") + sum + QStringLiteral(" from ") + orders
            + QStringLiteral(" where status = 1") + condition;
    };
    const int members = count(tables::orders::members(orders));
    const int walkIns = count(tables::orders::walkIns(orders));
    const int customers = members + walkIns;

    QJsonObject c;
    const auto money
        = [&c](const char *key, double value) { c.insert(QLatin1String(key), Money::fixed(value)); };
    const auto whole
        = [&c](const char *key, qint64 value) { c.insert(QLatin1String(key), QString::number(value)); };

    money("usageRate",
        price(QStringLiteral("select sum(usageRate)/count(*) as price from usageRate where date = ")
            + SqlQuote::text(today)));
    whole("openNumber", count(QStringLiteral("select count(*) as count from poolTable where use_type = 1;")));
    whole("leisureNumber",
        count(QStringLiteral("select count(*) as count from poolTable where use_type = 0;")));
    whole("openTotal",
        count(
            QStringLiteral(
                "select count(*) as count from billingRecord indexed by idx_billingRecord_start where start")
            + wholeToday));
    whole("poolNumber", ReaderCopy::of(g_nPoolTableCount));
    const double working
        = price(QStringLiteral("SELECT count(*) as price from (SELECT * from assistantRecord where "
                               "status in (0,3) and type = 0 GROUP BY assistant_user_id)"));
    c.insert(QStringLiteral("workNumber"), Money::shortText(working));
    money("assistantUsageRate", working == 0 ? 0 : ratio(working, ReaderCopy::of(g_dAssistantCount)) * 100);
    whole("leisure", qint64(ReaderCopy::of(g_dAssistantCount) - working));
    // Today's, read as the daily row reads them.
    const qint64 assistantSeconds
        = Database::selectValue(tables::assistantRecord::tableWorkSeconds(
                                    [&wholeToday](const QString &column) { return column + wholeToday; }),
            QStringLiteral("count"))
              .toLongLong();
    money("assistantWorkHour", double(assistantSeconds) / 3600);

    // Card refunds are paid back once: they come off the takings once.
    const double taken = price(paidOrders(QStringLiteral("sum(pay_price) as price"), QString()));
    const double refunds
        = price(paidOrders(QStringLiteral("sum(pay_price) as price"), QStringLiteral(" and type = 5")));
    money("perCustomerTransaction", ratio(taken - refunds, customers));

    const double useSeconds = price(
        QStringLiteral(
            "select sum(useSecond) / count(*) as price from usageRate indexed by idx_usageRate_key where "
            "date")
        + dates);
    money("usePoolAverageHour", useSeconds > 0 ? useSeconds / 3600 : 0);

    // The bills and counter orders whose goods were sold, one less for each a reversal took back.
    const int goodsSales = count(tables::userBuyRecord::salesCount(sold));
    const double sales = price(QStringLiteral("select sum(total_price) as price from ") + sold
        + QStringLiteral(" where is_pay = 1 and is_refund = 0"));
    money("commodityPerCustomerTransaction", ratio(sales, double(days) * goodsSales));
    // The stock on sale as the period ended: today's less what moved since.
    if (onSale)
        money("forSale", onSale->value());
    const int settled
        = count(tables::orders::settledCount([&in](const QString &column) { return column + in; }));
    whole("settleCount", settled);
    whole("pendding",
        qint64(count(QStringLiteral("select count(*) as count from orders where status = 0 and type > 1;")))
            + count(QStringLiteral("select count(*) as count from billingRecord where type = 5;")));
    const double profit = kept(QStringLiteral("profit"), QString())
        + price(QStringLiteral(
                    "select sum(price) as price from commodityProfit indexed by idx_cp_time where time")
            + in);
    money("commodityProfit", profit);
    money("commodityGrossMargin", ratio(Money::fixed(profit).toDouble(), sales) * 100);

    const StatementPeriod::Played played
        = StatementPeriod::played([&in](const QString &column) { return column + in; });
    const double averageHour = played.seconds > 0
        ? ratio(ratio(double(played.seconds), double(played.players)) / 3600, double(days))
        : 0;
    money("averageHour", averageHour);
    c.insert(QStringLiteral("assistantNumber"), Money::shortText(ReaderCopy::of(g_dAssistantCount)));
    // A record a reversal took back counts on the day paid as it was and, negative, on the reversal's.
    const QString assistants
        = tables::assistantRecord::paidIn([&in](const QString &column) { return column + in; });
    money("stadium_price",
        price(QStringLiteral("SELECT sum(stadium_price) as price from ") + assistants
            + QStringLiteral(" where type = 0 and status = 1 and number = 0")));
    money("assistant_pirce",
        price(QStringLiteral("SELECT sum(assistant_pirce) as price from ") + assistants
            + QStringLiteral(" where type = 0 and status = 1 and number = 0")));
    // The refill rows of an order reversed since count on the day paid, the reversal's on its own.
    money("memberDepositAmount",
        price(QStringLiteral(
                  "select sum(top_up+give) as price from memberCardRefillRecord indexed by "
                  "idx_mcrr_time inner join orders on memberCardRefillRecord.order_id=orders.id and ")
            + tables::orders::paidOrKept() + QStringLiteral(" where time") + in));
    const double memberOrders = price(
        paidOrders(QStringLiteral("sum(order_price) as price"), QStringLiteral(" and member_id > 0")));
    money("memberPerCustomerTransaction", ratio(ratio(memberOrders, members), double(days)));
    money("memberConsumeProportion", ratio(ratio(memberOrders, double(days)), total) * 100);
    money("commodityConcessions",
        kept(QStringLiteral("total_price"), QStringLiteral(" and is_free = 1"))
            + price(
                QStringLiteral("select sum(order_price) as price from orders indexed by idx_orders_pay_time "
                               "where status = 1 and "
                               "type = 2 and is_free > "
                               "0 and pay_time")
                + in)
            + price(tables::orders::counterSalesErase(
                [&in](const QString &column) { return column + in; }, QStringLiteral(" and is_free = 0")))
            + price(QStringLiteral(
                        "select sum(userBuyRecord.total_price) as price from orders indexed by "
                        "idx_orders_pay_time join "
                        "userBuyRecord indexed by idx_ubr_order on "
                        "orders.id = userBuyRecord.order_id where orders.status = 1 and orders.type = 1 and "
                        "orders.is_free = 1 and orders.pay_time")
                + in));
    money("rockover",
        ratio(price(QStringLiteral(
                        "select sum(usePoolTableFrequency) / count(*) as price from statement indexed by "
                        "idx_statement_date where date")
                  + dates),
            ReaderCopy::of(g_nPoolTableCount))
            * 100);
    money("averageSettleCount", ratio(settled, customers));
    return c;
}

} // namespace

QList<QPair<QString, QString>> BusinessDashboard::trendWindows(
    qint64 type, const QString &start, const QString &end)
{
    QList<QPair<QString, QString>> windows { { normalised(start), normalised(end) } };
    if (type < 1 || type > 8)
        return windows;
    for (int k = 1; k <= kTrendSteps; ++k)
        windows << qMakePair(moved(windows.last().first, type), moved(windows.last().second, type));
    return windows;
}

namespace {

// The figures of the period `window` gives; the stock on sale from `onSale` (none: left out).
QJsonObject figuresOf(const QJsonObject &request, const QJsonObject &window, StockOnSale *onSale)
{
    QElapsedTimer timer;
    timer.start();
    const QString start = window.value(QLatin1String("sqlStartTime")).toString();
    const QString end = window.value(QLatin1String("sqlEndTime")).toString();
    const QJsonValue typeValue = request.value(QLatin1String("type"));
    qint64 type = 0;
    if (!JsonRead::sentAsInteger(typeValue, &type))
        type = 0;

    // The trend: none for everything or the picked days; the current point alone for a kind
    // that has no step.
    QJsonObject brokenLine;
    double tableFees = 0;
    const QList<QJsonObject> points
        = trendPoints(BusinessDashboard::trendWindows(type, start, end), &tableFees);
    if (type != 0 && type != 9)
        for (int k = 0; k < points.size(); ++k)
            brokenLine.insert(QString::number(k), points.at(k));

    const QJsonObject busines = BusinessOverview::business(request);
    const double total
        = JsonRead::moneyOr(busines.value(QLatin1String("data")).toObject().value(QLatin1String("total")), 0);

    const QDateTime first = TimeText::parse(start);
    const QDateTime last = TimeText::parse(end);
    const qint64 span = first.isValid() && last.isValid() ? first.secsTo(last) : 0;

    const QJsonObject data {
        { QStringLiteral("poolBusines"), poolBlock(start, end, tableFees) },
        { QStringLiteral("newBusinesColumn"), indicators(start, end, total, onSale) },
        { QStringLiteral("brokenLine"), brokenLine },
        { QStringLiteral("busines"), busines },
    };
    QJsonObject reply { { QStringLiteral("status"), 200 },
        { QStringLiteral("message"), QStringLiteral("查询成功") },
        { QStringLiteral("integral"), QString::number(span) }, { QStringLiteral("data"), data },
        { QStringLiteral("sqlStartTime"), start }, { QStringLiteral("sqlEndTime"), end } };
    qDebug() << timer.elapsed() << "毫秒"
             << "Statement::doBusines" << __LINE__;
    return reply;
}

// The stock on sale put into figures read without it.
void putForSale(QJsonObject &reply, StockOnSale &onSale)
{
    if (reply.value(QLatin1String("status")).toInt() != 200)
        return;
    QJsonObject data = reply.value(QLatin1String("data")).toObject();
    QJsonObject column = data.value(QLatin1String("newBusinesColumn")).toObject();
    column.insert(QStringLiteral("forSale"), Money::fixed(onSale.value()));
    data.insert(QStringLiteral("newBusinesColumn"), column);
    reply.insert(QStringLiteral("data"), data);
}

} // namespace

QJsonObject BusinessDashboard::figures(const QJsonObject &request)
{
    const QJsonObject window = StatementPeriod::window(request);
    if (StatementPeriod::refusedTimes(window))
        return window;
    StockOnSale onSale(window.value(QLatin1String("sqlEndTime")).toString(), false);
    return figuresOf(request, window, &onSale);
}

bool BusinessDashboard::figuresApart(const QJsonObject &request,
    const std::function<QJsonObject(QJsonObject)> &more, const std::function<void(QJsonObject)> &done)
{
    const QJsonObject window = StatementPeriod::window(request);
    if (StatementPeriod::refusedTimes(window))
        return false;
    struct Apart
    {
        std::unique_ptr<StockOnSale> onSale;
        QJsonObject reply;
        QFuture<bool> ran;
        int running = 0;
    };
    auto apart = std::make_shared<Apart>();
    // The stock's slices start first; the screen's worker reads today's count as they run.
    apart->onSale = std::make_unique<StockOnSale>(window.value(QLatin1String("sqlEndTime")).toString(), true);
    const QJsonObject asked = request;
    if (!ReadWorker::start(
            [apart, asked, window, more] {
                apart->onSale->readHere();
                apart->reply = more(figuresOf(asked, window, nullptr));
            },
            &apart->ran))
        return false;
    QList<QFuture<bool>> all = apart->onSale->running();
    all << apart->ran;
    apart->running = all.size();
    for (const QFuture<bool> &future : qAsConst(all)) {
        auto *watcher = new QFutureWatcher<bool>();
        QObject::connect(
            watcher, &QFutureWatcherBase::finished, watcher, [watcher, apart, asked, window, more, done] {
                watcher->deleteLater();
                if (--apart->running > 0)
                    return;
                if (!apart->onSale->wasRead())
                    apart->onSale->readHere();
                // Refused on the worker (a read there asked for a write): read here, as before.
                QJsonObject reply
                    = apart->ran.result() ? apart->reply : more(figuresOf(asked, window, nullptr));
                putForSale(reply, *apart->onSale);
                done(reply);
            });
        watcher->setFuture(future);
    }
    return true;
}
