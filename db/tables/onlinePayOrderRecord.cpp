/*
 * Reads online payments from the local database to tell a settlement what it has to wait for and
 * whether a payment may be booked. outstanding lists an order's open and paid transactions,
 * transaction loads a single row, and paymentRefusal builds on that row and on the sum of its
 * payRecord lines. The two row reads record a failed query under the caller's function name and
 * leave `read` false, so check it before using the other fields.
 */
#include "db/tables/onlinePayOrderRecord.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/SqlQuote.h"

#include <QDebug>
#include <QSqlQuery>

tables::onlinePayOrderRecord::Outstanding tables::onlinePayOrderRecord::outstanding(
    qint64 ordersId, const char *function)
{
    Outstanding out;
    QSqlQuery q(g_dbLocal);
    // A payment given back in full is no longer the order's money; one its bill books already
    // (reversed keeping it) is paid on the bill.
    q.prepare(QStringLiteral("select status, id from online_pay_order_record where orders_tb_id = ? and "
                             "(status = 1 or (status = 8 and coalesce(source, 0) = 0 and "
                             "coalesce(ready_pay, 0) <> 1 and "
                             "coalesce(pay_amt, 0) - coalesce(refund_amt, 0) >= 0.005 and "
                             "coalesce((select sum(p.money) from payRecord p where p.is_online_pay = 1 and "
                             "p.online_id = online_pay_order_record.id), 0) < 0.005))"));
    q.addBindValue(ordersId);
    if (!q.exec()) {
        Database::recordError(q.lastQuery(), QLatin1String(function), __LINE__);
        return out;
    }
    out.read = true;
    while (q.next()) {
        // The query lets through only status 1 and 8, so the other branch means paid.
        if (q.value(0).toInt() == 1)
            out.inProgress = true;
        else
            out.paidTransactions << q.value(1).toLongLong();
    }
    return out;
}

tables::onlinePayOrderRecord::Transaction tables::onlinePayOrderRecord::transaction(
    qint64 id, const char *function)
{
    Transaction out;
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral(
        "select status, orders_tb_id, pay_amt, refund_amt from online_pay_order_record where id = ?"));
    q.addBindValue(id);
    if (!q.exec()) {
        Database::recordError(q.lastQuery(), QLatin1String(function), __LINE__);
        return out;
    }
    out.read = true;
    if (!q.next())
        return out;
    out.found = true;
    out.status = q.value(0).toInt();
    out.ordersTbId = q.value(1).toLongLong();
    out.payAmt = q.value(2).toDouble();
    out.refundAmt = q.value(3).toDouble();
    return out;
}

std::optional<QString> tables::onlinePayOrderRecord::paymentRefusal(
    qint64 orderId, qint64 transaction, double amount, const char *function)
{
    const Transaction stored = tables::onlinePayOrderRecord::transaction(transaction, function);
    // A failed read gets its own text, apart from a missing or unpaid transaction, because it says
    // nothing about the payment.
    if (!stored.read)
        return QStringLiteral("结账异常: 扫码支付状态读取失败");
    if (!stored.found || stored.status != 8) {
        qDebug() << function << "transaction" << transaction << "not paid:" << stored.found << stored.status;
        return QStringLiteral("在线支付未成功，请刷新支付状态");
    }
    if (stored.ordersTbId != orderId) {
        qDebug() << function << "transaction" << transaction << "pays order" << stored.ordersTbId << "not"
                 << orderId;
        return QStringLiteral("在线支付不属于该订单");
    }
    // What the venue holds of it: a refund made, or under way, is the customer's again.
    const double kept = Money::cents(stored.payAmt - stored.refundAmt, Money::Rounding::Binary);
    // With 50 paid and 20 refunded, 30 is kept and the settlement has to book exactly 30; with 50
    // refunded it stops here.
    if (!Money::isPositive(kept, Money::Precision::Cents)) {
        qDebug() << function << "transaction" << transaction << "given back"
                 << Money::fixed(stored.refundAmt);
        return QStringLiteral("在线支付已退款，不能入账");
    }
    // Booked once: what the pay lines book of it, net of the lines that booked it back. A bill
    // reversed keeping this payment holds it as already paid.
    const double booked = Database::selectPrice(
        QStringLiteral("select sum(money) as price from payRecord where is_online_pay = 1 and online_id = ")
        + SqlQuote::integer(transaction));
    // Lines of 50 and -50 net to zero, so a payment that was booked back can be booked again.
    if (Money::isPositive(booked, Money::Precision::Cents)) {
        qDebug() << function << "transaction" << transaction << "booked already";
        return QStringLiteral("该在线支付已入账，勿重复收款");
    }
    if (!Money::equal(kept, amount, Money::Precision::Cents)) {
        qDebug() << function << "transaction" << transaction << "holds" << Money::fixed(kept) << "booked as"
                 << Money::fixed(amount);
        return QStringLiteral("在线支付金额与实付金额不符");
    }
    return std::nullopt;
}

const QString &tables::onlinePayOrderRecord::cancelledText()
{
    // Being static, the text outlives the call, which the returned reference depends on.
    static const QString text = QStringLiteral("扫码支付已取消");
    return text;
}
