#include "billing/pass/BillingMgr.h"

#include "app/state/globals.h"
#include "billing/kernel/PassLog.h"
#include "billing/pass/PassReads.h"
#include "db/PreparedStatements.h"
#include "db/TransactionScope.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace {

// How soon a slice that found another operation's transaction open looks again.
constexpr int kRetryMs = 20;

} // namespace

bool BillingMgr::startPassInSlices(int calculate_all)
{
    if (m_slices.running)
        return false;
    beginPass(0);
    const double budget = m_slices.budgetMs;
    const double perRecord = m_slices.msPerRecord;
    m_slices = Slices();
    m_slices.running = true;
    m_slices.calculateAll = calculate_all;
    m_slices.budgetMs = budget;
    m_slices.msPerRecord = perRecord;
    const QList<qint64> ids = openRecordIds(nullptr);
    // Grouped from what the grouping needs alone: each slice reads the rest for its own records.
    m_slices.groups = PassReads::groupsOf(ids);
    QTimer::singleShot(0, this, [this] { priceNextSlice(); });
    return true;
}

void BillingMgr::priceNextSlice()
{
    // A slice is never part of another operation's work (one waiting in a dialog or on the
    // network with its transaction open): it waits until that work is committed or undone.
    if (TransactionScope::depth(g_dbLocal.connectionName()) > 0) {
        QTimer::singleShot(kRetryMs, this, [this] { priceNextSlice(); });
        return;
    }
    // Whole groups while the time the records took so far says they fit; at least one. The first
    // slice of a pass settles the paused tables and times its records afresh: one group.
    const double budget = m_slices.first ? 0 : m_slices.budgetMs;
    QList<qint64> ids;
    double estimate = 0;
    while (!m_slices.groups.isEmpty()) {
        const double cost = m_slices.groups.first().size() * m_slices.msPerRecord;
        if (!ids.isEmpty() && estimate + cost > budget)
            break;
        estimate += cost;
        ids += m_slices.groups.takeFirst();
    }
    QElapsedTimer clock;
    clock.start();
    if (priceSlice(ids, std::exchange(m_slices.first, false)))
        m_slices.stored = true;
    if (!ids.isEmpty()) {
        // Up at once, down by halves: a slice that ran long does not make the next one long too.
        const double took = clock.nsecsElapsed() / 1e6 / ids.size();
        m_slices.msPerRecord = std::max(took, (m_slices.msPerRecord + took) / 2);
    }

    if (!m_slices.groups.isEmpty()) {
        QTimer::singleShot(0, this, [this] { priceNextSlice(); });
        return;
    }
    m_slices.running = false;
    if (m_slices.stored)
        finishPass(0);
    qCDebug(passLog).noquote() << "分段计费完成";
}

bool BillingMgr::priceSlice(const QList<qint64> &ids, bool settlePauses)
{
    try {
        TransactionScope tx("BillingMgr::priceSlice", TransactionScope::Savepoint);
        if (!tx.isActive())
            throw std::runtime_error("事务未能开始");
        const PreparedStatements::Keep prepared;
        if (settlePauses)
            processTablePauseStatusSeparately();
        if (!ids.isEmpty()) {
            // What was checked out, parked or ended since the pass began is left as it stands;
            // the rest is read afresh.
            const QList<qint64> open = openRecordIds(&ids);
            const QSet<qint64> stillOpen(open.cbegin(), open.cend());
            QList<qint64> priced;
            for (qint64 id : ids)
                if (stillOpen.contains(id))
                    priced << id;
            priceOpenRecords(priced, m_slices.calculateAll);
        }
        if (tx.commit())
            return true;
        qCritical().noquote() << "计费处理异常:"
                              << "提交事务失败";
    } catch (const std::exception &e) {
        qCritical().noquote() << "计费处理异常:" << e.what();
    }
    return false;
}
