#include "billing/statements/ShiftReport.h"

#include "app/state/ReaderCopy.h"
#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/tables/assistantRecord.h"
#include "db/tables/billingCouponRecord.h"
#include "db/tables/billingRecord.h"
#include "db/tables/income.h"
#include "db/tables/jobLogging.h"
#include "db/tables/orders.h"
#include "db/tables/payRecord.h"
#include "db/tables/userBuyRecord.h"

#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QMap>
#include <QSqlQuery>
#include <QSqlRecord>

#include <optional>

namespace {

QString money(double amount)
{
    return Money::fixed(amount);
}

// The last `erase` row handover `job` took, kept with its report; nothing for a handover stored
// before that was kept.
std::optional<qint64> eraseEnd(qint64 job)
{
    const QJsonValue end = tables::jobLogging::storedReport(job).value(QLatin1String("erase_end_id"));
    return end.isDouble() ? std::optional<qint64>(qint64(end.toDouble())) : std::nullopt;
}

// One shift's statements: `where` carries the shift's condition on `job_id`, `income` on `job`.
struct Shift
{
    qint64 job = 0;
    QString jobId; // "job_id = N"
    // "(select …)" of the coupon lines of the shift: the open shift counts only those whose bill is
    // paid; a line a reversal took back counts in the shift paid and, negative, in the reversal's.
    QString coupons;
    // "from … where …" of the shift's `erase` rows: they carry no shift. Each handover keeps the
    // last erase row it took, so a row written in the very second of a handover counts once; a
    // handover kept before that is bounded by its times (after the last handover's end for the
    // open shift, between its start and end for a handed-over one).
    QString eraseRows;
    // The lines taken in advance: a handed-over shift's as they stood at its end, whenever their
    // bills closed since.
    QString prepaid;

    explicit Shift(qint64 number)
        : job(number)
        , jobId(QStringLiteral("job_id = ") + SqlQuote::integer(number))
        , coupons(tables::billingCouponRecord::paidInShift(number))
        , eraseRows(eraseRowsOf(number))
        , prepaid(tables::payRecord::prepayment(number == 0
                  ? QString()
                  : QStringLiteral("(select end_time from jobLogging where id = ") + SqlQuote::integer(number)
                      + QLatin1Char(')')))
    {
    }

    static QString eraseRowsOf(qint64 number)
    {
        const QString byTime = QStringLiteral("erase indexed by idx_erase_time where ");
        const QString byId = QStringLiteral("erase where id > %1");
        const qint64 previous
            = Database::selectCount(QStringLiteral("select ifnull(max(id), 0) as count from jobLogging")
                + (number == 0 ? QString() : QStringLiteral(" where id < ") + SqlQuote::integer(number)));
        const std::optional<qint64> from = previous == 0 ? std::optional<qint64>(0) : eraseEnd(previous);
        if (number == 0)
            return from ? byId.arg(*from)
                        : byTime
                    + QStringLiteral(
                        "time > ifnull((select end_time from jobLogging order by id desc limit 1), '')");
        const QString n = SqlQuote::integer(number);
        const std::optional<qint64> to = eraseEnd(number);
        if (!to)
            return byTime
                + QStringLiteral("time > (select start_time from jobLogging where id = %1) and time <= "
                                 "(select end_time from jobLogging where id = %1)")
                      .arg(n);
        return from ? byId.arg(*from) + QStringLiteral(" and id <= %1").arg(*to)
                    : byTime
                + QStringLiteral("time > (select start_time from jobLogging where id = %1) and id <= %2")
                      .arg(n)
                      .arg(*to);
    }

    double couponSum(const char *column) const
    {
        return Database::selectPrice(QStringLiteral("select sum(") + QLatin1String(column)
            + QStringLiteral(") as price from ") + coupons);
    }

    // A table bill's hand erase from its `erase` rows of the shift's time, a reversal's negative
    // among them, and how many bills they count (one less for each reversal).
    double erasedByRows() const
    {
        return Database::selectPrice(QStringLiteral("select sum(") + tables::income::eraseRowSum()
            + QStringLiteral(") as price from ") + eraseRows);
    }
    int erasedBills() const
    {
        return Database::selectCount(QStringLiteral("select ")
            + tables::income::billCount(tables::income::eraseRowSum()) + QStringLiteral(" as count from ")
            + eraseRows);
    }

    // " where …" of the shift's rows of `table` that `condition` picks. An earlier version's
    // undated refund of a prepayment is of no shift, as it is of no day.
    QString where(const QString &table, const QString &condition) const
    {
        return QStringLiteral(" where ") + jobId
            + (table == QLatin1String("payRecord")
                    ? QStringLiteral(" and not ") + tables::payRecord::givenBackByTerminal()
                    : QString())
            + (condition.isEmpty() ? QString() : QStringLiteral(" and ") + condition);
    }

