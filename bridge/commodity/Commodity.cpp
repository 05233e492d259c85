/*
 * Carries the page's and the terminals' requests on goods, stock and sales to the billing classes
 * that do the work. Reads forward directly; most writes open a TransactionScope, run the billing
 * call inside it and let CommittedReply turn the result into the final reply. Three kinds of work
 * stay outside the transaction: picture handling around edits, the quota question before goods are
 * added to a table, and the follow-up after a sale or refund. The order of these steps matters,
 * since the quota question can show a dialog that runs an event loop.
 */
#include "bridge/commodity/Commodity.h"
#include "bridge/CommittedReply.h"
#include "bridge/initialize/Initialize.h"

#include "billing/commodity/CommodityAreas.h"
#include "billing/commodity/CommodityCatalogue.h"
#include "billing/commodity/CommodityEdits.h"
#include "billing/commodity/CommodityHousekeeping.h"
#include "billing/commodity/CommoditySpecifications.h"
#include "billing/commodity/CommodityTypes.h"
#include "billing/commodity/CommodityUnits.h"
#include "billing/commodity/StockIn.h"
#include "billing/orders/StockLists.h"
#include "billing/orders/TerminalOrders.h"
#include "billing/rights/MoneyRights.h"
#include "billing/sale/CommoditySale.h"
#include "billing/sale/PurchaseCommissions.h"
#include "billing/sale/PurchaseList.h"
#include "billing/sale/PurchaseRefund.h"
#include "billing/sale/PurchasesToParkedOrder.h"
#include "billing/sale/SaleNotices.h"
#include "billing/session/Quota.h"
#include "billing/stock/CostCorrection.h"
#include "billing/stock/StockOut.h"
#include "billing/stock/StockTransfer.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/remote/WebsocketC.h"

#include <QDebug>
#include <QTimer>

namespace {

// The edit's picture is stored before its transaction and settled after it.
QJsonObject edited(CommodityEdits::Change change, const char *owner,
    QJsonObject (*write)(CommodityEdits::Change &), const QString &failMessage)
{
    // An edit that is not ready opens no transaction, but it still goes through settle for its
    // reply.
    if (change.ready()) {
        // The inner block ends the scope before settle runs, so the picture is dealt with once the
        // outcome is known.
        TransactionScope tx(owner);
        change.reply = CommittedReply::commitOnSuccess(tx, write(change), failMessage);
    }
    return CommodityEdits::settle(change);
}

// The quota question of goods added to a table's bill, asked before any transaction opens so that
// nothing the dialog's event loop delivers runs inside it. Only the cashier at this PC can answer:
// a terminal's addition that would reach the quota is refused. Empty when the addition may go on.
QJsonObject quotaRefusal(qint64 billingRecordId, double amount, int server)
{
    // Below the quota nothing is asked, and the empty object lets the addition go on.
    if (!Quota::reachesQuota(static_cast<int>(billingRecordId), amount))
        return {};
    // These three sources have nobody at the counter to answer. An order from WebsocketC::App that
    // reaches the quota is therefore refused without a dialog.
    const bool terminal
        = server == WebsocketC::MiniProgram || server == WebsocketC::App || server == WebsocketC::SmartScreen;
    // The second test covers calls made while a remote command is being served, whatever server
    // number they carry.
    if (terminal || WebsocketC::servingRemoteCommand())
        return BridgeReply::fail(WebsocketC::counterOnlyMessage());
    // A declined question gives an ok reply, not a failure. Callers must therefore test whether
    // the object is empty and not look at its status, or the cancelled goods would be added.
    if (!Quota::askAddition())
        return BridgeReply::ok(QStringLiteral("取消添加商品"));
    return {};
}

// The same for an addition to one of a table's lines.
QJsonObject quotaRefusal(int id, int number, int type, int server)
{
    // No value means that there is no table addition to ask about, and the caller gets the empty
    // object. Otherwise the bill and amount found here go to the overload above.
    const std::optional<PurchaseRefund::Addition> added = PurchaseRefund::tableAddition(id, number, type);
    return added ? quotaRefusal(added->billingRecordId, added->amount, server) : QJsonObject();
}

// The line number is a parameter because __LINE__ has to be expanded at the call to name the place
// in refund.
void boundary(const char *word, int line)
{
    qDebug().noquote() << SystemClock::now().toString(TimeText::kLogStamp) << word << "Commodity::refund"
                       << line;
}

} // namespace

