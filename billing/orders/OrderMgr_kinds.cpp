#include "app/state/globals.h"
#include "billing/assistants/SingleAssistantBills.h"
#include "billing/commodity/CommodityPrices.h"
#include "billing/kernel/Money.h"
#include "billing/orders/OrderMgr.h"
#include "billing/pass/AssistantTimes.h"
#include "billing/pass/BillingMgr.h"
#include "billing/sale/CommoditySale.h"
#include "billing/sale/PurchaseRefund.h"
#include "billing/stock/StockDeduction.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/assistantRecord.h"
#include "db/tables/billingCouponRecord.h"
#include "db/tables/billingRecord.h"
#include "db/tables/income.h"
#include "db/tables/orders.h"
#include "db/tables/userBuyRecord.h"
#include "services/BridgeReply.h"
#include "services/IdList.h"
#include "services/JsonRead.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <stdexcept>

// The processors of each kind of order. Each runs inside the reversal's one transaction and
// answers a reply; anything but status 200 makes the reversal roll everything back, so every
// write that fails fails the reversal.

namespace {

int statusOf(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("status")).toInt();
}

// Amounts in the statement counters: the exact cents.
QString amount(double value)
{
    return Money::fixed(value);
}

// Lowers counters of the business day of the reversal time.
bool lowerCounters(const QString &regretTime, const QString &assignments)
{
    return Database::statement(regretTime,
        QStringLiteral("UPDATE statement SET ") + assignments + QStringLiteral(" WHERE date = '")
            + regretTime.left(10) + QStringLiteral("'"));
}

bool run(const QString &sql, const char *function, int line, Mirror mirror = Mirror::Update)
{
    return Write::run(sql, mirror, function, line);
}

// The checkout prices a bill's services moments before it books the payment: a service's `timer`
// that near its payment is the moment it was priced to.
constexpr qint64 kPricedAtPayment = 60;

// Ends each assistant of the bills `group` paid while it ran where it was priced at its payment
// (one timed to finish where its countdown ran out, if that came first), so priced again it keeps
// the time and money it was paid with. One paused at the payment had its paused seconds counted
// to that same moment: its pause, still open, ends there too.
bool endPaidServices(const QString &group, const char *function)
{
    struct Ended
    {
        qint64 id;
        QString end;
        qint64 pause; // the open pause row, 0 none
        qint64 pausedSeconds;
    };
    QList<Ended> ends;
    bool readable = true;
    const bool read = eachRow(
        QStringLiteral(
            "SELECT a.id, a.pay_time, a.way, a.way_type, a.timer, a.way_second, p.id, p.start FROM "
            "assistantRecord a LEFT JOIN stopRecord p ON p.id = (SELECT min(id) FROM stopRecord WHERE "
            "switchType = 0 AND type = 1 AND parent_id = a.id) WHERE a.billing_record_id IN (")
            + group
            + QStringLiteral(
                ") AND a.status = 1 AND coalesce(a.end_time, '') = '' AND coalesce(a.pay_time, '') "
                "!= '' ORDER BY a.id"),
        {}, function, [&](const QSqlQuery &q) {
            const QDateTime paid = TimeText::parse(q.value(1).toString());
            if (!paid.isValid()) {
                readable = false;
                return;
            }
            QDateTime end = paid;
            const QDateTime counted = TimeText::parse(q.value(4).toString());
            if (counted.isValid() && std::abs(paid.secsTo(counted)) <= kPricedAtPayment)
                end = counted;
            if (q.value(2).toInt() == 1 && q.value(3).toInt() == 2 && counted.isValid())
                end = std::min(end, counted.addSecs(q.value(5).toLongLong()));
            // The pause's seconds on the wall clock, as the pause rows count them.
            QDateTime paused;
            const qint64 seconds = AssistantTimes::read(q.value(7).toString(), &paused)
                ? AssistantTimes::wallSeconds(paused, end)
                : 0;
            ends.append({ q.value(0).toLongLong(), AssistantTimes::text(end), q.value(6).toLongLong(),
                std::max<qint64>(seconds, 0) });
        });
    if (!read || !readable)
        return false;
    for (const Ended &e : qAsConst(ends)) {
        if (!run(QStringLiteral("UPDATE assistantRecord SET end_time = ") + SqlQuote::text(e.end)
                    + QStringLiteral(" WHERE id = ") + SqlQuote::integer(e.id),
                function, __LINE__))
            return false;
        if (e.pause > 0
            && !run(QStringLiteral("UPDATE stopRecord SET switchType = 1, end = ") + SqlQuote::text(e.end)
                    + QStringLiteral(", second = ") + SqlQuote::integer(e.pausedSeconds)
                    + QStringLiteral(" WHERE id = ") + SqlQuote::integer(e.pause),
                function, __LINE__))
            return false;
    }
    return true;
}

} // namespace

