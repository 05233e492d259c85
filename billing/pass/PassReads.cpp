/*
 * Loads in bulk, on construction, the rows that a cost pass over a set of open billing records
 * would otherwise query one record at a time, and answers lookups from these copies. Links come
 * first, because they decide which heads are read, and the heads in turn decide which card
 * bindings and coupon lines are. A lookup that its copy cannot answer returns false or null, or
 * goes to the database itself, so "not known here" stays apart from "known to be empty". Write
 * counters show when a kept record, card or coupon line has been changed elsewhere and may no
 * longer be used. After forget() the copies are gone and lookups behave as if nothing had been
 * read.
 */
#include "billing/pass/PassReads.h"

#include "app/state/globals.h"
#include "billing/pass/CouponCalls.h"
#include "db/PreparedStatements.h"
#include "db/SqlQuote.h"
#include "db/tables/stopRecord.h"
#include "services/BusinessDay.h"
#include "services/IdList.h"
#include "services/SystemClock.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <algorithm>
#include <numeric>

namespace {

// A NULL has to stay apart from 0, which toLongLong() would make of it: exchangedStart compares
// is_charging with 0 to find records still charging.
qint64 orNone(const QVariant &v)
{
    return v.isNull() ? PassReads::kNone : v.toLongLong();
}

} // namespace

// The order matters: readHeads needs the ids the links reached, and readBindings takes its order
// ids from the heads. Heads and purchases cover the linked records too, while pauses and assistant
// bookings cover the open ids alone.
PassReads::PassReads(const QList<qint64> &openIds)
{
    m_links = Database::readBillingLinks(openIds);
    const QList<qint64> reached = m_links.byId.keys();
    readHeads(reached);
    readBindings();
    readTablePauses(openIds);
    readTables();
    readAssistantBookings(openIds);
    readUsageRows();
    readPurchases(reached);
}

// Reads just what linkedGroups needs: links, heads and bindings. The other lookups of such an
// object find their copies unread.
PassReads::PassReads(const QList<qint64> &openIds, LinksAlone)
{
    m_links = Database::readBillingLinks(openIds);
    readHeads(m_links.byId.keys());
    readBindings();
}

// Works on a temporary object, so none of the rows read for the grouping outlive the call.
QList<QList<qint64>> PassReads::groupsOf(const QList<qint64> &openIds)
{
    return PassReads(openIds, LinksAlone()).linkedGroups(openIds);
}

void PassReads::readPurchases(const QList<qint64> &ids)
{
    // Leaving here, or after a failed read, keeps m_purchasesRead unset, so purchases() answers
    // null instead of an empty list that would look like "nothing bought".
    if (ids.isEmpty())
        return;
    // By record, then as the per-record lookups list them: by buy time, then id. The commodity's
    // id is the purchase's commodity_id when the commodity row exists; without one it is not used.
    static const QString text = QStringLiteral("select ubr.billing_record_id, ubr.id, c.id, c.type, "
                                               "c.allow_mumber_card_pay, ubr.is_pay, ubr.number, "
                                               "ubr.unit_price, ubr.org_unit_price, ubr.buy_unit_price, "
                                               "c.price, c.member_price, c.interior_price from "
                                               "userBuyRecord ubr left join commodity c on c.id = "
                                               "ubr.commodity_id where ubr.billing_record_id")
        + SqlQuote::kInBoundList
        + QStringLiteral(" and ubr.is_refund = 0 and ubr.set_meal_in_out = 0 order by ubr.billing_record_id, "
                         "ubr.buy_time, ubr.id");
    PreparedStatements::Prepared read(text);
    QSqlQuery &q = read.query();
    if (!read.exec({ SqlQuote::integerArray(ids) }))
        return;
    // A NULL flag becomes -1 so that it differs from a stored 0. The amounts and prices below make
    // no such difference: NULL reads as 0 there.
    const auto flag = [](const QVariant &value) { return value.isNull() ? -1 : value.toLongLong(); };
    while (q.next()) {
        Purchase p;
        p.id = q.value(1).toLongLong();
        // The left join gives NULL when the commodity row is gone; commodityId is then 0, and
        // hasCommodity is what tells the two cases apart.
        const QVariant commodity = q.value(2);
        p.hasCommodity = !commodity.isNull();
        p.commodityId = commodity.toInt();
        p.commodityType = q.value(3).toInt();
        p.allowMember = flag(q.value(4));
        p.isPay = flag(q.value(5));
        p.number = q.value(6).toLongLong();
        p.unitPrice = q.value(7).toDouble();
        p.orgUnitPrice = q.value(8).toDouble();
        p.buyUnitPrice = q.value(9).toDouble();
        p.price = q.value(10).toDouble();
        p.memberPrice = q.value(11).toDouble();
        p.interiorPrice = q.value(12).toDouble();
        m_purchases[q.value(0).toInt()] << p;
    }
    m_purchasesRead = true;
}