    double price(const QString &table, const QString &sum, const QString &condition = QString()) const
    {
        return Database::selectPrice(QStringLiteral("select sum(") + sum + QStringLiteral(") as price from ")
            + table + where(table, condition));
    }
    // The shift's money rows of `table`, a row below zero in `amount` (a reversal's) one less.
    int signedCount(const QString &table, const QString &amount, const QString &condition = QString()) const
    {
        return Database::selectCount(QStringLiteral("select ifnull(") + tables::income::signedRowCount(amount)
            + QStringLiteral(", 0) as count from ") + table + where(table, condition));
    }
    int count(const QString &table, const QString &condition = QString()) const
    {
        return Database::selectCount(
            QStringLiteral("select count(*) as count from ") + table + where(table, condition));
    }
};

// The payment channels: label key, pay type, whether only counter payments count.
struct Channel
{
    const char *key;
    const char *times;
    int payType;
    bool counterOnly;
};
constexpr Channel kChannels[] = {
    { "wechat", "wechatTimes", 1, true },
    { "ali", "aliTimes", 2, true },
    { "cash", "cashTimes", 3, true },
    { "unionpay", "unionpayTimes", 4, true },
    { "polymerization", "polymerizationTimes", 5, false },
    { "polymerizationImmobilization", "polymerizationImmobilizationTimes", 6, false },
};

QString ticketName(qint64 ticketId)
{
    if (ticketId == 0)
        return QStringLiteral("本地券");
    return ReaderCopy::of(g_jsonThirdPartyTicketType).value(QString::number(ticketId)).toString();
}

// Everything both reports share; `open` picks the open shift's own rules where they differ.
void addFigures(QJsonObject &r, const Shift &s, bool open)
{
    // Payment channels.
    int totalTimes = 0;
    for (const Channel &c : kChannels) {
        const QString type = QStringLiteral("pay_type = ") + QString::number(c.payType);
        const QString counter = type + QStringLiteral(" and is_online_pay = 0");
        // A handed-over shift sums a channel whatever its is_online_pay; its count keeps it.
        r.insert(QLatin1String(c.key),
            money(s.price(QStringLiteral("payRecord"), QStringLiteral("money"),
                c.counterOnly && open ? counter : type)));
        const int times = s.count(QStringLiteral("payRecord"), c.counterOnly ? counter : type);
        r.insert(QLatin1String(c.times), times);
        totalTimes += times;
    }
    r.insert(QStringLiteral("totalTimes"), totalTimes);
    const double turnoverProceeds = s.price(QStringLiteral("payRecord"), QStringLiteral("money"));
    r.insert(QStringLiteral("turnoverProceeds"), money(turnoverProceeds));
    r.insert(QStringLiteral("prepay"),
        money(s.price(QStringLiteral("payRecord"), QStringLiteral("money"), s.prepaid)));
    r.insert(QStringLiteral("prepayTimes"), s.count(QStringLiteral("payRecord"), s.prepaid));
    r.insert(QStringLiteral("returnPrice"),
        money(s.price(QStringLiteral("payRecord"), QStringLiteral("money"), QStringLiteral("money < 0"))));
    r.insert(
        QStringLiteral("returnCount"), s.count(QStringLiteral("payRecord"), QStringLiteral("money < 0")));

    // Takings by fee: one statement over income, then the payments of their own kinds.
    const QJsonObject income = Database::selectListOne(
        QStringLiteral("select sum(paySite) as paySite,sum(payComm) as payComm,sum(payServer) as payServer,"
                       "sum(payAssistant) as payAssistant,sum(paySuperAssistant) as paySuperAssistant,"
                       "sum(payLease) as payLease from income where job = ")
        + SqlQuote::integer(s.job));
    const auto incomeCount = [&s](const char *column) {
        return Database::selectCount(QStringLiteral("select ")
            + tables::income::billCount(QLatin1String(column))
            + QStringLiteral(" as count from income where job = ") + SqlQuote::integer(s.job));
    };
    const auto payTypeSum = [&s](int type) {
        return s.price(QStringLiteral("payRecord"), QStringLiteral("money"),
            QStringLiteral("type = ") + QString::number(type));
    };
    const auto payTypeCount = [&s](int type) {
        return s.count(QStringLiteral("payRecord"), QStringLiteral("type = ") + QString::number(type));
    };
    for (const char *fee :
        { "paySite", "payComm", "payServer", "payAssistant", "paySuperAssistant", "payLease" }) {
        double amount = RowSet::number(income, fee);
        int times = incomeCount(fee);
        if (qstrcmp(fee, "payComm") == 0) {
            amount += payTypeSum(2);
            times += payTypeCount(2);
        } else if (qstrcmp(fee, "paySuperAssistant") == 0) {
            amount += payTypeSum(6);
            times += payTypeCount(6);
        }
        r.insert(QLatin1String(fee), money(amount));
        r.insert(QLatin1String(fee) + QStringLiteral("Times"), times);
    }
    r.insert(QStringLiteral("payCard"), money(payTypeSum(3)));
    r.insert(QStringLiteral("payCardTimes"), payTypeCount(3));
    r.insert(QStringLiteral("payRenew"), money(payTypeSum(4)));
    r.insert(QStringLiteral("payRenewTimes"), payTypeCount(4));

    // Fees of the shift. A free bill's fee was given, not taken: it counts in freePrice only. A
    // session a reversal took back counts as it was paid in the shift paid and, negative, in the
    // reversal's.
    const QString sessions = tables::billingRecord::paidInShift(s.job);
    if (open) {
        r.insert(QStringLiteral("poolTable"),
            money(s.price(sessions, QStringLiteral("site_use_fee-round_amount"),
                QStringLiteral("is_pay = 1 and is_free = 0"))));
        r.insert(QStringLiteral("serve"),
            money(s.price(sessions, QStringLiteral("serve_price"), QStringLiteral("is_pay = 1"))));
        r.insert(QStringLiteral("comm"),
            money(s.price(tables::userBuyRecord::soldInShift(
                              s.job, QStringLiteral(" and is_pay = 1 and is_refund = 0")),
                QStringLiteral("total_price"))));
        r.insert(QStringLiteral("continueMember"),
            money(s.price(
                QStringLiteral("payRecord"), QStringLiteral("money"), QStringLiteral("type in (4,9)"))));
    } else {
        r.insert(QStringLiteral("poolTable"),
            money(s.price(sessions, QStringLiteral("site_use_fee-round_amount"),
                      QStringLiteral("type = 1 and member_type != 1 and is_free = 0"))
                + s.price(sessions, QStringLiteral("already_pay_price"),
                    QStringLiteral("type = 1 and member_type = 1 and is_free = 0"))));
        r.insert(QStringLiteral("serve"),
            money(s.price(sessions, QStringLiteral("serve_price"), QStringLiteral("type = 1"))));
        r.insert(QStringLiteral("comm"),
            money(s.price(
                tables::userBuyRecord::soldInShift(s.job, QString()), QStringLiteral("total_price"))));
        r.insert(QStringLiteral("renew"),
            money(s.price(
                QStringLiteral("payRecord"), QStringLiteral("money"), QStringLiteral("type in (4,9)"))));
    }
    // A record a reversal took back counts in the shift paid and, negative, in the reversal's.
    const QString assistants = tables::assistantRecord::paidInShift(s.job, QString());
    r.insert(QStringLiteral("assistant"),
        money(s.price(
            assistants, QStringLiteral("assistant_money"), QStringLiteral("status = 1 and type = 0"))));
    r.insert(QStringLiteral("lease"),
        money(s.price(
            assistants, QStringLiteral("assistant_money"), QStringLiteral("status = 1 and type = 1"))));
    r.insert(QStringLiteral("mumber"), money(payTypeSum(3)));
    const double cardRefunds = s.price(
        QStringLiteral("payRecord"), QStringLiteral("money"), QStringLiteral("type = 5 and status = 1"));
    r.insert(QStringLiteral("memberReturn"), money(-cardRefunds));
    r.insert(QStringLiteral("cashRetrieve"),
        money(s.price(QStringLiteral("payRecord"), QStringLiteral("money"),
                  QStringLiteral("type = 1 and status = 1"))
            + cardRefunds));
    // Discounts. Only what was waived by hand: a refill's gift is given, not erased. A table bill's
    // erase is read from its rows, so that a reversal gives it back in its own shift.
    const QString erased = tables::orders::handErase() + QStringLiteral(" > 0 and status = 1 and not ")
        + tables::income::erasedByRows();
    // An order reversed since (every kind but a table bill, read from its rows) keeps its erase in
    // the shift paid, the negative in the reversal's.
    const QString reversedOrders = tables::orders::ordersReversedInShift(s.job);
    const double erasePrice = s.price(QStringLiteral("orders"), tables::orders::handErase(), erased)
        + s.erasedByRows()
        + Database::selectPrice(QStringLiteral("select sum(erase) as price from ") + reversedOrders
            + QStringLiteral(" where erase <> 0"));
    const int eraseTimes = s.count(QStringLiteral("orders"), erased) + s.erasedBills()
        + int(Database::selectCount(QStringLiteral("select ifnull(sum(sign), 0) as count from ")
            + reversedOrders + QStringLiteral(" where erase <> 0")));
    if (open)
        r.insert(QStringLiteral("discounts_total"), money(erasePrice));
    // A card sale's erase (办卡抹零) also under its own name; it stays within 手动优惠.
    const QString cardSaleErased = erased + QStringLiteral(" and type = 3");
    r.insert(QStringLiteral("eraseMemberCard"),
        money(s.price(QStringLiteral("orders"), tables::orders::handErase(), cardSaleErased)
            + Database::selectPrice(QStringLiteral("select sum(erase) as price from ") + reversedOrders
                + QStringLiteral(" where erase <> 0 and type = 3"))));
    r.insert(QStringLiteral("eraseMemberCardTimes"),
        s.count(QStringLiteral("orders"), cardSaleErased)
            + int(Database::selectCount(QStringLiteral("select ifnull(sum(sign), 0) as count from ")
                + reversedOrders + QStringLiteral(" where erase <> 0 and type = 3"))));

    // A free bill reversed since stays in the shift it was given in, the negative in the reversal's.
    const QString freeBills = tables::orders::freeBillsOfShift(s.job);
    const double freePrice
        = Database::selectPrice(QStringLiteral("select sum(price) as price from ") + freeBills);
    const int freeTimes = int(
        Database::selectCount(QStringLiteral("select ifnull(sum(sign), 0) as count from ") + freeBills));
    // The table and member discounts of the orders the shift took; an order reversed since keeps
    // them in the shift paid, the negative in the reversal's, and a payment again counts in its own.
    const QJsonObject discounts = Database::selectListOne(
        QStringLiteral("select sum(pool_discount) as pool, ifnull(sum(case when pool_discount <> 0 then sign "
                       "end), 0) as poolCount, sum(member_discount) as member, ifnull(sum(case when "
                       "member_discount <> 0 then sign end), 0) as memberCount from ")
        + tables::orders::discountsOfShift(s.job) + QStringLiteral(" as discounts"));
    const double poolDiscount = Money::cents(RowSet::number(discounts, "pool"), Money::Rounding::Binary);
    const int poolDiscountCount = int(RowSet::integer(discounts, "poolCount"));
    const double memberDiscount = Money::cents(RowSet::number(discounts, "member"), Money::Rounding::Binary);
    const int memberDiscountCount = int(RowSet::integer(discounts, "memberCount"));
    r.insert(QStringLiteral("freePrice"), money(freePrice));
    r.insert(QStringLiteral("freeTimes"), freeTimes);
    r.insert(QStringLiteral("erasePrice"), money(erasePrice));
    r.insert(QStringLiteral("eraseTimes"), eraseTimes);
    r.insert(QStringLiteral("poolDiscount"), money(poolDiscount));
    r.insert(QStringLiteral("poolDiscountCount"), poolDiscountCount);
    r.insert(QStringLiteral("memberDiscount"), money(memberDiscount));
    r.insert(QStringLiteral("memberDiscountCount"), memberDiscountCount);
    r.insert(QStringLiteral("elseDiscount"), money(erasePrice + freePrice + poolDiscount + memberDiscount));
    r.insert(QStringLiteral("elseDiscountCount"),
        QString::number(poolDiscountCount + memberDiscountCount + eraseTimes + freeTimes));
    // The orders paid in the shift as they stand, each reversed since counted in the shift paid and
    // less one in the reversal's.
    r.insert(QStringLiteral("orderCount"),
        s.count(QStringLiteral("orders"), QStringLiteral("status = 1"))
            + int(Database::selectCount(
                QStringLiteral("select ifnull(sum(sign), 0) as count from ") + reversedOrders)));

    // Member cards. Every deduction row counts: a bill paid in two card deductions is paid twice; a
    // reversal's negative row counts one less in its shift.
    r.insert(QStringLiteral("memberCardDeduct"),
        money(s.price(QStringLiteral("memberCardUseRecord"), QStringLiteral("value"),
            QStringLiteral("is_our = 1 and type in (1,5) and status in (1,2)"))));
    // The gift part cards paid with: given at a sale or refill, so neither takings nor value used.
    r.insert(QStringLiteral("memberCardGiveDeduct"),
        money(s.price(QStringLiteral("memberCardUseRecord"), QStringLiteral("give_value"),
            QStringLiteral("is_our = 1 and type in (1,5) and status in (1,2)"))));
    r.insert(QStringLiteral("memberCardDeductCount"),
        s.signedCount(
            QStringLiteral("memberCardUseRecord"), QStringLiteral("value"), QStringLiteral("is_our = 1")));
    const double balanceDeduct = s.price(QStringLiteral("memberCardUseRecord"), QStringLiteral("value"),
        QStringLiteral("is_our = 1 and type = 1"));
    if (open) {
        r.insert(QStringLiteral("balanceDeduct"), money(balanceDeduct));
        r.insert(QStringLiteral("balance"),
            money(Database::selectPrice(QStringLiteral(
                "select sum(balance) as price from userMember where type in (1,5) and status = 1"))));
    }
    const double come = s.price(QStringLiteral("memberCardUseRecordCloud"), QStringLiteral("value"));
    const int comeCount = s.signedCount(QStringLiteral("memberCardUseRecordCloud"), QStringLiteral("value"));
    const double leave = s.price(
        QStringLiteral("memberCardUseRecord"), QStringLiteral("value"), QStringLiteral("is_our = 0"));
    const int leaveCount = s.signedCount(
        QStringLiteral("memberCardUseRecord"), QStringLiteral("value"), QStringLiteral("is_our = 0"));
    r.insert(QStringLiteral("come"), money(come));
    r.insert(QStringLiteral("comeCount"), comeCount);
    r.insert(QStringLiteral("leave"), money(leave));
    r.insert(QStringLiteral("leaveCount"), leaveCount);
    r.insert(QStringLiteral("toFro"), money(come - leave));
    r.insert(QStringLiteral("toFroCount"), comeCount + leaveCount);

    // Coupons: one line per coupon and face value, with the shift's bills it was used on.
    r.insert(QStringLiteral("realCostOfBill"), money(s.couponSum("realCostOfBill")));
    if (open)
        r.insert(QStringLiteral("couponTotalPrice"), money(s.couponSum("total_price")));
    r.insert(QStringLiteral("couponPage"), static_cast<double>(s.couponSum("page")));
    QJsonObject lines = Database::selectList(
        QStringLiteral(
            "SELECT price,total_price,sum(pay_price) as pay_price,ticket_id,sum(realCostOfBill) as "
            "realCostOfBill,name,coupon_id,sum(page) as page from ")
        + s.coupons + QStringLiteral(" GROUP BY coupon_id,price") + tables::billingCouponRecord::holdsAny());
    double payPrice = 0, totalPrice = 0, realCost = 0, pages = 0;
    QMap<QString, QJsonObject> classes;
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        if (!it.value().isObject())
            continue;
        QJsonObject line = it.value().toObject();
        line.insert(QStringLiteral("number"),
            Database::selectCount(QStringLiteral("select ") + tables::billingCouponRecord::billCount()
                + QStringLiteral(" as count from ") + s.coupons + QStringLiteral(" where coupon_id = ")
                + SqlQuote::integer(RowSet::integer(line, "coupon_id"))));
        const QString name = ticketName(RowSet::integer(line, "ticket_id"));
        line.insert(QStringLiteral("thirdPartyTicketName"), name);
        payPrice += RowSet::number(line, "pay_price");
        totalPrice += RowSet::number(line, "total_price");
        realCost += RowSet::number(line, "realCostOfBill");
        pages += RowSet::number(line, "page");
        QJsonObject &c = classes[name];
        c.insert(QStringLiteral("thirdPartyTicketName"), name);
        c.insert(QStringLiteral("name"), QString());
        for (const char *key : { "pay_price", "realCostOfBill", "page" })
            c.insert(QLatin1String(key), RowSet::number(c, key) + RowSet::number(line, key));
        it.value() = line;
    }
    r.insert(QStringLiteral("billingCouponRecord"), lines);
    if (open) {
        QJsonObject stat;
        for (QJsonObject c : classes) {
            c.insert(QStringLiteral("pay_price"), money(RowSet::number(c, "pay_price")));
            c.insert(QStringLiteral("realCostOfBill"), money(RowSet::number(c, "realCostOfBill")));
            RowSet::append(stat, c);
        }
        r.insert(QStringLiteral("billingCouponStat"), stat);
    } else {
        payPrice = s.couponSum("pay_price");
    }
    r.insert(QStringLiteral("couponPayPrice"), money(payPrice));
    r.insert(QStringLiteral("coupontotalPrice"), money(totalPrice));
    r.insert(QStringLiteral("couponRealCostOfBill"), money(realCost));
    r.insert(QStringLiteral("couponNumber"), QString::number(qRound64(pages)));

