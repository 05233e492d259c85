/*
 * Turns an order into the ids of its purchases and assistant bookings, reads each one's final
 * quantity and prices, and writes them into the matching divideRecord rows. A row is matched by
 * parent_id, the type and status 0, and the same update sets status to 1, which takes it out of
 * reach of a second run. InsertDivideRecord is the separate way in, writing a row from values its
 * caller has prepared.
 */
#include "billing/payment/DivideMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/DBTableMgr.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QSqlQuery>

namespace {

// Prices as the settlement writes them: six decimals.
QByteArray price(double value)
{
    return Money::fixed(value, 6).toUtf8();
}

QByteArray nowText()
{
    return SystemClock::now().toString(TimeText::kDateTime).toUtf8();
}

void addIds(std::set<int> &ids, const QString &sql)
{
    // A read that fails adds no ids, just as one that finds no rows.
    QSqlQuery q(g_dbLocal);
    if (!q.exec(sql))
        return;
    while (q.next())
        ids.insert(q.value(0).toInt());
}

// The unsettled rows of one item get its final figures and are marked settled. A free bill
// earns no commission: its amount goes to 0 as well.
bool settle(const QByteArray &condition, int number, double unitPrice, double totalPrice, bool isFree)
{
    DbRecord values;
    values.insert("status", "1");
    values.insert("number", QByteArray::number(number));
    values.insert("unit_price", price(unitPrice));
    values.insert("total_price", price(totalPrice));
    values.insert("time", nowText());
    // The unit and total price keep the real figures even on a free bill. Three items at 12.5 are
    // stored with total_price 37.5, but when isFree is set, actual_price and dividePrice become 0.
    values.insert("actual_price", isFree ? QByteArray("0") : price(totalPrice));
    // On a bill that is not free, dividePrice is left out of the update, so the commission already
    // in the row stays as it was.
    if (isFree)
        values.insert("dividePrice", "0");
    return DBTableMgr::GetInstance().DbUpdate("divideRecord", values, condition);
}

// The ids of `table` rows of an order: those of its billing records and their related ones,
// and those naming the order itself; `condition` narrows both reads.
std::set<int> orderRecordIds(const QString &table, int orderId, const QString &condition)
{
    std::set<int> ids;
    QSqlQuery q(g_dbLocal);
    // One billing record is enough as a starting point: relatedBillingIds widens it to the list
    // placed in the IN clause. An empty list is skipped because it would leave the clause without
    // ids.
    if (q.exec(QStringLiteral("SELECT id FROM billingRecord WHERE order_id = %1").arg(orderId)) && q.next()) {
        const QString related = Database::relatedBillingIds(q.value(0).toString());
        if (!related.isEmpty())
            addIds(ids,
                QStringLiteral("SELECT id FROM %1 WHERE billing_record_id in (%2)").arg(table, related)
                    + condition);
    }
    // Runs even when the order has no billing record. A row reached by both reads is settled once,
    // since the set drops the duplicate id. The condition is appended as raw SQL, so it must be
    // empty or begin with " and".
    addIds(ids, QStringLiteral("SELECT id FROM %1 WHERE order_id = %2").arg(table).arg(orderId) + condition);
    return ids;
}

} // namespace

bool DivideMgr::UpdateOrderDivide(int orderId, bool isFree)
{
    // The && stops at the first kind that fails, leaving the later ones untried. What was already
    // written stays until the caller rolls back.
    return UpdateCommodityDivide(orderId, isFree) && UpdateAssistantDivide(orderId, isFree)
        && UpdateSuperAssistantDivide(orderId, isFree);
}

bool DivideMgr::UpdateCommodityDivide(int orderId, bool isFree)
{
    for (int id : GetOrderBuyRecordIds(orderId))
        if (!UpdateCommodityRecord(id, isFree))
            return false;
    return true;
}

bool DivideMgr::UpdateAssistantDivide(int orderId, bool isFree)
{
    for (int id : GetOrderAssistantRecordIds(orderId, false))
        if (!UpdateAssistantRecord(id, 2, isFree))
            return false;
    return true;
}

bool DivideMgr::UpdateSuperAssistantDivide(int orderId, bool isFree)
{
    for (int id : GetOrderAssistantRecordIds(orderId, true))
        if (!UpdateAssistantRecord(id, 3, isFree))
            return false;
    return true;
}