// ---- commodity orders ---------------------------------------------------------------------

std::optional<QJsonObject> OrderMgr::refundOrderPayments(
    OrderInfo &order, const QString &orderIdText, int &isReturn, const QString &regretTime, int orderType)
{
    if (isReturn == 1) {
        const QJsonObject online = onLinePayRefundBefor(orderIdText);
        if (statusOf(online) != 200)
            return online;
        isReturn = 0;
    }
    // The card uses of goods are booked under code 2, of an assistant bill under 4.
    QJsonObject reply;
    const QList<MemberRefundInfo> infos = getMemberRefundInfos(order.id, orderType == 6 ? 4 : 2);
    if (!infos.isEmpty()
        && !processMultipleMemberRefunds(
            infos, order.id, orderIdText, isReturn, regretTime, orderType, reply))
        return reply;
    return std::nullopt;
}

QJsonObject OrderMgr::processCommodityOrderRegret(OrderInfo &order, QString orderIdText, QJsonObject pay,
    int &isReturn, QString regretTime, int isScreenAlone)
{
    const char *const function = "OrderMgr::processCommodityOrderRegret";
    qInfo().noquote() << "[processCommodityOrderRegret] 处理商品订单反结账，订单ID:" << orderIdText;
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("商品订单反结账失败"));
    try {
        if (const auto refused = refundOrderPayments(order, orderIdText, isReturn, regretTime, 2))
            return *refused;
        // The day and shift the goods were sold keep them; the reversal's own show them taken back.
        if (!tables::userBuyRecord::keepReversal(order.id, regretTime, function, __LINE__))
            return failed;

        // The counters come down by what the sale put in: a counter sale booked its goods with the
        // erase included, the payment of a parked order its goods alone.
        const auto parked
            = firstRow(QStringLiteral("select pending from orders where id = ?"), { order.id }, function);
        if (!parked)
            return failed;
        const double goods = order.order_price + (parked->value(0).toInt() == 0 ? order.erase_price : 0);
        QString counters;
        if (!Money::isZero(goods, Money::Precision::Cents))
            counters = QStringLiteral("commodityPrice = commodityPrice - ") + amount(goods);
        if (Money::isPositive(order.erase_price, Money::Precision::Cents))
            counters += (counters.isEmpty() ? QString() : QStringLiteral(", "))
                + QStringLiteral("omitLooseChange = omitLooseChange - ") + amount(order.erase_price);
        if (!counters.isEmpty() && !lowerCounters(regretTime, counters))
            return failed;

        if (!run(QStringLiteral("UPDATE orders SET is_free = 0, status = 5, erase_price = 0 WHERE id = %1")
                     .arg(order.id),
                function, __LINE__))
            return BridgeReply::fail(QStringLiteral("更新订单状态失败"));
        double written = 0;
        if (!pay.isEmpty() && !bookRefundLines(pay, order.id, 2, order.user_id, &written))
            return failed;

        QStringList purchases;
        QList<QPair<qint64, int>> lines;
        eachRow(QStringLiteral(
                    "SELECT id, number FROM userBuyRecord WHERE billing_record_id = 0 AND is_pay = 1 AND "
                    "is_refund = 0 AND order_id = ? ORDER BY id"),
            { order.id }, function, [&](const QSqlQuery &q) {
                lines.append({ q.value(0).toLongLong(), q.value(1).toInt() });
            });
        for (const auto &line : lines) {
            qInfo().noquote() << "退款商品: record_id=" << line.first << ", number=" << line.second;
            const QJsonObject returned = PurchaseRefund::returnForReversal(line.first, line.second);
            if (statusOf(returned) != 200)
                return returned;
            purchases << QString::number(line.first);
        }
        if (!processInventoryRestore(order.id))
            return failed;
        if (!processDividendRecords(order.id, regretTime, 2))
            return failed;

        int refundOrder = 0;
        if (isScreenAlone < 1) {
            refundOrder = createCommodityRefundOrder(order, regretTime, purchases.join(QLatin1Char(',')));
            if (refundOrder < 1)
                return BridgeReply::fail(QStringLiteral("创建退款订单失败"));
            // The goods came back to the stock: the copy holds none of them until it is paid.
            if (!tables::userBuyRecord::releaseCopy(refundOrder, function, __LINE__))
                return failed;
            // The goods come back at the prices they were sold for; the staff price goes with
            // the reversed order.
            if (order.interior_id != 0) {
                const QJsonObject released
                    = CommodityPrices::bindInterior(QJsonObject { { QStringLiteral("id"), refundOrder },
                        { QStringLiteral("interior"), 0 }, { QStringLiteral("type"), 1 } });
                if (statusOf(released) != 200)
                    return released;
            }
        }
        QJsonObject ok = BridgeReply::ok(QStringLiteral("商品订单反结账成功"));
        ok.insert(QStringLiteral("refund_order_id"), refundOrder);
        ok.insert(QStringLiteral("is_refund_order"), 1);
        qInfo().noquote() << "[processCommodityOrderRegret] 商品订单反结账成功";
        return ok;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[processCommodityOrderRegret] 异常:" << e.what();
        return QJsonObject { { QStringLiteral("status"), 500 },
            { QStringLiteral("message"),
                QStringLiteral("商品订单反结账异常: %1").arg(QString::fromUtf8(e.what())) } };
    }
}

