/*
 * Works out how commodity sale lines were paid, in two directions: paidBy builds an SQL condition
 * that picks lines by pay type, while label writes the payment text into rows already read. label
 * gathers the rows' session and order ids, widens sessions to their whole bill when asked, has
 * readPaidThrough fetch card uses, payments and reversals in bulk, and then lets labelOf compose
 * the texts from memory. Reads made through the ReportFrame leave their failure on that frame, so
 * the caller must answer through it. addTypeNames stands apart and takes its names from a table
 * held in memory.
 */
#include "billing/statements/SalePayments.h"

#include "app/state/ReaderCopy.h"
#include "app/state/globals.h"
#include "billing/statements/ReportFrame.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace {

// Lists of ids go into statements this many at a time.
constexpr int kChunk = 5000;

// Hands fn the ids already joined for an "in (…)" list, one slice per call: 12000 ids make three
// calls with 5000, 5000 and 2000. An empty list makes no call, so no statement with an empty "in
// ()" is run.
template <typename Fn> void inChunks(const QList<qint64> &ids, Fn fn)
{
    for (int i = 0; i < ids.size(); i += kChunk)
        fn(SalePayments::inList(ids.mid(i, kChunk)));
}

// The id puts payments of several sessions back into the order paid; an invalid date makes labelOf
// accept the payment whatever the window.
struct Payment
{
    qint64 id = 0;
    int payType = 0;
    QDateTime date;
};

// A line's payments and card uses are stamped in the payment's transaction, moments after the
// line's pay time.
constexpr qint64 kStampSlack = 5;

// What paid a set of sessions (type 1, card status 1) or of counter orders (type 2, status 2), each
// with its moment, and when a reversal took them back.
struct PaidThrough
{
    // The maps are keyed by session id or by order id, depending on the kind read, and do not
    // record which. That is why label keeps one PaidThrough for sessions and another for orders:
    // the same number may occur as both.
    QHash<qint64, std::vector<QDateTime>> venueCard;
    QHash<qint64, std::vector<QDateTime>> chainCard;
    QHash<qint64, std::vector<Payment>> payments; // in the order paid
    QHash<qint64, std::vector<QDateTime>> reversals;
};

// `kind` does double duty: it is the status of the card tables and the type of payRecord, 1 for
// sessions and 2 for counter orders. The ids must be distinct, because one repeated in two slices
// would have its rows appended twice and its payments named twice. An id without rows gets no map
// entry, so lookups have to allow for a missing key.
PaidThrough readPaidThrough(ReportFrame &frame, const QList<qint64> &ids, int kind, bool chainCards)
{
    PaidThrough paid;
    const QString kindText = QString::number(kind);
    const auto moment
        = [](const QSqlQuery &q, int column) { return TimeText::parse(q.value(column).toString()); };
    inChunks(ids, [&](const QString &in) {
        frame.forEachRow(
            QStringLiteral("select billing_id, date from memberCardUseRecord where is_our = 1 and status = ")
                + kindText + QStringLiteral(" and billing_id in (") + in + QStringLiteral(")"),
            [&](const QSqlQuery &q) { paid.venueCard[q.value(0).toLongLong()].push_back(moment(q, 1)); });
        // When chain cards are not wanted, the statement is skipped and chainCard stays empty.
        if (chainCards)
            frame.forEachRow(
                QStringLiteral("select billing_id, date from memberCardUseRecordCloud where status = ")
                    + kindText + QStringLiteral(" and billing_id in (") + in + QStringLiteral(")"),
                [&](const QSqlQuery &q) { paid.chainCard[q.value(0).toLongLong()].push_back(moment(q, 1)); });
        // labelOf relies on "order by id" for a group of one session, which it does not sort
        // again. An id falls into a single slice, so its payments stay in order across slices.
        frame.forEachRow(
            QStringLiteral("select id, billing_record_id, pay_type, date from payRecord where type = ")
                + kindText + QStringLiteral(" and billing_record_id in (") + in
                + QStringLiteral(") order by id"),
            [&](const QSqlQuery &q) {
                paid.payments[q.value(1).toLongLong()].push_back(
                    { q.value(0).toLongLong(), q.value(2).toInt(), moment(q, 3) });
            });
        // Sessions and orders keep their reversals in different tables; both statements return the
        // id first and the time second, so one reader serves both.
        frame.forEachRow(kind == 1
                ? QStringLiteral("select line_id, time from billingReversal where line_id in (") + in
                    + QStringLiteral(")")
                : QStringLiteral("select order_id, time from orderReversal where order_id in (") + in
                    + QStringLiteral(")"),
            [&](const QSqlQuery &q) { paid.reversals[q.value(0).toLongLong()].push_back(moment(q, 1)); });
    });
    return paid;
}