// A record without purchases has no entry in m_purchases, and neither has an unknown one. True
// therefore also requires that the purchases were read and that the record is among the heads;
// false can mean "has some" or "not known".
bool PassReads::hasNoPurchases(int billingId) const
{
    return m_valid && m_purchasesRead && m_heads.contains(billingId) && m_purchases.value(billingId).isEmpty();
}

// The pointer leads into m_purchases, so changes made through it are seen by later calls, and it
// must not be used after forget(). A known record without purchases gets an empty list inserted
// here; null means the caller has to read for itself.
QList<PassReads::Purchase> *PassReads::purchases(int billingId)
{
    if (!m_valid || !m_purchasesRead || !m_heads.contains(billingId))
        return nullptr;
    return &m_purchases[billingId];
}

void PassReads::readAssistantBookings(const QList<qint64> &openIds)
{
    if (openIds.isEmpty())
        return;
    static const QString text
        = QStringLiteral("select assistantRecord.id, billingRecord.id from assistantRecord join "
                         "billingRecord on billingRecord.id = "
                         "assistantRecord.billing_record_id where assistantRecord.status in (0,2,3) and "
                         "assistantRecord.set_meal_in_out = 0 and assistantRecord.billing_record_id > 0 and "
                         "assistantRecord.number = 0 and billingRecord.id")
        + SqlQuote::kInBoundList + QStringLiteral(" order by assistantRecord.id");
    PreparedStatements::Prepared read(text);
    QSqlQuery &q = read.query();
    if (!read.exec({ SqlQuote::integerArray(openIds) }))
        return;
    // Each open id gets an empty list before the rows are added. assistantBookings can then answer
    // "none" for it, while an id outside the list has no entry and is reported as not known. The
    // member is assigned only after a successful read.
    QHash<int, QList<int>> bookings;
    for (qint64 id : openIds)
        bookings.insert(static_cast<int>(id), {});
    while (q.next())
        bookings[q.value(1).toInt()] << q.value(0).toInt();
    m_bookings = bookings;
}

void PassReads::readUsageRows()
{
    // The date is taken once and stored beside the rows, after they were read. hasUsageRow
    // compares it with the date it is asked about, so a pass that runs into the next business day
    // gets no answer from the old day's rows.
    const QString date = BusinessDay::textOf(SystemClock::now());
    PreparedStatements::Prepared read(
        QStringLiteral("select poolTableNumber, pool_table_type_id from usageRate where date = ?"));
    QSqlQuery &q = read.query();
    if (!read.exec({ date }))
        return;
    while (q.next())
        m_usageRows.insert({ q.value(0).toLongLong(), q.value(1).toLongLong() });
    m_usageDate = date;
}

// The link columns of every record the links reached, and whether coupon lines are bound to them.
void PassReads::readHeads(const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return;
    static const QString headsText
        = QStringLiteral(
              "select id, merge_id, order_id, member_time, interior_id, is_quota, type, is_charging, "
              "charge_id, set_meal_in_out, start, stop_billing_second from billingRecord where id")
        + SqlQuote::kInBoundList;
    static const QString couponsText
        = QStringLiteral("select distinct billing_id from billingCouponRecord where billing_id")
        + SqlQuote::kInBoundList;
    const QVariantList list { SqlQuote::integerArray(ids) };
    // Collected locally and moved to m_heads only when both reads succeeded. Otherwise has_coupons
    // could be false merely because the coupon read failed, and coupon lines would be passed over.
    QHash<int, Head> heads;
    {
        PreparedStatements::Prepared read(headsText);
        QSqlQuery &q = read.query();
        if (!read.exec(list))
            return;
        heads.reserve(ids.size());
        while (q.next())
            heads.insert(q.value(0).toInt(),
                Head { q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt(), q.value(4).toInt(),
                    q.value(5).toInt(), false, orNone(q.value(6)), orNone(q.value(7)), orNone(q.value(8)),
                    orNone(q.value(9)), q.value(10).toString(), q.value(11).toInt() });
    }
    PreparedStatements::Prepared read(couponsText);
    QSqlQuery &q = read.query();
    if (!read.exec(list))
        return;
    while (q.next()) {
        // Looked up with find rather than operator[], which would insert an empty head for an id
        // that the first read did not return.
        const auto it = heads.find(q.value(0).toInt());
        if (it != heads.end())
            it->has_coupons = true;
    }
    m_heads = heads;
}