int OrderMgr::createCommodityRefundOrder(OrderInfo &order, QString regretTime, QString purchaseIds)
{
    Q_UNUSED(regretTime);
    QList<qint64> ids;
    if (!IdList::parse(purchaseIds, &ids) || ids.isEmpty()) {
        qInfo().noquote() << "未找到退款商品数据";
        return 0;
    }
    QJsonObject data;
    eachRow(QStringLiteral(
                "SELECT id, area_id, billing_record_id, commodity_id, commodity_name, number, unit_price, "
                "specification, attribute FROM userBuyRecord WHERE id in (")
            + IdList::join(ids) + QStringLiteral(") ORDER BY id"),
        {}, "OrderMgr::createCommodityRefundOrder", [&](const QSqlQuery &q) {
            QJsonObject line { { QStringLiteral("area_id"), q.value(1).toLongLong() },
                { QStringLiteral("billing_record_id"), q.value(2).toLongLong() },
                { QStringLiteral("commodity_id"), q.value(3).toLongLong() },
                { QStringLiteral("commodity_name"), q.value(4).toString() },
                { QStringLiteral("number"), q.value(5).toLongLong() },
                { QStringLiteral("unit_price"), q.value(6).toDouble() },
                { QStringLiteral("specification"), q.value(7).toString() },
                { QStringLiteral("attribute"), q.value(8).toString() } };
            QStringList workers;
            eachRow(QStringLiteral(
                        "SELECT worker_id FROM divideRecord WHERE parent_id = ? AND dividePrice >= 0 AND "
                        "type = 1 ORDER BY id"),
                { q.value(0) }, "OrderMgr::createCommodityRefundOrder",
                [&](const QSqlQuery &w) { workers << w.value(0).toString(); });
            workers.removeDuplicates();
            if (!workers.isEmpty())
                line.insert(QStringLiteral("divedePerson"), workers.join(QLatin1Char(',')));
            data.insert(QString::number(data.size()), line);
        });
    if (data.isEmpty()) {
        qInfo().noquote() << "未找到退款商品数据";
        return 0;
    }
    const QJsonObject sale { { QStringLiteral("billing_record_id"), 0 }, { QStringLiteral("is_pay"), 0 },
        { QStringLiteral("is_back"), 1 }, { QStringLiteral("status"), 0 },
        { QStringLiteral("remark"), order.remark + QStringLiteral("(商品反结账)") },
        { QStringLiteral("data"), data } };
    const QJsonObject reply = CommoditySale::buyRecord(sale);
    if (statusOf(reply) != 200) {
        qWarning().noquote() << "[createCommodityRefundOrder] 调用commodity.buyRecord()失败:"
                             << reply.value(QStringLiteral("message")).toString();
        return 0;
    }
    return reply.value(QStringLiteral("order_id")).toInt();
}

bool OrderMgr::processInventoryRestore(int orderId)
{
    qInfo().noquote() << "processInventoryRestore: 恢复订单" << orderId << "的库存";
    return StockDeduction::restoreOrder(orderId);
}

