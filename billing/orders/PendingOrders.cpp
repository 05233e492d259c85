/*
 * Reads bills from `billingRecord` into JSON for a list or a single detail, and supports paying
 * them. Both readers pass their rows through `withChildren`, which adds the table, finds the
 * records linked to each bill, loads the child rows and users of the whole page in sets, and then
 * assembles each bill from those hashes without further queries per bill. The payment functions
 * choose and check the record to settle, name the table an ended bill holds, and release that
 * table. The release looks at unpaid bills, so it has to run after the payment has been written,
 * inside the same transaction scope.
 */
#include "billing/orders/PendingOrders.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/lights/TableLights.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/assistantRecord.h"
#include "db/tables/billingEntireDiscountRecord.h"
#include "services/IdList.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace {

// Labels handed down to the readers, so that a failed query is recorded under the operation it
// served.
const char *const kList = "BillingRecord::pendingOrder";
const char *const kShow = "BillingRecord::pendingOrderShow";

// `std::unique` drops only neighbouring duplicates, so the sort must come first: 7, 3, 7 becomes
// 3, 7. The ascending order is also what puts group members and specifications in id order.
QList<qint64> uniqueSorted(QList<qint64> ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// The rows of a set keyed "0", "1", … in order.
QList<QJsonObject> rowsOf(const QJsonObject &set)
{
    // Counting the keys keeps numeric order, whereas walking the object would put "10" before "2".
    // The walk ends at the first missing key, so rows behind a gap would not be returned.
    QList<QJsonObject> rows;
    for (int i = 0; set.contains(QString::number(i)); ++i)
        rows.append(set.value(QString::number(i)).toObject());
    return rows;
}

// The table of each list row, read once for the page: "alias", "is_alias", "poolTableNumber",
// "poolTableTypeName"; a row whose table or type is gone gets none of them.
void addTableKeys(QList<QJsonObject> &rows, const char *function)
{
    QList<qint64> tables;
    for (const QJsonObject &row : qAsConst(rows))
        tables.append(RowSet::integer(row, "number"));
    // Several bills may name the same table; each id goes into the query once.
    tables = uniqueSorted(tables);
    if (tables.isEmpty())
        return;
    const QHash<qint64, QJsonObject> found = RowSet::grouped(
        QStringLiteral(
            "select poolTable.id as table_id,poolTable.number,poolTable.is_alias,poolTableType.name,"
            "poolTable.alias from poolTable join poolTableType on poolTable.pool_table_type_id = "
            "poolTableType.id where poolTable.id in (")
            + IdList::join(tables) + QStringLiteral(")"),
        QStringLiteral("table_id"), function);
    for (QJsonObject &row : rows) {
        // The hash is keyed by table id, which is unique, so a found set holds its single row
        // under "0".
        const QJsonObject table
            = found.value(RowSet::integer(row, "number")).value(QStringLiteral("0")).toObject();
        if (table.isEmpty())
            continue;
        row.insert(QStringLiteral("alias"), table.value(QStringLiteral("alias")));
        row.insert(QStringLiteral("is_alias"), table.value(QStringLiteral("is_alias")));
        // In a bill row `number` is the table's id, while in `poolTable` it is the table's own
        // number. The latter therefore goes under a separate key, and the bill's `number` stays
        // usable as an id.
        row.insert(QStringLiteral("poolTableNumber"), table.value(QStringLiteral("number")));
        row.insert(QStringLiteral("poolTableTypeName"), table.value(QStringLiteral("name")));
    }
}

// Everything the child rows of a page of bills carry, read in sets over all their records.
class Children
{
public:
    // Loads everything up front, after which the const methods work from the hashes alone. With no
    // ids nothing is read, and each later lookup yields an empty set.
    Children(const QList<qint64> &ids, bool purchases, const char *function)
        : m_function(function)
    {
        if (ids.isEmpty())
            return;
        const QString in = IdList::join(ids);
        // The left join keeps a record whose table row is gone; an inner join would drop it from
        // its group and lose its amounts.
        m_records = RowSet::grouped(
            QStringLiteral(
                "select billingRecord.*,billingRecord.poolNumber as poolTableNumber,poolTable.alias,"
                "poolTable.is_alias from billingRecord left join poolTable on poolTable.id = "
                "billingRecord.number where billingRecord.id in (")
                + in + QStringLiteral(")"),
            QStringLiteral("id"), function);

        QList<qint64> settings;
        QList<qint64> charges;
        QList<qint64> meals;
        for (const QJsonObject &set : qAsConst(m_records)) {
            const QJsonObject record = set.value(QStringLiteral("0")).toObject();
            // A record with a `setting_id` takes its charge from the copied settings, any other
            // from the current setting named by `charge_id`. `enrich` makes the same choice when
            // it looks the charge up, so the two must change together.
            if (RowSet::integer(record, "setting_id") != 0)
                settings.append(RowSet::integer(record, "setting_id"));
            else
                charges.append(RowSet::integer(record, "charge_id"));
            if (RowSet::integer(record, "set_meal_in_out") != 0)
                meals.append(RowSet::integer(record, "set_meal_in_out"));
        }
        if (!settings.isEmpty())
            m_copies
                = RowSet::grouped(QStringLiteral("select * from chargeSetting_copy1 where setting_id in (")
                        + IdList::join(uniqueSorted(settings)) + QStringLiteral(")"),
                    QStringLiteral("setting_id"), function);
        if (!charges.isEmpty())
            m_settings = RowSet::grouped(QStringLiteral("select * from chargeSetting where id in (")
                    + IdList::join(uniqueSorted(charges)) + QStringLiteral(")"),
                QStringLiteral("id"), function);
        if (!meals.isEmpty()) {
            // Just the meals that refuse member cards are fetched. A meal id that is not among
            // them, even one whose row no longer exists, counts as allowing cards.
            const QHash<qint64, QJsonObject> noCards = RowSet::grouped(
                QStringLiteral("select id from setMeal where allow_mumber_card_pay = 0 and id in (")
                    + IdList::join(uniqueSorted(meals)) + QStringLiteral(")"),
                QStringLiteral("id"), function);
            for (auto it = noCards.cbegin(); it != noCards.cend(); ++it)
                m_mealsWithoutCards.insert(it.key());
        }
        m_bookings
            = RowSet::grouped(tables::assistantRecord::bookingsOf(in) + QStringLiteral(" order by id"),
                QStringLiteral("billing_record_id"), function);
        m_coupons = RowSet::grouped(QStringLiteral("select * from billingCouponRecord where billing_id in (")
                + in + QStringLiteral(") order by id"),
            QStringLiteral("billing_id"), function);
        // Read in id order, so that when several verifications fit one coupon the match in
        // `enrich` is the oldest.
        m_verifications
            = RowSet::grouped(QStringLiteral("select * from antiVerifyCoupon where billing_id in (") + in
                    + QStringLiteral(") order by id"),
                QStringLiteral("billing_id"), function);
        // The detail asks for purchases and the list does not, which spares the list these extra
        // queries.
        if (purchases)
            readPurchases(in);
    }

    // The group's rows in id order, each enriched; an empty object for an empty group.
    QJsonObject group(const QList<qint64> &ids, const QJsonObject &user, const QJsonObject &members) const
    {
        // The ids arrive sorted from `groupsOf`. An id without a loaded row is skipped, and the
        // rows that follow close up without a gap in the keys, as `rowsOf` needs.
        QJsonObject set;
        for (const qint64 id : ids) {
            const QJsonObject record = m_records.value(id).value(QStringLiteral("0")).toObject();
            if (!record.isEmpty())
                RowSet::append(set, enrich(record, user, members));
        }
        return set;
    }

    bool hasAaPart(const QList<qint64> &ids) const
    {
        // One record of type 6 is enough to make the whole group an AA bill, which changes where
        // its user is taken from.
        for (const qint64 id : ids)
            if (RowSet::integer(m_records.value(id).value(QStringLiteral("0")).toObject(), "type") == 6)
                return true;
        return false;
    }

    bool found(const QList<qint64> &ids) const
    {
        // False when not one record of the group could be loaded; `withChildren` then looks up no
        // user for the bill.
        for (const qint64 id : ids)
            if (m_records.contains(id))
                return true;
        return false;
    }

private:
    // Works on its own copy of the record, so the loaded rows stay unchanged and a record shared
    // by two groups can be enriched again with another user. Adding to the price in place would
    // count the bookings twice.
    QJsonObject enrich(QJsonObject child, const QJsonObject &user, const QJsonObject &members) const
    {
        const qint64 id = RowSet::integer(child, "id");
        child.insert(QStringLiteral("user"), user);
        child.insert(QStringLiteral("userMember"), members);

        const qint64 settingId = RowSet::integer(child, "setting_id");
        // The two hashes have different keys, `setting_id` for the copies and the setting's own id
        // for the current ones, so the ids must not be swapped.
        QJsonObject charge = settingId != 0 ? m_copies.value(settingId)
                                            : m_settings.value(RowSet::integer(child, "charge_id"));
        const qint64 meal = RowSet::integer(child, "set_meal_in_out");
        if (meal != 0) {
            // The set meal decides whether a member card may pay, over the charge setting.
            QJsonObject first = charge.value(QStringLiteral("0")).toObject();
            // Overrides the value from the charge row, and creates row "0" when no charge was
            // found. For meal 12 the value is 0 if 12 is in `m_mealsWithoutCards`, otherwise 1.
            first.insert(QStringLiteral("member_card_deduct"), m_mealsWithoutCards.contains(meal) ? 0 : 1);
            charge.insert(QStringLiteral("0"), first);
        }
        child.insert(QStringLiteral("charge"), charge);

        // Bought assistants and leases count in the price; those of a set meal are in its price.
        QJsonObject sets[2][2];
        // `sets` is indexed first by booking type, 0 for assistants and 1 for leases, then by
        // whether the booking belongs to a set meal.
        double bought = 0;
        for (const QJsonObject &booking : rowsOf(m_bookings.value(id))) {
            const qint64 inMeal = RowSet::integer(booking, "set_meal_in_out");
            const qint64 kind = RowSet::integer(booking, "type");
            // Both values are used as array indexes below, so anything outside 0 and 1 has to be
            // skipped before that.
            if ((kind != 0 && kind != 1) || (inMeal != 0 && inMeal != 1))
                continue;
            RowSet::append(sets[kind][inMeal], booking);
            if (inMeal == 0)
                bought += booking.value(QStringLiteral("assistant_money")).toDouble();
        }
        const char *const keys[2][2]
            = { { "assistantRecord", "assistantRecordIn" }, { "leaseRecord", "leaseRecordIn" } };
        // An empty set adds no key, so a reader has to allow for each of the four being absent.
        for (int kind = 0; kind < 2; ++kind)
            for (int inMeal = 0; inMeal < 2; ++inMeal)
                if (!sets[kind][inMeal].isEmpty())
                    child.insert(QLatin1String(keys[kind][inMeal]), sets[kind][inMeal]);
        // The stored price is raised by the bookings outside a meal and rounded through
        // `Money::fixed`. With a price of 50, bookings of 30 and 20.5 outside the meal and one of
        // 15 inside it, the result is 100.5. Purchases are not added here.
        child.insert(QStringLiteral("price"),
            Money::fixed(child.value(QStringLiteral("price")).toDouble() + bought).toDouble());

        QJsonObject coupons;
        const QList<QJsonObject> verifications = rowsOf(m_verifications.value(id));
        for (QJsonObject coupon : rowsOf(m_coupons.value(id))) {
            QString receipt;
            QString deal;
            QString timestamp;
            for (const QJsonObject &v : verifications) {
                // Both ids must agree: the same coupon may be used more than once on a bill, and
                // the coupon record's id tells those uses apart.
                if (RowSet::integer(v, "couponId") == RowSet::integer(coupon, "coupon_id")
                    && RowSet::integer(v, "billingCouponRecordId") == RowSet::integer(coupon, "id")) {
                    receipt = RowSet::text(v, "receipt_code");
                    deal = RowSet::text(v, "deal_id");
                    timestamp = RowSet::text(v, "timestamp");
                    break;
                }
            }
            // Written even when no verification matched, as empty strings, so each coupon row
            // carries the same keys.
            coupon.insert(QStringLiteral("receipt_code"), receipt);
            coupon.insert(QStringLiteral("deal_id"), deal);
            coupon.insert(QStringLiteral("timestamp"), timestamp);
            RowSet::append(coupons, coupon);
        }
        // Unlike the booking sets, this key is present even when the bill has no coupons, with an
        // empty object.
        child.insert(QStringLiteral("billingCouponRecord"), coupons);

        // When purchases were not loaded both hashes are empty, so neither purchase key appears in
        // the list.
        const QJsonObject bought0 = m_purchases.value(id);
        if (!bought0.isEmpty())
            child.insert(QStringLiteral("userBuyRecord"), bought0);
        const QJsonObject inMeal = m_mealPurchases.value(id);
        if (!inMeal.isEmpty())
            child.insert(QStringLiteral("userBuyRecordIn"), inMeal);
        return child;
    }

    void readPurchases(const QString &in)
    {
        // The inner join leaves out a purchase whose commodity row is gone, and refunded lines are
        // excluded. Limiting `set_meal_in_out` to 0 and 1 lets the split at the end treat whatever
        // is not 1 as bought outside a meal.
        const QHash<qint64, QJsonObject> all = RowSet::grouped(
            QStringLiteral("select userBuyRecord.*,commodity.repertory from userBuyRecord join commodity ON "
                           "commodity.id = userBuyRecord.commodity_id where userBuyRecord.is_refund = 0 and "
                           "userBuyRecord.set_meal_in_out in (0,1) and userBuyRecord.billing_record_id in (")
                + in + QStringLiteral(") order by userBuyRecord.id"),
            QStringLiteral("billing_record_id"), m_function);
        // Specifications and attributes are stored id lists; only their whole numbers are read.
        QList<qint64> specifications;
        QList<qint64> attributes;
        for (const QJsonObject &set : all)
            for (const QJsonObject &row : rowsOf(set))
                if (!RowSet::text(row, "specification").isEmpty()
                    && !RowSet::text(row, "attribute").isEmpty()) {
                    // Collects the ids of all lines first, so that each of the two tables is read
                    // once however many purchases there are. The condition must stay the same as
                    // in the loop below, or ids would be picked that were never loaded.
                    specifications += IdList::read(RowSet::text(row, "specification"));
                    attributes += IdList::read(RowSet::text(row, "attribute"));
                }
        // Skips the query when there is nothing to look up. The table name is pasted into the SQL,
        // so it must be a constant from this code and not request data.
        const auto byId = [this](const char *table, const QList<qint64> &ids) {
            if (ids.isEmpty())
                return QHash<qint64, QJsonObject>();
            return RowSet::grouped(QStringLiteral("select * from ") + QLatin1String(table)
                    + QStringLiteral(" where id in (") + IdList::join(uniqueSorted(ids))
                    + QStringLiteral(")"),
                QStringLiteral("id"), m_function);
        };
        const QHash<qint64, QJsonObject> specRows = byId("commoditySpecification", specifications);
        const QHash<qint64, QJsonObject> attrRows = byId("commoditySpecificationAttribute", attributes);
        // Turns a stored id list into a set of rows, in id order rather than stored order. Ids 5,
        // 3, 5 give the row of 3 and then that of 5, and an id without a row is left out.
        const auto pick = [](const QHash<qint64, QJsonObject> &rows, const QString &list) {
            QJsonObject set;
            for (const qint64 id : uniqueSorted(IdList::read(list)))
                if (rows.contains(id))
                    RowSet::append(set, rows.value(id).value(QStringLiteral("0")).toObject());
            return set;
        };
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            for (QJsonObject row : rowsOf(it.value())) {
                const QString specification = RowSet::text(row, "specification");
                const QString attribute = RowSet::text(row, "attribute");
                if (!specification.isEmpty() && !attribute.isEmpty()) {
                    // The stored list is replaced by the rows it names, under the same key. A line
                    // with either list empty keeps both columns as stored, so readers can meet
                    // text or an object here.
                    row.insert(QStringLiteral("specification"), pick(specRows, specification));
                    row.insert(QStringLiteral("attribute"), pick(attrRows, attribute));
                }
                RowSet::append(RowSet::integer(row, "set_meal_in_out") == 1 ? m_mealPurchases[it.key()]
                                                                              : m_purchases[it.key()],
                    row);
            }
        }
    }

    // Kept as a bare pointer, so the caller must pass text that outlives the object, such as a
    // literal.
    const char *m_function;
    // Keyed by record id, one row per set. The bookings, coupons, verifications and purchases
    // below are keyed by the record they belong to and may hold several rows.
    QHash<qint64, QJsonObject> m_records;
    QHash<qint64, QJsonObject> m_copies;
    QHash<qint64, QJsonObject> m_settings;
    QSet<qint64> m_mealsWithoutCards;
    QHash<qint64, QJsonObject> m_bookings;
    QHash<qint64, QJsonObject> m_coupons;
    QHash<qint64, QJsonObject> m_verifications;
    QHash<qint64, QJsonObject> m_purchases;
    QHash<qint64, QJsonObject> m_mealPurchases;
};