void PassReads::readBindings()
{
    // Filled with an empty list per order first, so an order without cards is known to have none.
    // If the read fails, m_bindings stays empty and bindings() reports the orders as not known.
    QHash<int, QList<Binding>> bindings;
    QList<qint64> orders;
    for (const Head &head : qAsConst(m_heads))
        if (head.order_id > 0 && !bindings.contains(head.order_id)) {
            bindings.insert(head.order_id, {});
            orders << head.order_id;
        }
    if (orders.isEmpty())
        return;
    static const QString text
        = QStringLiteral(
              "select id, member_id, user_id, member_type, order_type, order_id, origin_stadium from "
              "memberBindingOrder where order_id")
        + SqlQuote::kInBoundList + QStringLiteral(" order by id");
    PreparedStatements::Prepared read(text);
    QSqlQuery &q = read.query();
    if (!read.exec({ SqlQuote::integerArray(orders) }))
        return;
    while (q.next()) {
        if (q.value(0).toInt() <= 0)
            continue;
        const int order = q.value(5).toInt();
        bindings[order] << Binding {
            { QStringLiteral("id"), q.value(0).toInt() },
            { QStringLiteral("member_id"), q.value(1).toInt() },
            { QStringLiteral("user_id"), q.value(2).toInt() },
            { QStringLiteral("order_id"), order },
            { QStringLiteral("member_type"), q.value(3).toInt() },
            { QStringLiteral("order_type"), q.value(4).toInt() },
            { QStringLiteral("origin_stadium"), q.value(6).toInt() },
        };
    }
    m_bindings = bindings;
}

void PassReads::readTablePauses(const QList<qint64> &openIds)
{
    // On a failed read m_pauses stays empty, and tablePauses then answers false rather than "no
    // pauses".
    QHash<int, QList<PauseRecord>> pauses;
    if (!openIds.isEmpty() && tables::stopRecord::pausesOf(openIds, 0, &pauses))
        m_pauses = pauses;
}

void PassReads::readTables()
{
    PreparedStatements::Prepared tableRows(
        QStringLiteral("select id, is_discount, discount, is_virtual, pool_table_type_id from poolTable"));
    PreparedStatements::Prepared typeRows(
        QStringLiteral("select id, is_discount, discount from poolTableType"));
    QSqlQuery &tables = tableRows.query();
    QSqlQuery &types = typeRows.query();
    // One flag covers both reads: if either fails, table() and tableType() both refuse to answer,
    // since a missing row could not be told from an unread one.
    m_tablesRead = tableRows.exec({}) && typeRows.exec({});
    if (!m_tablesRead)
        return;
    while (tables.next())
        m_tables.insert(tables.value(0).toInt(),
            Table { tables.value(1).toInt(), tables.value(2).toDouble(), tables.value(3).toInt(),
                tables.value(4).toInt() });
    while (types.next())
        m_tableTypes.insert(
            types.value(0).toInt(), TableType { types.value(1).toInt(), types.value(2).toDouble() });
}

QString PassReads::relatedIds(int billingId) const
{
    const QString id = QString::number(billingId);
    if (!m_valid)
        return Database::relatedBillingIds(id);
    // The links stay as read for the whole pass: each record's walk is made once.
    auto it = m_relatedIds.constFind(billingId);
    if (it == m_relatedIds.constEnd())
        it = m_relatedIds.insert(billingId, Database::relatedBillingIds(id, m_links));
    return *it;
}

// On false, *head is left untouched. The same holds for the output of the lookups further down
// that end in a copy and `return true`.
bool PassReads::head(int billingId, Head *head) const
{
    if (!m_valid)
        return false;
    const auto it = m_heads.constFind(billingId);
    if (it == m_heads.constEnd())
        return false;
    *head = *it;
    return true;
}

// The answer counts only when each listed id is known. For "12,15" with 12 passing the test and 15
// not among the heads, the result is false and *any is not set, although a match was already
// found. An empty list is known and gives *any = false.
bool PassReads::anyHead(const QString &ids, bool *any, const std::function<bool(const Head &)> &test) const
{
    if (!m_valid)
        return false;
    bool found = false;
    for (const QString &id : ids.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const auto it = m_heads.constFind(id.toInt());
        if (it == m_heads.constEnd())
            return false;
        found = found || test(*it);
    }
    *any = found;
    return true;
}

bool PassReads::anyHasCoupons(const QString &ids, bool *any) const
{
    // A line written meanwhile may be a coupon bound to a record that had none.
    if (m_lineWrites.anyWritten())
        return false;
    return anyHead(ids, any, [](const Head &head) { return head.has_coupons; });
}

bool PassReads::anyIsQuota(const QString &ids, bool *any) const
{
    return anyHead(ids, any, [](const Head &head) { return head.is_quota == 1; });
}

