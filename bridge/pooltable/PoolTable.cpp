/*
 * Answers the page's requests on tables, table types, smart screens and session timing by handing
 * each to a billing module and returning that module's reply. Reads pass straight through. A write
 * opens a TransactionScope, runs the module's work inside it and lets
 * CommittedReply::commitOnSuccess settle the reply that goes back. Where refresh calls follow,
 * they wait for status 200 in that settled reply, so they work from stored rows. Permission checks
 * come before the transaction, so a refused request opens none.
 */
#include "bridge/pooltable/PoolTable.h"
#include "bridge/CommittedReply.h"

#include "app/state/globals.h"
#include "billing/commodity/CommodityAreas.h"
#include "billing/kernel/CheckoutRounding.h"
#include "billing/session/CostRefresh.h"
#include "billing/session/TimedEnd.h"
#include "billing/rights/RolePermissions.h"
#include "billing/tables/Equipment.h"
#include "billing/tables/TableCatalogue.h"
#include "billing/tables/TableTypes.h"
#include "db/TransactionScope.h"

#include <QDebug>

namespace {

// Only the number 200 counts as success. A missing status, or one sent as text, reads as 0 through
// toInt() and so counts as a failure.
bool succeeded(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("status")).toInt() == 200;
}

} // namespace

// Both handlers forward to the same methods the page calls, so a push goes through the same
// transaction handling as a page request. They capture a bare this, so the object has to outlive
// its registered handlers.
PoolTable::PoolTable(QObject *parent)
    : QObject(parent)
{
    // The approval service's pushes arrive as remote commands of these names.
    RegisterSignalHandler("changeLibraryCodes", [this](QJsonObject data) { return changeLibraryCode(data); });
    RegisterSignalHandler("updateApprovalsDbs", [this](QJsonObject data) { return updateApprovalsDb(data); });
}

int PoolTable::GetPoolTableTypeId(int id)
{
    return TableCatalogue::typeIdOf(id);
}

// ---- Tables ----

QJsonObject PoolTable::insertPoolTable(QJsonObject value)
{
    // A refusal is a complete reply in itself and goes back unchanged; an empty result means the
    // request may go on.
    if (const auto refusal = RolePermissions::requireActing(QStringLiteral("setUp")))
        return *refusal;
    // Read once and used for both the insert and the later usage refresh. Reading it again after
    // the commit could give another date if the business day changed in between.
    const QString date = TableCatalogue::businessDate();
    TransactionScope tx("PoolTable::insertPoolTable");
    // The insert runs while the arguments are evaluated, which is after tx was opened and before
    // commitOnSuccess is entered. The text passed last is for a commit that fails; a refusal by
    // the module carries its own message.
    const QJsonObject reply = CommittedReply::commitOnSuccess(
        tx, TableCatalogue::insert(value, date), QStringLiteral("添加失败"));
    // Tests the settled reply rather than the module's own: an insert that went well but was not
    // committed must not lead to a refresh.
    if (succeeded(reply)) {
        TableCatalogue::refreshCount();
        TableCatalogue::refreshTableMaps();
        TableCatalogue::refreshUsage(date);
    }
    qDebug() << reply;
    return reply;
}

QJsonObject PoolTable::updatePoolTable(QJsonObject value)
{
    if (const auto refusal = RolePermissions::requireActing(QStringLiteral("setUp")))
        return *refusal;
    TransactionScope tx("PoolTable::updatePoolTable");
    // An update adds no table, so afterwards only the table maps are refreshed, not the count or
    // the usage as after an insert.
    const QJsonObject reply
        = CommittedReply::commitOnSuccess(tx, TableCatalogue::update(value), QStringLiteral("修改失败！"));
    if (succeeded(reply))
        TableCatalogue::refreshTableMaps();
    return reply;
}

QJsonObject PoolTable::updatePoolTableIRechargeableOpen(QJsonObject value)
{
    TransactionScope tx("PoolTable::updatePoolTableIRechargeableOpen");
    return CommittedReply::commitOnSuccess(
        tx, TableCatalogue::updateFlags(value), QStringLiteral("修改失败！"));
}

QJsonObject PoolTable::deletePoolTable(int value)
{
    TransactionScope tx("PoolTable::deletePoolTable");
    const QJsonObject reply
        = CommittedReply::commitOnSuccess(tx, TableCatalogue::remove(value), QStringLiteral("删除失败！"));
    if (succeeded(reply))
        TableCatalogue::refreshCount();
    return reply;
}