bool DivideMgr::UpdateCommodityRecord(int userBuyRecordId, bool isFree)
{
    int refunded = 0;
    int number = 0;
    double total = 0;
    double unit = 0;
    QSqlQuery q(g_dbLocal);
    if (q.exec(
            QStringLiteral("select is_refund,number,total_price,buy_unit_price from userBuyRecord where id=")
            + QString::number(userBuyRecordId))
        && q.next()) {
        refunded = q.value(0).toInt();
        number = q.value(1).toInt();
        total = q.value(2).toDouble();
        unit = q.value(3).toDouble();
    }
    // Type 1 marks the commodity rows. It is needed beside parent_id because a purchase and an
    // assistant booking come from different tables and can have the same id.
    const QString condition = QStringLiteral("parent_id = ") + QString::number(userBuyRecordId)
        + QStringLiteral(" and type = 1 and status = 0");
    // A refunded purchase loses its unsettled commission rows instead of having them settled. The
    // shared condition keeps rows with status 1 out of the delete.
    if (refunded != 0) {
        return Write::run(QStringLiteral("delete from divideRecord where ") + condition, Mirror::Delete,
            "DivideMgr::UpdateCommodityRecord", __LINE__);
    }
    return settle(condition.toUtf8(), number, unit, total, isFree);
}

bool DivideMgr::UpdateAssistantRecord(int assistantRecordId, int type, bool isFree)
{
    int number = 0;
    double money = 0;
    double single = 0;
    QSqlQuery q(g_dbLocal);
    if (q.exec(QStringLiteral(
                   "select number,assistant_money,single_assistant_price from assistantRecord where id=")
            + QString::number(assistantRecordId))
        && q.next()) {
        number = q.value(0).toInt();
        money = q.value(1).toDouble();
        single = q.value(2).toDouble();
    }
    // The type has to agree with the list the id came from, 2 for bookings with number 0 and 3 for
    // those above 0, or the condition selects none of the booking's rows.
    return settle(QStringLiteral("parent_id = %1 and type = %2 and status = 0")
               .arg(assistantRecordId)
               .arg(type)
               .toUtf8(),
        number, single, money, isFree);
}

std::set<int> DivideMgr::GetOrderBuyRecordIds(int orderId)
{
    return orderRecordIds(QStringLiteral("userBuyRecord"), orderId, QString());
}

std::set<int> DivideMgr::GetOrderAssistantRecordIds(int orderId, bool superAssistant)
{
    // The two conditions exclude each other, so a booking is settled under one type: number 0 goes
    // to type 2 and number 2 goes to type 3.
    return orderRecordIds(QStringLiteral("assistantRecord"), orderId,
        superAssistant ? QStringLiteral(" and number > 0") : QStringLiteral(" and number = 0"));
}

bool DivideMgr::InsertDivideRecord(const DivideRecord &record)
{
    // The values go in as given: status and time come from the record, not from the clock or from
    // settle. A row meant to be settled later needs status 0 and the parent_id and type that the
    // update methods look for.
    DbRecord row;
    row.insert("type", QByteArray::number(record.type));
    row.insert("status", QByteArray::number(record.status));
    row.insert("admin_id", QByteArray::number(record.admin_id));
    row.insert("worker_id", QByteArray::number(record.worker_id));
    row.insert("admin_name", record.admin_name.toUtf8());
    row.insert("worker_name", record.worker_name.toUtf8());
    row.insert("name", record.name.toUtf8());
    row.insert("unit_price", price(record.unit_price));
    row.insert("total_price", price(record.total_price));
    row.insert("number", QByteArray::number(record.number));
    row.insert("actual_price", price(record.actual_price));
    row.insert("divideRate", price(record.divideRate));
    row.insert("divideNumber", QByteArray::number(record.divideNumber));
    row.insert("dividePrice", price(record.dividePrice));
    row.insert("parent_id", QByteArray::number(record.parent_id));
    row.insert("units_id", QByteArray::number(record.units_id));
    row.insert("units_name", record.units_name.toUtf8());
    row.insert("time", record.time.toUtf8());
    row.insert("order_id", QByteArray::number(record.order_id));
    return DBTableMgr::GetInstance().DbInsert("divideRecord", row);
}