// ---- table-fee orders ---------------------------------------------------------------------

QJsonObject OrderMgr::processBillingOrderRegret(OrderInfo &order, QString billingId, QString orderIdText,
    QJsonObject pay, int &isReturn, QString regretTime)
{
    const char *const function = "OrderMgr::processBillingOrderRegret";
    qInfo().noquote() << "[processBillingOrderRegret] 处理台费订单反结账，订单ID:" << orderIdText;
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("台费订单反结账失败"));
    try {
        qint64 bill = 0;
        if (!JsonRead::integer(billingId, &bill) || bill < 1)
            return BridgeReply::fail(QStringLiteral("未找到账单记录"));
        const int returnFlag = isReturn;
        const QString group = Database::relatedBillingIds(billingId);
        qInfo().noquote() << "关联账单IDs:" << group;

        if (returnFlag == 1 && !group.isEmpty()) {
            const QString orders = getRelatedOrderIds(group);
            if (!orders.isEmpty()) {
                const QJsonObject online = onLinePayRefundBefor(orders);
                if (statusOf(online) != 200)
                    return online;
                isReturn = 0;
            }
        }
        QJsonObject reply;
        const QList<MemberRefundInfo> infos = getMemberRefundInfos(int(bill), 1, order.id);
        if (!infos.isEmpty()
            && !processMultipleMemberRefunds(infos, int(bill), orderIdText, isReturn, regretTime, 1, reply))
            return reply;

        // A free bill's amount given stays with the shift it was given in; the orders stay counted
        // on the day they were paid; the goods and the sessions stay with the shift they were paid
        // in, as they were.
        const QString others = group.isEmpty() ? QString() : getRelatedOrderIds(group, order.id);
        const QString reversed
            = QString::number(order.id) + (others.isEmpty() ? QString() : QStringLiteral(",") + others);
        if (!tables::orders::keepFreeReversal(reversed, regretTime, function, __LINE__)
            || !tables::orders::keepReversal(reversed, regretTime, function, __LINE__)
            || !tables::userBuyRecord::keepReversal(order.id, regretTime, function, __LINE__)
            || !tables::billingRecord::keepReversal(group, regretTime, function, __LINE__))
            return failed;
        // The order leaves its shift as its sessions do (kept above as paid): paid again, the next
        // handover takes it.
        if (!run(QStringLiteral(
                     "UPDATE orders SET billing_id = '%1', status = 5, pay_price = 0, erase_price = %2, "
                     "pay_time = '', payTime = 0, job_id = 0 WHERE id = %3")
                     .arg(QString::number(bill), amount(order.erase_price))
                     .arg(order.id),
                function, __LINE__))
            return BridgeReply::fail(QStringLiteral("更新订单状态失败"));

        tables::billingRecord::Held heldBefore;
        if (!group.isEmpty()) {
            if (!others.isEmpty()
                && !run(QStringLiteral(
                            "UPDATE orders SET is_free = 0, pay_time = '', payTime = 0, pay_price = 0, "
                            "user_id = 0, member_id = 0, user_member_cloud_id = 0, origin_stadium = 0, "
                            "user_cloud_id = 0 WHERE id IN (")
                        + others + QLatin1Char(')'),
                    function, __LINE__))
                return failed;
            // What the bills hold, read before anything is written: the part no payment line gives
            // back (goods a card paid at the table) stays with the bill.
            heldBefore = tables::billingRecord::held(group);
            // The sessions leave their shift as the goods and assistants do: paid again, the next
            // handover takes them.
            if (!run(QStringLiteral(
                         "UPDATE billingRecord SET erase_price = 0, is_pay = 0, pay_time = '', payTime = 0, "
                         "job_id = 0 WHERE id IN (")
                        + group + QLatin1Char(')'),
                    function, __LINE__)
                || !run(QStringLiteral("UPDATE billingRecord SET type = 5 WHERE id = %1").arg(bill), function,
                    __LINE__))
                return failed;
        }
        // The bill's aggregate payments are booked back only where the service gives them back,
        // also when no line is given back by hand.
        const bool onlineBack = returnFlag == 1 && !m_plan.orderIds.isEmpty();
        if ((!pay.isEmpty() || onlineBack)
            && !handleCashPaymentRefund(QString::number(bill), pay, order.user_id, onlineBack))
            return failed;
        // What is left paid, none when all went back: the next checkout takes the bill's price less
        // it.
        if (!group.isEmpty() && !tables::billingRecord::keepHeld(group, bill, heldBefore, function, __LINE__))
            return failed;
        if (!group.isEmpty()) {
            // The counters are read before the bills lose their paid mark.
            if (!updateStatistics(order, group, regretTime))
                return failed;
            const QString id = QString::number(order.id);
            // The assistants, goods and coupon lines leave their shift too: paid again, the next
            // handover takes them. A service paid while it ran ends first where it was paid (one
            // timed to finish, where its countdown ended if that came first): priced again, it
            // keeps the time it was paid for instead of running on to the present.
            if (!tables::assistantRecord::keepReversal(group, regretTime, function, __LINE__)
                || !endPaidServices(group, function)
                || !run(QStringLiteral("UPDATE assistantRecord SET status = 2, pay_time = '', payTime = 0, "
                                       "job_id = 0 WHERE billing_record_id IN (")
                        + group + QStringLiteral(") AND status IN (0,1,2,3)"),
                    function, __LINE__)
                || !run(QStringLiteral(
                            "UPDATE userBuyRecord SET is_pay = 0, pay_time = '', payTime = 0, job_id = 0 "
                            "WHERE "
                            "billing_record_id > 0 AND is_pay = 1 AND is_refund = 0 AND order_id = ")
                        + id,
                    function, __LINE__)
                || !tables::billingCouponRecord::keepReversal(group, regretTime, function, __LINE__)
                || !run(QStringLiteral(
                            "UPDATE billingCouponRecord SET billing_pay_time = '', realCostOfBill = 0, "
                            "job_id = 0 WHERE billing_id IN (")
                        + group + QLatin1Char(')'),
                    function, __LINE__))
                return failed;
            // The bill's earlier payment lines keep their paid mark: they belong to the day and
            // shift that took them. What the bill still keeps of them is in what it holds
            // (tables::billingRecord::held), which its next checkout counts as paid.
        }
        if (!processInventoryRestore(order.id) || !processDividendRecords(order.id, regretTime, 1))
            return failed;
        // The day and shift first paid keep their rows; the reversal books the negatives on its own.
        if (!tables::income::bookReversal(order.id, regretTime, function, __LINE__))
            return failed;
        // The bills are priced again inside the reversal: a pass that cannot store its work fails it.
        for (qint64 id : IdList::read(group)) {
            if (!BillingMgr::GetInstance().CalculateCostHander(int(id), 0))
                return BridgeReply::fail(QStringLiteral("台费订单反结账失败，账单重新计费失败"));
        }
        qInfo().noquote() << "[processBillingOrderRegret] 台费订单反结账成功";
        return BridgeReply::ok(QStringLiteral("台费订单反结账成功"));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[processBillingOrderRegret] 异常:" << e.what();
        return QJsonObject { { QStringLiteral("status"), 500 },
            { QStringLiteral("message"),
                QStringLiteral("台费订单反结账异常: %1").arg(QString::fromUtf8(e.what())) } };
    }
}