// The label of a line paid at `paidAt` (invalid: every payment): the payments of its bill from the
// last reversal before it up to its own payment, so that a later payment of the bill, after a
// reversal, does not change how a closed day's line reads.
QString labelOf(const PaidThrough &paid, const QList<qint64> &group, bool chainCards, const QDateTime &paidAt)
{
    // Becomes the latest reversal strictly before paidAt among the sessions of the group. It stays
    // invalid when there is none, which leaves the window open at its start.
    QDateTime from;
    if (paidAt.isValid())
        for (qint64 id : group)
            for (const QDateTime &t : paid.reversals.value(id))
                if (t < paidAt && (!from.isValid() || t > from))
                    from = t;
    // Decides whether a stamp falls in the line's window. With a reversal at 18:30:00 and paidAt
    // 20:00:00, a stamp of 18:10:00 is dropped, 19:59:00 and 20:00:05 are kept, and 20:00:06 is
    // dropped as more than kStampSlack late. An earlier stamp gives a negative secsTo and so
    // passes the second test. A stamp without a valid time is kept.
    const auto isOwn = [&](const QDateTime &t) {
        return !paidAt.isValid() || !t.isValid()
            || ((!from.isValid() || t > from) && paidAt.secsTo(t) <= kStampSlack);
    };
    QStringList parts;
    const auto any = [&](const QHash<qint64, std::vector<QDateTime>> &uses) {
        for (qint64 id : group)
            for (const QDateTime &t : uses.value(id))
                if (isOwn(t))
                    return true;
        return false;
    };
    // A card is named once however often it was used, and the chain card is considered just when
    // no venue card use falls in the window.
    if (any(paid.venueCard))
        parts << QStringLiteral("会员卡");
    else if (chainCards && any(paid.chainCard))
        parts << QStringLiteral("云会员");
    std::vector<Payment> payments;
    for (qint64 id : group) {
        const auto found = paid.payments.constFind(id);
        if (found == paid.payments.constEnd())
            continue;
        for (const Payment &p : *found)
            if (isOwn(p.date))
                payments.push_back(p);
    }
    // Payments were appended session by session, so ids 4, 9 of one session and 6 of another stand
    // as 4, 9, 6 until sorted. A single session arrives sorted from the statement.
    if (group.size() > 1)
        std::sort(
            payments.begin(), payments.end(), [](const Payment &a, const Payment &b) { return a.id < b.id; });
    // Payments are not merged by type: two of the same type put the name in the text twice.
    for (const Payment &p : payments)
        parts << Database::payTypeName(p.payType);
    return parts.join(QLatin1Char('+'));
}

} // namespace

// The condition goes through a sub-select of line ids rather than a join in the caller's
// statement, so a line with two matching payments is still selected once and its amounts are not
// doubled.
QString SalePayments::paidBy(const ReportFrame &frame, qint64 payType, Lines lines)
{
    // Starts with " and " because both sub-selects already have a where clause when it is
    // appended.
    const QString paid = QStringLiteral(" and userBuyRecord.is_pay = 1 and userBuyRecord.is_refund = 0 and ")
        + frame.within(QStringLiteral("userBuyRecord.pay_time"));
    QString table;
    QString counter;
    // Card payments are looked up in memberCardUseRecord, the others in payRecord. In the card
    // table billing_id holds a session id under status 1 and an order id under status 2, so the
    // status must be tested along with the id.
    if (payType == 5) {
        table = QStringLiteral("select userBuyRecord.id from userBuyRecord join memberCardUseRecord on "
                               "memberCardUseRecord.billing_id = userBuyRecord.billing_record_id where "
                               "memberCardUseRecord.is_our = 1 and userBuyRecord.billing_record_id > 0")
            + paid + QStringLiteral(" and memberCardUseRecord.status = 1 and memberCardUseRecord.type = 1");
        counter = QStringLiteral("select userBuyRecord.id from userBuyRecord join memberCardUseRecord on "
                                 "memberCardUseRecord.billing_id = userBuyRecord.order_id where "
                                 "memberCardUseRecord.is_our = 1 and userBuyRecord.billing_record_id = 0")
            + paid + QStringLiteral(" and memberCardUseRecord.status = 2 and memberCardUseRecord.type = 1");
    } else {
        const QString type = QString::number(payType);
        table = QStringLiteral("select userBuyRecord.id from userBuyRecord join payRecord on "
                               "payRecord.billing_record_id = userBuyRecord.billing_record_id where "
                               "userBuyRecord.billing_record_id > 0")
            + paid + QStringLiteral(" and payRecord.pay_type = ") + type
            + QStringLiteral(" and payRecord.type = 1");
        // A counter line has billing_record_id 0 and is matched by its order_id. payRecord keeps
        // that order id in its own billing_record_id column, and type = 2 stops a session with the
        // same number from matching.
        counter = QStringLiteral("select userBuyRecord.id from userBuyRecord join payRecord on "
                                 "payRecord.billing_record_id = userBuyRecord.order_id where "
                                 "userBuyRecord.billing_record_id = 0")
            + paid + QStringLiteral(" and payRecord.pay_type = ") + type
            + QStringLiteral(" and payRecord.type = 2");
    }
    QString in = table;
    if (lines == Lines::TableAndCounter)
        in += QStringLiteral(" union ") + counter;
    return QStringLiteral("userBuyRecord.id in (") + in + QLatin1Char(')');
}

