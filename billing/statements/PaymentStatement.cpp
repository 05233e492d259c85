#include "billing/statements/PaymentStatement.h"

#include "billing/kernel/Money.h"
#include "billing/statements/ReportFrame.h"
#include "db/IdStretches.h"
#include "db/SqlQuote.h"
#include "db/tables/billingCouponRecord.h"
#include "db/tables/userBuyRecord.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QVariant>
#include <QVector>

#include <algorithm>

namespace {

using Form = ReportFrame::Form;

// Channels by pay type and the suffix of their reply keys.
struct Channel
{
    int payType;
    const char *suffix;
};
const Channel kChannels[] = {
    { 1, "Wx" },
    { 2, "Ali" },
    { 3, "Cash" },
    { 4, "Unionpay" },
    { 5, "Polymerization" },
    { 6, "PolymerizationImmobilization" },
};
constexpr int kPayTypes = 7; // indexed by pay type; 0 is no channel

using PerChannel = double[kPayTypes];

bool isChannel(int payType)
{
    return payType >= 1 && payType < kPayTypes;
}

void putChannels(QJsonObject &group, const QString &prefix, const PerChannel &values)
{
    for (const Channel &c : kChannels)
        group.insert(prefix + QLatin1String(c.suffix), ReportFrame::figure(values[c.payType], Form::Money));
}

struct BillShares
{
    double goods = 0, lease = 0, assistants = 0, service = 0;
};

// A bill's payments of the period, one after the other: the shares left to pay, and what its
// payments took of each so far (table fee included), carried from one payment to the next.
struct BillSplit
{
    BillShares left;
    BillShares taken;
    double tableTaken = 0;
};

// One payment of `money` against the shares left: goods first, then lease, assistants and
// service; what is left of it is table fee. A payment not above the goods left goes wholly to
// goods. A refund line (below 0) gives back what the bill's payments took, last share first:
// table fee, then service, assistants, lease and goods, so an owner sees a table refund come
// off the table fee; what it gives back beyond that stays table fee. The shares it gives back
// are left to be paid again.
void split(double money, BillSplit &bill, double &goods, double &lease, double &assistants, double &service)
{
    BillShares &left = bill.left;
    BillShares &taken = bill.taken;
    if (Money::isNegative(money, Money::Precision::Cents)) {
        double back = -money;
        const double fromTable = std::min(back, bill.tableTaken);
        bill.tableTaken -= fromTable;
        back -= fromTable;
        const auto giveBack = [&back](double &share, double &took, double &figure) {
            const double part = std::min(back, took);
            figure -= part;
            took -= part;
            share += part;
            back -= part;
        };
        giveBack(left.service, taken.service, service);
        giveBack(left.assistants, taken.assistants, assistants);
        giveBack(left.lease, taken.lease, lease);
        giveBack(left.goods, taken.goods, goods);
        return;
    }
    double rest = money;
    const auto take = [&rest](double &share, double &took, double &figure) {
        const double part = std::min(rest, share);
        figure += part;
        took += part;
        share -= part;
        rest -= part;
    };
    take(left.goods, taken.goods, goods);
    take(left.lease, taken.lease, lease);
    take(left.assistants, taken.assistants, assistants);
    take(left.service, taken.service, service);
    bill.tableTaken += rest;
}

// The period's payment lines, by their date.
const QString kPayments = QStringLiteral("payRecord indexed by idx_payRecord_date");

struct Payment
{
    int payType;
    double money;
    QString date;
};

// The shares of the statement's channels a bill's payments go to.
struct ChannelShares
{
    PerChannel &goods, &lease, &assistants, &service;
};

// What one payment of a bill took of each fee, as its income row booked it at the checkout (or,
// negative, what a reversal took back): the statements of every day read the same row.
struct Booked
{
    QDateTime time;
    double site, goods, lease, assistants, service;
};

// A payment's lines and its income row are stamped in one transaction, moments apart.
constexpr qint64 kStampSlack = 5;

// Splits one payment line of a booked payment and adds it to the channel's shares (`inPeriod`).
void splitBooked(const Payment &p, int sign, BillSplit &shares, bool inPeriod, ChannelShares out)
{
    double goods = 0, lease = 0, assistants = 0, service = 0;
    split(sign * p.money, shares, goods, lease, assistants, service);
    if (!inPeriod || !isChannel(p.payType))
        return;
    out.goods[p.payType] += sign * goods;
    out.lease[p.payType] += sign * lease;
    out.assistants[p.payType] += sign * assistants;
    out.service[p.payType] += sign * service;
}

// The table bills' payments of the period by channel and share. A line belongs to the first
// income row of its bill's order stamped with it or after it (a payment at the checkout, a
// prepayment before it, or the lines a reversal gave back): its lines, in the order paid, take
// goods first, then lease, assistants and service as that row booked them, the rest table fee, as
// the overview reads the same rows; a line giving back within it returns what its lines took.
// Lines no row of the period covers (money taken in advance, a bill without its rows) are split
// against the bill's totals as they stand; money a bill gives back then comes off the shares its
// payments before the period took, as they took them.
void splitBills(ReportFrame &frame, const QList<qint64> &billIds,
    const QHash<qint64, QVector<Payment>> &bills, const PaymentStatement::BillTotalsOf &billTotals,
    ChannelShares out)
{
    if (billIds.isEmpty())
        return;
    const QString billSpans = IdStretches::spans(billIds);
    QHash<qint64, qint64> billOf; // by order
    frame.forEachRow(
        QStringLiteral("select billingRecord.id, billingRecord.order_id from json_each(?) as span "
                       "cross join billingRecord where billingRecord.id")
            + QLatin1String(IdStretches::kInSpan),
        { billSpans }, [&](const QSqlQuery &q) {
            const qint64 order = q.value(1).toLongLong();
            if (order > 0 && bills.contains(q.value(0).toLongLong()))
                billOf.insert(order, q.value(0).toLongLong());
        });
    QHash<qint64, QVector<Booked>> booked;
    if (!billOf.isEmpty())
        frame.forEachRow(
            QStringLiteral(
                "select income.order_id, income.time, paySite, payComm, payLease, payAssistant + "
                "paySuperAssistant, payServer from json_each(?) as span cross join income indexed by "
                "idx_income_order_id where income.order_id")
                + QLatin1String(IdStretches::kInSpan) + QStringLiteral(" and income.time <= ")
                + SqlQuote::text(frame.end()) + QStringLiteral(" order by income.time, income.id"),
            { IdStretches::spans(billOf.keys()) }, [&](const QSqlQuery &q) {
                const qint64 bill = billOf.value(q.value(0).toLongLong());
                if (bill != 0)
                    booked[bill].append({ TimeText::parse(q.value(1).toString()), q.value(2).toDouble(),
                        q.value(3).toDouble(), q.value(4).toDouble(), q.value(5).toDouble(),
                        q.value(6).toDouble() });
            });
    // The bills' lines before the period: a row of the period may cover some, and a bill giving
    // money back without its row gives back what they took.
    QHash<qint64, QVector<Payment>> before;
    frame.forEachRow(
        QStringLiteral(
            "select payRecord.billing_record_id, payRecord.pay_type, payRecord.money, payRecord.date "
            "from json_each(?) as span cross join payRecord indexed by idx_payRecord_bill_type where "
            "payRecord.billing_record_id")
            + QLatin1String(IdStretches::kInSpan)
            + QStringLiteral(" and payRecord.type = 1 and payRecord.date < ") + SqlQuote::text(frame.start())
            + QStringLiteral(" order by payRecord.date, payRecord.id"),
        { billSpans }, [&](const QSqlQuery &q) {
            const qint64 bill = q.value(0).toLongLong();
            if (bills.contains(bill))
                before[bill].append({ q.value(1).toInt(), q.value(2).toDouble(), q.value(3).toString() });
        });

    // Each bill's lines by the row covering them (-1: none).
    struct Covered
    {
        QVector<Payment> lines;
        QVector<int> rows;
        int inPeriodFrom = 0;
    };
    QHash<qint64, Covered> covered;
    QList<qint64> byTotals;
    for (const qint64 id : billIds) {
        Covered &c = covered[id];
        c.lines = before.value(id);
        c.inPeriodFrom = c.lines.size();
        c.lines += bills.value(id);
        const QVector<Booked> rows = booked.value(id);
        int r = 0;
        bool uncovered = false;
        for (int i = 0; i < c.lines.size(); ++i) {
            const QDateTime date = TimeText::parse(c.lines.at(i).date);
            while (r < rows.size() && rows.at(r).time.secsTo(date) > kStampSlack)
                ++r;
            c.rows.append(r < rows.size() ? r : -1);
            uncovered = uncovered || (i >= c.inPeriodFrom && r >= rows.size());
        }
        if (uncovered)
            byTotals << id;
    }
    const QHash<qint64, BillTotals> totalsOf
        = byTotals.isEmpty() ? QHash<qint64, BillTotals>() : billTotals(byTotals);

    for (const qint64 id : billIds) {
        const Covered &c = covered.value(id);
        const QVector<Booked> rows = booked.value(id);
        for (int r = 0; r < rows.size(); ++r) {
            const Booked &b = rows.at(r);
            const int sign = b.site + b.goods + b.lease + b.assistants + b.service < 0 ? -1 : 1;
            BillSplit shares;
            shares.left = { std::max(0.0, sign * b.goods), std::max(0.0, sign * b.lease),
                std::max(0.0, sign * b.assistants), std::max(0.0, sign * b.service) };
            for (int i = 0; i < c.lines.size(); ++i)
                if (c.rows.at(i) == r && isChannel(c.lines.at(i).payType))
                    splitBooked(c.lines.at(i), sign, shares, i >= c.inPeriodFrom, out);
        }
        if (!byTotals.contains(id))
            continue;
        bool givesBack = false;
        for (int i = c.inPeriodFrom; i < c.lines.size(); ++i)
            givesBack = givesBack
                || (c.rows.at(i) < 0 && Money::isNegative(c.lines.at(i).money, Money::Precision::Cents));
        const BillTotals totals = totalsOf.value(id);
        BillSplit shares;
        shares.left = { totals.buyFee + totals.comm, totals.leaseMoney, totals.assistantMoney, totals.serve };
        for (int i = givesBack ? 0 : c.inPeriodFrom; i < c.lines.size(); ++i)
            if (c.rows.at(i) < 0 && isChannel(c.lines.at(i).payType))
                splitBooked(c.lines.at(i), 1, shares, i >= c.inPeriodFrom, out);
    }
}

} // namespace

