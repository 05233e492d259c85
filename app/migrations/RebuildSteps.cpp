#include "app/migrations/MigrationSteps.h"

#include "app/migrations/MigrationSql.h"
#include "app/state/EasyIni.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/kernel/Money.h"
#include "billing/pass/CouponCalls.h"
#include "db/Database.h"
#include "db/FixedTicketKinds.h"
#include "db/SqlQuote.h"
#include "db/SyncQueue.h"
#include "services/IdList.h"

#include <QHash>
#include <QPair>
#include <QSet>

#include <algorithm>

using namespace MigrationSql;

namespace {

// Tables kept out of a whole-database refresh of the mirror.
const char *const kNotMirrored
    = "'sn','billingRecordFlash','billingSectionRecord','assistantUserTimer','stadium','requestForOrder',"
      "'official_qr_code','multipleShopMemberDeduct','online_pay_bind_account','log','"
      "setPoolTableAssitantsNums',"
      "'prizeOrder','prize','festivalList','attendance','activity','message','weekendsAndholidays','"
      "mesRemind',"
      "'rowTables','memberCardCancelCopy','stadiumCloud','wxMessagePush','sql','sqlite_sequence','permission'"
      ","
      "'error','sqlCloud','userCloud','userMemberCloud','userMemberLevelCloud','getVenueUpSql'";

// Sends the tables to the mirror again; with `clearFirst` the mirror's rows of this venue in
// each table go first (the local tables stay as they are). All deletes, then all rows, behind
// whatever was already queued.
Migrations::Outcome refreshMirror(const QString &tablesSql, bool clearFirst)
{
    const auto read = rows(tablesSql);
    if (!read)
        return Migrations::Outcome::Failed;
    // Only tables the cloud keeps a mirror of: a statement on any other would stop the queue.
    QStringList tables;
    for (const QSqlRecord &row : *read) {
        if (SyncQueue::isMirrored(row.value(0).toString()))
            tables << row.value(0).toString();
    }
    if (clearFirst) {
        for (const QString &table : tables) {
            if (!queueDelete(QStringLiteral("delete from ") + table))
                return Migrations::Outcome::Failed;
        }
    }
    for (const QString &table : tables)
        Database::createAll(table);
    return Migrations::Outcome::Done;
}

QString wholeDatabase()
{
    return QStringLiteral("select name from sqlite_master where type = 'table' AND name not in (")
        + QLatin1String(kNotMirrored) + QStringLiteral(") order by name");
}

// The ticket statement of the old form (one column per ticket kind 1 to 10) in rows by kind.
// A day or a figure already in rows is left as it is: run again (a start that stored the rows
// but not its flag), it adds nothing.
bool ticketStatementToRows()
{
    const auto days = rows(QStringLiteral("select * from thirdPartyTicketStatement order by rowid;"));
    const auto dates = rows(QStringLiteral("select id, date from thirdPartyTicketStatementDate order by id;"));
    const auto values = rows(QStringLiteral("select date_id, ticket_id from thirdPartyTicketStatementValue;"));
    if (!days || !dates || !values)
        return false;
    QHash<QString, qint64> dateIds;
    for (const QSqlRecord &date : *dates) {
        if (!dateIds.contains(date.value(1).toString()))
            dateIds.insert(date.value(1).toString(), date.value(0).toLongLong());
    }
    QSet<QPair<qint64, qint64>> figures;
    for (const QSqlRecord &value : *values)
        figures.insert({ value.value(0).toLongLong(), value.value(1).toLongLong() });
    for (const QSqlRecord &day : *days) {
        const QString date = day.value(QStringLiteral("date")).toString();
        std::optional<qint64> dateId;
        if (dateIds.contains(date))
            dateId = dateIds.value(date);
        else
            dateId = insert(QStringLiteral("insert into thirdPartyTicketStatementDate (date) values (")
                    + SqlQuote::text(date) + QStringLiteral(");"),
                QStringLiteral("thirdPartyTicketStatementDate"), __LINE__);
        if (!dateId)
            continue;
        dateIds.insert(date, *dateId);
        for (int kind = 1; kind <= 10; ++kind) {
            const double figure = day.value(QStringLiteral("v") + QString::number(kind)).toDouble();
            if (figure == 0 || figures.contains({ *dateId, kind }))
                continue;
            if (insert(
                    QStringLiteral("insert into thirdPartyTicketStatementValue (date_id,ticket_id,data) values (")
                        + SqlQuote::integer(*dateId) + QLatin1Char(',') + QString::number(kind) + QLatin1Char(',')
                        + SqlQuote::money(figure) + QStringLiteral(");"),
                    QStringLiteral("thirdPartyTicketStatementValue"), __LINE__))
                figures.insert({ *dateId, kind });
        }
    }
    return true;
}

// Whether `table` (income or erase) holds no row; nothing when the read failed. The rebuilds
// are for a file written before the table was kept: a file holding any row was written by a
// release that writes the table at every checkout, a bill without a row has none by its own
// rules (paid by card, free, its erase paid through the order), and the rows there are the
// ledger itself (a reversal's negative rows, ids that other tables name). They are never
// deleted or numbered again.
std::optional<bool> holdsNoRow(const char *table)
{
    const auto any = rows(QStringLiteral("select 1 from %1 limit 1").arg(QLatin1String(table)));
    if (!any)
        return std::nullopt;
    return any->isEmpty();
}

// Paid table bills of a rebuild, one per bill (a record linked to one already taken is part
// of that bill), with everything their figures are made of read at once for all of them.
class PaidBills
{
public:
    struct Bill
    {
        qint64 id = 0;
        qint64 order = 0;
        QString payTime;
        double erase = 0;
        qint64 job = 0;
        bool free = false;
        double price = 0; // the order's pay_price: what its checkout took in money
        QList<qint64> group; // the record first
    };