// The group of each record as Database::relatedBillingIds walks it (every record linked to it
// through merge_id or exchange_id, either way), found level by level for all of them at once.
QHash<qint64, QList<qint64>> groupsOf(const QList<qint64> &roots, const char *function)
{
    // Each link is stored in both directions, so a group comes out the same whichever of its
    // records is the starting point.
    QHash<qint64, QSet<qint64>> links;
    QSet<qint64> seen;
    QList<qint64> frontier;
    // An id of 0 stands for no link; following it would join unrelated records into one group.
    for (const qint64 id : roots)
        if (id != 0 && !seen.contains(id)) {
            seen.insert(id);
            frontier.append(id);
        }
    while (!frontier.isEmpty()) {
        const QString in = IdList::join(frontier);
        // Refilled below with the records seen for the first time, so the loop ends once a level
        // brings nothing new, even if links form a circle. From record 7, with record 9 having
        // `merge_id` 7 and `exchange_id` 4, the first round adds 9 and 4 and the second finds no
        // more.
        frontier.clear();
        QSqlQuery query(g_dbLocal);
        if (!query.exec(QStringLiteral("select id,merge_id,exchange_id from billingRecord where id in (") + in
                + QStringLiteral(") or merge_id in (") + in + QStringLiteral(") or exchange_id in (") + in
                + QStringLiteral(")"))) {
            // A failed level is recorded and ends the walk. The groups are then built from the
            // links read so far, and each still contains at least its own root.
            Database::recordError(query.lastQuery(), QLatin1String(function), __LINE__);
            break;
        }
        while (query.next()) {
            const qint64 id = query.value(0).toLongLong();
            for (const qint64 node : { id, query.value(1).toLongLong(), query.value(2).toLongLong() }) {
                if (node == 0)
                    continue;
                // A record that points to itself adds no link.
                if (node != id) {
                    links[id].insert(node);
                    links[node].insert(id);
                }
                if (!seen.contains(node)) {
                    seen.insert(node);
                    frontier.append(node);
                }
            }
        }
    }
    QHash<qint64, QList<qint64>> groups;
    for (const qint64 root : roots) {
        if (root == 0 || groups.contains(root))
            continue;
        // The root belongs to its group even without any link, so a bill standing alone gets
        // itself as its child.
        QList<qint64> group { root };
        QSet<qint64> reached { root };
        // The list grows while it is walked and serves as the queue. An index stays valid when
        // `append` reallocates, which an iterator would not.
        for (int i = 0; i < group.size(); ++i)
            for (const qint64 next : links.value(group.at(i)))
                if (!reached.contains(next)) {
                    reached.insert(next);
                    group.append(next);
                }
        groups.insert(root, uniqueSorted(group));
    }
    return groups;
}