// Finds the start time a moved session counts from and the pauses of the records it was moved
// from. False means that a needed link or head is not known here. The seconds are added to
// *pauseSeconds, not assigned, so the caller must have set it before.
bool PassReads::exchangedStart(
    int id, qint64 chargeId, const QString &start, QString *result, int *pauseSeconds) const
{
    if (!m_valid)
        return false;
    // The records moved into `current` under the charge setting, charging or not, in id order;
    // false when they are not all known here.
    const auto movedInto = [&](qint64 current, qint64 charging, QList<qint64> *ids) {
        // Without this test, a record whose incoming moves were not looked up would seem to have
        // none, and the chain would end too early.
        if (!m_links.expanded.contains(current))
            return false;
        for (qint64 moved : m_links.byExchange.values(current)) {
            const auto it = m_heads.constFind(static_cast<int>(moved));
            if (it == m_heads.constEnd())
                return false;
            if (it->type == 2 && it->is_charging == charging && it->charge_id == chargeId)
                ids->append(moved);
        }
        // The chain below takes the first entry, so sorting makes the lowest id the one followed,
        // whatever order the hash returns.
        std::sort(ids->begin(), ids->end());
        return true;
    };
    // A session that still has a record moved into it that is charging keeps its own start.
    QList<qint64> open;
    if (!movedInto(id, 0, &open))
        return false;
    // The record may turn up among its own moves and must not count as another session still
    // charging.
    open.removeAll(id);
    if (!open.isEmpty()) {
        *result = start;
        return true;
    }
    // The chain of moves back from the record, each step the first record moved into the last.
    QList<qint64> chain { id };
    for (qint64 current = id;;) {
        QList<qint64> before;
        if (!movedInto(current, 1, &before))
            return false;
        // The second test ends the walk when moves lead back to a record already in the chain;
        // without it such a ring would loop forever.
        if (before.isEmpty() || chain.contains(before.first()))
            break;
        current = before.first();
        chain << current;
    }
    // From here on id order counts, not the order of the walk. Say 30 was reached from 20 and 20
    // from 10, with 60 paused seconds on 10 and 30 on 20: the walk gives 30, 20, 10, sorted 10,
    // 20, 30. The result is the start of 10, and 60 + 30 = 90 seconds are added.
    std::sort(chain.begin(), chain.end());
    bool found = false;
    QString first;
    int paused = 0;
    for (qint64 link : qAsConst(chain)) {
        const Head head = m_heads.value(static_cast<int>(link));
        // The record itself is left out, so its own paused seconds are not added here. A link with
        // set_meal_in_out set was still followed by the walk, but gives neither start nor seconds.
        // When no link qualifies, the start passed in is returned.
        if (link == id || !m_heads.contains(static_cast<int>(link)) || head.type != 2 || head.is_charging != 1
            || head.charge_id != chargeId || head.set_meal_in_out != 0)
            continue;
        paused += head.stop_billing_second;
        if (!found) {
            first = head.start;
            found = true;
        }
    }
    *pauseSeconds += paused;
    *result = found ? first : start;
    return true;
}

// True with an empty list means the record has no such bookings; false means it was not among the
// open ids or the read failed.
bool PassReads::assistantBookings(int billingId, QList<int> *ids) const
{
    if (!m_valid)
        return false;
    const auto it = m_bookings.constFind(billingId);
    if (it == m_bookings.constEnd())
        return false;
    *ids = *it;
    return true;
}

// Only true is a firm answer. False covers a missing row, another date and an unread table alike,
// so it does not prove that the row is absent.
bool PassReads::hasUsageRow(qint64 number, qint64 typeId, const QString &date) const
{
    return m_valid && !m_usageDate.isEmpty() && date == m_usageDate
        && m_usageRows.contains({ number, typeId });
}

bool PassReads::bindings(int orderId, QList<Binding> *cards) const
{
    if (!m_valid)
        return false;
    const auto it = m_bindings.constFind(orderId);
    if (it == m_bindings.constEnd())
        return false;
    *cards = *it;
    return true;
}

// An origin_stadium of 0 or below marks a local card. The set lists a member bound to several
// orders once, in no particular order.
QList<qint64> PassReads::boundLocalMembers() const
{
    QSet<qint64> ids;
    for (const QList<Binding> &cards : m_bindings)
        for (const Binding &card : cards)
            if (card.value(QStringLiteral("origin_stadium")).toInt() <= 0)
                ids.insert(card.value(QStringLiteral("member_id")).toInt());
    return ids.values();
}

// The stadium is part of the key because the same member id can occur in two stadiums; those stay
// two entries.
QList<QPair<int, int>> PassReads::boundCloudMembers() const
{
    QSet<QPair<int, int>> keys;
    for (const QList<Binding> &cards : m_bindings)
        for (const Binding &card : cards) {
            const int stadium = card.value(QStringLiteral("origin_stadium")).toInt();
            if (stadium > 0)
                keys.insert({ stadium, card.value(QStringLiteral("member_id")).toInt() });
        }
    return keys.values();
}

// Keeps a card row for card(). Stadiums of 0 and below share the key 0, as card() looks them up. A
// key seen twice is ambiguous: for two calls with stadium 0 and member 7, the second removes the
// first row and marks the key as doubled, so a third call is refused too and card() answers false.
void PassReads::keepCard(int stadium, int memberId, qint64 rowid, const CardColumns &columns)
{
    const QPair<int, int> key { qMax(stadium, 0), memberId };
    if (!m_valid || m_doubledCards.contains(key))
        return;
    if (m_cards.contains(key)) {
        m_cards.remove(key);
        m_doubledCards.insert(key);
        return;
    }
    m_cards.insert(key, KeptCard { rowid, columns });
}

