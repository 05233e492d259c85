/*
 * Prices billing records on demand through BillingMgr, either a list of them or one running
 * session. refresh narrows the list to stored records, prices each and queues its row, then hands
 * the same ids to the assistant pass. Its result covers the engine's pricing only, while countDown
 * turns that result into a reply.
 */
#include "billing/session/CostRefresh.h"

#include "app/state/globals.h"
#include "billing/pass/BillingMgr.h"
#include "billing/assistants/AssistantCostPass.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "services/BridgeReply.h"
#include "services/IdList.h"

#include <QDebug>
#include <QList>
#include <QSqlQuery>

namespace CostRefresh {

bool refresh(const QString &ids)
{
    QList<qint64> wanted;
    if (!IdList::parse(ids, &wanted) || wanted.isEmpty()) {
        qDebug() << "CostRefresh::refresh: no records in" << ids;
        return true;
    }
    QList<int> found;
    QSqlQuery q(g_dbLocal);
    // Unknown ids drop out here and repeated ones count once: for 5, 5, 9 without a record 9, only
    // 5 is priced.
    if (!q.exec(QStringLiteral("select id from billingRecord where id in (%1)").arg(IdList::join(wanted))))
        return false;
    while (q.next())
        found << q.value(0).toInt();
    bool priced = true;
    for (int id : found) {
        // The call stands left of && so that a failure on one record does not skip pricing the
        // rest; one failure still makes the final result false.
        priced = BillingMgr::GetInstance().CalculateCostHander(id, 0) && priced;
        Database::updateAll(QStringLiteral("billingRecord"), QString::number(id));
    }
    // Their ended assistant and lease bookings are priced from their final times.
    if (!found.isEmpty()) {
        QList<qint64> records;
        for (int id : found)
            records << id;
        AssistantCostPass::run(IdList::join(records));
    }
    return priced;
}

QJsonObject countDown(qint64 billingId)
{
    QJsonObject reply;
    if (billingId > 0
        && Database::selectExists(QStringLiteral("select * from billingRecord where type = 0 and id = ")
            + SqlQuote::integer(billingId))) {
        // Success only when the re-pricing was stored.
        if (BillingMgr::GetInstance().CalculateCostHander(static_cast<int>(billingId), 0))
            reply = BridgeReply::ok(QStringLiteral("计费成功"));
        else
            reply = BridgeReply::fail(QStringLiteral("计费失败"));
    } else {
        reply = BridgeReply::fail(QStringLiteral("球桌已暂停"));
    }
    qDebug() << reply << "returnData";
    return reply;
}

} // namespace CostRefresh