// The users and member cards bound to the bills of a page, read in sets: the cards of each
// order (those of the venue of its first binding), and the user written on AA records.
class BoundUsers
{
public:
    // The steps build on each other: the bindings fix the venue of each order, the venue selects
    // the cards, and the first card names the user to load. Only then can the users be read,
    // together with those of the AA rows.
    BoundUsers(const QList<QJsonObject> &orderRows, const QList<QJsonObject> &aaRows, const char *function)
    {
        QList<qint64> orders;
        for (const QJsonObject &row : orderRows)
            orders.append(RowSet::integer(row, "order_id"));
        orders = uniqueSorted(orders);
        QList<qint64> localUsers;
        QList<qint64> cloudUsers;
        if (!orders.isEmpty()) {
            const QString in = IdList::join(orders);
            const QHash<qint64, QJsonObject> bindings = RowSet::grouped(
                QStringLiteral("select order_id,origin_stadium from memberBindingOrder where order_id in (")
                    + in + QStringLiteral(") order by id"),
                QStringLiteral("order_id"), function);
            bool anyLocal = false;
            bool anyCloud = false;
            for (auto it = bindings.cbegin(); it != bindings.cend(); ++it) {
                // Bindings come in id order, so "0" is the earliest one, and its venue decides for
                // the whole order.
                const qint64 origin
                    = RowSet::integer(it.value().value(QStringLiteral("0")).toObject(), "origin_stadium");
                m_origins.insert(it.key(), origin);
                (origin != 0 ? anyCloud : anyLocal) = true;
            }
            if (anyLocal)
                m_localCards = RowSet::grouped(
                    QStringLiteral(
                        "select memberBindingOrder.order_id as binding_order,memberBindingOrder.id as "
                        "bingding_id,userMember.* from memberBindingOrder join userMember on "
                        "userMember.id = memberBindingOrder.member_id where memberBindingOrder.order_id in (")
                        + in + QStringLiteral(") order by memberBindingOrder.id"),
                    QStringLiteral("binding_order"), function);
            // A cloud card is matched by member id and venue together. The venue is also selected
            // as `binding_origin`, a name the card's own columns do not overwrite, so that `cards`
            // can filter on it.
            if (anyCloud)
                m_cloudCards = RowSet::grouped(
                    QStringLiteral(
                        "select memberBindingOrder.order_id as "
                        "binding_order,memberBindingOrder.origin_stadium "
                        "as binding_origin,memberBindingOrder.origin_stadium,memberBindingOrder.id as "
                        "bingding_id,userMemberCloud.* from memberBindingOrder join userMemberCloud on "
                        "userMemberCloud.id = memberBindingOrder.member_id and userMemberCloud.stadium_id = "
                        "memberBindingOrder.origin_stadium where memberBindingOrder.order_id in (")
                        + in + QStringLiteral(") order by memberBindingOrder.id"),
                    QStringLiteral("binding_order"), function);
            // `cards` reads `m_origins` and both card hashes, so this loop has to follow the
            // queries above. It needs just the first card's user, because `ofOrder` returns no
            // other.
            for (const qint64 order : orders) {
                const QJsonObject first = cards(order).value(QStringLiteral("0")).toObject();
                if (first.isEmpty())
                    continue;
                (m_origins.value(order) != 0 ? cloudUsers : localUsers)
                    .append(RowSet::integer(first, "user_id"));
            }
        }
        for (const QJsonObject &row : aaRows) {
            // The same test as in `ofRecord`: a venue other than 0 means the cloud user id counts,
            // otherwise the local one. Mixing them up would load a different person's row.
            if (RowSet::integer(row, "origin_stadium") != 0)
                cloudUsers.append(RowSet::integer(row, "user_cloud_id"));
            else
                localUsers.append(RowSet::integer(row, "user_id"));
        }
        if (!localUsers.isEmpty())
            m_users = RowSet::grouped(QStringLiteral("select * from user where id in (")
                    + IdList::join(uniqueSorted(localUsers)) + QStringLiteral(")"),
                QStringLiteral("id"), function);
        if (!cloudUsers.isEmpty())
            m_cloudUsers = RowSet::grouped(QStringLiteral("select * from userCloud where id in (")
                    + IdList::join(uniqueSorted(cloudUsers)) + QStringLiteral(")"),
                QStringLiteral("id"), function);
    }