bool PassReads::card(int stadium, int memberId, CardColumns *columns) const
{
    if (!m_valid)
        return false;
    const auto it = m_cards.constFind({ qMax(stadium, 0), memberId });
    // A single write to the row since it was kept makes the copy unusable. Local and cloud cards
    // have separate counters, so the stadium has to pick the one that the rowid belongs to.
    if (it == m_cards.constEnd()
        || (stadium > 0 ? m_cloudCardWrites : m_localCardWrites).writes(it->rowid) != 0)
        return false;
    *columns = it->columns;
    return true;
}

bool PassReads::tablePauses(int billingId, QList<PauseRecord> *pauses) const
{
    if (!m_valid)
        return false;
    const auto it = m_pauses.constFind(billingId);
    if (it == m_pauses.constEnd())
        return false;
    *pauses = *it;
    return true;
}

// Two answers in one: the return value says whether the tables were read, *found whether this row
// exists. *table is filled only when both are true.
bool PassReads::table(int tableId, Table *table, bool *found) const
{
    if (!m_valid || !m_tablesRead)
        return false;
    const auto it = m_tables.constFind(tableId);
    *found = it != m_tables.constEnd();
    if (*found)
        *table = *it;
    return true;
}

bool PassReads::tableType(int typeId, TableType *type, bool *found) const
{
    if (!m_valid || !m_tablesRead)
        return false;
    const auto it = m_tableTypes.constFind(typeId);
    *found = it != m_tableTypes.constEnd();
    if (*found)
        *type = *it;
    return true;
}

namespace {

// What `read` gives for a charge setting, read the first time only while the copy stands.
template <typename Value>
Value remembered(bool valid, QHash<QPair<int, int>, Value> &kept, int chargeId, int settingId,
    const std::function<Value()> &read)
{
    // Without a valid copy the result is not stored either, so each call reads anew.
    if (!valid)
        return read();
    const QPair<int, int> key { chargeId, settingId };
    auto it = kept.find(key);
    if (it == kept.end())
        it = kept.insert(key, read());
    return *it;
}

} // namespace

QPair<QJsonObject, QJsonObject> PassReads::charge(
    int chargeId, int settingId, const std::function<QPair<QJsonObject, QJsonObject>()> &read)
{
    return remembered(m_valid, m_charges, chargeId, settingId, read);
}

int PassReads::startingTime(int chargeId, int settingId, const std::function<int()> &read)
{
    return remembered(m_valid, m_startingTimes, chargeId, settingId, read);
}

void PassReads::chargeValues(const QJsonObject &settingRows, const QJsonObject &rules,
    ChargeSettingValues *setting, QList<ChargeRuleValues> *ruleValues)
{
    // Rows from `charge` are the same objects record after record: compared by their data first.
    for (const ChargeValues &known : qAsConst(m_chargeValues))
        if (known.settingRows == settingRows && known.rules == rules) {
            *setting = known.setting;
            *ruleValues = known.ruleValues;
            return;
        }
    *setting = ChargeSettingValues::fromRows(settingRows);
    *ruleValues = ChargeRuleValues::fromRows(rules);
    // The cap keeps the linear search above short. Further combinations are still worked out
    // correctly, but anew on each call.
    if (m_chargeValues.size() < 16)
        m_chargeValues << ChargeValues { settingRows, rules, *setting, *ruleValues };
}

// The price is read before it is stored, and later calls with an equal key return the stored price
// without calling `read`.
double PassReads::memberPrice(const MemberPriceKey &key, const std::function<double()> &read)
{
    if (!m_valid)
        return read();
    auto it = m_memberPrices.find(key);
    if (it == m_memberPrices.end())
        it = m_memberPrices.emplace(key, read()).first;
    return it->second;
}

// The order is a contract: a column's index here is its place in StoredColumns, its bit in
// Kept::known and the place number that write() accepts. Inserting or moving a name shifts the
// meaning of values passed by place. The bits live in a quint32, so there is room for 32 columns;
// these 15 use places 0 to 14.
const QStringList &PassReads::writtenColumns()
{
    static const QStringList columns { "timer", "billing_second", "original_price", "comm", "serve_second",
        "serve_price", "price", "site_use_fee", "origin_serve_price", "buy_fee", "origin_buy_fee",
        "origin_comm", "origin_billing_price", "auto_entire_id", "discount" };
    return columns;
}

// Takes the stored values by column name. Names outside writtenColumns() are ignored, and a column
// not given stays unknown, so write() will not compare against it. With "timer" (place 0) and
// "price" (place 6) given, `known` becomes 1 + 64 = 65.
void PassReads::keep(int billingId, const QJsonObject &record, const QVariantHash &stored)
{
    StoredColumns columns(writtenColumns().size());
    quint32 known = 0;
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        const int place = writtenColumns().indexOf(it.key());
        if (place >= 0) {
            columns[place] = *it;
            known |= 1u << place;
        }
    }
    keepColumns(billingId, record, columns, known);
}