// ---- Table types ----

QJsonObject PoolTable::poolTableType(int type)
{
    return TableTypes::tablesOfUse(type);
}

QJsonObject PoolTable::poolTableTypeList()
{
    return TableTypes::list();
}

QJsonObject PoolTable::poolTableTypeShow(int id)
{
    return TableTypes::show(id);
}

QJsonObject PoolTable::addPoolTableType(QJsonObject value)
{
    if (const auto refusal = RolePermissions::requireActing(QStringLiteral("setUp")))
        return *refusal;
    const QString date = TableCatalogue::businessDate();
    // Filled by TableTypes::add through the pointer and read only after a successful commit. It
    // starts as false, so a type added without tables skips the count and usage refresh, while the
    // three map refreshes below run either way.
    bool tablesCreated = false;
    TransactionScope tx("PoolTable::addPoolTableType");
    const QJsonObject reply = CommittedReply::commitOnSuccess(
        tx, TableTypes::add(value, date, &tablesCreated), QStringLiteral("添加失败"));
    if (succeeded(reply)) {
        if (tablesCreated) {
            TableCatalogue::refreshCount();
            TableCatalogue::refreshUsage(date);
        }
        TableCatalogue::refreshTableMaps();
        TableTypes::refreshTypeMap();
        CommodityAreas::refreshMaps();
    }
    return reply;
}

QJsonObject PoolTable::updatePoolTableType(QJsonObject value)
{
    if (const auto refusal = RolePermissions::requireActing(QStringLiteral("setUp")))
        return *refusal;
    TransactionScope tx("PoolTable::updatePoolTableType");
    // Changing a type refreshes the same three maps as adding one. Count and usage are left alone,
    // as no tables are created here.
    const QJsonObject reply
        = CommittedReply::commitOnSuccess(tx, TableTypes::update(value), QStringLiteral("修改失败"));
    if (succeeded(reply)) {
        TableCatalogue::refreshTableMaps();
        TableTypes::refreshTypeMap();
        CommodityAreas::refreshMaps();
    }
    return reply;
}

QJsonObject PoolTable::deletePoolTableType(QJsonObject value)
{
    TransactionScope tx("PoolTable::deletePoolTableType");
    const QJsonObject reply
        = CommittedReply::commitOnSuccess(tx, TableTypes::remove(value), QStringLiteral("删除失败"));
    if (succeeded(reply))
        TableTypes::refreshTypeMap();
    return reply;
}

QJsonObject PoolTable::poolTableChargeSetting(int pool_table_type_id)
{
    return TableTypes::chargeSettings(pool_table_type_id);
}

QJsonObject PoolTable::todayEntireDiscount()
{
    return TableTypes::todayEntireDiscount();
}

// ---- Smart screens ----

QJsonObject PoolTable::equipmentBindingPoolTable(QJsonObject value)
{
    TransactionScope tx("PoolTable::equipmentBindingPoolTable");
    // Binding and unbinding write and therefore run in a transaction; the check and the list
    // between them open none.
    return CommittedReply::commitOnSuccess(tx, Equipment::bind(value), QStringLiteral("绑定失败"));
}

QJsonObject PoolTable::equipmentCheckPoolTable(QJsonObject value)
{
    return Equipment::check(value);
}

QJsonObject PoolTable::equipmentList(QJsonObject value)
{
    return Equipment::list(value);
}

QJsonObject PoolTable::equipmentCancelBindingPoolTable(QJsonObject value)
{
    TransactionScope tx("PoolTable::equipmentCancelBindingPoolTable");
    return CommittedReply::commitOnSuccess(tx, Equipment::cancelBinding(value), QStringLiteral("解除失败"));
}

// ---- Session timing ----

QJsonObject PoolTable::timingClose(QJsonObject value)
{
    TransactionScope tx("PoolTable::timingClose");
    return CommittedReply::commitOnSuccess(tx, TimedEnd::arm(value), QStringLiteral("定时失败"));
}

double PoolTable::getIntPrice(double price, int type)
{
    // The rounding setting is read at each call, so a changed setting applies from the next price
    // on; amounts already returned keep their old rounding.
    return CheckoutRounding::tableIntPrice(price, type, g_nRoundNumbers);
}

void PoolTable::newCalculateCost(QString id)
{
    // Opens no transaction here and returns no result, so a caller learns nothing from this call
    // about how the pricing went.
    CostRefresh::refresh(id);
}