bool OrderMgr::updateStatistics(OrderInfo &order, QString billingIds, QString regretTime)
{
    const double fees = Database::selectPrice(
        QStringLiteral("SELECT SUM(site_use_fee-round_amount) as price FROM billingRecord WHERE id IN (")
        + billingIds + QLatin1Char(')'));
    const double coupons = Database::selectPrice(
        QStringLiteral("SELECT SUM(total_price) as price FROM billingCouponRecord WHERE billing_id IN (")
        + billingIds + QLatin1Char(')'));
    // The table's goods stay out of the day's goods takings: its close never added them there.
    const QString sql = QStringLiteral(
        "coupon = coupon - %1, poolTablePrice = poolTablePrice - %2, omitLooseChange = omitLooseChange - %3")
                            .arg(amount(coupons), amount(fees), amount(order.erase_price));
    qInfo().noquote() << "统计更新recode:" << sql;
    return lowerCounters(regretTime, sql);
}

// ---- assistant orders ---------------------------------------------------------------------

QJsonObject OrderMgr::processAssistantOrderRegret(
    OrderInfo &order, QString orderIdText, QJsonObject pay, int &isReturn, QString regretTime)
{
    const char *const function = "OrderMgr::processAssistantOrderRegret";
    const QString label = QStringLiteral("助教") + g_strSuperAssistantMessage;
    qInfo().noquote() << "[processAssistantOrderRegret] 处理助教事假订单反结账，订单ID:" << orderIdText;
    const QJsonObject failed = BridgeReply::fail(label + QStringLiteral("订单反结账失败"));
    try {
        if (const auto refused = refundOrderPayments(order, orderIdText, isReturn, regretTime, 6))
            return *refused;
        // The day and shift the bill was paid keep its assistants (the order itself is kept by the
        // reversal); the reversal's own show them taken back.
        if (!tables::assistantRecord::keepOrderReversal(order.id, regretTime, function, __LINE__))
            return failed;
        if (!run(QStringLiteral("UPDATE orders SET is_free = 0, status = 5, pay_price = 0 WHERE id = %1")
                     .arg(order.id),
                function, __LINE__))
            return BridgeReply::fail(QStringLiteral("更新订单状态失败"));
        double written = 0;
        if (!pay.isEmpty() && !bookRefundLines(pay, order.id, 6, order.user_id, &written))
            return failed;
        if (!run(QStringLiteral("UPDATE assistantRecord SET status = 4 WHERE merge_id = 0 AND order_id = %1")
                     .arg(order.id),
                function, __LINE__))
            return failed;

        const QJsonObject records
            = Database::selectList(QStringLiteral("SELECT * FROM assistantRecord WHERE order_id = ")
                + QString::number(order.id) + QStringLiteral(" ORDER BY id"));
        if (records.contains(QStringLiteral("message")))
            return failed;
        QJsonObject assistants;
        for (int i = 0; i < records.size(); ++i) {
            QJsonObject record = records.value(QString::number(i)).toObject();
            record.insert(QStringLiteral("stadium_assistant_price_regret"),
                RowSet::number(record, "stadium_assistant_price"));
            record.insert(
                QStringLiteral("single_assistant_price"), RowSet::number(record, "single_assistant_price"));
            assistants.insert(QString::number(i), record);
        }
        // The same services, parked again at the prices they were sold for. The parking runs in
        // the reversal's transaction: a refusal would lose the services, so it fails the reversal.
        const QJsonObject parked = SingleAssistantBills::park(
            QJsonObject { { QStringLiteral("remark"), QStringLiteral("助教反结账") },
                { QStringLiteral("regret"), 1 }, { QStringLiteral("assistant"), assistants } });
        if (statusOf(parked) != 200)
            return parked;
        qInfo().noquote() << "[processAssistantOrderRegret] 助教事假订单反结账成功";
        return BridgeReply::ok(label + QStringLiteral("订单反结账成功"));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[processAssistantOrderRegret] 异常:" << e.what();
        return QJsonObject { { QStringLiteral("status"), 500 },
            { QStringLiteral("message"),
                label + QStringLiteral("订单反结账异常: ") + QString::fromUtf8(e.what()) } };
    }
}