    // The users and member cards bound to an order.
    QPair<QJsonObject, QJsonObject> ofOrder(qint64 order) const
    {
        // The user is the holder of the first card. An order without cards gives an empty user and
        // an empty set.
        const QJsonObject members = cards(order);
        if (!members.contains(QStringLiteral("0")))
            return { QJsonObject(), members };
        const qint64 user = RowSet::integer(members.value(QStringLiteral("0")).toObject(), "user_id");
        const qint64 origin = m_origins.value(order);
        return { origin != 0 ? cloudUser(user, origin) : localUser(user), members };
    }

    // The user written on an AA record (of venue `origin_stadium` when that is not 0).
    QJsonObject ofRecord(const QJsonObject &record) const
    {
        const qint64 origin = RowSet::integer(record, "origin_stadium");
        return origin != 0 ? cloudUser(RowSet::integer(record, "user_cloud_id"), origin)
                           : localUser(RowSet::integer(record, "user_id"));
    }

private:
    QJsonObject cards(qint64 order) const
    {
        // An order without a binding has no entry. Without this check `value` would return 0 and
        // the order would pass for a local one.
        if (!m_origins.contains(order))
            return {};
        const qint64 origin = m_origins.value(order);
        QJsonObject set;
        for (QJsonObject row : rowsOf(origin != 0 ? m_cloudCards.value(order) : m_localCards.value(order))) {
            // If the first binding is of venue 3 and a later one of venue 5, the cards of venue 5
            // are left out.
            if (origin != 0 && RowSet::integer(row, "binding_origin") != origin)
                continue;
            // The two helper columns served grouping and filtering and are taken out before the
            // row reaches the reply.
            row.remove(QStringLiteral("binding_order"));
            row.remove(QStringLiteral("binding_origin"));
            RowSet::append(set, row);
        }
        return set;
    }