    // Totals.
    r.insert(QStringLiteral("turnover"),
        money(turnoverProceeds + realCost + freePrice + erasePrice + poolDiscount + memberDiscount
            + balanceDeduct));
    r.insert(QStringLiteral("practical_proceeds"), money(turnoverProceeds + payPrice));
    if (open)
        r.insert(QStringLiteral("nominalTurnover"),
            money(s.price(QStringLiteral("billingRecord"), QStringLiteral("original_price"),
                      QStringLiteral("is_pay = 1"))
                + s.price(QStringLiteral("billingRecord"), QStringLiteral("origin_serve_price"),
                    QStringLiteral("is_pay = 1"))
                + s.price(QStringLiteral("userBuyRecord"), QStringLiteral("total_price"),
                    QStringLiteral("is_pay = 1 and is_refund = 0"))
                + s.price(QStringLiteral("assistantRecord"), QStringLiteral("assistant_origin_money"),
                    QStringLiteral("status = 1"))
                + s.price(QStringLiteral("payRecord"), QStringLiteral("money"),
                    QStringLiteral("type in (3,4,5)"))));
}

QJsonObject firstRow(const QJsonObject &rows)
{
    return rows.value(QLatin1String("0")).toObject();
}

QJsonObject beforeOf(const QJsonObject &row)
{
    return QJsonObject { { QStringLiteral("0"), row.isEmpty() ? ShiftReport::placeholderRow() : row } };
}