Commodity::Commodity(QObject *parent)
    : QObject(parent)
{
}

QJsonObject Commodity::commodityList(QJsonObject data)
{
    return CommodityCatalogue::list(data);
}

// Searches by name, whereas the overload taking an object lists by the request's fields.
QJsonObject Commodity::commodityList(QString name)
{
    return CommodityCatalogue::search(name);
}

// prepareAdd runs before edited() is entered, and so before the transaction; writeAdd is passed as
// a pointer to be called inside it.
QJsonObject Commodity::addCommodity(QJsonObject data)
{
    return edited(CommodityEdits::prepareAdd(data), "Commodity::addCommodity", &CommodityEdits::writeAdd,
        QStringLiteral("添加失败"));
}

QJsonObject Commodity::updateCommodity(QJsonObject data)
{
    return edited(CommodityEdits::prepareUpdate(data), "Commodity::updateCommodity",
        &CommodityEdits::writeUpdate, QStringLiteral("修改失败"));
}

QJsonObject Commodity::deleteCommodity(int id)
{
    // The pattern of the plain writes below: the scope is opened first, the billing call is
    // evaluated as an argument within it, and the commit depends on the reply. Swapping the two
    // would leave the write outside the transaction.
    TransactionScope tx("Commodity::deleteCommodity");
    return CommittedReply::commitOnSuccess(tx, CommodityHousekeeping::remove(id), QStringLiteral("删除失败"));
}

QJsonObject Commodity::commoditySort(QJsonObject value)
{
    TransactionScope tx("Commodity::commoditySort");
    return CommittedReply::commitOnSuccess(
        tx, CommodityHousekeeping::sort(value), QStringLiteral("修改失败"));
}

// Opens no transaction scope here, unlike the sorting and deleting beside it.
QJsonObject Commodity::soldOut(QJsonObject value)
{
    return CommodityHousekeeping::soldOut(value);
}

QJsonObject Commodity::commodityRepertoryAsc(QJsonObject data)
{
    return CommodityHousekeeping::runningOut(data);
}

QJsonObject Commodity::listType(QJsonObject value)
{
    return CommodityTypes::list(value);
}

QJsonObject Commodity::addType(QJsonObject value)
{
    TransactionScope tx("Commodity::addType");
    return CommittedReply::commitOnSuccess(tx, CommodityTypes::add(value), QStringLiteral("添加失败"));
}

QJsonObject Commodity::updateType(QJsonObject value)
{
    TransactionScope tx("Commodity::updateType");
    return CommittedReply::commitOnSuccess(tx, CommodityTypes::update(value), QStringLiteral("修改失败"));
}

QJsonObject Commodity::deleteType(QJsonObject value)
{
    TransactionScope tx("Commodity::deleteType");
    return CommittedReply::commitOnSuccess(tx, CommodityTypes::remove(value), QStringLiteral("删除失败"));
}

QJsonObject Commodity::listUnits()
{
    return CommodityUnits::list();
}

QJsonObject Commodity::addUnits(QString name)
{
    TransactionScope tx("Commodity::addUnits");
    return CommittedReply::commitOnSuccess(tx, CommodityUnits::add(name), QStringLiteral("添加失败"));
}

QJsonObject Commodity::updateUnits(int id, QString name)
{
    TransactionScope tx("Commodity::updateUnits");
    return CommittedReply::commitOnSuccess(tx, CommodityUnits::update(id, name), QStringLiteral("修改失败"));
}

QJsonObject Commodity::deleteUnits(QJsonObject value)
{
    TransactionScope tx("Commodity::deleteUnits");
    return CommittedReply::commitOnSuccess(tx, CommodityUnits::remove(value), QStringLiteral("删除失败"));
}

QJsonObject Commodity::listArea(QString id)
{
    return CommodityAreas::list(id);
}