    // Users go to the page and the remote terminals without their payment password.
    QJsonObject localUser(qint64 id) const { return RowSet::withoutPassword(m_users.value(id)); }

    QJsonObject cloudUser(qint64 id, qint64 origin) const
    {
        // The users were fetched by id alone, and rows of different venues can share an id, so the
        // venue is compared here. Password removal comes last, on the rows that are kept.
        QJsonObject set;
        for (const QJsonObject &row : rowsOf(m_cloudUsers.value(id)))
            if (RowSet::integer(row, "stadium_id") == origin)
                RowSet::append(set, row);
        return RowSet::withoutPassword(set);
    }

    // Order id to venue, with 0 for a local binding. A missing key means that the order has no
    // binding, which is different from 0.
    QHash<qint64, qint64> m_origins;
    QHash<qint64, QJsonObject> m_localCards;
    QHash<qint64, QJsonObject> m_cloudCards;
    QHash<qint64, QJsonObject> m_users;
    QHash<qint64, QJsonObject> m_cloudUsers;
};

// The bill rows with their groups under "child".
QJsonObject withChildren(QList<QJsonObject> rows, bool purchases, const char *function)
{
    // Must run before the rows are copied further down, as it changes them in place.
    addTableKeys(rows, function);
    QList<qint64> ids;
    for (const QJsonObject &row : qAsConst(rows))
        ids.append(RowSet::integer(row, "id"));
    const QHash<qint64, QList<qint64>> groups = groupsOf(ids, function);
    QList<qint64> all;
    for (const QList<qint64> &group : groups)
        all += group;
    // The groups are joined and made unique first, so a record that belongs to the groups of two
    // bills on the page is loaded once.
    const Children children(uniqueSorted(all), purchases, function);

    // An AA bill belongs to the players its parts were booked to, not to the order's card.
    QList<QJsonObject> byOrder;
    // Splitting the bills beforehand lets `BoundUsers` query bindings for the ordinary ones alone.
    // The loop that builds the reply repeats the same tests, so each bill is asked for in the way
    // it was loaded.
    QList<QJsonObject> byRecord;
    for (const QJsonObject &row : qAsConst(rows)) {
        const QList<qint64> group = groups.value(RowSet::integer(row, "id"));
        if (!children.found(group))
            continue;
        (children.hasAaPart(group) ? byRecord : byOrder).append(row);
    }
    const BoundUsers bound(byOrder, byRecord, function);
    // A bill reversed after a whole-bill discount is asked again at its full price: the list says
    // which discount it was given.
    const QHash<qint64, double> discounted = tables::billingEntireDiscountRecord::givenBefore(ids, function);

    QJsonObject data;
    for (QJsonObject row : qAsConst(rows)) {
        const QList<qint64> group = groups.value(RowSet::integer(row, "id"));
        QJsonObject user;
        QJsonObject members;
        if (children.found(group)) {
            if (children.hasAaPart(group)) {
                user = bound.ofRecord(row);
            } else {
                const auto pair = bound.ofOrder(RowSet::integer(row, "order_id"));
                user = pair.first;
                members = pair.second;
            }
        }
        // The group includes the bill's own record, so bill 7 linked with 9 has both 7 and 9 under
        // "child". For an AA bill the member set stays empty.
        row.insert(QStringLiteral("child"), children.group(group, user, members));
        const auto given = discounted.constFind(RowSet::integer(row, "id"));
        // The key is added just for bills with such a discount; its absence means none was found.
        if (given != discounted.constEnd())
            row.insert(QStringLiteral("entire_discount_before"), Money::shortText(*given));
        RowSet::append(data, row);
    }
    return data;
}

} // namespace

