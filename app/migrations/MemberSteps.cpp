#include "app/migrations/MigrationSteps.h"

#include "app/migrations/MigrationSql.h"
#include "app/state/EasyIni.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/SqlQuote.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QVector>

using namespace MigrationSql;

namespace {

// A refill row is written when the refill is asked for and its money credited when its order is
// paid: the rows of orders still unpaid (0) or cancelled (4) put nothing on the card.
const char *const kCreditedRefill
    = " and not exists (select 1 from orders where orders.id = memberCardRefillRecord.order_id and "
      "orders.status in (0,4))";

// A card payment counts once its operation is settled: the row of a card refund is written when
// the refund is asked for, and the card gives the money up only once the refund order is paid.
const char *const kSettledUse = " and not (status = 3 and exists (select 1 from orders where orders.id = "
                                "memberCardUseRecord.billing_id "
                                "and orders.type = 5 and orders.status != 1))";
// Points exchanged into balance that were not taken back.
const char *const kKeptExchange = "type = 1 and status = 1 and member_id = ";

// A note in the error table of what a repair did, readable with the failures. It never starts
// with a statement, so the replay of failed statements passes it by.
void trace(const QString &text, int line)
{
    Database::recordError(QStringLiteral("trace: ") + text, QString::fromLatin1(kFunction), line);
}

// The card's journal, oldest first: kind ("refill", "use" or "exchange"), id, amount (signed:
// what the row did to the balance), the balance stored after it (NULL for exchanges, which
// store none), its time. Refills count once credited, payments once settled, points exchanged
// into balance when kept.
QString journalSql(const QString &member, const QString &from = QString())
{
    const auto since = [&from](const char *column) {
        return from.isNull()
            ? QString()
            : QStringLiteral(" and ") + QLatin1String(column) + QStringLiteral(" >= ") + SqlQuote::text(from);
    };
    return QStringLiteral(
               "SELECT 'refill' AS record_type,id,top_up+give AS amount,balance,time AS record_time "
               "FROM memberCardRefillRecord WHERE member_id = ")
        + member + since("time") + QLatin1String(kCreditedRefill)
        + QStringLiteral(
            " UNION ALL SELECT 'use' AS record_type,id,-value AS amount,balance,date AS record_time "
            "FROM memberCardUseRecord WHERE member_id = ")
        + member + since("date") + QLatin1String(kSettledUse)
        + QStringLiteral(" UNION ALL SELECT 'exchange' AS record_type,id,number AS amount,NULL AS balance,"
                         "time AS record_time FROM integralExchangeRecord WHERE ")
        + QLatin1String(kKeptExchange) + member + since("time")
        + QStringLiteral(" ORDER BY record_time asc, record_type asc, id asc");
}

// What the card's settled history adds up to: points exchanged into balance and kept, plus
// credited refills and gifts, less settled card payments.
double settledBalance(const QString &member)
{
    return Database::selectPrice(
               QStringLiteral("SELECT sum(number) as price from integralExchangeRecord where ")
               + QLatin1String(kKeptExchange) + member)
        + Database::selectPrice(
            QStringLiteral("SELECT sum(top_up+give) as price from memberCardRefillRecord where member_id = ")
            + member + QLatin1String(kCreditedRefill))
        - Database::selectPrice(
            QStringLiteral("SELECT sum(value) as price from memberCardUseRecord where member_id = ") + member
            + QLatin1String(kSettledUse));
}

// Why the card's journal cannot be shown to hold every movement of its balance; empty when it
// can. The journal is walked from nothing: every row's stored balance must be the one before
// plus its amount (points exchanged into balance between them counted), and the card must hold
// what the last row left plus the exchanges since. A row that does not follow is a movement
// without a row here (a use at another venue of the chain not yet imported, rows removed by a
// purge): the card is left as it is. Rows at the head of the journal that store no balance (0,
// from writers that kept none) are counted by their amounts. The rows right after
// `takenBack` (take-backs of reversed card orders) hold what the fault that repair mends left:
// they are taken as they are, and the walk goes on from them.
QString unprovable(const QString &member, double balance, const QSet<qint64> &takenBack = {})
{
    const auto journal = rows(journalSql(member));
    if (!journal)
        return QStringLiteral("its journal could not be read");
    double running = 0;
    bool recorded = false; // a row before stored a balance
    bool seam = false;
    for (const QSqlRecord &row : *journal) {
        const QString kind = row.value(0).toString();
        const double amount = row.value(2).toDouble();
        running += amount;
        if (kind == QLatin1String("exchange"))
            continue;
        const double stored = row.value(3).toDouble();
        const bool afterTakeBack = seam;
        seam = kind == QLatin1String("refill") && takenBack.contains(row.value(1).toLongLong());
        if (!recorded && Money::isZero(stored, Money::Precision::Cents))
            continue;
        recorded = true;
        if (afterTakeBack) {
            running = stored;
            continue;
        }
        if (!Money::equal(running, stored, Money::Precision::Cents))
            return QStringLiteral("its %1 row %2 of %3 stores %4, the rows before it leave %5")
                .arg(kind, row.value(1).toString(), row.value(4).toString(), SqlQuote::money(stored),
                    SqlQuote::money(running));
    }
    if (!Money::equal(running, balance, Money::Precision::Cents))
        return journal->isEmpty()
            ? QStringLiteral("its journal holds no row for the %1 on the card (its rows were removed)")
                  .arg(SqlQuote::money(balance - running))
            : QStringLiteral("its journal leaves %1, the card holds %2")
                  .arg(SqlQuote::money(running), SqlQuote::money(balance));
    return QString();
}

// Sets a member card's stored-value balance to what its settled history adds up to. Only a card
// whose journal is whole is changed; each change and each card left alone is traced with the
// balance it had, so that it can be checked and undone by hand. True when the card's journal may
// be relied on.
bool rebalance(qint64 member, const QSet<qint64> &takenBack = {})
{
    const QString m = SqlQuote::integer(member);
    const auto stored = firstValue(QStringLiteral("select balance from userMember where id = ") + m);
    if (!stored)
        return false;
    const double before = stored->toDouble();
    const QString why = unprovable(m, before, takenBack);
    if (!why.isEmpty()) {
        qWarning() << kFunction << "card" << member << "left at" << before << "because" << why;
        trace(QStringLiteral("balance left at %1 on card %2: ").arg(SqlQuote::money(before), m) + why,
            __LINE__);
        return false;
    }
    const double balance = settledBalance(m);
    const QString sql = QStringLiteral("update userMember set balance = ") + SqlQuote::money(balance)
        + QStringLiteral(" where id = ") + m;
    qInfo() << kFunction << "card" << member << "balance" << before << "->" << balance;
    trace(QStringLiteral("balance was %1: ").arg(SqlQuote::money(before)) + sql, __LINE__);
    update(sql, __LINE__);
    return true;
}

// The card history of a member from a moment on, refills, settled payments and kept exchanges
// oldest first: each refill's and payment's stored balance becomes the running balance from the
// first refill's.
void replayHistory(qint64 member, const QString &from)
{
    const auto history = rows(journalSql(SqlQuote::integer(member), from));
    if (!history)
        return;
    double running = 0;
    bool first = true;
    for (const QSqlRecord &row : *history) {
        const QString kind = row.value(0).toString();
        const bool refill = kind == QLatin1String("refill");
        if (first && refill) {
            running = row.value(3).toDouble();
            first = false;
            continue;
        }
        first = false;
        running += row.value(2).toDouble();
        if (kind == QLatin1String("exchange"))
            continue;
        const QString sql = QStringLiteral("update ")
            + (refill ? QStringLiteral("memberCardRefillRecord") : QStringLiteral("memberCardUseRecord"))
            + QStringLiteral(" set balance = ") + SqlQuote::money(running) + QStringLiteral(" where id = ")
            + SqlQuote::integer(row.value(1).toLongLong());
        if (Money::equal(running, row.value(3).toDouble(), Money::Precision::Cents))
            continue;
        trace(
            QStringLiteral("balance was %1: ").arg(SqlQuote::money(row.value(3).toDouble())) + sql, __LINE__);
        update(sql, __LINE__);
    }
}

// Stored-value and table-fee cards whose card orders of `orderType` were reversed from the
// release that mixed up their balances on.
bool repairReversed(int orderType)
{
    const auto orders = rows(
        QStringLiteral("SELECT orders.id, orders.member_id from orders join userMember on userMember.id "
                       "= orders.member_id where orders.type = ")
        + QString::number(orderType)
        + QStringLiteral(
            " and orders.status = 5 and orders.order_time >= '2026-01-04 00:00:00' and userMember.type in "
            "(1,5);"));
    if (!orders)
        return false;
    // Each card once, however many of its orders were reversed: its history replayed from the
    // earliest take-back covers the later ones.
    QVector<qint64> members;
    QHash<qint64, QString> from;
    QHash<qint64, QSet<qint64>> takenBack;
    for (const QSqlRecord &order : *orders) {
        const qint64 member = order.value(1).toLongLong();
        if (!members.contains(member))
            members.append(member);
        const auto refills
            = rows(QStringLiteral("select id, time from memberCardRefillRecord where (top_up < 0 "
                                  "or give < 0) and order_id = ")
                + SqlQuote::integer(order.value(0).toLongLong()) + QStringLiteral(" order by id"));
        if (!refills)
            return false;
        for (const QSqlRecord &refill : *refills)
            takenBack[member].insert(refill.value(0).toLongLong());
        if (refills->isEmpty())
            continue;
        const QString time = refills->first().value(1).toString();
        if (!from.contains(member) || time < from.value(member))
            from.insert(member, time);
    }
    for (qint64 member : qAsConst(members)) {
        // A card whose journal is not whole keeps its history as it is, too.
        if (rebalance(member, takenBack.value(member)) && from.contains(member))
            replayHistory(member, from.value(member));
    }
    return true;
}

// Takes `amount` off a member's stored-value balance (not below 0) for a commodity order paid
// by card while pending, and writes the card-use row the order lacked.
void bookCardPayment(qint64 member, const QSqlRecord &order, double amount)
{
    const QJsonObject after
        = Database::calculateMemberBalance(QString::number(member), SqlQuote::money(amount), 0, 1, QString());
    const QString m = SqlQuote::integer(member);
    if (!after.contains(QStringLiteral("balance"))
        || !update(QStringLiteral("update userMember set balance = ")
                + after.value(QStringLiteral("balance")).toString() + QStringLiteral(" where id = ") + m,
            __LINE__))
        return;
    const double balance
        = Database::selectPrice(QStringLiteral("select balance as price from userMember where id = ") + m);
    insert(
        QStringLiteral(
            "insert into memberCardUseRecord (billing_id,`value`,member_id,date,type,status,balance) values(")
            + SqlQuote::integer(order.value(QStringLiteral("id")).toLongLong()) + QLatin1Char(',')
            + SqlQuote::money(amount) + QLatin1Char(',') + m + QLatin1Char(',')
            + SqlQuote::text(order.value(QStringLiteral("pay_time")).toString()) + QStringLiteral(",1,2,")
            + SqlQuote::money(balance) + QLatin1Char(')'),
        QStringLiteral("memberCardUseRecord"), __LINE__);
}

struct Binding
{
    qint64 member;
    qint64 user;
    qint64 order;
    qint64 origin;
};

} // namespace

