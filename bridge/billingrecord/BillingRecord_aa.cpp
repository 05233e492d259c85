/*
 * Switches a running record into and out of AA accounting, shows chosen parts of such a bill and
 * splits them off. Starting and ending take two steps: one Switch is handed to AaSplit inside the
 * transaction and then to the repricing after the commit.
 */
#include "bridge/CommittedReply.h"
#include "bridge/billingrecord/BillingRecord.h"

#include "billing/session/AaSplit.h"
#include "db/TransactionScope.h"

QJsonObject BillingRecord::aaBillingRecord(QJsonObject value)
{
    AaSplit::Switch s;
    TransactionScope tx("BillingRecord::aaBillingRecord");
    const QJsonObject reply
        = CommittedReply::commitOnSuccess(tx, AaSplit::start(value, s), QStringLiteral("AA重新计费失败"));
    // Status 200 here means the commit succeeded, so a switch that was rolled back is not
    // repriced.
    if (reply.value(QStringLiteral("status")).toInt() == 200)
        AaSplit::reprice(s);
    return reply;
}

QJsonObject BillingRecord::endAaBillingRecord(QJsonObject value)
{
    AaSplit::Switch s;
    TransactionScope tx("BillingRecord::endAaBillingRecord");
    const QJsonObject reply
        = CommittedReply::commitOnSuccess(tx, AaSplit::end(value, s), QStringLiteral("结束AA错误"));
    if (reply.value(QStringLiteral("status")).toInt() == 200)
        AaSplit::reprice(s);
    return reply;
}

QJsonObject BillingRecord::aloneAaBillingRecord(QJsonObject value)
{
    return AaSplit::view(value);
}

QJsonObject BillingRecord::updateAloneAaBillingRecord(QJsonObject value)
{
    TransactionScope tx("BillingRecord::updateAloneAaBillingRecord");
    return CommittedReply::commitOnSuccess(tx, AaSplit::splitAlone(value), QStringLiteral("AA单独支付失败"));
}
