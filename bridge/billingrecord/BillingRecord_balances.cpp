#include "bridge/CommittedReply.h"
#include "bridge/billingrecord/BillingRecord.h"

#include "billing/session/Prepayments.h"
#include "db/TransactionScope.h"

QJsonObject BillingRecord::payBalance(QJsonObject data)
{
    Prepayments::Payment payment;
    if (const auto ended = Prepayments::preparePayment(data, &payment))
        return *ended;
    QJsonObject reply;
    {
        TransactionScope tx("BillingRecord::payBalance");
        reply = CommittedReply::afterCommit(
            tx, Prepayments::bookPayment(payment), QStringLiteral("请求失败！"));
    }
    if (reply.value(QStringLiteral("status")).toInt() == 200)
        Prepayments::afterPayment(payment);
    return reply;
}

QJsonObject BillingRecord::returnPayBalance(QJsonObject data)
{
    Prepayments::Refund refund;
    if (const auto refused = Prepayments::readRefund(data, &refund))
        return *refused;
    TransactionScope tx("BillingRecord::returnPayBalance");
    return CommittedReply::afterCommit(tx, Prepayments::bookRefund(refund), QStringLiteral("退款失败！"));
}

QJsonObject BillingRecord::returnBalance(int id, double price, int type, int is_online_pay, int online_id)
{
    TransactionScope tx("BillingRecord::returnBalance");
    return CommittedReply::afterCommit(
        tx, Prepayments::refundRow(id, price, type, is_online_pay, online_id), QStringLiteral("退款失败！"));
}