QJsonObject PendingOrders::list(const ListRequest &request)
{
    QString where;
    switch (request.kind) {
    case ListKind::Aa:
        where = QStringLiteral("type = 6");
        break;
    case ListKind::Pending:
        where = QStringLiteral("type = 5");
        break;
    // The excluded id keeps a bill from being offered as its own merge target.
    case ListKind::MergeTargets:
        where = QStringLiteral("type in (0,4,5,7) and id != ") + SqlQuote::integer(request.exclude);
        break;
    }
    // Counted with the same condition but without the page limit, so the total covers all pages.
    const int total
        = Database::selectCount(QStringLiteral("select count(*) as count from billingRecord where ") + where);
    // `end` is an SQL keyword and needs the quotes. The id settles ties between equal end times,
    // so that a bill does not move between pages from one request to the next.
    QString sql = QStringLiteral("select * from billingRecord where ") + where
        + QStringLiteral(" order by \"end\" desc,id desc");
    if (request.paged) {
        // Page 3 with a limit of 20 starts at 40, while page 1 or below starts at 0. If the
        // product overflows, the largest value is used, which leads to an empty page instead of a
        // wrapped offset.
        qint64 offset = 0;
        if (request.page > 1 && request.limit > 0
            && __builtin_mul_overflow(request.limit, request.page - 1, &offset))
            offset = std::numeric_limits<qint64>::max();
        sql += QStringLiteral(" limit ") + QString::number(offset) + QLatin1Char(',')
            + QString::number(request.limit);
    }
    qDebug() << "sql" << sql;
    QJsonObject reply { { QStringLiteral("status"), 200 },
        { QStringLiteral("message"), QStringLiteral("列表查询成功") }, { QStringLiteral("total"), total },
        { QStringLiteral("data"), withChildren(rowsOf(Database::selectList(sql)), false, kList) } };
    qDebug() << "returnData" << reply.value(QStringLiteral("total"));
    return reply;
}

