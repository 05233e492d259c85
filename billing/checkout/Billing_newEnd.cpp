#include "billing/pass/Billing.h"

#include "billing/checkout/CheckoutMgr.h"

// The session's settlement is the checkout's work; the session glue answers with it.
QJsonObject Bill::Billing::newEnd(QString time, int id, QString operatorName, QJsonObject pay, int credit,
    double erasePrice, QJsonObject coupon, int entireId, double entireDiscount, QString message, int lookup,
    int pending, QString text, int isFree, int cloudMemberAlreadySubBalance)
{
    return CheckoutMgr::GetInstance().newEnd(time, id, operatorName, pay, credit, erasePrice, coupon, entireId,
        entireDiscount, message, lookup, pending, text, isFree, cloudMemberAlreadySubBalance);
}