void SalePayments::label(ReportFrame &frame, QJsonObject &lines, LabelRules rules)
{
    QList<qint64> bills;
    QList<qint64> orders;
    // First pass: sorts the rows into table lines and counter lines by whether they carry a
    // session, gathering the ids that the bulk reads need.
    for (auto it = lines.constBegin(); it != lines.constEnd(); ++it) {
        const QJsonObject line = it.value().toObject();
        const qint64 bill = RowSet::integer(line, "billing_record_id");
        if (bill != 0)
            bills << bill;
        else
            orders << RowSet::integer(line, "order_id");
    }
    // Several lines usually share a session or an order; readPaidThrough needs each id once.
    std::sort(bills.begin(), bills.end());
    bills.erase(std::unique(bills.begin(), bills.end()), bills.end());
    std::sort(orders.begin(), orders.end());
    orders.erase(std::unique(orders.begin(), orders.end()), orders.end());

    // Each session's bill: itself, or with the sessions merged or moved into one bill with it.
    QHash<qint64, QList<qint64>> groups;
    QList<qint64> allBills = bills;
    if (rules.wholeBill && !bills.isEmpty()) {
        // The links are read once for the whole set, and relatedBillingIds then resolves the
        // sessions one at a time from them.
        const Database::BillingLinks links = Database::readBillingLinks(bills);
        QSet<qint64> every(bills.begin(), bills.end());
        for (qint64 bill : qAsConst(bills)) {
            QList<qint64> group;
            for (const QString &id : Database::relatedBillingIds(QString::number(bill), links)
                                         .split(QLatin1Char(','), Qt::SkipEmptyParts))
                group << id.toLongLong();
            // A session for which no relatives are returned still forms a group of its own, so its
            // payments are not lost.
            if (group.isEmpty())
                group << bill;
            // Related sessions need not appear among the rows, yet a bill's payments may be
            // recorded under them, so they must be read too.
            for (qint64 id : qAsConst(group))
                every.insert(id);
            groups.insert(bill, group);
        }
        // A QSet has no fixed iteration order; sorting keeps the slices independent of it.
        allBills = QList<qint64>(every.begin(), every.end());
        std::sort(allBills.begin(), allBills.end());
    }
    const PaidThrough byBill = readPaidThrough(frame, allBills, 1, rules.chainCards);
    const PaidThrough byOrder = readPaidThrough(frame, orders, 2, rules.chainCards);

    // Second pass: no further reads, just texts composed from the two sets. The row is a copy, so
    // it has to be assigned back through the iterator at the end.
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        QJsonObject line = it.value().toObject();
        const qint64 bill = RowSet::integer(line, "billing_record_id");
        const QDateTime paidAt = TimeText::parse(RowSet::text(line, "pay_time"));
        // Without wholeBill `groups` is empty, and the default makes the session its own group.
        QString text = bill != 0
            ? labelOf(byBill, groups.value(bill, QList<qint64> { bill }), rules.chainCards, paidAt)
            : labelOf(byOrder, { RowSet::integer(line, "order_id") }, rules.chainCards, paidAt);
        // A set meal line with a card use reads "会员卡+套餐免单"; with no payment found it reads "套餐免单"
        // without a leading "+".
        if (RowSet::integer(line, "set_meal_in_out") != 0)
            text += (text.isEmpty() ? QString() : QStringLiteral("+")) + QStringLiteral("套餐免单");
        line.insert(QStringLiteral("payType"), text);
        it.value() = line;
    }
}

// The names are keyed by the id as decimal text, hence the conversion from the row's integer. Rows
// are copied, extended and written back.
void SalePayments::addTypeNames(QJsonObject &rows, const char *idKey)
{
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        QJsonObject row = it.value().toObject();
        row.insert(QStringLiteral("typeName"),
            ReaderCopy::of(g_jsonCommodityTypeName)
                .value(QString::number(RowSet::integer(row, idKey)))
                .toString());
        it.value() = row;
    }
}