void PassReads::keepInOrder(int billingId, const QJsonObject &record, const StoredColumns &stored)
{
    const int places = qMin(stored.size(), writtenColumns().size());
    // Marks the leading places as known: three values give (1 << 3) - 1 = 7, places 0 to 2.
    // Thirty-two is handled apart because shifting a 32-bit value by 32 is undefined.
    keepColumns(billingId, record, stored, places >= 32 ? ~0u : (1u << places) - 1);
}

void PassReads::keepColumns(
    int billingId, const QJsonObject &record, const StoredColumns &stored, quint32 known)
{
    // A record that was already written is not kept, since the values handed in may have been read
    // before that write.
    if (m_valid && m_recordWrites.writes(billingId) == 0)
        m_kept.insert(billingId, Kept { record, false, stored, known });
}

// The gate to m_kept for takeRecord and write. An entry whose record has been written elsewhere is
// erased on the way, so a stale copy is neither handed out nor compared with. The pointer is good
// only as long as the entry stays in m_kept.
PassReads::Kept *PassReads::current(int billingId)
{
    const auto it = m_kept.find(billingId);
    if (it == m_kept.end())
        return nullptr;
    if (!m_valid || m_recordWrites.writes(billingId) != 0) {
        m_kept.erase(it);
        return nullptr;
    }
    return &*it;
}

bool PassReads::takeRecord(int billingId, QJsonObject *record)
{
    Kept *kept = current(billingId);
    // The record is handed out once. The entry remains afterwards, because write() still compares
    // with its stored columns.
    if (!kept || kept->given)
        return false;
    kept->given = true;
    *record = kept->record;
    return true;
}

namespace {

// The number of a value. Money is written back as two-decimal text ("-12.34"): its number is its
// cents over 100, which is exactly the double the general reader gives for that text (both are
// the nearest double to the same fraction). Any other value goes through the general reader.
double numberOf(const QVariant &value, bool *ok)
{
    if (value.type() == QVariant::String) {
        const QString &text = *static_cast<const QString *>(value.constData());
        const int size = text.size();
        const int from = size > 0 && text.at(0) == QLatin1Char('-') ? 1 : 0;
        const int digits = size - from - 3; // before the point
        if (digits >= 1 && digits <= 15 && text.at(size - 3) == QLatin1Char('.')) {
            qint64 cents = 0;
            bool plain = true;
            for (int i = from; i < size && plain; ++i) {
                if (i == size - 3)
                    continue;
                const ushort c = text.at(i).unicode();
                plain = c >= '0' && c <= '9';
                cents = cents * 10 + (c - '0');
            }
            if (plain) {
                *ok = true;
                const double number = double(cents) / 100;
                return from ? -number : number;
            }
        }
    }
    return value.toDouble(ok);
}

// A value as the row would hold it once written: text in a numeric column is stored as its number.
bool holds(const QVariant &stored, const QVariant &value)
{
    // NULL never counts as equal, not even to NULL, so in doubt the write is made.
    if (stored.isNull() || value.isNull())
        return false;
    if (stored.type() == QVariant::String)
        return value.toString() == stored.toString();
    bool ok = false;
    // The comparison is exact, with no tolerance: a stored 12.5 equals the text "12.50", which is
    // 1250 cents over 100. Text that is not a number fails `ok` and counts as different.
    const double number = numberOf(value, &ok);
    return ok && number == stored.toDouble();
}

// Follows the type of the value held before, so that the next holds() for this column compares
// text with text or number with number.
QVariant asStored(const QVariant &stored, const QVariant &value)
{
    bool ok = false;
    return stored.type() == QVariant::String ? QVariant(value.toString()) : QVariant(numberOf(value, &ok));
}

} // namespace

bool PassReads::write(
    int billingId, const QStringList &columns, const QVariantList &values, const std::function<bool()> &write)
{
    QVector<int> places;
    places.reserve(columns.size());
    // A name that is not in writtenColumns() gets place -1, which is never known, so the write is
    // then always carried out.
    for (const QString &column : columns)
        places << writtenColumns().indexOf(column);
    // Needs `this->`, because the parameter `write` hides the method of that name.
    return this->write(billingId, places, values, write);
}

// Runs `write` only if it would change the row. True means the row holds the values, whether they
// were written now or were already there. Without a usable copy the call goes straight through.
bool PassReads::write(
    int billingId, const QVector<int> &places, const QVariantList &values, const std::function<bool()> &write)
{
    Kept *kept = current(billingId);
    if (!kept)
        return write();
    const auto known = [&](int place) {
        return place >= 0 && place < kept->stored.size() && place < 32 && (kept->known >> place & 1u);
    };
    // The value at `i`, NULL past the end, without a copy.
    const QVariant none;
    const auto valueAt = [&](int i) -> const QVariant & { return i < values.size() ? values.at(i) : none; };
    // One column that is unknown or differs is enough for the whole statement to run; it is never
    // split into changed and unchanged columns.
    bool same = true;
    for (int i = 0; i < places.size() && same; ++i) {
        const int place = places.at(i);
        same = known(place) && holds(kept->stored.at(place), valueAt(i));
    }
    if (same)
        return true;
    if (!write())
        return false;
    // If the counter does not accept this as the one write made here, something else may have
    // changed the row too. The copy is dropped, but the result stays true because the write itself
    // succeeded.
    if (!m_recordWrites.own(billingId, 0)) {
        m_kept.remove(billingId);
        return true;
    }
    kept->given = true; // the record as read is no longer the row
    // Brings the copy up to what was just written, so that repeating the same values is skipped
    // next time. Columns that were unknown stay unknown.
    for (int i = 0; i < places.size(); ++i) {
        const int place = places.at(i);
        if (known(place))
            kept->stored[place] = asStored(kept->stored.at(place), valueAt(i));
    }
    return true;
}

