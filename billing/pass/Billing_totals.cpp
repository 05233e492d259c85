#include "billing/pass/Billing.h"

#include "db/Database.h"
#include "db/IdStretches.h"
#include "db/PreparedStatements.h"
#include "db/SqlQuote.h"
#include "db/tables/billingRecord.h"
#include "services/JsonRead.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <iterator>

namespace {

// The columns of a record the totals read, in the order a listed read selects them. What the bill
// has paid is not among them: it is what the records still hold, read by its one reader.
const char *const kRecordColumns[] = { "id", "number", "site_use_fee", "round_amount", "buy_fee", "price",
    "serve_price", "comm", "original_price", "erase_price", "quota_pirce", "set_meal_in_out", "interior_id" };

QString recordColumnList()
{
    static const QString list = [] {
        QStringList names;
        for (const char *column : kRecordColumns)
            names << QStringLiteral("billingRecord.") + QLatin1String(column);
        return names.join(QLatin1Char(','));
    }();
    return list;
}

// The place of a column in a listed read: a plain comparison of the short names, since a year's
// bills ask it hundreds of thousands of times.
int recordPlace(const char *column)
{
    for (int i = 0; i < int(std::size(kRecordColumns)); ++i)
        if (qstrcmp(kRecordColumns[i], column) == 0)
            return i;
    return -1;
}

// One record's own figures, each column's value given by `value`.
template <typename Value> BillTotals figuresOf(const Value &value)
{
    const auto money = [&value](const char *column) { return value(column).toDouble(); };
    BillTotals r;
    r.count = 1;
    r.tables = QString::number(value("number").toLongLong());
    r.buyFee = money("buy_fee");
    r.siteUseFee = money("site_use_fee") - money("round_amount");
    r.price = money("price");
    r.serve = money("serve_price");
    r.comm = money("comm");
    r.originalPrice = money("original_price");
    r.erasePrice = money("erase_price");
    r.quota = money("quota_pirce");
    r.setMealInOut = value("set_meal_in_out").toLongLong();
    r.interiorId = value("interior_id").toLongLong();
    return r;
}

// From a row that holds the columns above, by name.
BillTotals recordFigures(const QSqlQuery &q)
{
    return figuresOf([&q](const char *column) { return q.value(QLatin1String(column)); });
}

// From a row of exactly the columns above, by place: a year's bills are thousands of rows, and
// a lookup by name builds the row's record every time.
BillTotals listedRecordFigures(const QSqlQuery &q)
{
    return figuresOf([&q](const char *column) { return q.value(recordPlace(column)); });
}

// Adds a record of the bill, in id order: the last record with a set meal or an interior id
// gives the bill's.
void addRecord(BillTotals &bill, const BillTotals &record, bool asked)
{
    bill.buyFee += record.buyFee;
    bill.siteUseFee += record.siteUseFee;
    bill.price += record.price;
    bill.serve += record.serve;
    bill.comm += record.comm;
    bill.originalPrice += record.originalPrice;
    bill.erasePrice += record.erasePrice;
    bill.quota += record.quota;
    bill.tables += (bill.count > 0 ? QStringLiteral(",") : QString()) + record.tables;
    if (record.setMealInOut)
        bill.setMealInOut = record.setMealInOut;
    if (record.interiorId)
        bill.interiorId = record.interiorId;
    if (asked)
        bill.thisSiteUseFee = record.siteUseFee;
    bill.count += record.count;
}

// Assistant (type 0) and lease (type 1) bookings that are not cancelled.
const char kBookings[] = " and status in (0,1,2,3)";

} // namespace

QJsonObject Bill::Billing::relatedBillTotals(QString billingId)
{
    // The group's ids are decimal numbers made by the link walk; an id that is no number has
    // no group, and its totals are all 0.
    BillTotals bill;
    bill.ids = Database::relatedBillingIds(billingId);
    qint64 asked = 0;
    JsonRead::integer(billingId, &asked);

    if (!bill.ids.isEmpty()) {
        Database::forEachRow(tables::billingRecord::rowsOf(bill.ids), [&](const QSqlQuery &q) {
            addRecord(bill, recordFigures(q), q.value(QStringLiteral("id")).toLongLong() == asked);
        });
        const auto sums = [&bill](int type, double &money, double &origin) {
            Database::forEachRow(
                QStringLiteral(
                    "select sum(assistant_money) as a,sum(assistant_origin_money) as b from assistantRecord "
                    "where billing_record_id in (")
                    + bill.ids + QStringLiteral(") and type = ") + QString::number(type)
                    + QLatin1String(kBookings),
                [&](const QSqlQuery &q) {
                    money = q.value(0).toDouble();
                    origin = q.value(1).toDouble();
                });
        };
        sums(0, bill.assistantMoney, bill.assistantOriginMoney);
        sums(1, bill.leaseMoney, bill.leaseOriginMoney);
        // Paid on the bill is what it still holds: money given back from any door is no longer paid.
        bill.alreadyPay = double(tables::billingRecord::heldCents(bill.ids)) / 100;
    }
    return bill.rounded().json();
}