QJsonObject Commodity::addArea(QJsonObject value)
{
    TransactionScope tx("Commodity::addArea");
    return CommittedReply::commitOnSuccess(tx, CommodityAreas::add(value), QStringLiteral("添加失败"));
}

QJsonObject Commodity::updateArea(QJsonObject value)
{
    TransactionScope tx("Commodity::updateArea");
    return CommittedReply::commitOnSuccess(tx, CommodityAreas::update(value), QStringLiteral("修改失败"));
}

QJsonObject Commodity::deleteArea(int id)
{
    TransactionScope tx("Commodity::deleteArea");
    return CommittedReply::commitOnSuccess(tx, CommodityAreas::remove(id), QStringLiteral("删除失败"));
}

QJsonObject Commodity::addSurplus(QJsonObject value)
{
    TransactionScope tx("Commodity::addSurplus");
    return CommittedReply::commitOnSuccess(tx, StockIn::add(value), QStringLiteral("添加库存失败"));
}

QJsonObject Commodity::subSurplus(QJsonObject value)
{
    TransactionScope tx("Commodity::subSurplus");
    return CommittedReply::commitOnSuccess(tx, StockOut::take(value), QStringLiteral("修改失败"));
}

QJsonObject Commodity::allot(QJsonObject value)
{
    // One scope spans the whole transfer, so what StockTransfer::move writes is committed together
    // or not at all.
    TransactionScope tx("Commodity::allot");
    return CommittedReply::commitOnSuccess(tx, StockTransfer::move(value), QStringLiteral("调拨失败"));
}

QJsonObject Commodity::allotList(QJsonObject value)
{
    return StockTransfer::list(value);
}

QJsonObject Commodity::allotRevocation(QJsonObject value)
{
    // The revocation is a transaction of its own, separate from the one that stored the transfer.
    TransactionScope tx("Commodity::allotRevocation");
    return CommittedReply::commitOnSuccess(tx, StockTransfer::revoke(value), QStringLiteral("撤销失败"));
}

QJsonObject Commodity::updateCostPrice(QJsonObject value)
{
    TransactionScope tx("Commodity::updateCostPrice");
    return CommittedReply::commitOnSuccess(tx, CostCorrection::correct(value), QStringLiteral("修改失败"));
}

QJsonObject Commodity::listSpecification(QJsonObject value)
{
    return CommoditySpecifications::list(value);
}

QJsonObject Commodity::addSpecification(QJsonObject value)
{
    TransactionScope tx("Commodity::addSpecification");
    return CommittedReply::commitOnSuccess(
        tx, CommoditySpecifications::add(value), QStringLiteral("添加失败，内部错误"));
}

QJsonObject Commodity::updateSpecification(QJsonObject value)
{
    TransactionScope tx("Commodity::updateSpecification");
    return CommittedReply::commitOnSuccess(
        tx, CommoditySpecifications::update(value), QStringLiteral("修改失败，内部错误"));
}

QJsonObject Commodity::deleteSpecification(QJsonObject value)
{
    TransactionScope tx("Commodity::deleteSpecification");
    return CommittedReply::commitOnSuccess(
        tx, CommoditySpecifications::remove(value), QStringLiteral("删除失败"));
}

QJsonObject Commodity::poolCommodityPendingOrder(QJsonObject value)
{
    // Moving the purchases and creating the parked order share this scope, so goods are not left
    // half moved when a step fails.
    TransactionScope tx("Commodity::poolCommodityPendingOrder");
    return CommittedReply::commitOnSuccess(
        tx, PurchasesToParkedOrder::move(value), QStringLiteral("修改商品信息失败"));
}