// Any write to a line or a coupon that is not accounted for ends the use of the whole copy, not
// just of the line concerned. The state NotRead passes as well, so the first read can still take
// place.
bool PassReads::couponCopyStands() const
{
    return m_valid && m_couponCopy != CouponCopy::Dropped && !m_lineWrites.anyWritten()
        && !m_couponWrites.anyWritten();
}

// Dropped is final: readCouponLines runs only from NotRead, so from here on lines are read and
// written directly.
void PassReads::dropCouponLines()
{
    m_couponCopy = CouponCopy::Dropped;
    m_couponLines.clear();
    m_lineColumns.clear();
}

// Loads the lines of the records with coupons in one go, on first need. The lines and their stored
// columns come from two reads that must agree: each line has to belong to a head with coupons and
// have its columns. Otherwise the copy is dropped, since a partial one would hide lines from the
// caller.
bool PassReads::readCouponLines()
{
    QList<qint64> ids;
    for (auto it = m_heads.cbegin(); it != m_heads.cend(); ++it)
        if (it->has_coupons)
            ids << it.key();
    std::sort(ids.begin(), ids.end());
    // Loaded with 0 for the priced kinds, because the copy serves calls with different ones;
    // couponLines sets them on the lines it returns.
    m_couponLines = CouponCalls::loadCouponDeducts(IdList::join(ids), 0, 0);
    bool whole = tables::billingCouponRecord::deductColumns(ids, &m_lineColumns);
    for (const CouponDeduct &line : qAsConst(m_couponLines))
        whole = whole && m_heads.value(line.billingId).has_coupons && m_lineColumns.contains(line.recordId);
    if (!whole) {
        dropCouponLines();
        return false;
    }
    m_couponCopy = CouponCopy::Read;
    return true;
}

// Gives the same lines as a direct load, from the copy where possible. A list that cannot be
// parsed, or a single record not among the heads, sends the whole request to the database, so
// results from the two sources are not mixed.
QList<CouponDeduct> PassReads::couponLines(const QString &ids, CouponKinds priced)
{
    QList<qint64> records;
    if (!couponCopyStands() || !IdList::parse(ids, &records))
        return CouponCalls::loadCouponDeducts(ids, 0, priced);
    QSet<int> bound;
    for (qint64 id : qAsConst(records)) {
        const auto head = m_heads.constFind(static_cast<int>(id));
        if (head == m_heads.constEnd())
            return CouponCalls::loadCouponDeducts(ids, 0, priced);
        if (head->has_coupons)
            bound.insert(head.key());
    }
    // None of the records has coupons, which the heads already prove, so no query is needed.
    if (bound.isEmpty())
        return {};
    if (m_couponCopy == CouponCopy::NotRead && !readCouponLines())
        return CouponCalls::loadCouponDeducts(ids, 0, priced);
    // In the order they were bound, as one read of these records gives them.
    QList<CouponDeduct> lines;
    // Goes through the copy and not through `ids`, so the order in which the records were listed
    // does not affect the result.
    for (const CouponDeduct &line : qAsConst(m_couponLines))
        if (bound.contains(line.billingId)) {
            lines << line;
            lines.last().pricedKinds = priced;
        }
    return lines;
}

// Writes the deductions line by line while the copy stands, leaving out lines that need no update,
// and otherwise passes the batch on whole. Single lines are necessary because success is read from
// the write counter of each one.
void PassReads::writeCouponLines(QList<CouponDeduct> &coupons)
{
    if (m_couponCopy != CouponCopy::Read || !couponCopyStands()) {
        CouponCalls::updateCouponBatchDeduct(coupons);
        return;
    }
    // From line `from` on, written as without a pass.
    const auto writeRest = [&](int from) {
        // The copy is dropped before the rest is written, as these writes are not followed in
        // m_lineColumns.
        QList<CouponDeduct> rest = coupons.mid(from);
        dropCouponLines();
        CouponCalls::updateCouponBatchDeduct(rest);
    };
    for (int i = 0; i < coupons.size(); ++i) {
        const int id = coupons.at(i).recordId;
        const auto stored = m_lineColumns.find(id);
        if (stored == m_lineColumns.end()) {
            // Not a line of the copy.
            writeRest(i);
            return;
        }
        // Worked out on a separate value, which replaces the stored columns only after the write
        // has gone through.
        tables::billingCouponRecord::DeductColumns after = *stored;
        if (!tables::billingCouponRecord::afterDeductUpdate(coupons.at(i), &after))
            continue;
        // No result of updateCouponBatchDeduct is used here; an unchanged count after the call is
        // the sign that nothing was written.
        const int before = m_lineWrites.writes(id);
        QList<CouponDeduct> one { coupons.at(i) };
        CouponCalls::updateCouponBatchDeduct(one);
        if (m_lineWrites.writes(id) == before) {
            // The write failed (its transaction is undone) and the batch stops there.
            dropCouponLines();
            return;
        }
        // Line i itself has been written, so the rest starts at i + 1; starting at i would write
        // it twice.
        if (!m_lineWrites.own(id, before)) {
            writeRest(i + 1);
            return;
        }
        m_lineColumns.insert(id, after);
    }
}