namespace Migrations {

Outcome bingdingMoreMember(const Start &)
{
    const auto localTypes = sums(QStringLiteral("select id, type from userMember;"));
    const auto cloudCards = rows(QStringLiteral("select id, stadium_id, type from userMemberCloud;"));
    const auto existing
        = rows(QStringLiteral("select order_id, user_id, member_id, origin_stadium from memberBindingOrder"));
    const auto orders
        = rows(QStringLiteral("select id, type, user_id, member_id, user_cloud_id, user_member_cloud_id, "
                              "origin_stadium from orders where (user_id > 0 or user_cloud_id > 0) and "
                              "type in (2,3,4,5,6,7,8) order by id"));
    const auto records
        = rows(QStringLiteral("select order_id, user_id, member_id, user_cloud_id, user_member_cloud_id, "
                              "origin_stadium from billingRecord where user_id > 0 or user_cloud_id > 0 "
                              "order by id"));
    if (!localTypes || !cloudCards || !existing || !orders || !records)
        return Outcome::Failed;
    QHash<QPair<qint64, qint64>, qint64> cloudTypes;
    for (const QSqlRecord &card : *cloudCards)
        cloudTypes.insert(
            { card.value(0).toLongLong(), card.value(1).toLongLong() }, card.value(2).toLongLong());
    // A local card's binding is known by order, member and card; a chain card's by its venue too.
    const auto localKey = [](qint64 order, qint64 user, qint64 member) {
        return QStringLiteral("%1/%2/%3").arg(order).arg(user).arg(member);
    };
    QSet<QString> local;
    QSet<QString> cloud;
    for (const QSqlRecord &row : *existing) {
        const QString key
            = localKey(row.value(0).toLongLong(), row.value(1).toLongLong(), row.value(2).toLongLong());
        local.insert(key);
        cloud.insert(key + QLatin1Char('/') + row.value(3).toString());
    }
    const auto bind = [&](const Binding &b, qint64 orderType) {
        const QString key = localKey(b.order, b.user, b.member);
        const QString cloudKey = key + QLatin1Char('/') + QString::number(b.origin);
        if (b.origin == 0 ? local.contains(key) : cloud.contains(cloudKey))
            return;
        // A binding needs its card's type: a card that is not there gets none.
        const bool known
            = b.origin == 0 ? localTypes->contains(b.member) : cloudTypes.contains({ b.member, b.origin });
        if (!known)
            return;
        const qint64 type = b.origin == 0 ? static_cast<qint64>(localTypes->value(b.member))
                                          : cloudTypes.value({ b.member, b.origin });
        const auto id
            = insert(QStringLiteral("insert into memberBindingOrder (member_id,user_id,order_id,member_type,"
                                    "order_type,origin_stadium) values (")
                    + SqlQuote::integers({ b.member, b.user, b.order, type, orderType, b.origin })
                    + QLatin1Char(')'),
                QStringLiteral("memberBindingOrder"), __LINE__);
        if (id) {
            local.insert(key);
            cloud.insert(cloudKey);
        }
    };
    for (const QSqlRecord &o : *orders) {
        const qint64 order = o.value(0).toLongLong();
        if (o.value(2).toLongLong() > 0)
            bind({ o.value(3).toLongLong(), o.value(2).toLongLong(), order, 0 }, o.value(1).toLongLong());
    }
    for (const QSqlRecord &o : *orders) {
        if (o.value(4).toLongLong() > 0)
            bind({ o.value(5).toLongLong(), o.value(4).toLongLong(), o.value(0).toLongLong(),
                     o.value(6).toLongLong() },
                o.value(1).toLongLong());
    }
    for (const QSqlRecord &r : *records) {
        if (r.value(1).toLongLong() > 0)
            bind({ r.value(2).toLongLong(), r.value(1).toLongLong(), r.value(0).toLongLong(), 0 }, 1);
    }
    for (const QSqlRecord &r : *records) {
        if (r.value(3).toLongLong() > 0)
            bind({ r.value(4).toLongLong(), r.value(3).toLongLong(), r.value(0).toLongLong(),
                     r.value(5).toLongLong() },
                1);
    }
    return Outcome::Done;
}

Outcome commoditymemberpendingpay(const Start &)
{
    // Pending commodity orders of members, paid, without their card-use row.
    const auto orders = rows(QStringLiteral("select id, member_id, pay_time, order_price, pay_price from "
                                            "orders where member_id > 0 and pending = 1 and "
                                            "type = 2 and status = 1 and id not in (select billing_id from "
                                            "memberCardUseRecord where type = 1 and status = 2 "
                                            "and value > 0) order by id"));
    if (!orders)
        return Outcome::Failed;
    for (const QSqlRecord &order : *orders) {
        const qint64 member = order.value(1).toLongLong();
        const QString id = SqlQuote::integer(order.value(0).toLongLong());
        if (order.value(4).toDouble() >= 0) {
            // Paid wholly in money, the order took nothing from the card.
            const double inMoney = Database::selectPrice(
                QStringLiteral("select sum(money) as price from payRecord where type = 2 and "
                               "billing_record_id = ")
                + id);
            if (Money::isPositive(order.value(4).toDouble(), Money::Precision::Cents)
                && !Money::exceeds(order.value(4).toDouble(), inMoney, Money::Precision::Cents))
                continue;
            bookCardPayment(member, order, order.value(3).toDouble());
            continue;
        }
        // An order left at a negative price: what its paid goods cost, unless a payment was booked.
        if (Database::selectExists(
                QStringLiteral("select id from payRecord where type = 2 and billing_record_id = ") + id))
            continue;
        bookCardPayment(member, order,
            Database::selectPrice(
                QStringLiteral(
                    "select sum(total_price) as price from userBuyRecord where is_pay = 1 and order_id = ")
                + id));
        update(QStringLiteral("update orders set pay_price = 0,order_price = 0 where pay_price < 0 and "
                              "order_price < 0 and id = ")
                + id,
            __LINE__);
    }
    return Outcome::Done;
}

Outcome memberRegretFixBug(const Start &)
{
    return repairReversed(3) && repairReversed(4) ? Outcome::Done : Outcome::Failed;
}

Outcome memberRegretFixBugExchange(const Start &start)
{
    // Only at a start after the one whose repair of reversed card orders is stored.
    if (start.ini->value(QStringLiteral("SURPLUS"), QStringLiteral("memberRegretFixBug")).toInt() == 0)
        return Outcome::NotRun;
    const auto members = rows(
        QStringLiteral("select member_id from integralExchangeRecord where type = 1 group by member_id"));
    if (!members)
        return Outcome::Failed;
    for (const QSqlRecord &row : *members)
        rebalance(row.value(0).toLongLong());
    return Outcome::Done;
}

Outcome memberBalanceReCalculate(const Start &start)
{
    const QString soldAt
        = start.ini->value(QStringLiteral("SURPLUS"), QStringLiteral("memberBalanceReCalculateTime"))
              .toString();
    const auto cards = rows(QStringLiteral("select id from userMember where buy_time = ")
        + SqlQuote::text(soldAt) + QStringLiteral(" and type in (1,5)"));
    if (!cards)
        return Outcome::Failed;
    for (const QSqlRecord &card : *cards)
        rebalance(card.value(0).toLongLong());
    // The mirror's refill rows of this venue are replaced by the local ones.
    if (!queueDelete(QStringLiteral("delete from memberCardRefillRecord")))
        return Outcome::Failed;
    Database::createAll(QStringLiteral("memberCardRefillRecord"));
    return Outcome::Done;
}

} // namespace Migrations