QString areaName(qint64 id)
{
    return ReaderCopy::of(g_jsonCommodityArea).value(QString::number(id)).toString();
}

// The order a refund belongs to, by what the payment paid.
qint64 refundOrder(int type, qint64 paid)
{
    switch (type) {
    case 1:
        return Database::selectCount(
            QStringLiteral(" select order_id as count from billingRecord where id = ")
            + SqlQuote::integer(paid));
    case 3:
        return Database::selectCount(
            QStringLiteral("select id as count from orders where type = 3 and member_id =")
            + SqlQuote::integer(paid));
    case 5: {
        // billing_record_id of a card refund is the memberReturn id.
        const qint64 order
            = Database::selectCount(QStringLiteral("select order_id as count from memberReturn where id =")
                + SqlQuote::integer(paid));
        return order == 0 ? paid : order;
    }
    default:
        return paid;
    }
}

// `rows` (a list of goods lines) with the lines `kept` selects (`id`, `paid_row`) added as they
// were paid, in the order of their ids; a line already among the rows is not listed twice.
QJsonObject withKeptLines(const QJsonObject &rows, const QString &kept)
{
    QMap<qint64, QJsonObject> byId;
    QJsonObject out;
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
        if (!it.value().isObject()) {
            out.insert(it.key(), it.value());
            continue;
        }
        byId.insert(RowSet::integer(it.value().toObject(), "id"), it.value().toObject());
    }
    Database::forEachRow(kept + QStringLiteral(" order by line_id, id"), [&byId](const QSqlQuery &q) {
        const qint64 id = q.value(0).toLongLong();
        if (byId.contains(id))
            return;
        QJsonObject row = QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object();
        if (row.isEmpty()) {
            // Kept before the line's row was: the line as it stands, with what the reversal kept
            // of it as paid, so the list counts the units the shift's goods by area count.
            row = Database::selectListOne(
                QStringLiteral("select * from userBuyRecord where id = ") + SqlQuote::integer(id));
            row.insert(QStringLiteral("id"), id);
            const QSqlRecord was = q.record();
            for (int i = 2; i < was.count(); ++i)
                row.insert(was.fieldName(i), QJsonValue::fromVariant(was.value(i)));
            row.insert(QStringLiteral("pay_time"), row.take(QStringLiteral("paid_time")));
            row.insert(QStringLiteral("job_id"), row.take(QStringLiteral("paid_job")));
            row.insert(QStringLiteral("is_pay"), 1);
            row.insert(QStringLiteral("is_refund"), 0);
        }
        byId.insert(id, row);
    });
    int n = 0;
    for (const QJsonObject &row : qAsConst(byId))
        out.insert(QString::number(n++), row);
    return out;
}

} // namespace

