/*
 * Edits to billing records and their orders, each wrapped in its own TransactionScope. The JSON
 * methods run the edit and hand its reply to CommittedReply::commitOnSuccess() together with the
 * failure text, while the two bool methods roll back or commit themselves.
 */
#include "bridge/CommittedReply.h"
#include "bridge/billingrecord/BillingRecord.h"

#include "billing/commodity/CommodityPrices.h"
#include "billing/orders/OrderMembers.h"
#include "billing/session/RecordEdits.h"
#include "db/TransactionScope.h"

#include <QDebug>

QJsonObject BillingRecord::bindingInterior(QJsonObject data)
{
    TransactionScope tx("BillingRecord::bindingInterior");
    // bindInterior() is an argument, so it has run inside the open scope before commitOnSuccess()
    // starts and judges its reply. The scope must therefore be declared first.
    return CommittedReply::commitOnSuccess(
        tx, CommodityPrices::bindInterior(data), QStringLiteral("修改失败"));
}

QJsonObject BillingRecord::commodityBindMember(QJsonObject value)
{
    TransactionScope tx("BillingRecord::commodityBindMember");
    return CommittedReply::commitOnSuccess(
        tx, OrderMembers::bindCommodityOrder(value), QStringLiteral("操作失败"));
}

QJsonObject BillingRecord::singleAssistantBindMember(QJsonObject value)
{
    TransactionScope tx("BillingRecord::singleAssistantBindMember");
    return CommittedReply::commitOnSuccess(
        tx, OrderMembers::bindAssistantOrder(value), QStringLiteral("操作失败"));
}

QJsonObject BillingRecord::updatebillingRecord(QJsonObject value)
{
    TransactionScope tx("BillingRecord::updatebillingRecord");
    const QJsonObject reply
        = CommittedReply::commitOnSuccess(tx, RecordEdits::update(value), QStringLiteral("修改失败"));
    // Logged after the commit step, so the log shows the reply the caller gets.
    qDebug() << reply << "BillingRecord::updatebillingRecord";
    return reply;
}

bool BillingRecord::updateCommPirce(QJsonObject data)
{
    TransactionScope tx("BillingRecord::updateCommPirce");
    if (!CommodityPrices::reprice(data)) {
        tx.rollback();
        return false;
    }
    // True needs both a successful reprice and a successful commit.
    return tx.commit();
}

bool BillingRecord::upMemberTime(int set_meal_second, QString ids, int member_time)
{
    TransactionScope tx("BillingRecord::upMemberTime");
    if (!RecordEdits::spreadMemberTime(set_meal_second, ids, member_time)) {
        tx.rollback();
        return false;
    }
    return tx.commit();
}