QJsonObject PendingOrders::show(qint64 id)
{
    // There is no condition on the type here, so any record can be shown by its id.
    const QList<QJsonObject> rows = rowsOf(Database::selectList(
        QStringLiteral("select * from billingRecord where id =") + SqlQuote::integer(id)));
    // An unknown id still answers 200, with an empty "data"; a found bill stands under "0", as in
    // the list.
    const QJsonObject data = rows.isEmpty() ? QJsonObject() : withChildren(rows, true, kShow);
    return QJsonObject { { QStringLiteral("status"), 200 },
        { QStringLiteral("message"), QStringLiteral("列表查询成功") }, { QStringLiteral("data"), data } };
}

// Returns the id to settle, which may differ from the one passed in, or 0 when payment must not go
// ahead. Callers have to continue with the returned id.
qint64 PendingOrders::recordToPay(qint64 id, const QList<qint64> &aaIds)
{
    const char *const function = "BillingRecord::pendingOrderPay";
    if (!aaIds.isEmpty()) {
        // Among the AA ids, the unpaid type 5 record with the lowest id takes the place of `id`.
        // If there is none, the passed `id` stays and has to pass the checks below by itself.
        const auto parked = firstRow(
            QStringLiteral("select id from billingRecord where type = 5 and is_pay = 0 and id in (")
                + IdList::join(aaIds) + QStringLiteral(") order by id"),
            {}, function);
        if (parked)
            id = parked->value(0).toLongLong();
    }
    // The checkout settles the record's whole group: a group still holding play at a table (a
    // merge into a running bill, a running AA chain) would leave that table without a bill.
    if (!firstRow(
            QStringLiteral("select id from billingRecord where id = ? and type in (5,7) and is_pay = 0"),
            { id }, function))
        return 0;
    // The walk starts from the record chosen above, not from the one passed in. If bill 7 is
    // linked with record 9 and 9 is of type 0 or 4, the answer is 0; an empty group is refused as
    // well.
    const QString group = Database::relatedBillingIds(QString::number(id));
    if (group.isEmpty()
        || firstRow(QStringLiteral("select id from billingRecord where type in (0,4) and id in (") + group
                + QStringLiteral(")"),
            {}, function))
        return 0;
    return id;
}