QJsonObject ShiftReport::placeholderRow()
{
    QJsonObject row;
    for (const char *key : { "current", "accept", "start_time", "end_time", "number_as", "remark" })
        row.insert(QLatin1String(key), QString());
    for (const char *key : { "id", "practical_proceeds", "discounts_total", "hand_in_money",
             "be_extant_money", "balance", "pay_end_id", "pay_start_id" })
        row.insert(QLatin1String(key), 0);
    return row;
}

void ShiftReport::addDetailLines(QJsonObject &report, qint64 job)
{
    const QString shift = QStringLiteral("job_id = ") + SqlQuote::integer(job);
    // A handed-over shift keeps the goods lines it was paid with: a reversal in a later shift took
    // them back (a table line leaves its shift and may be paid again in another, a counter line is
    // returned) and kept each line as the lists showed it.
    const QString kept = job > 0
        ? tables::userBuyRecord::keptInShift(job,
              QStringLiteral("line_id as id, paid_row, order_id, billing_record_id, area_id, commodity_id, "
                             "commodity_name, specification, attribute, set_meal_in_out, number, unit_price, "
                             "org_unit_price, total_price, buy_time, paid_time, paid_job"))
        : QString();
    QJsonObject paid = Database::selectList(QStringLiteral("select * from userBuyRecord where ") + shift
        + QStringLiteral(" and is_pay = 1 and is_refund = 0"));
    if (!kept.isEmpty())
        paid = withKeptLines(paid, kept);
    report.insert(QStringLiteral("paid"), paid);
    report.insert(QStringLiteral("unpaid"),
        Database::selectList(QStringLiteral("select * from userBuyRecord where ") + shift
            + QStringLiteral(" and is_pay = 0 and is_refund = 0")));

    // The shift's lines: as they stand, and those a later reversal took back as they were paid.
    QString lines = QStringLiteral("(select commodity_id, area_id, commodity_name, number, is_pay from "
                                   "userBuyRecord where ")
        + shift + QStringLiteral(" and is_refund = 0");
    if (!kept.isEmpty())
        lines += QStringLiteral(" union all ")
            + tables::userBuyRecord::keptInShift(
                job, QStringLiteral("commodity_id, area_id, commodity_name, number, 1 as is_pay"));
    lines += QStringLiteral(") as shiftLines");
    QJsonObject goods
        = Database::selectList(QStringLiteral("select commodity_id,area_id,commodity_name from ") + lines
            + QStringLiteral(" GROUP BY commodity_id,area_id"));
    // The stock left of each line when the shift was handed over, as its report kept it.
    const QJsonObject stored = job > 0
        ? tables::jobLogging::storedReport(job).value(QLatin1String("commodity")).toObject()
        : QJsonObject();
    RowSet::change(goods, [&lines, &stored](QJsonObject &line) {
        const qint64 area = RowSet::integer(line, "area_id");
        const qint64 commodity = RowSet::integer(line, "commodity_id");
        const QString which = QStringLiteral(" and commodity_id = ") + SqlQuote::integer(commodity)
            + QStringLiteral(" and area_id = ") + SqlQuote::integer(area);
        const int total = Database::selectCount(QStringLiteral("SELECT sum(number) as count from ") + lines
            + QStringLiteral(" where 1 = 1") + which);
        const int unpaid = Database::selectCount(QStringLiteral("SELECT sum(number) as count from ") + lines
            + QStringLiteral(" where is_pay = 0") + which);
        line.insert(QStringLiteral("totalCount"), total);
        line.insert(QStringLiteral("notPayCount"), unpaid);
        bool handedOver = false;
        for (auto it = stored.constBegin(); it != stored.constEnd() && !handedOver; ++it) {
            const QJsonObject was = it.value().toObject();
            if (it.value().isObject() && RowSet::integer(was, "commodity_id") == commodity
                && RowSet::integer(was, "area_id") == area && was.contains(QLatin1String("surplus"))) {
                line.insert(QStringLiteral("surplus"), was.value(QLatin1String("surplus")));
                handedOver = true;
            }
        }
        if (!handedOver) {
            const int stock = Database::selectCount(
                QStringLiteral("select sum(surplus) as count from commodityInventoryRecord where 1 = 1")
                + which);
            line.insert(QStringLiteral("surplus"), stock - unpaid);
        }
        line.insert(QStringLiteral("areaName"), areaName(area));
    });
    report.insert(QStringLiteral("commodity"), goods);

    QJsonObject refunds = Database::selectList(QStringLiteral("select * from payRecord where ") + shift
        + QStringLiteral(" and money < 0 and not ") + tables::payRecord::givenBackByTerminal());
    RowSet::change(refunds, [](QJsonObject &row) {
        const qint64 order
            = refundOrder(int(RowSet::integer(row, "type")), RowSet::integer(row, "billing_record_id"));
        row.insert(QStringLiteral("order_id"), order);
        if (RowSet::integer(row, "pay_type") == 5) {
            const QJsonObject online = firstRow(Database::selectList(
                QStringLiteral("select req_id from online_pay_order_record where orders_tb_id = ")
                + SqlQuote::integer(order) + QStringLiteral(" and status = 8 limit 1")));
            row.insert(QStringLiteral("req_id"), RowSet::text(online, "req_id"));
        } else {
            row.insert(QStringLiteral("req_id"), RowSet::integer(row, "id"));
        }
        row.insert(QStringLiteral("order_time"),
            Database::selectValueById(QStringLiteral("orders"), int(order), QStringLiteral("order_time")));
    });
    report.insert(QStringLiteral("payRecord"), refunds);

    QJsonObject stock = Database::selectList(QStringLiteral("select * from commodityInventoryRecord where ")
        + shift + QStringLiteral(" and record_id = 0"));
    // A batch's stock left moves with every later sale and return: a handed-over shift shows it as
    // its report kept it at the handover.
    QHash<qint64, QJsonValue> keptSurplus;
    const QJsonObject keptStock = job > 0
        ? tables::jobLogging::storedReport(job).value(QLatin1String("commodityInventoryRecord")).toObject()
        : QJsonObject();
    for (auto it = keptStock.constBegin(); it != keptStock.constEnd(); ++it) {
        const QJsonObject was = it.value().toObject();
        if (was.contains(QLatin1String("surplus")))
            keptSurplus.insert(RowSet::integer(was, "id"), was.value(QLatin1String("surplus")));
    }
    RowSet::change(stock, [&keptSurplus](QJsonObject &row) {
        row.insert(QStringLiteral("areaName"), areaName(RowSet::integer(row, "area_id")));
        const auto was = keptSurplus.constFind(RowSet::integer(row, "id"));
        if (was != keptSurplus.constEnd())
            row.insert(QStringLiteral("surplus"), *was);
    });
    report.insert(QStringLiteral("commodityInventoryRecord"), stock);

    QJsonObject transfers
        = Database::selectList(QStringLiteral("select * from commodityAllot where ") + shift);
    RowSet::change(transfers, [](QJsonObject &row) {
        row.insert(QStringLiteral("beforAreaName"), areaName(RowSet::integer(row, "befor")));
        row.insert(QStringLiteral("afterAreaName"), areaName(RowSet::integer(row, "after")));
    });
    report.insert(QStringLiteral("commodityAllot"), transfers);
}

