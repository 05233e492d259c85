#include "billing/pass/BillingMgr.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/Write.h"
#include "db/tables/chargeSnapshot.h"
#include "db/tables/timePauseByDivided.h"
#include "services/SystemClock.h"
#include "billing/kernel/PassLog.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QHash>
#include <QPair>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <exception>

namespace {

const char *const kFunction = "BillingMgr::processTablePauseStatusSeparately";

struct PausedRecord
{
    qint64 id = 0;
    QString timer;
    qint64 chargeId = 0;
    qint64 settingId = 0;
};

} // namespace

void BillingMgr::processTablePauseStatusSeparately()
{
    qCDebug(passLog).noquote() << "=== 开始单独处理球桌暂停状态 ===";

    // The rows are read in full first: the settlement writes to the same table.
    QList<PausedRecord> paused;
    {
        QSqlQuery q(g_dbLocal);
        if (!q.exec(QStringLiteral(
                "select id, timer, charge_id, setting_id from billingRecord where type = 4;"))) {
            qWarning().noquote() << "查询暂停状态失败:" << q.lastError().text();
            return;
        }
        while (q.next()) {
            PausedRecord r;
            r.id = q.value(0).toLongLong();
            r.timer = q.value(1).toString();
            r.chargeId = q.value(2).toLongLong();
            r.settingId = q.value(3).toLongLong();
            paused << r;
        }
    }

    // Every record is settled to this one moment.
    const QDateTime now = SystemClock::now();
    const QString nowText = now.toString(TimeText::kDateTime);
    const qint64 nowSeconds = now.toSecsSinceEpoch();

    int settled = 0;
    QHash<QPair<qint64, qint64>, int> modes; // by (charge, setting): read once for the pass
    for (const PausedRecord &record : paused) {
        try {
            const QDateTime timer = TimeText::parse(record.timer);
            if (!timer.isValid()) {
                // Without the moment its pause was last counted to, the record's paused time is
                // unknown: it is left as it is rather than given seconds from nowhere.
                qWarning().noquote() << "暂停记录计时无效:" << record.id << record.timer;
                Database::recordError(QStringLiteral("billingRecord ") + QString::number(record.id)
                        + QStringLiteral(" paused with unreadable timer '") + record.timer
                        + QLatin1Char('\''),
                    QLatin1String(kFunction), __LINE__);
                continue;
            }

            // The mode the session is priced under: a snapshot's, not what the setting says now.
            const QPair<qint64, qint64> charge { record.chargeId, record.settingId };
            if (!modes.contains(charge))
                modes.insert(charge, tables::chargeSnapshot::modeId(record.chargeId, record.settingId));
            if (modes.value(charge) == 4)
                tables::timePauseByDivided::bookPausedSpan(0, record.id, record.chargeId, record.settingId,
                    record.timer, nowText, "BillingMgr::processTimePauseByDividedRecord");

            const Write::Statement sql { QStringLiteral("update billingRecord set timer = ?, stop_billing_second "
                                                        "= stop_billing_second + ? where id = ?"),
                { nowText, nowSeconds - timer.toSecsSinceEpoch(), record.id } };
            if (Write::run(sql, Mirror::None, kFunction, __LINE__))
                ++settled;
        } catch (const std::exception &e) {
            qWarning().noquote() << "处理暂停记录异常:" << e.what();
        }
    }
    qCDebug(passLog).noquote() << "=== 完成暂停状态处理，共处理" << settled << "条记录 ===";
}
