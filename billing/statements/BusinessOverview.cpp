#include "billing/statements/BusinessOverview.h"

#include "app/state/ReaderCopy.h"
#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/statements/StatementPeriod.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/tables/assistantRecord.h"
#include "db/tables/billingCouponRecord.h"
#include "db/tables/income.h"
#include "db/tables/orders.h"
#include "db/tables/userBuyRecord.h"
#include "db/tables/userMember.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/TimeText.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <cmath>

namespace {

// The figures of one overview: the period's bounds and the readers of its aggregates.
class Figures
{
public:
    Figures(QJsonObject &data, const QString &start, const QString &end)
        : m_data(data)
        , m_start(start)
        , m_end(end)
        , m_startDay(start.left(10))
        , m_endDay(StatementPeriod::lastBusinessDay(start, end))
    {
    }

    // " <column> BETWEEN '<start>' and '<end>'" over the period's moments, or its dates.
    QString within(const QString &column) const
    {
        return column + QStringLiteral(" BETWEEN ") + SqlQuote::text(m_start) + QStringLiteral(" and ")
            + SqlQuote::text(m_end);
    }
    QString withinDays(const QString &column) const
    {
        return column + QStringLiteral(" BETWEEN ") + SqlQuote::text(m_startDay) + QStringLiteral(" and ")
            + SqlQuote::text(m_endDay);
    }

    // "select <aggregate> as price from <table> where [<condition> and] <column> in the period".
    double price(
        const QString &aggregate, const QString &table, const QString &condition, const QString &column) const
    {
        return Database::selectPrice(
            statement(aggregate, QStringLiteral(" as price from "), table, condition, column));
    }
    int count(
        const QString &aggregate, const QString &table, const QString &condition, const QString &column) const
    {
        return Database::selectCount(
            statement(aggregate, QStringLiteral(" as count from "), table, condition, column));
    }

    // Aggregates over one table's rows of the period read in one pass, each over the rows its
    // condition (none: every row) holds for, as a statement of its own would read them.
    struct Aggregate
    {
        QString aggregate; // "sum(x)", "count()", "count(distinct x)"
        QString condition;
    };
    QVector<QVariant> read(
        const QString &table, const QString &column, const QVector<Aggregate> &aggregates) const
    {
        QStringList terms;
        for (const Aggregate &a : aggregates)
            terms << conditional(a);
        QVector<QVariant> values(aggregates.size());
        QSqlQuery q(g_dbLocal);
        if (q.exec(QStringLiteral("select ") + terms.join(QLatin1Char(',')) + QStringLiteral(" from ")
                + StatementPeriod::byDate(table, column) + QStringLiteral(" where ") + within(column))
            && q.next())
            for (int i = 0; i < values.size(); ++i)
                values[i] = q.value(i);
        return values;
    }

    // The first row of a statement, `columns` values (invalid ones when it fails or has no row).
    QVector<QVariant> row(const QString &sql, int columns) const
    {
        QVector<QVariant> values(columns);
        QSqlQuery q(g_dbLocal);
        if (q.exec(sql) && q.next())
            for (int i = 0; i < columns; ++i)
                values[i] = q.value(i);
        return values;
    }

    // The figure kinds of the reply.
    void money(const char *key, double value) { m_data.insert(QLatin1String(key), Money::fixed(value)); }
    void shortNumber(const char *key, double value)
    {
        // A negated zero reads as zero.
        m_data.insert(QLatin1String(key), Money::shortText(value + 0.0));
    }
    void integer(const char *key, qint64 value) { m_data.insert(QLatin1String(key), QString::number(value)); }
    void number(const char *key, qint64 value) { m_data.insert(QLatin1String(key), value); }
    void real(const char *key, double value) { m_data.insert(QLatin1String(key), value); }
    void rows(const char *key, const QJsonObject &value) { m_data.insert(QLatin1String(key), value); }

    const QString &startDay() const { return m_startDay; }
    const QString &endDay() const { return m_endDay; }

private:
    // "sum(x)" over the rows where c: "sum(case when c then x end)"; NULLs count for nothing in
    // an aggregate, so the rows outside the condition add nothing.
    static QString conditional(const Aggregate &a)
    {
        if (a.condition.isEmpty())
            return a.aggregate;
        const int open = a.aggregate.indexOf(QLatin1Char('('));
        QString inner
            = a.aggregate.mid(open + 1, a.aggregate.lastIndexOf(QLatin1Char(')')) - open - 1).trimmed();
        QString distinct;
        if (inner.startsWith(QLatin1String("distinct "), Qt::CaseInsensitive)) {
            distinct = QStringLiteral("distinct ");
            inner = inner.mid(9);
        }
        if (inner.isEmpty())
            inner = QStringLiteral("1");
        return a.aggregate.left(open + 1) + distinct + QStringLiteral("case when ") + a.condition
            + QStringLiteral(" then ") + inner + QStringLiteral(" end)");
    }

    QString statement(const QString &aggregate, const QString &as, const QString &table,
        const QString &condition, const QString &column) const
    {
        return QStringLiteral("select ") + aggregate + as + StatementPeriod::byDate(table, column)
            + QStringLiteral(" where ")
            + (condition.isEmpty() ? QString() : condition + QStringLiteral(" and ")) + within(column)
            + QLatin1Char(';');
    }

