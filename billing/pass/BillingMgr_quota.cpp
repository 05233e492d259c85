/*
 * Compares a session's amount with its quota, trimming a small excess from the table fee or
 * warning once when the fee comes close from below. Sessions without a quota record among their
 * related ids are left untouched.
 */
#include "billing/pass/BillingMgr.h"

#include "app/state/globals.h"
#include "billing/pass/PassReads.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/PassLog.h"
#include "db/Database.h"
#include "services/notices/NotifyManager.h"

#include <QDebug>
#include <QSqlQuery>

void BillingMgr::adjustQuotaFee(const QJsonObject &record, double &table_payable, double remaining_payment)
{
    const int id = record.value(QStringLiteral("id")).toInt();
    const QString ids
        = m_passReads ? m_passReads->relatedIds(id) : Database::relatedBillingIds(QString::number(id));
    bool quotaSession = true;
    // The pass's answer ends the call early only when it has one; otherwise the query below
    // decides, as it does without a pass.
    if (ids.isEmpty() || (m_passReads && m_passReads->anyIsQuota(ids, &quotaSession) && !quotaSession))
        return;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(
            QStringLiteral("SELECT br.*, cs.quota_price FROM billingRecord br LEFT JOIN chargeSetting cs ON "
                           "cs.id = br.charge_id WHERE br.id IN (%1) AND br.is_quota = 1")
                .arg(ids))
        || !q.next())
        return;
    const double quota = q.value(QStringLiteral("quota_pirce")).toDouble();

    // Amounts compared in cents; only an excess under 3 is forgiven.
    const double excess = Money::cents(remaining_payment - quota, Money::Rounding::Binary);
    // With a quota of 50, a remaining payment of 52.50 lowers table_payable by 2.50, while 53.00
    // is 3 over and changes nothing. remaining_payment is a copy, so the caller sees the change in
    // table_payable alone.
    if (excess >= 0) {
        if (excess > 0 && excess < 3) {
            table_payable -= excess;
            qCDebug(passLog).noquote() << QStringLiteral("定额调整: 订单%1超过定额%2元，台费调整为%3元")
                                      .arg(id)
                                      .arg(Money::fixed(excess), Money::fixed(table_payable));
        }
        return;
    }

    // Once per record: records priced from the live setting all share setting_id 0, so a key by
    // setting would silence every record after the first.
    const QString key = QString::number(id);
    // This test uses the table fee, not the remaining payment: at a quota of 50 the notice starts
    // at a fee of 45.00. The key is stored after sending, so later calls for the same record stay
    // quiet.
    if (Money::cents(table_payable + 5 - quota, Money::Rounding::Binary) >= 0
        && !quota_notice_keys.contains(key)) {
        const QString message = QStringLiteral("%1号台实际费用与定额费用相差不足5元")
                                    .arg(record.value(QStringLiteral("poolNumber")).toInt());
        const QString title = QStringLiteral("定额提醒");
        qCDebug(passLog).noquote() << "定额提醒:" << message;
        qCDebug(passLog).noquote() << "发送通知:" << title << "-" << message;
        NotifyManager::instance()->notify(title, message, QStringLiteral("://img/message.png"), QString());
        quota_notice_keys.append(key);
    }
}