    // False when a read failed.
    bool read(const QString &where)
    {
        const auto found = rows(QStringLiteral("select billingRecord.id, billingRecord.order_id, "
                                               "billingRecord.pay_time, billingRecord.erase_price, orders.job_id, "
                                               "orders.is_free, orders.pay_price from orders join billingRecord on "
                                               "billingRecord.order_id = orders.id where billingRecord.type = 1 "
                                               "and orders.type = 1 and orders.status = 1 and ")
            + where + QStringLiteral(" order by billingRecord.id"));
        if (!found)
            return false;
        QList<qint64> ids;
        for (const QSqlRecord &row : *found)
            ids << row.value(0).toLongLong();
        const Database::BillingLinks links = Database::readBillingLinks(ids);
        QSet<qint64> taken;
        QList<qint64> all;
        for (const QSqlRecord &row : *found) {
            const qint64 id = row.value(0).toLongLong();
            if (taken.contains(id))
                continue;
            Bill bill { id, row.value(1).toLongLong(), row.value(2).toString(), row.value(3).toDouble(),
                row.value(4).toLongLong(), row.value(5).toInt() != 0, row.value(6).toDouble(), {} };
            if (!IdList::parse(Database::relatedBillingIds(QString::number(id), links), &bill.group)
                || bill.group.isEmpty())
                bill.group = { id };
            for (qint64 linked : qAsConst(bill.group)) {
                taken.insert(linked);
                all << linked;
            }
            m_bills << bill;
        }
        if (all.isEmpty())
            return true;
        const QString in = IdList::join(all);
        const CheckoutMgr::BillFeeRows fees = CheckoutMgr::readBillFeeRows(in);
        for (const auto &record : fees.records)
            m_records.insert(record.id, record);
        for (const auto &assistant : fees.assistants)
            m_assistants[assistant.billingId] << assistant;
        for (const CouponDeduct &coupon : CouponCalls::loadCouponDeducts(in, 0, couponKind(CouponLeave)))
            m_coupons.insert(coupon.billingId, coupon);
        // What cards paid: what balance cards took, and what the units of times, hours and term
        // cards covered (their `value` counts units, not money). Uses of goods orders, card returns
        // and assistant orders (states 2 to 4) name an order, and uses of the venue's cards at
        // other venues (not ours) a bill there.
        const QString part = QStringLiteral("select billing_id, case when type = 1 then value + give_value else "
                                            "deduct_value end as money from %1 where billing_id in (%2) "
                                            "and status not in (2,3,4) and is_our = 1");
        const auto cards = sums(QStringLiteral("select billing_id, sum(money) from (")
            + part.arg(QStringLiteral("memberCardUseRecord"), in) + QStringLiteral(" union all ")
            + part.arg(QStringLiteral("memberCardUseRecordCloud"), in) + QStringLiteral(") group by billing_id"));
        const auto money = sums(QStringLiteral("select billing_record_id, sum(money) from payRecord where type = 1 "
                                               "and billing_record_id in (")
            + in + QStringLiteral(") group by billing_record_id"));
        if (!cards || !money)
            return false;
        m_cards = *cards;
        m_money = *money;
        return true;
    }