QJsonObject PaymentStatement::report(const QJsonObject &request, const BillTotalsOf &billTotals)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const QString paid = frame.within(QStringLiteral("date"));

    // The period's payment lines in one pass by their date, in the order paid: card sales,
    // renewals and returns and the table bills' payments by channel, each table bill's payments,
    // and the lines of the orders that may be counter sales.
    PerChannel renewals = {}, newCards = {}, cardReturns = {}, tablePaid = {};
    // In the date index's own order, so nothing is sorted; the bills are then taken by id.
    QHash<qint64, QVector<Payment>> bills;
    QVector<QPair<qint64, Payment>> orderLines; // order id and line
    QSet<qint64> orders;
    frame.forEachRow(QStringLiteral("select billing_record_id, type, status, pay_type, money, date from ")
            + kPayments + QStringLiteral(" where ") + paid + QStringLiteral(" order by date, id"),
        [&](const QSqlQuery &q) {
            const qint64 bill = q.value(0).toLongLong();
            const int type = q.value(1).toInt();
            const int payType = q.value(3).toInt();
            const double money = q.value(4).toDouble();
            if (type == 2) {
                if (!q.value(0).isNull() && isChannel(payType)) {
                    orderLines.append({ bill, { payType, money, QString() } });
                    orders.insert(bill);
                }
                return;
            }
            if (type == 1 && bill > 0)
                bills[bill].append({ payType, money, q.value(5).toString() });
            if (!isChannel(payType))
                return;
            if (type == 4 || type == 9)
                renewals[payType] += money;
            else if (type == 3)
                newCards[payType] += money;
            else if (type == 5 && q.value(2).toInt() == 1)
                cardReturns[payType] += money;
            else if (type == 1 && bill > 0)
                tablePaid[payType] += money;
        });

    // The goods lines of the period: a line a later reversal took back on the day paid as it was,
    // negative on the reversal's.
    const QString sold = tables::userBuyRecord::soldIn(
        [&frame](const QString &c) { return frame.within(c); }, QStringLiteral("sold"));
    // Goods paid by member card, at the counter and at the tables. A card use names a goods order
    // by the order's id (status 2) and a table bill by the bill's id (status 1): the two ids are
    // apart, so a bill is never taken for an order of the same number.
    const QString cardGoods = QStringLiteral("select sum(sold.total_price) as price from ") + sold
        + QStringLiteral(" where sold.is_pay = 1 and sold.is_refund = 0 and exists (select 1 from "
                         "memberCardUseRecord indexed by idx_mcur_billing_status where "
                         "memberCardUseRecord.is_our = 1 and ");
    const double cardGoodsCounter = frame.price(cardGoods
        + QStringLiteral("memberCardUseRecord.status = 2 and memberCardUseRecord.billing_id = sold.order_id) "
                         "and sold.billing_record_id = 0"));
    // A table's goods go with the bill's card use of the same direction in the period (the
    // checkout's use with the lines it paid, a reversal's negative use with the lines it took back,
    // so a bill paid again without the card counts no card goods), where no money of a channel
    // went the same way: a bill's payment lines take its goods first, as the split below reads
    // them, so a card paying beside them paid the table.
    const QString sameWay = QStringLiteral(" and (%1 < 0) = (sold.total_price < 0) and ");
    const double cardGoodsTables = frame.price(cardGoods
        + QStringLiteral("memberCardUseRecord.status = 1 and memberCardUseRecord.billing_id = "
                         "sold.billing_record_id")
        + sameWay.arg(QStringLiteral("memberCardUseRecord.value"))
        + frame.within(QStringLiteral("memberCardUseRecord.date"))
        + QStringLiteral(
            ") and sold.billing_record_id > 0 and not exists (select 1 from payRecord indexed by "
            "idx_payRecord_bill_type where payRecord.billing_record_id = sold.billing_record_id and "
            "payRecord.type = 1")
        + sameWay.arg(QStringLiteral("payRecord.money")) + frame.within(QStringLiteral("payRecord.date"))
        + QLatin1Char(')'));

    QList<qint64> billIds = bills.keys();
    std::sort(billIds.begin(), billIds.end());
    PerChannel goods = {}, lease = {}, assistants = {}, service = {};
    splitBills(frame, billIds, bills, billTotals, { goods, lease, assistants, service });

    // Member card on table fees: the card's table uses less the goods it paid at the tables.
    const double cardTables
        = frame.price(
              QStringLiteral("select sum(value) as price from memberCardUseRecord "
                             "indexed by idx_mcur_date where is_our = 1 and type = 1 and status = 1 and ")
              + paid)
        - cardGoodsTables;

    // Platform coupons by kind, every kind listed.
    QMap<qint64, double> couponSums;
    frame.forEachRow(QStringLiteral("select ticket_id, sum(pay_price) from ")
            + tables::billingCouponRecord::paidIn([&frame](const QString &c) { return frame.within(c); })
            + QStringLiteral(" group by ticket_id"),
        [&couponSums](
            const QSqlQuery &q) { couponSums.insert(q.value(0).toLongLong(), q.value(1).toDouble()); });
    QJsonObject tickets;
    double ticketTotal = 0;
    frame.forEachRow(QStringLiteral("select id, name from thirdPartyTicket"), [&](const QSqlQuery &q) {
        const double amount = couponSums.value(q.value(0).toLongLong());
        ticketTotal += amount;
        tickets.insert(QString::number(tickets.size()),
            QJsonObject { { QStringLiteral("name"), q.value(1).toString() + QStringLiteral("总支付") },
                { QStringLiteral("v"), ReportFrame::figure(amount, Form::Money) } });
    });

    // Counter sales: every payment line of the period on a counter order, change given back and
    // goods returned included, each in the channel its money went through.
    PerChannel counter = {};
    if (!orderLines.isEmpty()) {
        QSet<qint64> counterOrders;
        frame.forEachRow(QStringLiteral("select distinct order_id from json_each(?) as span cross join "
                                        "userBuyRecord indexed by idx_ubr_order where order_id")
                + QLatin1String(IdStretches::kInSpan) + QStringLiteral(" and billing_record_id = 0"),
            { IdStretches::spans(orders.values()) },
            [&counterOrders](const QSqlQuery &q) { counterOrders.insert(q.value(0).toLongLong()); });
        for (const auto &line : qAsConst(orderLines))
            if (counterOrders.contains(line.first))
                counter[line.second.payType] += line.second.money;
    }

    // Goods bought at the tables of bills paid in the period, each purchase once.
    double goodsTotal = 0;
    for (const Channel &c : kChannels)
        goodsTotal += goods[c.payType];
    const double tableGoods = frame.price(QStringLiteral("select sum(total_price) as price from ") + sold
        + QStringLiteral(
            " where is_pay = 1 and is_refund = 0 and billing_record_id > 0 and exists (select 1 from payRecord "
            "indexed by idx_payRecord_bill_type where payRecord.billing_record_id = sold.billing_record_id and "
            "payRecord.type = 1)"));

    PerChannel pool = {}, commodity = {};
    for (const Channel &c : kChannels) {
        const int t = c.payType;
        pool[t] = tablePaid[t] - goods[t] - lease[t] - assistants[t] - service[t];
        commodity[t] = goods[t] + counter[t];
    }

    QJsonObject data;
    const auto group = [&data](const char *name, const QString &prefix, const PerChannel &values,
                           const QJsonObject &extra = QJsonObject()) {
        QJsonObject g = extra;
        putChannels(g, prefix, values);
        data.insert(QLatin1String(name), g);
    };
    group("continuePay", QStringLiteral("continuePay"), renewals);
    group("newCardPay", QStringLiteral("newCardPay"), newCards);
    group("cardReturn", QStringLiteral("cardRetuenPay"), cardReturns);
    group("lease", QStringLiteral("lease"), lease);
    group("assistant", QStringLiteral("assistant"), assistants);
    group("serve", QStringLiteral("serve"), service,
        QJsonObject { { QStringLiteral("servePayMember"), ReportFrame::figure(0, Form::Money) } });
    group("pool", QStringLiteral("poolPay"), pool,
        QJsonObject { { QStringLiteral("poolPayMember"), ReportFrame::figure(cardTables, Form::Money) },
            { QStringLiteral("poolPayTicket"), ReportFrame::figure(ticketTotal, Form::Money) },
            { QStringLiteral("thirdPartyTicket"), tickets } });
    group("commidity", QStringLiteral("commidityPay"), commodity,
        QJsonObject { { QStringLiteral("commidityPayMember"),
                          ReportFrame::figure(cardGoodsCounter + cardGoodsTables, Form::Money) },
            { QStringLiteral("poolInsideComm"),
                ReportFrame::figure(tableGoods - goodsTotal, Form::Money) } });

    const QJsonObject reply
        = frame.reply(QStringLiteral("列表查询成功"), QJsonObject { { QStringLiteral("data"), data } });
    qDebug() << "Statement::payBusines" << reply.value(QLatin1String("status")).toInt() << frame.start()
             << frame.end();
    return reply;
}
