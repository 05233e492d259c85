#include "billing/orders/PendingOrders.h"

#include "billing/board/ViewRows.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "services/IdList.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace {

const char *const kList = "BillingRecord::pendingOrder";
const char *const kShow = "BillingRecord::pendingOrderShow";

QList<qint64> uniqueSorted(QList<qint64> ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// The rows of a set keyed "0", "1", … in order.
QList<QJsonObject> rowsOf(const QJsonObject &set)
{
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
        tables.append(ViewRows::integer(row, "number"));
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
        const QJsonObject table
            = found.value(ViewRows::integer(row, "number")).value(QStringLiteral("0")).toObject();
        if (table.isEmpty())
            continue;
        row.insert(QStringLiteral("alias"), table.value(QStringLiteral("alias")));
        row.insert(QStringLiteral("is_alias"), table.value(QStringLiteral("is_alias")));
        row.insert(QStringLiteral("poolTableNumber"), table.value(QStringLiteral("number")));
        row.insert(QStringLiteral("poolTableTypeName"), table.value(QStringLiteral("name")));
    }
}

// Everything the child rows of a page of bills carry, read in sets over all their records.
class Children
{
public:
    Children(const QList<qint64> &ids, bool purchases, const char *function)
        : m_function(function)
    {
        if (ids.isEmpty())
            return;
        const QString in = IdList::join(ids);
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
            if (ViewRows::integer(record, "setting_id") != 0)
                settings.append(ViewRows::integer(record, "setting_id"));
            else
                charges.append(ViewRows::integer(record, "charge_id"));
            if (ViewRows::integer(record, "set_meal_in_out") != 0)
                meals.append(ViewRows::integer(record, "set_meal_in_out"));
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
            const QHash<qint64, QJsonObject> noCards = RowSet::grouped(
                QStringLiteral("select id from setMeal where allow_mumber_card_pay = 0 and id in (")
                    + IdList::join(uniqueSorted(meals)) + QStringLiteral(")"),
                QStringLiteral("id"), function);
            for (auto it = noCards.cbegin(); it != noCards.cend(); ++it)
                m_mealsWithoutCards.insert(it.key());
        }
        m_bookings
            = RowSet::grouped(QStringLiteral("select * from assistantRecord where status in (0,1,2,3) and "
                                             "billing_record_id in (")
                    + in + QStringLiteral(") order by id"),
                QStringLiteral("billing_record_id"), function);
        m_coupons = RowSet::grouped(QStringLiteral("select * from billingCouponRecord where billing_id in (")
                + in + QStringLiteral(") order by id"),
            QStringLiteral("billing_id"), function);
        m_verifications
            = RowSet::grouped(QStringLiteral("select * from antiVerifyCoupon where billing_id in (") + in
                    + QStringLiteral(") order by id"),
                QStringLiteral("billing_id"), function);
        if (purchases)
            readPurchases(in);
    }

    // The group's rows in id order, each enriched; an empty object for an empty group.
    QJsonObject group(const QList<qint64> &ids, const QJsonObject &user, const QJsonObject &members) const
    {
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
        for (const qint64 id : ids)
            if (ViewRows::integer(m_records.value(id).value(QStringLiteral("0")).toObject(), "type") == 6)
                return true;
        return false;
    }

    bool found(const QList<qint64> &ids) const
    {
        for (const qint64 id : ids)
            if (m_records.contains(id))
                return true;
        return false;
    }