QJsonObject PassReads::serveCosts(int chargeId, int settingId, const std::function<QJsonObject()> &read)
{
    return remembered(m_valid, m_serveCosts, chargeId, settingId, read);
}

// Ends the use of the copies, for example before rows change in ways the counters do not follow.
// m_usageDate, m_tablesRead and m_doubledCards keep their values, which has no effect because the
// methods using them test m_valid first. Pointers from purchases() become invalid here.
void PassReads::forget()
{
    dropCouponLines();
    m_serveCosts.clear();
    m_valid = false;
    m_kept.clear();
    m_links = {};
    m_heads.clear();
    m_bindings.clear();
    m_cards.clear();
    m_pauses.clear();
    m_bookings.clear();
    m_purchases.clear();
    m_usageRows.clear();
    m_tables.clear();
    m_tableTypes.clear();
    m_charges.clear();
    m_startingTimes.clear();
    m_relatedIds.clear();
    m_memberPrices.clear();
    m_purchasesRead = false;
}

// Splits the open records into groups that affect one another: linked by related ids, by a shared
// order or by a member bound to both orders. Links carry over, so if A belongs with B and B with
// C, all three form one group. For records 5, 6 and 7, where the orders of 5 and 6 both have
// member 9 and 7 has no links, the result is [5, 6] and [7].
QList<QList<qint64>> PassReads::linkedGroups(const QList<qint64> &openIds) const
{
    QHash<qint64, int> index;
    for (int i = 0; i < openIds.size(); ++i)
        index.insert(openIds.at(i), i);
    // Positions in openIds form a forest: each points to a parent, and a position that is its own
    // parent stands for its group. To begin with, each record is alone.
    QVector<int> parent(openIds.size());
    std::iota(parent.begin(), parent.end(), 0);
    const std::function<int(int)> root = [&](int i) {
        while (parent.at(i) != i)
            i = parent[i] = parent.at(parent.at(i));
        return i;
    };
    // Connects the roots and not a and b themselves; otherwise the records already grouped with a
    // would be left behind.
    const auto join = [&](int a, int b) { parent[root(a)] = root(b); };

    QHash<int, int> byOrder;
    QHash<int, int> byMember;
    for (int i = 0; i < openIds.size(); ++i) {
        const int id = static_cast<int>(openIds.at(i));
        for (const QString &related : relatedIds(id).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // Related records that are not in openIds are passed over: they are neither returned
            // nor given a position.
            const auto other = index.constFind(related.toLongLong());
            if (other != index.constEnd())
                join(i, *other);
        }
        Head own;
        // Without an order there are no cards to compare; the joins by related ids above have
        // already been made.
        if (!head(id, &own) || own.order_id <= 0)
            continue;
        const auto order = byOrder.constFind(own.order_id);
        if (order != byOrder.constEnd())
            join(i, *order);
        else
            byOrder.insert(own.order_id, i);
        for (const Binding &card : m_bindings.value(own.order_id)) {
            const int member = card.value(QStringLiteral("member_id")).toInt();
            if (member <= 0)
                continue;
            // The first record seen with a member stands for it, and later ones are joined to that
            // record. The key is the member id without its stadium, so equal ids from two stadiums
            // also bring records together.
            const auto shared = byMember.constFind(member);
            if (shared != byMember.constEnd())
                join(i, *shared);
            else
                byMember.insert(member, i);
        }
    }

    QList<QList<qint64>> groups;
    QHash<int, int> groupOfRoot;
    // Groups appear in the order of their first record, and ids keep their order from openIds. If
    // positions 0 and 2 are joined and 1 is alone, the result is [0, 2] and then [1].
    for (int i = 0; i < openIds.size(); ++i) {
        const int r = root(i);
        auto slot = groupOfRoot.constFind(r);
        if (slot == groupOfRoot.constEnd()) {
            slot = groupOfRoot.insert(r, groups.size());
            groups.append(QList<qint64>());
        }
        groups[*slot] << openIds.at(i);
    }
    return groups;
}
