#include "billing/session/CostRefresh.h"

#include "app/state/globals.h"
#include "billing/BillingMgr.h"
#include "billing/assistants/AssistantCostPass.h"
#include "db/Database.h"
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
    if (!q.exec(QStringLiteral("select id from billingRecord where id in (%1)").arg(IdList::join(wanted))))
        return false;
    while (q.next())
        found << q.value(0).toInt();
    bool priced = true;
    for (int id : found) {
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

} // namespace CostRefresh