qint64 PendingOrders::tableOfEndedBill(qint64 record)
{
    // Gives 0 for a missing record and for one that is not of type 7, meaning there is no table to
    // free.
    const auto row = firstRow(QStringLiteral("select number from billingRecord where id = ? and type = 7"),
        { record }, "BillingRecord::pendingOrderPay");
    return row ? row->value(0).toLongLong() : 0;
}

bool PendingOrders::freeTableAfterPayment(qint64 table)
{
    // An ended bill keeps its table taken until it is paid; nothing else would free it.
    const std::optional<int> freed = Write::runCounted(
        QStringLiteral("update poolTable set use_type = 0,fee_time = '',is_free = 0 where id = ")
            + SqlQuote::integer(table)
            + QStringLiteral(" and not exists (select 1 from billingRecord where number = ")
            + SqlQuote::integer(table) + QStringLiteral(" and type in (0,4,7) and is_pay = 0)"),
        Mirror::Update, "BillingRecord::pendingOrderPay", __LINE__);
    // No value means the write failed, and the caller gets false. A count of 0 is a success:
    // another unpaid bill still holds the table, or there is no such table.
    if (!freed)
        return false;
    // Freed, the table's light goes off as after a checkout at the table: the free light granted
    // at the end would otherwise burn on, its minutes no longer counted down anywhere.
    if (*freed > 0)
        TransactionScope::afterCommit([table] {
            // Runs after the commit, so a rollback leaves the light as it was. The table id is
            // captured by value because this function has returned by then, and `g_nComStatus` is
            // read at that later moment.
            if (g_nComStatus != 0)
                TableLights::command(table, 0);
        });
    return true;
}
