/*
 * Serves a billing pass from rows read once, so that repeated lookups need no further queries. The
 * constructor loads the links of the open bills, the heads of the linked bills and the discounts
 * of tables and table types; charges and starting times are fetched through the caller's reader on
 * first use and then kept. Each lookup tests m_valid first: after forget() it either returns false
 * or goes back to the database or the reader.
 */
#include "billing/PassReads.h"

#include "app/state/globals.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

PassReads::PassReads(const QList<qint64> &openIds)
{
    m_links = Database::readBillingLinks(openIds);
    QStringList ids;
    // The heads are read for the ids found in the links, not for openIds itself. The keys are
    // integers, so they can be joined into the query text unquoted.
    for (auto it = m_links.byId.constBegin(); it != m_links.byId.constEnd(); ++it)
        ids << QString::number(it.key());
    if (!ids.isEmpty()) {
        QSqlQuery q(g_dbLocal);
        if (q.exec(QStringLiteral("select id, merge_id, order_id, member_time, interior_id from billingRecord "
                                  "where id in (")
                + ids.join(QLatin1Char(',')) + QStringLiteral(")")))
            while (q.next())
                m_heads.insert(q.value(0).toInt(),
                    Head { q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt(), q.value(4).toInt() });
    }

    QSqlQuery tables(g_dbLocal);
    QSqlQuery types(g_dbLocal);
    m_tablesRead = tables.exec(QStringLiteral("select id, is_discount, discount, is_virtual, pool_table_type_id "
                                              "from poolTable"))
        && types.exec(QStringLiteral("select id, is_discount, discount from poolTableType"));
    // Both queries must succeed. Otherwise tableDiscount() and tableTypeId() return false, so a
    // failed read is not mistaken for an unknown table.
    if (!m_tablesRead)
        return;
    while (tables.next())
        m_tables.insert(tables.value(0).toInt(),
            Table { tables.value(1).toInt(), tables.value(2).toDouble(), tables.value(3).toInt(),
                tables.value(4).toInt() });
    while (types.next())
        m_tableTypes.insert(types.value(0).toInt(), TableType { types.value(1).toInt(), types.value(2).toDouble() });
}

QString PassReads::relatedIds(int billingId) const
{
    const QString id = QString::number(billingId);
    return m_valid ? Database::relatedBillingIds(id, m_links) : Database::relatedBillingIds(id);
}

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

// A table's own discount goes before its type's. If table 7 has is_discount 0 and type 2, and type
// 2 has is_discount 1, applied_kind becomes 3; with the table's flag set it is 4 and the type is
// not looked up. The caller's tableTypeId counts only when the table is unknown. True means the
// rows could be consulted, not that a discount applies.
bool PassReads::tableDiscount(int tableId, int tableTypeId, TableDiscount *discount) const
{
    if (!m_valid || !m_tablesRead)
        return false;
    TableDiscount d;
    int typeId = tableTypeId;
    const auto table = m_tables.constFind(tableId);
    if (table != m_tables.constEnd()) {
        d.table_is_discount = table->is_discount;
        d.table_discount = table->discount;
        d.is_virtual = table->is_virtual;
        typeId = table->type_id;
    }
    if (d.table_is_discount != 0) {
        d.applied_kind = 4;
    } else {
        const auto type = m_tableTypes.constFind(typeId);
        if (type != m_tableTypes.constEnd()) {
            d.type_is_discount = type->is_discount;
            d.type_discount = type->discount;
            if (d.type_is_discount != 0)
                d.applied_kind = 3;
        }
    }
    *discount = d;
    return true;
}

bool PassReads::tableTypeId(int tableId, int *typeId) const
{
    if (!m_valid || !m_tablesRead)
        return false;
    *typeId = m_tables.value(tableId).type_id;
    return true;
}

// The pair is returned by value, so a caller may change its copy without altering the kept one.
// Whatever read() gives is kept, an empty result included, and is not asked for again while
// m_valid holds.
QPair<QJsonObject, QJsonObject> PassReads::charge(
    int chargeId, int settingId, const std::function<QPair<QJsonObject, QJsonObject>()> &read)
{
    if (!m_valid)
        return read();
    const ChargeKey key { chargeId, settingId };
    auto it = m_charges.find(key);
    if (it == m_charges.end())
        it = m_charges.insert(key, read());
    return *it;
}

int PassReads::startingTime(int chargeId, int settingId, const std::function<int()> &read)
{
    if (!m_valid)
        return read();
    const ChargeKey key { chargeId, settingId };
    auto it = m_startingTimes.find(key);
    if (it == m_startingTimes.end())
        it = m_startingTimes.insert(key, read());
    return *it;
}

void PassReads::forget()
{
    // Clearing the maps alone would make known bills and tables look absent; the flag sends
    // callers to their fallback instead.
    m_valid = false;
    m_links = {};
    m_heads.clear();
    m_tables.clear();
    m_tableTypes.clear();
    m_charges.clear();
    m_startingTimes.clear();
}