QJsonObject ShiftReport::open()
{
    QJsonObject report;
    const Shift shift(0);
    addFigures(report, shift, true);

    const QJsonObject ids = Database::selectListOne(QStringLiteral(
        "select min(id) as first, max(id) as last, count(*) as n from payRecord where job_id = 0"));
    const bool anyPayment = RowSet::integer(ids, "n") > 0;
    report.insert(QStringLiteral("pay_start_id"),
        anyPayment ? QJsonValue(RowSet::integer(ids, "first")) : QJsonValue(QStringLiteral("-")));
    report.insert(QStringLiteral("pay_end_id"),
        anyPayment ? QJsonValue(RowSet::integer(ids, "last")) : QJsonValue(QStringLiteral("-")));

    const QJsonObject last = firstRow(
        Database::selectList(QStringLiteral("select * from jobLogging order by id desc limit 0, 1;")));
    if (last.isEmpty()) {
        report.insert(QStringLiteral("id"), 1);
        QString start = RowSet::text(
            firstRow(Database::selectList(QStringLiteral("select * from stadium where id != 0;"))),
            "registerTime");
        // A venue the cloud registered without its time: the first shift began with the first
        // login on this PC, before which nothing was taken.
        if (start.isEmpty())
            start
                = RowSet::text(firstRow(Database::selectList(QStringLiteral(
                                   "select time from adminLoginLog where ifnull(time, '') <> '' order by id "
                                   "limit 0, 1;"))),
                    "time");
        report.insert(QStringLiteral("start_time"), start);
    } else {
        report.insert(QStringLiteral("id"), RowSet::integer(last, "id") + 1);
        report.insert(QStringLiteral("start_time"), RowSet::text(last, "end_time"));
    }
    report.insert(QStringLiteral("before"), beforeOf(last));
    report.insert(QStringLiteral("current"), g_strOperatorName);
    addDetailLines(report, 0);
    return report;
}

QJsonObject ShiftReport::handedOver(qint64 id)
{
    const QString sql = QStringLiteral("select * from jobLogging where id = ") + SqlQuote::integer(id);
    qDebug().noquote() << sql;
    QJsonObject report = firstRow(Database::selectList(sql));
    if (report.isEmpty() || id <= 0)
        return {};
    addFigures(report, Shift(id), false);
    for (const char *key : { "pay_start_id", "pay_end_id" })
        if (RowSet::integer(report, key) == 0)
            report.insert(QLatin1String(key), QStringLiteral("-"));
    report.insert(QStringLiteral("before"),
        beforeOf(firstRow(Database::selectList(
            QStringLiteral("select * from jobLogging where id = ") + SqlQuote::integer(id - 1)))));
    addDetailLines(report, id);
    return report;
}