    QJsonObject &m_data;
    QString m_start;
    QString m_end;
    QString m_startDay;
    QString m_endDay;
};

// The raw results the totals are made of.
struct Raw
{
    double pay[7] = {}, payNegative[7] = {}, payPositive[7] = {};
    double payRecord = 0, memberReturn = 0, memberCardRenewPay = 0;
    double poolTable = 0, siteUseFee = 0, serve = 0;
    double commodity = 0, commCostPrice = 0;
    double assistantRecord = 0, assistantCommission = 0, leaseCommission = 0, superAssistant = 0, lease = 0;
    double cardPrice = 0, couponPayPrice = 0;
};

const char *const kChannelKeys[7][6] = {
    {},
    { "wechatPay", "wechatPayTimes", "wechatReturnPay", "wechatReturnPayTimes", "wechatGetPay",
        "wechatGetPayTimes" },
    { "aliPay", "aliPayTimes", "aliReturnPay", "aliReturnPayTimes", "aliGetPay", "aliGetPayTimes" },
    { "cashPay", "cashtPayTimes", "cashtReturnPay", "cashtReturnPayTimes", "cashtGetPay",
        "cashtGetPayTimes" },
    { "unionpay", "unionPayTimes", "unionPayReturnPay", "unionPayReturnPayTimes", "unionPayGetPay",
        "unionPayGetPayTimes" },
    { "polymerization", "polymerizationPayTimes", "polymerizationReturnPay", "polymerizationReturnPayTimes",
        "polymerizationGetPay", "polymerizationGetPayTimes" },
    { "polymerizationImmobilization", "polymerizationImmobilizationPayTimes",
        "polymerizationImmobilizationReturnPay", "polymerizationImmobilizationReturnPayTimes",
        "polymerizationImmobilizationGetPay", "polymerizationImmobilizationGetPayTimes" },
};

// Every figure the overview takes from the period's payment lines, read in one pass over them
// by channel, kind, state and sign.
struct PaymentSums
{
    double pay[7] = {}, negative[7] = {}, positive[7] = {};
    qint64 times[7] = {}, negativeTimes[7] = {}, positiveTimes[7] = {};
    double all = 0;
    double memberReturn = 0; // card returns (status 1, type 5)
    double renewals = 0; // renewals and top-ups (type 4 or 9)
    double retrieved = 0; // money given back (status 1)
    qint64 negativeLines = 0;
    double newCards = 0; // new cards sold (status 0, type 3)
    double topUps = 0; // renewals and top-ups not given back (status 0, type 4 or 9)
    double counterGoods = 0; // goods paid outside a table bill (type 2)
    double superAssistant = 0; // single super-assistant fees (type 6)
};

PaymentSums paymentSums(const Figures &f)
{
    PaymentSums sums;
    Database::forEachRow(
        QStringLiteral(
            "select pay_type, type, status, (money > 0) - (money < 0), sum(money), count() from payRecord "
            "indexed by idx_payRecord_date where ")
            + f.within(QStringLiteral("date")) + QStringLiteral(" group by 1, 2, 3, 4;"),
        [&sums](const QSqlQuery &q) {
            const int payType = q.value(0).toInt();
            const int type = q.value(1).toInt();
            const int status = q.value(2).toInt();
            const int sign = q.value(3).toInt();
            const double money = q.value(4).toDouble();
            const qint64 lines = q.value(5).toLongLong();
            if (payType >= 1 && payType <= 6) {
                sums.pay[payType] += money;
                sums.times[payType] += lines;
                if (sign < 0) {
                    sums.negative[payType] += money;
                    sums.negativeTimes[payType] += lines;
                } else if (sign > 0) {
                    sums.positive[payType] += money;
                    sums.positiveTimes[payType] += lines;
                }
            }
            const bool renewal = type == 4 || type == 9;
            sums.all += money;
            if (status == 1 && type == 5)
                sums.memberReturn += money;
            if (renewal)
                sums.renewals += money;
            if (status == 1)
                sums.retrieved += money;
            if (sign < 0)
                sums.negativeLines += lines;
            if (status == 0 && type == 3)
                sums.newCards += money;
            if (status == 0 && renewal)
                sums.topUps += money;
            if (type == 2)
                sums.counterGoods += money;
            if (type == 6)
                sums.superAssistant += money;
        });
    return sums;
}

// Every figure the overview takes from the period's orders, read in one pass over them, and from
// the reversal records of orders paid or reversed in it (each on the day paid and, negative, on the
// reversal's), in one pass over those.
struct OrderSums
{
    qint64 paid = 0; // orders paid as they stand
    double freeCounterSales = 0; // the price of free counter sales
    double counterErase = 0; // counter sales' erase
    double cardErase = 0; // card sales' hand erase
    qint64 cardsAndRefills = 0; // card sales and refills
    double freeBillGoods = 0; // the goods paid on free table bills
    qint64 ownRecordsBack = 0; // card sales, refills and assistant bills reversed, by sign
    double counterEraseBack = 0, cardEraseBack = 0;
    qint64 cardsAndRefillsBack = 0;
    double cardsTakenBackPrice = 0; // card sales reversed in the period, on the reversal's day
    qint64 cardsTakenBack = 0;
};

OrderSums orderSums(const Figures &f)
{
    OrderSums sums;
    const QVector<QVariant> orders = f.row(
        QStringLiteral("select count(case when status = 1 then 1 end), sum(case when status = 1 and type = 2 "
                       "and is_free > 0 then order_price end), sum(case when status = 1 and type = 2 then "
                       "erase_price end), sum(case when status = 1 and type = 3 then ")
            + tables::orders::handErase()
            + QStringLiteral(
                " end), count(case when status = 1 and type in (3,4) then 1 end), sum(case when "
                "status = 1 and type = 1 and is_free = 1 then (select sum(userBuyRecord.total_price) "
                "from userBuyRecord indexed by idx_ubr_order where userBuyRecord.order_id = "
                "orders.id and userBuyRecord.is_pay = 1 and userBuyRecord.is_refund = 0) end) from "
                "orders indexed by idx_orders_pay_time where ")
            + f.within(QStringLiteral("pay_time")),
        6);
    sums.paid = orders.at(0).toLongLong();
    sums.freeCounterSales = orders.at(1).toDouble();
    sums.counterErase = orders.at(2).toDouble();
    sums.cardErase = orders.at(3).toDouble();
    sums.cardsAndRefills = orders.at(4).toLongLong();
    sums.freeBillGoods = orders.at(5).toDouble();
    const QVector<QVariant> back
        = f.row(QStringLiteral(
                    "select sum(case when type in (3,4,6) then sign end), sum(case when type = 2 then erase "
                    "end), sum(case when type = 3 then erase end), sum(case when type in (3,4) then sign "
                    "end), sum(case when type = 3 and sign < 0 then -price end), count(case when type = 3 "
                    "and sign < 0 then 1 end) from ")
                + tables::orders::ordersReversed(
                    [&f](const QString &c) { return f.within(c); }, tables::orders::ReversedKinds::Every),
            6);
    sums.ownRecordsBack = back.at(0).toLongLong();
    sums.counterEraseBack = back.at(1).toDouble();
    sums.cardEraseBack = back.at(2).toDouble();
    sums.cardsAndRefillsBack = back.at(3).toLongLong();
    sums.cardsTakenBackPrice = back.at(4).toDouble();
    sums.cardsTakenBack = back.at(5).toLongLong();
    return sums;
}

// Money in and out by payment channel (pay types 1 to 6), and their totals.
void channels(Figures &f, Raw &raw, const PaymentSums &sums)
{
    qint64 times = 0, negativeTimes = 0, positiveTimes = 0;
    for (int p = 1; p <= 6; ++p) {
        raw.pay[p] = sums.pay[p];
        raw.payNegative[p] = sums.negative[p];
        raw.payPositive[p] = sums.positive[p];
        const int all = int(sums.times[p]);
        const int out = int(sums.negativeTimes[p]);
        const int in = int(sums.positiveTimes[p]);
        const char *const *keys = kChannelKeys[p];
        f.money(keys[0], raw.pay[p]);
        // The fixed code's count has always been a number; the other channels' are texts.
        if (p == 6)
            f.number(keys[1], all);
        else
            f.integer(keys[1], all);
        f.money(keys[2], raw.payNegative[p]);
        f.number(keys[3], out);
        f.money(keys[4], raw.payPositive[p]);
        f.number(keys[5], in);
        times += all;
        negativeTimes += out;
        positiveTimes += in;
    }
    double pay = 0, negative = 0, positive = 0;
    for (int p = 1; p <= 6; ++p) {
        pay += raw.pay[p];
        negative += raw.payNegative[p];
        positive += raw.payPositive[p];
    }
    f.money("pay", pay);
    f.number("payTimes", times);
    f.money("returnPay", negative);
    f.number("returnPayTimes", negativeTimes);
    f.money("getPay", positive);
    f.number("getPayTimes", positiveTimes);
}

// Takings by fee kind, payments by payment kind, refunds.
void takings(Figures &f, Raw &raw, const PaymentSums &sums)
{
    // The period's income rows in one pass, with the rounding each payment kept; the rows without
    // one read their bills' in a join.
    double paySite = 0, payComm = 0, payServer = 0, payAssistant = 0, paySuperAssistant = 0, payLease = 0;
    double rounding = 0;
    Database::forEachRow(
        QStringLiteral(
            "select sum(income.paySite),sum(income.payComm),sum(income.payServer),sum(income.payAssistant),"
            "sum(income.paySuperAssistant),sum(income.payLease),sum(incomeRounding.round_amount) from income "
            "indexed by idx_income_time left join incomeRounding on incomeRounding.income_id = income.id "
            "where ")
            + f.within(QStringLiteral("income.time")) + QLatin1Char(';'),
        [&](const QSqlQuery &q) {
            paySite = q.value(0).toDouble();
            payComm = q.value(1).toDouble();
            payServer = q.value(2).toDouble();
            payAssistant = q.value(3).toDouble();
            paySuperAssistant = q.value(4).toDouble();
            payLease = q.value(5).toDouble();
            rounding = q.value(6).toDouble();
        });
    rounding += Database::selectPrice(
        tables::income::roundingBySessionsSql() + f.within(QStringLiteral("income.time")));
    // Goods and single super-assistant fees paid outside a table bill.
    payComm += sums.counterGoods;
    paySuperAssistant += sums.superAssistant;

    raw.payRecord = sums.all;
    raw.memberReturn = sums.memberReturn;
    raw.memberCardRenewPay = sums.renewals;

    f.money("payComm", payComm);
    f.money("payAssistant", payAssistant);
    f.money("payServer", payServer);
    f.money("payLease", payLease);
    f.money("paySuperAssistant", paySuperAssistant);
    f.money("truePoolTable", paySite);
    f.money("paySite", paySite - rounding);
    f.money("payRecord", raw.payRecord);
    f.shortNumber("cashRetrieve", -sums.retrieved);
    f.integer("cashRetrieveTimes", sums.negativeLines);
    f.money("memberReturn", -raw.memberReturn + 0.0);
    f.money("newCardPay", sums.newCards);
    f.money("topUpPay", sums.topUps);
    f.money("memberCardRenewPay", raw.memberCardRenewPay);
}

// The fees of table bills reversed since they were paid: their sessions lost the paid mark, so
// the period counts them by their income rows, the payment reversed on its day and the reversal's
// negative on its own; a bill paid again counts that payment by its sessions.
struct ReversedFees
{
    double fee = 0, erase = 0, original = 0;
    double freeOriginal = 0; // of free bills reversed since
    qint64 payments = 0; // the reversed payments' income rows, each by its sign, free bills' too
};

ReversedFees reversedFees(const Figures &f)
{
    const QString sign = tables::income::incomeRowSign();
    // The reversed payments' rows in one pass (the test for a reversal is read once per row): the
    // fees of their bills' sessions, each by the row's sign, and each payment's own rounding, the
    // reversal's giving it back; a free bill's count in the orders settled alone.
    const QString taken = QStringLiteral("not ") + tables::orders::freeBill(QStringLiteral("income"))
        + QStringLiteral(" then ");
    // Each session's fee as the reversal of that payment kept it: the reversal prices the bill again
    // and a later payment stores its own fee and discounts.
    const auto sessions = [](const char *column) {
        const QString c = QLatin1String(column);
        const QString figure = c == QLatin1String("site_use_fee")
            ? tables::income::keptSessionFigure(c, QStringLiteral("billingRecord.id"),
                QStringLiteral("income.time"), QStringLiteral("billingRecord.") + c)
            : QStringLiteral("billingRecord.") + c;
        return QStringLiteral("(select sum(") + figure
            + QStringLiteral(") from billingRecord indexed by idx_billingRecord_order_id where "
                             "billingRecord.order_id = income.order_id and billingRecord.type in (1, 5))");
    };
    ReversedFees fees;
    double rounding = 0;
    Database::forEachRow(QStringLiteral("select sum(case when ") + taken + sign + QStringLiteral(" * ")
            + sessions("site_use_fee") + QStringLiteral(" end), sum(case when ") + taken + sign
            + QStringLiteral(" * ") + sessions("original_price") + QStringLiteral(" end), sum(case when ")
            + taken + tables::income::rowRounding() + QStringLiteral(" end), sum(") + sign
            + QStringLiteral(") from income indexed by idx_income_time left join incomeRounding on "
                             "incomeRounding.income_id = income.id where ")
            + f.within(QStringLiteral("income.time")) + QStringLiteral(" and ")
            + tables::income::reversedPayment() + QLatin1Char(';'),
        [&](const QSqlQuery &q) {
            fees.fee = q.value(0).toDouble();
            fees.original = q.value(1).toDouble();
            rounding = q.value(2).toDouble();
            fees.payments = q.value(3).toLongLong();
        });
    // The reversal zeroes the sessions' erase: the erase rows keep it, paired the same way (the
    // unqualified columns name the innermost table, so `later`'s inside its subquery).
    const QString erased = tables::income::eraseRowSum();
    fees.erase = Database::selectPrice(QStringLiteral("select sum(") + erased
        + QStringLiteral(") as price from erase indexed by idx_erase_time where ")
        + f.within(QStringLiteral("erase.time")) + QStringLiteral(" and (") + erased
        + QStringLiteral(" < 0 or exists (select 1 from erase later indexed by idx_erase_order_id where "
                         "later.order_id = erase.order_id and later.id > erase.id and ")
        + erased + QStringLiteral(" < 0)) and not ") + tables::orders::freeBill(QStringLiteral("erase")));
    fees.fee -= rounding;
    // A free bill's sessions count in the table fee before discounts only; a bill no income row
    // holds (it took no money at its checkout) by its sessions, less their rounding.
    const auto within = [&f](const QString &c) { return f.within(c); };
    fees.freeOriginal = Database::selectPrice(
        QStringLiteral("select sum(free.sign * billingRecord.original_price) as price from (")
        + tables::orders::freeBillsReversed(within, QStringLiteral(" and is_free = 1"))
        + QStringLiteral(") as free join billingRecord indexed by idx_billingRecord_order_id on "
                         "billingRecord.order_id = free.order_id and billingRecord.type in (1, 5)"));
    Database::forEachRow(QStringLiteral("select sum(kept.sign * ")
            + tables::income::keptSessionFigure(QStringLiteral("site_use_fee - round_amount"),
                QStringLiteral("billingRecord.id"), QStringLiteral("kept.time"),
                QStringLiteral("billingRecord.site_use_fee - billingRecord.round_amount"))
            + QStringLiteral("), sum(kept.sign * billingRecord.original_price) from (")
            + tables::orders::freeBillsReversed(within, QStringLiteral(" and is_free = 0"))
            + QStringLiteral(") as kept join billingRecord indexed by idx_billingRecord_order_id on "
                             "billingRecord.order_id = kept.order_id and billingRecord.type in (1, 5)"),
        [&fees](const QSqlQuery &q) {
            fees.fee += q.value(0).toDouble();
            fees.original += q.value(1).toDouble();
        });
    return fees;
}

// Table sessions; the coupons' pay price is known by now.
void tableFigures(Figures &f, Raw &raw, const ReversedFees &reversed)
{
    const QString table = QStringLiteral("billingRecord");
    const QString payTime = QStringLiteral("pay_time");
    const QString start = QStringLiteral("start");
    // One pass over the sessions paid in the period. A free bill's fee is given, not taken: neither
    // fee nor discount; its order is joined once per session rather than looked up per figure.
    const QString taken = QStringLiteral("billingRecord.is_pay = 1 and not ifnull(orders.is_free = 1, 0)");
    // A session a reversal took back since counts its service fee as it was paid, on the day paid
    // (the reversal's negative follows).
    const QString reversedSince = QStringLiteral("billingRecord.id in (select line_id from billingReversal)");
    const QVector<QVariant> bills = f.row(QStringLiteral("select sum(case when billingRecord.is_pay = 1 then "
                                                         "billingRecord.original_price end), sum(case when ")
            + taken
            + QStringLiteral(
                " then billingRecord.site_use_fee - billingRecord.round_amount end), sum(case when ")
            + taken + QStringLiteral(" then billingRecord.erase_price end), sum(case when ") + taken
            + QStringLiteral(
                " then billingRecord.original_price end), sum(case when billingRecord.is_pay = 1 and ")
            + reversedSince + QStringLiteral(" then billingRecord.serve_price end) from ")
            + StatementPeriod::byDate(table, payTime)
            + QStringLiteral(" left join orders on orders.id = billingRecord.order_id where ")
            + f.within(QStringLiteral("billingRecord.pay_time")),
        5);
    raw.poolTable = bills.at(0).toDouble() + reversed.original + reversed.freeOriginal;
    raw.siteUseFee = bills.at(1).toDouble() + reversed.fee;
    const double erased = bills.at(2).toDouble() + reversed.erase;
    const double takenOriginal = bills.at(3).toDouble() + reversed.original;
    // The service fee of the sessions as they stand, by their end; a session a reversal took back
    // as it was paid, on the day paid and, negative, on the reversal's (the reversal prices it
    // again), and, paid again, by that payment.
    const QString serve = QStringLiteral("sum(serve_price)");
    const QString sessionsBack = QStringLiteral("billingReversal");
    raw.serve
        = f.price(serve, table,
              QStringLiteral("type > 0 and not exists (select 1 from billingReversal indexed by "
                             "idx_billingReversal_line_id where billingReversal.line_id = billingRecord.id)"),
              QStringLiteral("end"))
        + bills.at(4).toDouble() + f.price(serve, sessionsBack, QString(), payTime)
        - f.price(serve, sessionsBack, QString(), QStringLiteral("time"));

    f.money("poolTable", raw.poolTable);
    f.money("original_site_price", raw.poolTable);
    f.money("site_use_fee", raw.siteUseFee);
    f.money("truePoolTable1", raw.siteUseFee);
    f.money("truePoolTable2", raw.siteUseFee + raw.couponPayPrice);
    f.money("poolDiscounts", takenOriginal - raw.siteUseFee + erased);
    f.money("eraseSite",
        f.price(
            QStringLiteral("sum(eraseSite)"), QStringLiteral("erase"), QString(), QStringLiteral("time")));
    f.money("serve", raw.serve);
    const QVector<QVariant> opened = f.read(table, start,
        { { QStringLiteral("count()"), QString() },
            { QStringLiteral("count(distinct exchange_id)"), QStringLiteral("way = 1") },
            { QStringLiteral("count(distinct exchange_id)"), QStringLiteral("way = 2") } });
    f.integer("openPool", opened.at(0).toInt());
    f.integer("meituan", opened.at(1).toInt());
    f.integer("douyin", opened.at(2).toInt());
    f.shortNumber("erase",
        Database::selectPrice(QStringLiteral("select sum(omitLooseChange) as price from statement indexed by "
                                             "idx_statement_date where ")
            + f.withinDays(QStringLiteral("date")) + QLatin1Char(';')));
}

// A sum of money truncated toward zero to a whole number, as the goods counts take it.
qint64 truncated(double value)
{
    return std::isfinite(value) ? qint64(std::trunc(value)) : 0;
}

void commodities(Figures &f, Raw &raw, const OrderSums &orders)
{
    // Goods lines a reversal took back count on the day paid as they were and, negative, on the
    // reversal's: their free bill's gift, their cost (their stock rows went back) and their sale.
    // Every figure of the period's lines in one pass over them.
    const QString sold = tables::userBuyRecord::soldFiguresIn(
        [&f](const QString &c) { return f.within(c); }, QStringLiteral("sold"));
    // Each line's order is joined once, for the lines of a member's counter sales.
    const QString paid = QStringLiteral("sold.is_pay = 1 and sold.is_refund = 0");
    const QString inBills = paid + QStringLiteral(" and sold.billing_record_id > 0");
    const QString atCounter = paid + QStringLiteral(" and sold.billing_record_id = 0");
    const auto sumOf = [](const QString &value, const QString &condition) {
        return QStringLiteral("sum(case when ") + condition + QStringLiteral(" then ") + value
            + QStringLiteral(" end)");
    };
    const QString total = QStringLiteral("sold.total_price");
    const QStringList terms {
        // A free counter sale's lines are kept as its gift at the counter, a free bill's at its table.
        sumOf(total, QStringLiteral("sold.kept = 1 and sold.is_free = 1 and sold.billing_record_id > 0")),
        sumOf(QStringLiteral("sold.cost"), QStringLiteral("sold.kept = 1")),
        sumOf(total, QStringLiteral("sold.kept = 1 and sold.is_free = 1 and sold.billing_record_id = 0")),
        sumOf(QStringLiteral("sold.org_unit_price * sold.number"), paid),
        sumOf(QStringLiteral("sold.buy_unit_price * sold.number"), paid),
        sumOf(total, inBills),
        sumOf(total, atCounter),
        sumOf(QStringLiteral("sold.number"), atCounter),
        // A line a reversal took back counts as bound when its bill was bound as paid.
        sumOf(total,
            inBills + QStringLiteral(" and ") + tables::userBuyRecord::boundAsPaid(QStringLiteral("sold"))),
        sumOf(total, paid + QStringLiteral(" and orders.type = 2 and orders.user_id > 0")),
    };
    const QVector<QVariant> lines
        = f.row(QStringLiteral("select ") + terms.join(QLatin1Char(',')) + QStringLiteral(" from ") + sold
                + QStringLiteral(" left join orders on orders.id = sold.order_id"),
            int(terms.size()));
    const double freeOrders = lines.at(2).toDouble() + orders.freeCounterSales;

    const double freeTaken = orders.freeBillGoods + lines.at(0).toDouble();
    raw.commCostPrice = lines.at(1).toDouble()
        + Database::selectPrice(
            QStringLiteral(
                "select sum(commodityProfit.number * commodityInventoryRecord.cost_price) as price from "
                "commodityProfit indexed by idx_cp_time join commodityInventoryRecord on "
                "commodityInventoryRecord.id = "
                "commodityProfit.inventory_id where ")
            + f.within(QStringLiteral("commodityProfit.time")));
    raw.commodity = lines.at(3).toDouble() - (freeTaken + freeOrders);
    const double atBuyPrice = lines.at(4).toDouble();

    f.money("comm_cost_price", raw.commCostPrice);
    f.money("totalCommodityConcessions", freeTaken + freeOrders);
    f.money("tableWithin", lines.at(5).toDouble() - freeTaken);
    f.money("tableOuter", lines.at(6).toDouble() - freeOrders);
    f.money("commodity", raw.commodity);
    // A counter sale reversed since keeps its erase on the day paid, the reversal's day shows it back.
    f.money("eraseComm",
        orders.counterErase + orders.counterEraseBack
            + f.price(
                QStringLiteral("sum(eraseComm)"), QStringLiteral("erase"), QString(), QStringLiteral("time"))
            + (raw.commodity - atBuyPrice));
    f.integer("temporaryCommodity", lines.at(7).toInt());
    f.integer("memberPoolWithinCommodity", truncated(lines.at(8).toDouble()));
    // Lines a reversal took back count on the day paid as they were, negative on the reversal's.
    f.integer("temporaryPoolOuterCommodity", truncated(lines.at(9).toDouble()));
}

void assistants(Figures &f, Raw &raw)
{
    // A record a reversal took back counts on the day paid as it was and, negative, on the reversal's.
    const QString table = tables::assistantRecord::paidIn([&f](const QString &c) { return f.within(c); });
    const QString payTime = QStringLiteral("pay_time");
    const QString served = QStringLiteral("type = 0 and status = 1 and number = 0");
    const QString leased = QStringLiteral("type = 1 and status = 1");
    // The assistants' commission is its own column, not their original price.
    const QVector<QVariant> sums = f.read(table, payTime,
        { { QStringLiteral("sum(origin_billing_price)"), served },
            { QStringLiteral("sum(assistant_pirce)"), served },
            { QStringLiteral("sum(assistant_money)"),
                QStringLiteral("type = 0 and status = 1 and number > 0") },
            { QStringLiteral("sum(origin_billing_price)"), leased },
            { QStringLiteral("sum(assistant_pirce)"), leased },
            { QStringLiteral("sum(stadium_price)"), served },
            { QStringLiteral("sum(assistant_money)"), served } });
    raw.assistantRecord = sums.at(0).toDouble();
    raw.assistantCommission = sums.at(1).toDouble();
    raw.superAssistant = sums.at(2).toDouble();
    raw.lease = sums.at(3).toDouble();
    raw.leaseCommission = sums.at(4).toDouble();

    f.money("assistantRecord", raw.assistantRecord);
    f.money("assistant_pirce", raw.assistantCommission);
    f.money("stadium_price", sums.at(5).toDouble());
    f.money("eraseAssistant",
        f.price(
            QStringLiteral("sum(eraseAssistant)"), QStringLiteral("erase"), QString(), QStringLiteral("time"))
            + raw.assistantRecord - sums.at(6).toDouble());
    f.money("superAssistant", raw.superAssistant);
    f.money("lease", raw.lease);
    f.money("lease_pirce", raw.leaseCommission);
}

void members(Figures &f, Raw &raw, const OrderSums &orders)
{
    // New cards are the ones sold through a card sale that was paid: imported cards were paid for
    // in the venue's former system, and a two-step sale still waiting for its money sold nothing.
    const QString sold = QStringLiteral("coalesce(remark, '') <> ")
        + SqlQuote::text(QString::fromUtf8(tables::userMember::kImportedRemark))
        + QStringLiteral(" and exists (select 1 from orders where orders.member_id = userMember.id and "
                         "orders.type = 3 and orders.status <> 0)");
    const QVector<QVariant> cards = f.read(QStringLiteral("userMember"), QStringLiteral("buy_time"),
        { { QStringLiteral("sum(price)"), sold }, { QStringLiteral("count()"), sold } });
    // A sale reversed since keeps its card on the day sold; the reversal's day shows it taken back.
    raw.cardPrice = cards.at(0).toDouble() - orders.cardsTakenBackPrice;
    // The refill rows of an order reversed since count on the day paid; the reversal's own rows,
    // negative, on its day.
    const double give = Database::selectPrice(
        QStringLiteral("select sum(give) as price from memberCardRefillRecord indexed by idx_mcrr_time inner "
                       "join orders on memberCardRefillRecord.order_id=orders.id and ")
        + tables::orders::paidOrKept() + QStringLiteral(" where ") + f.within(QStringLiteral("time"))
        + QLatin1Char(';'));
    const double topUp = Database::selectPrice(
        QStringLiteral(
            "select sum(memberCardRefillRecord.top_up) as price from memberCardRefillRecord indexed by "
            "idx_mcrr_time inner join orders on orders.id=memberCardRefillRecord.order_id where ")
        + tables::orders::paidOrKept() + QStringLiteral(" and ")
        + f.within(QStringLiteral("memberCardRefillRecord.time")) + QLatin1Char(';'));
    const double refunded = f.price(QStringLiteral("sum(balance)"), QStringLiteral("memberReturn"),
        QStringLiteral("type in (1,5)"), QStringLiteral("time"));

    const QString cardUse = QStringLiteral("memberCardUseRecord");
    const QString date = QStringLiteral("date");
    const auto statementSum = [&f](const char *column) {
        return QStringLiteral("select sum(") + QLatin1String(column)
            + QStringLiteral(") as count from statement indexed by idx_statement_date where ")
            + f.withinDays(QStringLiteral("date")) + QLatin1Char(';');
    };

    f.integer("newMember", cards.at(1).toLongLong() - orders.cardsTakenBack);
    f.money("cardPrice", raw.cardPrice);
    f.money("takingVip", raw.cardPrice + raw.memberCardRenewPay);
    f.money("memberGiveAmount", give);
    // The card sales' erase (办卡抹零): the sales paid in the period as they stand, each reversed
    // since by the erase its reversal kept, on the day paid and negative on the reversal's.
    f.money("eraseMemberCard", orders.cardErase + orders.cardEraseBack);
    f.money("memberActualAmount", topUp);
    f.money("memberDepositAmount", topUp + give);
    f.money("memberCleanTopUp", topUp + give - refunded);
    f.integer("memberTopUp", orders.cardsAndRefills + orders.cardsAndRefillsBack);
    // A reversal's negative use row counts one less on its day; the day paid keeps its use.
    const QString useCount = tables::income::signedRowCount(QStringLiteral("value"));
    const QVector<QVariant> uses = f.read(cardUse, date,
        { { QStringLiteral("sum(value)"), QStringLiteral("is_our = 1 and status in (1,2,4)") },
            { useCount, QStringLiteral("is_our = 1 and value is not null") },
            { useCount, QStringLiteral("is_our = 1 and type = 2") },
            { useCount, QStringLiteral("is_our = 1 and type = 3") },
            { QStringLiteral("sum(value)"), QStringLiteral("is_our = 0") },
            { useCount, QStringLiteral("is_our = 0") } });
    const QVector<QVariant> cloudUses = f.read(QStringLiteral("memberCardUseRecordCloud"), date,
        { { QStringLiteral("sum(value)"), QString() }, { useCount, QString() } });
    f.money("storedPool", uses.at(0).toDouble());
    f.integer("memberDeductMoneyTimes", uses.at(1).toInt());
    f.integer("times", uses.at(2).toInt());
    f.integer("hour", uses.at(3).toInt());
    f.money("comeStoredPool", cloudUses.at(0).toDouble());
    f.integer("comeConsumptionCount", cloudUses.at(1).toInt());
    f.money("leaveStoredPool", uses.at(4).toDouble());
    f.integer("leaveConsumptionCount", uses.at(5).toInt());
    // The gift part cards paid with: given before, so neither takings nor stored value used.
    f.money("storedPoolGive",
        f.price(QStringLiteral("sum(give_value)"), cardUse,
            QStringLiteral("is_our = 1 and status in (1,2,4)"), date));
    f.integer("hourCardExpend", Database::selectCount(statementSum("hourCardExpend")));
    f.integer("timesCardExpend", Database::selectCount(statementSum("timesCardExpend")));
    f.integer("statedCardExpend", Database::selectCount(statementSum("statedCardExpend")));
    f.integer("deadlineCardExpend", Database::selectCount(statementSum("deadlineCardExpend")));
    f.shortNumber("overMemberCount",
        Database::selectPrice(QStringLiteral("select sum(overMemberCount) as price from statement indexed by "
                                             "idx_statement_date where ")
            + f.withinDays(QStringLiteral("date")) + QLatin1Char(';')));
    f.integer("newUser",
        f.count(QStringLiteral("count()"), QStringLiteral("user"), QStringLiteral("status =1"),
            QStringLiteral("add_time")));

    int cancelled = 0;
    QSqlQuery q(g_dbLocal);
    if (q.exec(QStringLiteral("SELECT COUNT(*) as total_count FROM memberCardCancelStatement")) && q.next())
        cancelled = q.value(0).toInt();
    else
        qDebug() << "Query execution failed: ";
    f.number("memberCardCancelAmount", cancelled);
}

// Orders, coupons and platform tickets; the tickets by kind come first, the tables' figures use
// their pay price.
void tickets(Figures &f, Raw &raw, const ReversedFees &reversed, const OrderSums &paidOrders)
{
    // Ticket id 0 is the venue's own coupons here; the program-wide names stay as they are.
    QJsonObject names = ReaderCopy::of(g_jsonThirdPartyTicketType);
    names.insert(QStringLiteral("0"), QStringLiteral("本地券"));

    // The lines paid in the period, a reversal's in both its paid day and its own.
    const QString lines = tables::billingCouponRecord::paidIn([&f](const QString &c) { return f.within(c); });
    QJsonObject groups = Database::selectList(
        QStringLiteral(
            "SELECT sum(total_price) as total_price,sum(realCostOfBill) as realCostOfBill,sum(page) as "
            "page,ticket_id,sum(pay_price) as pay_price from ")
        + lines + QStringLiteral(" GROUP BY ticket_id") + tables::billingCouponRecord::holdsAny());
    // The bills of each kind, in one read.
    QHash<qint64, int> bills;
    Database::forEachRow(QStringLiteral("SELECT ticket_id, ") + tables::billingCouponRecord::billCount()
            + QStringLiteral(" from ") + lines + QStringLiteral(" GROUP BY ticket_id;"),
        [&bills](const QSqlQuery &q) { bills.insert(q.value(0).toLongLong(), q.value(1).toInt()); });

    double payPrice = 0, realCost = 0;
    qint64 pages = 0, orders = 0;
    for (int i = 0; groups.contains(QString::number(i)); ++i) {
        const QString key = QString::number(i);
        QJsonObject row = groups.value(key).toObject();
        const qint64 ticket = JsonRead::integerOr(row.value(QLatin1String("ticket_id")), 0);
        row.insert(QStringLiteral("thirdPartyTicketName"), names.value(QString::number(ticket)).toString());
        row.insert(QStringLiteral("count"), bills.value(ticket));
        groups.insert(key, row);
        payPrice += row.value(QLatin1String("pay_price")).toDouble();
        realCost += row.value(QLatin1String("realCostOfBill")).toDouble();
        pages += JsonRead::integerOr(row.value(QLatin1String("page")), 0);
        orders += bills.value(ticket);
    }
    raw.couponPayPrice = payPrice;

    f.integer("settleCount",
        paidOrders.paid + paidOrders.ownRecordsBack + reversed.payments
            + Database::selectCount(
                tables::orders::settledByOtherRecords([&f](const QString &c) { return f.within(c); })));
    int platformBills = 0, ownBills = 0;
    double faceValue = 0, takenOff = 0;
    Database::forEachRow(QStringLiteral("select ticket_id > 0, ") + tables::billingCouponRecord::billCount()
            + QStringLiteral(", sum(total_price), sum(realCostOfBill) from ") + lines
            + QStringLiteral(" group by ticket_id > 0"),
        [&](const QSqlQuery &q) {
            (q.value(0).toInt() != 0 ? platformBills : ownBills) = q.value(1).toInt();
            faceValue += q.value(2).toDouble();
            takenOff += q.value(3).toDouble();
        });
    f.integer("thirdPartyTicketTimes", platformBills);
    f.integer("notThirdPartyTicketOpenPoolTime", ownBills);
    f.money("coupon", faceValue);
    f.money("ticketDeduction", takenOff);
    f.rows("billingCouponRecord", groups);
    f.real("couponPayPrice", payPrice);
    f.number("ticketOrderCount", orders);
    f.number("ticketPage", pages);
    f.money("ticketRealCostOfBill", realCost);
    f.money("online", payPrice);
}

// How much the tables were used, from the per-day usage rows of the period's dates.
void usage(Figures &f)
{
    const QString days = f.withinDays(QStringLiteral("date"));
    f.rows("usageRates",
        Database::selectList(QStringLiteral("select * from usageRate indexed by idx_usageRate_key where ")
            + days + QLatin1Char(';')));

    double rate = 0, tables = 0;
    qint64 seconds = 0;
    Database::forEachRow(
        QStringLiteral("select coalesce(sum(usageRate),0) as usageRate,count(*) as count,"
                       "sum(useSecond) as useSecond from usageRate indexed by idx_usageRate_key where ")
            + days + QLatin1Char(';'),
        [&](const QSqlQuery &q) {
            rate = q.value(0).toDouble();
            tables = q.value(1).toDouble();
            seconds = qint64(q.value(2).toDouble());
        });
    const QDate first = QDate::fromString(f.startDay(), TimeText::kDate);
    const QDate last = QDate::fromString(f.endDay(), TimeText::kDate);
    const double dayCount = double(std::llabs(first.daysTo(last)) + 1);

    f.money("usageRate", rate > 0 && tables > 0 ? rate / tables : 0);
    f.integer("useSecond", seconds);
    f.money("tableFullTime",
        seconds > 0 && tables > 0 ? (double(seconds) / 3600) / (tables / dayCount) / dayCount : 0);
}

void totals(Figures &f, const Raw &raw)
{
    f.money("total",
        raw.siteUseFee + raw.commodity + raw.cardPrice + raw.memberCardRenewPay + raw.assistantRecord
            + raw.lease + raw.memberReturn + raw.superAssistant + raw.serve);
    f.money("profit",
        raw.payRecord - raw.assistantCommission - raw.leaseCommission - raw.commCostPrice
            + raw.couponPayPrice);
    // Pay types: 1 WeChat, 2 Alipay, 3 cash, 4 UnionPay, 5 and 6 the aggregate payment.
    const double offline = raw.pay[4] + raw.pay[3] + raw.pay[1] + raw.pay[2];
    f.money("offline", offline);
    f.money("earning", offline + raw.couponPayPrice + raw.pay[5] + raw.pay[6]);
}

} // namespace

QJsonObject BusinessOverview::business(const QJsonObject &request)
{
    QJsonObject data = StatementPeriod::window(request);
    if (StatementPeriod::refusedTimes(data))
        return data;
    const QString start = data.value(QLatin1String("sqlStartTime")).toString();
    const QString end = data.value(QLatin1String("sqlEndTime")).toString();

    Figures f(data, start, end);
    Raw raw;
    const PaymentSums sums = paymentSums(f);
    channels(f, raw, sums);
    takings(f, raw, sums);
    const ReversedFees reversed = reversedFees(f);
    const OrderSums orders = orderSums(f);
    tickets(f, raw, reversed, orders);
    tableFigures(f, raw, reversed);
    commodities(f, raw, orders);
    assistants(f, raw);
    members(f, raw, orders);
    usage(f);
    totals(f, raw);

    QJsonObject reply = BridgeReply::ok(QStringLiteral("列表查询成功"), data);
    reply.insert(QStringLiteral("sqlStartTime"), start);
    reply.insert(QStringLiteral("sqlEndTime"), end);
    return reply;
}