private:
    QJsonObject enrich(QJsonObject child, const QJsonObject &user, const QJsonObject &members) const
    {
        const qint64 id = ViewRows::integer(child, "id");
        child.insert(QStringLiteral("user"), user);
        child.insert(QStringLiteral("userMember"), members);

        const qint64 settingId = ViewRows::integer(child, "setting_id");
        QJsonObject charge = settingId != 0 ? m_copies.value(settingId)
                                            : m_settings.value(ViewRows::integer(child, "charge_id"));
        const qint64 meal = ViewRows::integer(child, "set_meal_in_out");
        if (meal != 0) {
            // The set meal decides whether a member card may pay, over the charge setting.
            QJsonObject first = charge.value(QStringLiteral("0")).toObject();
            first.insert(QStringLiteral("member_card_deduct"), m_mealsWithoutCards.contains(meal) ? 0 : 1);
            charge.insert(QStringLiteral("0"), first);
        }
        child.insert(QStringLiteral("charge"), charge);

        // Bought assistants and leases count in the price; those of a set meal are in its price.
        QJsonObject sets[2][2];
        double bought = 0;
        for (const QJsonObject &booking : rowsOf(m_bookings.value(id))) {
            const qint64 inMeal = ViewRows::integer(booking, "set_meal_in_out");
            const qint64 kind = ViewRows::integer(booking, "type");
            if ((kind != 0 && kind != 1) || (inMeal != 0 && inMeal != 1))
                continue;
            RowSet::append(sets[kind][inMeal], booking);
            if (inMeal == 0)
                bought += booking.value(QStringLiteral("assistant_money")).toDouble();
        }
        const char *const keys[2][2]
            = { { "assistantRecord", "assistantRecordIn" }, { "leaseRecord", "leaseRecordIn" } };
        for (int kind = 0; kind < 2; ++kind)
            for (int inMeal = 0; inMeal < 2; ++inMeal)
                if (!sets[kind][inMeal].isEmpty())
                    child.insert(QLatin1String(keys[kind][inMeal]), sets[kind][inMeal]);
        child.insert(QStringLiteral("price"),
            Money::fixed(child.value(QStringLiteral("price")).toDouble() + bought).toDouble());

        QJsonObject coupons;
        const QList<QJsonObject> verifications = rowsOf(m_verifications.value(id));
        for (QJsonObject coupon : rowsOf(m_coupons.value(id))) {
            QString receipt;
            QString deal;
            QString timestamp;
            for (const QJsonObject &v : verifications) {
                if (ViewRows::integer(v, "couponId") == ViewRows::integer(coupon, "coupon_id")
                    && ViewRows::integer(v, "billingCouponRecordId") == ViewRows::integer(coupon, "id")) {
                    receipt = ViewRows::text(v, "receipt_code");
                    deal = ViewRows::text(v, "deal_id");
                    timestamp = ViewRows::text(v, "timestamp");
                    break;
                }
            }
            coupon.insert(QStringLiteral("receipt_code"), receipt);
            coupon.insert(QStringLiteral("deal_id"), deal);
            coupon.insert(QStringLiteral("timestamp"), timestamp);
            RowSet::append(coupons, coupon);
        }
        child.insert(QStringLiteral("billingCouponRecord"), coupons);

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
                if (!ViewRows::text(row, "specification").isEmpty()
                    && !ViewRows::text(row, "attribute").isEmpty()) {
                    specifications += IdList::read(ViewRows::text(row, "specification"));
                    attributes += IdList::read(ViewRows::text(row, "attribute"));
                }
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
        const auto pick = [](const QHash<qint64, QJsonObject> &rows, const QString &list) {
            QJsonObject set;
            for (const qint64 id : uniqueSorted(IdList::read(list)))
                if (rows.contains(id))
                    RowSet::append(set, rows.value(id).value(QStringLiteral("0")).toObject());
            return set;
        };
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            for (QJsonObject row : rowsOf(it.value())) {
                const QString specification = ViewRows::text(row, "specification");
                const QString attribute = ViewRows::text(row, "attribute");
                if (!specification.isEmpty() && !attribute.isEmpty()) {
                    row.insert(QStringLiteral("specification"), pick(specRows, specification));
                    row.insert(QStringLiteral("attribute"), pick(attrRows, attribute));
                }
                RowSet::append(ViewRows::integer(row, "set_meal_in_out") == 1 ? m_mealPurchases[it.key()]
                                                                              : m_purchases[it.key()],
                    row);
            }
        }
    }

    const char *m_function;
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