// ---- card sale and renewal orders ---------------------------------------------------------

QList<OrderMgr::MemberRechargeRecord> OrderMgr::getMemberRechargeRecords(int orderId, int kind)
{
    QList<MemberRechargeRecord> records;
    const QString sql
        = QStringLiteral("SELECT member_id, SUM(top_up), SUM(give) FROM memberCardRefillRecord WHERE type = "
                         "? AND order_id = ? GROUP BY member_id ORDER BY MIN(id)");
    QSqlQuery q(g_dbLocal);
    q.prepare(sql);
    q.addBindValue(kind);
    q.addBindValue(orderId);
    if (!q.exec()) {
        Database::recordError(sql, QStringLiteral("OrderMgr::getMemberRechargeRecords"), __LINE__);
        throw std::runtime_error("充值记录读取失败");
    }
    while (q.next()) {
        MemberRechargeRecord r;
        r.member_id = q.value(0).toInt();
        r.top_up = q.value(1).toDouble();
        r.give = q.value(2).toDouble();
        records << r;
        qInfo().noquote() << "充值记录: member_id=" << r.member_id << ", top_up=" << r.top_up
                          << ", give=" << r.give << ", total=" << r.total();
    }
    return records;
}

namespace {

// Calendar days of a card's term; 0 when either end cannot be read.
qint64 termDays(const OrderMgr::MemberCardInfo &card)
{
    const QDateTime start = TimeText::parse(card.start_time);
    const QDateTime end = TimeText::parse(card.end_time);
    if (!start.isValid() || !end.isValid())
        return 0;
    return start.date().daysTo(end.date());
}

QString general(double value)
{
    return Money::centsText(value);
}

} // namespace