QJsonObject Commodity::buyRecord(QJsonObject value)
{
    // Called ahead of every check, so requests that are refused further down pass through it too.
    SaleNotices::announceRequest(value);
    // A terminal's order finds the units of other terminals' orders let go once their time is over.
    if (MoneyRights::fromCustomer(int(JsonRead::integerOr(value.value(QStringLiteral("server")), 0))))
        TerminalOrders::releaseLapsed();
    // check fills this in from the request. It serves the quota question and the cloud refresh,
    // while CommoditySale::buyRecord is given the request itself.
    CommoditySale::Sale sale;
    if (const auto refusal = CommoditySale::check(value, &sale))
        return *refusal;
    // The quota is settled before the transaction opens; the sale checks again inside it.
    if (sale.tableSale()) {
        // Only table sales are asked about, since the quota belongs to a table's bill.
        const QJsonObject refusal
            = quotaRefusal(sale.billingRecordId, CommoditySale::quotaAmount(sale), sale.server);
        if (!refusal.isEmpty())
            return refusal;
    }
    // Opened only after the dialog is over; opening it earlier would hold the transaction while
    // the cashier decides.
    TransactionScope tx("Commodity::buyRecord");
    // The refresh below needs status 200 and both cloud ids. With userCloudId 7 and
    // userMemberCloudId 0, for example, the sale is stored but no refresh is queued.
    const QJsonObject reply
        = CommittedReply::commitOnSuccess(tx, CommoditySale::buyRecord(value), QStringLiteral("添加失败"));
    // A cloud member's sale: the day's figures and the chain's card use follow it to the cloud,
    // after its reply.
    if (reply.value(QStringLiteral("status")).toInt() == 200 && sale.userCloudId != 0
        && sale.userMemberCloudId != 0)
        QTimer::singleShot(0, &Initialize::instance(), [] { Initialize::instance().refreshCloudApart(); });
    // The zero timer fires from the event loop, so the reply is returned before the refresh
    // starts.
    return reply;
}

QJsonObject Commodity::buyList(int billing_record_id)
{
    return PurchaseList::list(billing_record_id);
}

// Changes the number on one purchase line. Type 0 is treated as a refund and other values as an
// addition, as the choice of failure text shows.
QJsonObject Commodity::refund(int id, int number, int type, int server)
{
    boundary("接口开始", __LINE__);
    // A reply that is not empty replaces the whole change: no transaction is opened and settle is
    // not called, but the closing log line is still written.
    QJsonObject reply = quotaRefusal(id, number, type, server);
    if (reply.isEmpty()) {
        // Declared outside the block because settle needs it after the transaction scope has
        // ended.
        PurchaseRefund::Outcome outcome;
        {
            TransactionScope tx("Commodity::refund");
            // The reply in the outcome is replaced by the one from the commit step, while its
            // other fields stay as change() left them for settle.
            outcome = PurchaseRefund::change(id, number, type);
            outcome.reply = CommittedReply::commitOnSuccess(tx, outcome.reply,
                type == 0 ? QStringLiteral("商品退款失败") : QStringLiteral("商品添加失败"));
        }
        // Runs after a failed change as well, so settle has to go by the reply in the outcome.
        PurchaseRefund::settle(outcome, server, type);
        reply = outcome.reply;
    }
    boundary("接口结束", __LINE__);
    return reply;
}

// Sets commissions from the page's request and answers with a reply; the overload below takes an
// id and returns nothing.
QJsonObject Commodity::upBuyRecord(QJsonObject value)
{
    TransactionScope tx("Commodity::upBuyRecord");
    return CommittedReply::commitOnSuccess(tx, PurchaseCommissions::name(value), QStringLiteral("提成设置失败"));
}

void Commodity::upBuyRecord(int id)
{
    TransactionScope tx("Commodity::upBuyRecord");
    // follow reports success as a bool. Without the commit, what it wrote is dropped when the
    // scope ends.
    if (PurchaseCommissions::follow(id))
        tx.commit();
}

// This and the four lists after it are reads from StockLists, so they need no transaction.
QJsonObject Commodity::commodityInventoryRecord(QJsonObject value)
{
    return StockLists::movements(value);
}

QJsonObject Commodity::commoditySurplusList(QJsonObject value)
{
    return StockLists::batches(value);
}

QJsonObject Commodity::commodityOnlyRecord(QJsonObject value)
{
    return StockLists::journal(value);
}

QJsonObject Commodity::commoditySellList(QJsonObject value)
{
    return StockLists::sales(value);
}

QJsonObject Commodity::integralExchangeRecord(QJsonObject value)
{
    return StockLists::exchanges(value);
}