// The bill rows with their groups under "child".
QJsonObject withChildren(QList<QJsonObject> rows, bool purchases, const char *function)
{
    addTableKeys(rows, function);
    QList<QList<qint64>> groups;
    QList<qint64> all;
    for (const QJsonObject &row : qAsConst(rows)) {
        groups.append(uniqueSorted(
            IdList::read(Database::relatedBillingIds(QString::number(ViewRows::integer(row, "id"))))));
        all += groups.last();
    }
    const Children children(uniqueSorted(all), purchases, function);
    QJsonObject data;
    for (int i = 0; i < rows.size(); ++i) {
        QJsonObject row = rows.at(i);
        const QList<qint64> &group = groups.at(i);
        QJsonObject user;
        QJsonObject members;
        if (children.found(group)) {
            // An AA bill belongs to the players its parts were booked to, not to the order's card.
            if (children.hasAaPart(group)) {
                user = PendingOrders::GetRecordUser(
                    ViewRows::integer(row, "id"), ViewRows::integer(row, "origin_stadium"));
            } else {
                const auto bound = PendingOrders::GetOrderUserInfo(ViewRows::integer(row, "order_id"));
                user = bound.first;
                members = bound.second;
            }
        }
        row.insert(QStringLiteral("child"), children.group(group, user, members));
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
    case ListKind::MergeTargets:
        where = QStringLiteral("type in (0,4,5,7) and id != ") + SqlQuote::integer(request.exclude);
        break;
    }
    const int total
        = Database::selectCount(QStringLiteral("select count(*) as count from billingRecord where ") + where);
    QString sql = QStringLiteral("select * from billingRecord where ") + where
        + QStringLiteral(" order by \"end\" desc,id desc");
    if (request.paged) {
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
    const QList<QJsonObject> rows = rowsOf(Database::selectList(
        QStringLiteral("select * from billingRecord where id =") + SqlQuote::integer(id)));
    const QJsonObject data = rows.isEmpty() ? QJsonObject() : withChildren(rows, true, kShow);
    return QJsonObject { { QStringLiteral("status"), 200 },
        { QStringLiteral("message"), QStringLiteral("列表查询成功") }, { QStringLiteral("data"), data } };
}

qint64 PendingOrders::recordToPay(qint64 id, const QList<qint64> &aaIds)
{
    if (aaIds.isEmpty())
        return id;
    const auto parked = firstRow(QStringLiteral("select id from billingRecord where type = 5 and id in (")
            + IdList::join(aaIds) + QStringLiteral(") order by id"),
        {}, "BillingRecord::pendingOrderPay");
    return parked ? parked->value(0).toLongLong() : id;
}

QPair<QJsonObject, QJsonObject> PendingOrders::GetOrderUserInfo(qint64 orderId)
{
    const char *const function = "BillingRecord::GetOrderUserInfo";
    const QString order = SqlQuote::integer(orderId);
    const auto first = firstRow(
        QStringLiteral("select origin_stadium from memberBindingOrder where order_id = ? order by id"),
        { orderId }, function);
    if (!first)
        return {};
    const qint64 origin = first->value(0).toLongLong();
    QJsonObject users;
    QJsonObject members;
    if (origin != 0) {
        members = Database::selectList(
            QStringLiteral("select memberBindingOrder.origin_stadium,memberBindingOrder.id as "
                           "bingding_id,userMemberCloud.* "
                           "from memberBindingOrder join userMemberCloud on userMemberCloud.id = "
                           "memberBindingOrder.member_id and userMemberCloud.stadium_id = "
                           "memberBindingOrder.origin_stadium where memberBindingOrder.order_id = ")
            + order + QStringLiteral(" and memberBindingOrder.origin_stadium = ")
            + SqlQuote::integer(origin));
        if (members.contains(QStringLiteral("0")))
            users = ViewRows::withoutPassword(
                Database::selectList(QStringLiteral("select * from userCloud where id = ")
                    + SqlQuote::integer(
                        ViewRows::integer(members.value(QStringLiteral("0")).toObject(), "user_id"))
                    + QStringLiteral(" and stadium_id = ") + SqlQuote::integer(origin)));
    } else {
        members = Database::selectList(
            QStringLiteral(
                "select memberBindingOrder.id as bingding_id,userMember.* from memberBindingOrder join "
                "userMember on userMember.id = memberBindingOrder.member_id where "
                "memberBindingOrder.order_id = ")
            + order);
        if (members.contains(QStringLiteral("0")))
            users = ViewRows::withoutPassword(
                Database::selectList(QStringLiteral("select * from user where id = ")
                    + SqlQuote::integer(
                        ViewRows::integer(members.value(QStringLiteral("0")).toObject(), "user_id"))));
    }
    return { users, members };
}

QJsonObject PendingOrders::GetRecordUser(qint64 billingId, qint64 originStadium)
{
    const auto record
        = firstRow(QStringLiteral("select user_id, user_cloud_id from billingRecord where id = ?"),
            { billingId }, "BillingRecord::GetRecordUser");
    if (!record)
        return {};
    // Users go to the page and the remote terminals without their payment password.
    if (originStadium != 0)
        return ViewRows::withoutPassword(
            Database::selectList(QStringLiteral("select * from userCloud where id = ")
                + SqlQuote::integer(record->value(1).toLongLong()) + QStringLiteral(" and stadium_id = ")
                + SqlQuote::integer(originStadium)));
    return ViewRows::withoutPassword(Database::selectList(
        QStringLiteral("select * from user where id = ") + SqlQuote::integer(record->value(0).toLongLong())));
}