QJsonObject OrderMgr::processMemberRechargeRegret(
    OrderInfo &order, QString orderIdText, QJsonObject pay, int &isReturn, QString regretTime)
{
    const char *const function = "OrderMgr::processMemberRechargeRegret";
    const int kind = order.type == 3 ? 1 : 2;
    const QString word = kind == 1 ? QStringLiteral("充值") : QStringLiteral("续费");
    qInfo().noquote() << "[processMemberRechargeRegret] 处理会员卡" << word
                      << "订单反结账，订单ID:" << orderIdText;
    try {
        const QList<MemberRechargeRecord> records = getMemberRechargeRecords(order.id, kind);
        if (records.isEmpty())
            return BridgeReply::fail(QStringLiteral("未找到会员卡充值记录"));
        const auto refuse = [&](int member, const QString &message, const QString &reason) {
            Database::operationLog(QStringLiteral("重要"), QStringLiteral("定单"), QStringLiteral("反结账"),
                orderIdText + QStringLiteral("号会员卡") + word + QStringLiteral("订单:反结账失败，会员卡")
                    + QString::number(member) + reason);
            return BridgeReply::fail(message);
        };
        for (const MemberRechargeRecord &r : records) {
            const MemberCardInfo card = getMemberCardInfo(r.member_id);
            const double total = r.total();
            if (!card.found)
                return refuse(r.member_id, QStringLiteral("反结账失败，会员卡ID:%1不存在").arg(r.member_id),
                    QStringLiteral("会员卡不存在"));
            if ((card.type == 1 || card.type == 5)
                && Money::exceeds(total, card.balance, Money::Precision::Cents))
                return refuse(r.member_id,
                    QStringLiteral("反结账失败，会员卡余额不足：需从卡内扣回%1元，当前余额%2元")
                        .arg(Money::fixed(total), Money::fixed(card.balance)),
                    QStringLiteral("余额不足"));
            if ((card.type == 2 || card.type == 3)
                && Money::exceeds(total, card.times, Money::Precision::Cents))
                return refuse(r.member_id,
                    QStringLiteral("反结账失败，会员卡ID:%1次数不足，需要:%2，当前:%3")
                        .arg(QString::number(r.member_id), general(total), QString::number(card.times)),
                    QStringLiteral("次数不足"));
            if ((card.type == 4 || card.type == 6)
                && Money::exceeds(total, double(termDays(card)), Money::Precision::Cents))
                return refuse(r.member_id,
                    QStringLiteral("反结账失败，会员卡ID:%1期限不足，需要:%2天，剩余:%3天")
                        .arg(QString::number(r.member_id), general(total), QString::number(termDays(card))),
                    QStringLiteral("期限不足"));
        }
        for (const MemberRechargeRecord &r : records) {
            const int points = getMemberOrderIntegral(r.member_id, order.id);
            if (points <= 0)
                continue;
            const MemberCardInfo card = getMemberCardInfo(r.member_id);
            if (card.integral < points)
                return refuse(r.member_id,
                    QStringLiteral("反结账失败，会员卡ID:%1积分不足，需要:%2，当前:%3")
                        .arg(r.member_id)
                        .arg(points)
                        .arg(card.integral),
                    QStringLiteral("积分不足"));
        }
        if (isReturn == 1) {
            const QJsonObject online = onLinePayRefundBefor(orderIdText);
            if (statusOf(online) != 200)
                return online;
            isReturn = 0;
        }
        double totals = 0;
        double gifts = 0;
        bool moneyCards = false;
        for (const MemberRechargeRecord &r : records) {
            const MemberCardInfo card = getMemberCardInfo(r.member_id);
            const QString member = QString::number(r.member_id);
            const double total = r.total();
            if (card.type == 1 || card.type == 5) {
                moneyCards = true;
                totals += total;
                gifts += r.give;
            }
            const int points = std::max(getMemberOrderIntegral(r.member_id, order.id), 0);
            if (points > 0
                && !Write::insert(
                    QStringLiteral("INSERT INTO userMemberIntegral (member_id, integral, type, order_id, "
                                   "time) VALUES (%1, -%2, %3, %4, %5)")
                        .arg(member)
                        .arg(points)
                        .arg(order.type)
                        .arg(order.id)
                        .arg(SqlQuote::text(regretTime)),
                    QStringLiteral("userMemberIntegral"), function, __LINE__))
                return BridgeReply::fail(QStringLiteral("插入积分记录失败，member_id=%1").arg(member));
            const QString integral = QString::number(card.integral - points);
            QString update;
            if (card.type == 1 || card.type == 5) {
                update = QStringLiteral("UPDATE userMember SET balance = %1, integral = %2 WHERE id = %3")
                             .arg(Money::fixed(card.balance - total), integral, member);
            } else if (card.type == 2 || card.type == 3) {
                update = QStringLiteral("UPDATE userMember SET times = %1, integral = %2 WHERE id = %3")
                             .arg(QString::number(card.times - qint64(std::trunc(total))), integral, member);
            } else if (card.type == 4 || card.type == 6) {
                const qint64 n = qint64(std::trunc(total));
                const qint64 d = termDays(card);
                const QString end = n < d
                    ? TimeText::parse(card.end_time).date().addDays(-n).toString(TimeText::kDate)
                        + QStringLiteral(" 23:59:59")
                    : card.start_time;
                update = QStringLiteral("UPDATE userMember SET end_time = %1, integral = %2 WHERE id = %3")
                             .arg(SqlQuote::text(end), integral, member);
            }
            if (update.isEmpty() || !Write::run(update, Mirror::Update, function, __LINE__))
                return BridgeReply::fail(QStringLiteral("更新会员卡失败，member_id=%1").arg(member));
            const double after = (card.type == 1 || card.type == 5) ? card.balance - total : card.balance;
            if (!Write::insert(
                    QStringLiteral("INSERT INTO memberCardRefillRecord (balance, user_id, member_id, top_up, "
                                   "give, type, time, admin, order_id) VALUES (%1, %2, %3, -%4, -%5, %6, %7, "
                                   "%8, %9)")
                        .arg(Money::fixed(after), QString::number(order.user_id), member,
                            Money::fixed(r.top_up), Money::fixed(r.give), QString::number(kind),
                            SqlQuote::text(regretTime), SqlQuote::text(g_strOperatorName))
                        .arg(order.id),
                    QStringLiteral("memberCardRefillRecord"), function, __LINE__))
                return BridgeReply::fail(QStringLiteral("插入退款记录失败，member_id=%1").arg(member));
        }
        // The order itself is kept by the reversal, so the day and shift it was paid keep it and
        // its refill rows.
        if (!run(QStringLiteral("UPDATE orders SET is_free = 0, status = 5 WHERE id = %1").arg(order.id),
                function, __LINE__))
            return BridgeReply::fail(QStringLiteral("更新订单状态失败"));
        // The refund lines sit beside the sale's own lines: a card sale's under its card, a
        // renewal's under its order.
        double written = 0;
        const qint64 owner = order.type == 3 ? order.member_id : order.id;
        if (!pay.isEmpty() && !bookRefundLines(pay, owner, order.type, order.user_id, &written))
            return BridgeReply::fail(QStringLiteral("会员卡") + word + QStringLiteral("订单反结账失败"));
        // The day's counters come down by what the sale or refill put in: money cards brought
        // their value and gift into the deposits, a sale counted a new card at its price.
        QStringList counters;
        if (moneyCards) {
            counters << QStringLiteral("memberDepositAmount = memberDepositAmount - ") + amount(totals)
                     << QStringLiteral("memberGiveAmount = memberGiveAmount - ") + amount(gifts);
        }
        if (order.type == 3)
            counters << QStringLiteral("memberPrice = memberPrice - ") + amount(order.pay_price)
                     << QStringLiteral("newMemberCount = newMemberCount - 1");
        else if (moneyCards && Money::isPositive(order.pay_price, Money::Precision::Cents))
            counters << QStringLiteral("memberCardRenewPay = memberCardRenewPay - ")
                    + amount(order.pay_price);
        if (!counters.isEmpty() && !lowerCounters(regretTime, counters.join(QStringLiteral(", "))))
            return BridgeReply::fail(QStringLiteral("会员卡") + word + QStringLiteral("订单反结账失败"));
        qInfo().noquote() << "[processMemberRechargeRegret] 会员卡订单反结账成功";
        return BridgeReply::ok(word + QStringLiteral("订单反结账成功"));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[processMemberRechargeRegret] 异常:" << e.what();
        return QJsonObject { { QStringLiteral("status"), 500 },
            { QStringLiteral("message"),
                QStringLiteral("会员卡%1订单反结账异常: %2").arg(word, QString::fromUtf8(e.what())) } };
    }
}