    const QVector<Bill> &bills() const { return m_bills; }
    double cardMoney(const Bill &bill) const { return total(m_cards, bill); }
    double money(const Bill &bill) const { return total(m_money, bill); }

    // The bill's figures with `waived` taken off, as its checkout stored them.
    CheckoutContext figures(const Bill &bill, double waived) const
    {
        CheckoutMgr::BillFeeRows rows;
        QList<CouponDeduct> coupons;
        // Records and their assistants in the order the checkout reads them.
        QList<qint64> group = bill.group;
        std::sort(group.begin(), group.end());
        for (qint64 id : qAsConst(group)) {
            if (m_records.contains(id))
                rows.records << m_records.value(id);
            rows.assistants << m_assistants.value(id);
            coupons << m_coupons.values(id);
        }
        std::sort(coupons.begin(), coupons.end(),
            [](const CouponDeduct &a, const CouponDeduct &b) { return a.recordId < b.recordId; });
        return CheckoutMgr::GetInstance().paidBillFigures(rows, coupons, waived);
    }

private:
    static double total(const QHash<qint64, double> &byRecord, const Bill &bill)
    {
        double sum = 0;
        for (qint64 id : bill.group)
            sum += byRecord.value(id);
        return sum;
    }

    QVector<Bill> m_bills;
    QHash<qint64, CheckoutMgr::BillFeeRows::Record> m_records;
    QHash<qint64, QVector<CheckoutMgr::BillFeeRows::Assistant>> m_assistants; // in read order
    QMultiHash<qint64, CouponDeduct> m_coupons;
    QHash<qint64, double> m_cards;
    QHash<qint64, double> m_money;
};

} // namespace