QHash<qint64, BillTotals> Bill::Billing::relatedBillTotals(const QList<qint64> &billingIds)
{
    // Every bill's group from the links read once, then the records of all groups and their
    // bookings in one read each.
    const Database::BillingLinks links = Database::readBillingLinks(billingIds);
    struct Group
    {
        QString ids;
        QList<qint64> records;
    };
    QHash<qint64, Group> groups;
    QSet<qint64> records;
    for (const qint64 id : billingIds) {
        if (groups.contains(id))
            continue;
        Group &group = groups[id];
        // A record that links nowhere and that nothing links to is a bill of its own: most are,
        // and a year of them needs no walk.
        const auto own = links.byId.constFind(id);
        if (links.expanded.contains(id) && own != links.byId.constEnd() && own->merge == 0
            && own->exchange == 0 && !links.byMerge.contains(id) && !links.byExchange.contains(id)) {
            group.ids = QString::number(id);
            group.records = { id };
            records.insert(id);
            continue;
        }
        group.ids = Database::relatedBillingIds(QString::number(id), links);
        if (group.ids.isEmpty())
            continue;
        for (const QStringRef &part : group.ids.splitRef(QLatin1Char(','))) {
            group.records.append(part.toLongLong());
            records.insert(group.records.last());
        }
        // Records in id order, as the bill's own read gives them.
        std::sort(group.records.begin(), group.records.end());
    }

    // A group may name a record that is gone; its bookings still count, as in the bill's own read.
    QHash<qint64, BillTotals> byRecord;
    QHash<qint64, qint64> heldByRecord; // cents, as the bill's own read sums them
    QHash<qint64, BillTotals> bookings;
    if (!records.isEmpty()) {
        // The ids bound as one value, read by their key: a year's bills as a few ranges of it,
        // the rows of other records in them passed over; a long list pasted into the text would
        // turn them into a read of the whole table.
        const QString spans = IdStretches::spans(QList<qint64>(records.cbegin(), records.cend()));
        {
            // What each record still holds comes last, after the listed columns.
            PreparedStatements::Prepared read(QStringLiteral("select ") + recordColumnList()
                + QLatin1Char(',') + tables::billingRecord::heldCentsOf(QStringLiteral("billingRecord"))
                + QStringLiteral(" from json_each(?) as span cross join billingRecord where billingRecord.id")
                + QLatin1String(IdStretches::kInSpan));
            if (read.exec({ spans })) {
                QSqlQuery &q = read.query();
                while (q.next()) {
                    const qint64 id = q.value(0).toLongLong();
                    if (!records.contains(id))
                        continue;
                    byRecord.insert(id, listedRecordFigures(q));
                    heldByRecord.insert(id, q.value(int(std::size(kRecordColumns))).toLongLong());
                }
            }
        }
        PreparedStatements::Prepared read(
            QStringLiteral("select billing_record_id, assistantRecord.type, sum(assistant_money), "
                           "sum(assistant_origin_money) "
                           "from json_each(?) as span cross join assistantRecord indexed by "
                           "idx_ar_billing_status where billing_record_id")
            + QLatin1String(IdStretches::kInSpan) + QStringLiteral(" and assistantRecord.type in (0,1)")
            + QLatin1String(kBookings) + QStringLiteral(" group by billing_record_id, assistantRecord.type"));
        if (read.exec({ spans })) {
            QSqlQuery &q = read.query();
            while (q.next()) {
                if (!records.contains(q.value(0).toLongLong()))
                    continue;
                BillTotals &b = bookings[q.value(0).toLongLong()];
                const bool lease = q.value(1).toInt() == 1;
                (lease ? b.leaseMoney : b.assistantMoney) += q.value(2).toDouble();
                (lease ? b.leaseOriginMoney : b.assistantOriginMoney) += q.value(3).toDouble();
            }
        }
    }

    QHash<qint64, BillTotals> totals;
    totals.reserve(groups.size());
    for (auto g = groups.cbegin(); g != groups.cend(); ++g) {
        BillTotals bill;
        bill.ids = g->ids;
        qint64 held = 0;
        for (const qint64 id : g->records) {
            const auto record = byRecord.constFind(id);
            if (record != byRecord.constEnd())
                addRecord(bill, *record, id == g.key());
            held += heldByRecord.value(id);
            const auto booked = bookings.constFind(id);
            if (booked == bookings.constEnd())
                continue;
            bill.assistantMoney += booked->assistantMoney;
            bill.assistantOriginMoney += booked->assistantOriginMoney;
            bill.leaseMoney += booked->leaseMoney;
            bill.leaseOriginMoney += booked->leaseOriginMoney;
        }
        bill.alreadyPay = double(held) / 100;
        totals.insert(g.key(), bill.rounded());
    }
    return totals;
}