namespace Migrations {

Outcome createIncome(const Start &start)
{
    const std::optional<bool> empty = holdsNoRow("income");
    if (!empty)
        return Outcome::Failed;
    if (!*empty)
        return Outcome::Done;
    // Bills whose erase the order did not carry.
    const auto erased = rows(QStringLiteral(
        "SELECT billingRecord.erase_price, billingRecord.order_id from orders join billingRecord on "
        "billingRecord.order_id = orders.id and orders.type = 1 and orders.status = 1 and "
        "billingRecord.erase_price > 0 and orders.erase_price = 0"));
    if (!erased)
        return Outcome::Failed;
    for (const QSqlRecord &row : *erased)
        update(QStringLiteral("update orders set erase_price = ") + SqlQuote::money(row.value(0).toDouble())
                + QStringLiteral(" where id = ") + SqlQuote::integer(row.value(1).toLongLong()),
            __LINE__);
    PaidBills paid;
    // A bill its prepayment paid took no money at its checkout (the order's price is 0), and has
    // its income row all the same.
    if (!paid.read(QStringLiteral("(orders.pay_price > 0 or orders.is_free = 0)")))
        return Outcome::Failed;
    for (const PaidBills::Bill &bill : paid.bills()) {
        // Bills paid without money (cards, erase) took none, and have no income row. Their lines
        // may add up to a trace of a cent (money prepaid and given back).
        if (Money::isZero(paid.money(bill), Money::Precision::Cents)) {
            if (bill.price > 0)
                update(QStringLiteral("update orders set pay_price = 0 where id = ")
                        + SqlQuote::integer(bill.order),
                    __LINE__);
            continue;
        }
        if (bill.free)
            continue;
        // What each paid bill took in money by fee kind: what its cards paid is left out as waived.
        if (!CheckoutMgr::GetInstance().insertIncomeRow(int(bill.order),
                paid.figures(bill, bill.erase + paid.cardMoney(bill)), bill.payTime, bill.job))
            return Outcome::Failed;
    }
    start.rebuiltTables << QStringLiteral("income");
    return Outcome::Done;
}

Outcome createErase(const Start &start)
{
    // A file keeping income rows at its checkouts keeps erase rows too: one without any has had no
    // erase of its own kind (an erase paid through the order writes none, and is read from it).
    const std::optional<bool> empty = holdsNoRow("erase");
    const std::optional<bool> noIncome = holdsNoRow("income");
    if (!empty || !noIncome)
        return Outcome::Failed;
    if (!*empty || (!*noIncome && !start.rebuiltTables.contains(QStringLiteral("income"))))
        return Outcome::Done;
    PaidBills paid;
    if (!paid.read(QStringLiteral("orders.erase_price > 0")))
        return Outcome::Failed;
    for (const PaidBills::Bill &bill : paid.bills()) {
        if (!CheckoutMgr::GetInstance().insertEraseRow(int(bill.order), paid.figures(bill, bill.erase), bill.payTime))
            return Outcome::Failed;
    }
    return Outcome::Done;
}

Outcome newvalue2B(const Start &)
{
    // Statements queued with an encoded plus sign carry a plain one.
    local(QStringLiteral("UPDATE `sql` SET `value` = REPLACE(value, '%2B', '+') where `value` like '%2B%';"),
        __LINE__);
    return Outcome::Done;
}

Outcome stadiumSeting(const Start &)
{
    // The registration copied the settings row already: the mirror's row of this venue is
    // replaced, never added to.
    if (!queueDelete(QStringLiteral("delete from stadiumSeting")))
        return Outcome::Failed;
    Database::createAll(QStringLiteral("stadiumSeting"));
    return Outcome::Done;
}

Outcome updateAntiVerifyCoupon(const Start &)
{
    const auto read = rows(QStringLiteral(
        "select "
        "antiVerifyCoupon.id,billingCouponRecord.billing_id,billingCouponRecord.ticket_id,billingRecord."
        "number "
        "as pooltableId from antiVerifyCoupon join billingCouponRecord on billingCouponRecord.id = "
        "antiVerifyCoupon.billingCouponRecordId join billingRecord on billingRecord.id = "
        "billingCouponRecord.billing_id where antiVerifyCoupon.billing_id = 0 or "
        "antiVerifyCoupon.pooltableId = 0 or "
        "antiVerifyCoupon.ticket_id = 0;"));
    if (!read)
        return Outcome::Failed;
    for (const QSqlRecord &row : *read)
        update(QStringLiteral("update antiVerifyCoupon set pooltableId = ")
                + SqlQuote::integer(row.value(3).toLongLong()) + QStringLiteral(",billing_id = ")
                + SqlQuote::integer(row.value(1).toLongLong()) + QStringLiteral(",ticket_id = ")
                + SqlQuote::integer(row.value(2).toLongLong()) + QStringLiteral(" where id = ")
                + SqlQuote::integer(row.value(0).toLongLong()),
            __LINE__);
    return Outcome::Done;
}

Outcome thirdPartyTicket(const Start &start)
{
    if (start.ini->value(QStringLiteral("SURPLUS"), QStringLiteral("thirdPartyTicket")).toInt() != 0)
        return Outcome::NotRun;
    // The fixed platform kinds write the flag once everything here is stored.
    if (!ticketStatementToRows() || !FixedTicketKinds::ensure(*start.ini))
        return Outcome::Failed;
    return Outcome::Done;
}

Outcome newmeituandouyin(const Start &)
{
    for (const auto &kind :
        { std::make_pair(1000, "(1000,'线上美团',1,1)"), std::make_pair(1001, "(1001,'线上抖音',1,2)") }) {
        if (Database::selectExists(
                QStringLiteral("select id from thirdPartyTicket where id = ") + QString::number(kind.first)))
            continue;
        insert(QStringLiteral("insert into thirdPartyTicket(id,name,is_record_cost,type) values")
                + QString::fromUtf8(kind.second),
            QStringLiteral("thirdPartyTicket"), __LINE__);
    }
    return Outcome::Done;
}

Outcome renewSyncSqliteDataNotDeleteOnlineData(const Start &)
{
    return refreshMirror(wholeDatabase(), false);
}

Outcome renewSyncSqliteDataDeleteOnlineData(const Start &)
{
    return refreshMirror(wholeDatabase(), true);
}

Outcome commRenewSyncSqliteDataDeleteOnlineData(const Start &)
{
    return refreshMirror(
        QStringLiteral("select name from sqlite_master where type = 'table' AND name like 'commodity%' "
                       "order by name"),
        true);
}

} // namespace Migrations
