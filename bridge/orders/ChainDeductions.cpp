/*
 * Has a chain member's balance deducted for an order and records the outcome in the order's
 * waiting `multipleShopMemberDeduct` rows. start() passes the reply's "data" to a job and marks
 * the order as running; one of two handlers later clears that mark and moves the rows from status
 * 0 to 1 on success, or to 2, 3 or 4 on failure. Only success emits closeLoading, which carries
 * the payment request to submit again.
 */
#include "bridge/orders/ChainDeductions.h"

#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/jobs/ChainMemberJob.h"

#include <QCoreApplication>
#include <QJsonDocument>

namespace {

// Empty until connectReloadMember() is called; a 402 failure is then only logged.
ChainDeductions::ReloadMember s_reloadMember;
int s_timeoutMs = ChainMemberJob::kTimeoutMs;

const char *const kSucceed = "Orders::onChainStoresDeductSucceed";
const char *const kFail = "Orders::onChainStoresDeductFail";

} // namespace

ChainDeductions &ChainDeductions::instance()
{
    // Created once, on the first call, and never deleted. That call may come from another thread,
    // hence the move to the application's thread.
    static ChainDeductions *relay = [] {
        auto *object = new ChainDeductions;
        // Handled where the local connection lives.
        if (QCoreApplication::instance())
            object->moveToThread(QCoreApplication::instance()->thread());
        return object;
    }();
    return *relay;
}

void ChainDeductions::connectReloadMember(ReloadMember fn)
{
    s_reloadMember = std::move(fn);
}

void ChainDeductions::setTimeoutMs(int ms)
{
    s_timeoutMs = ms;
}

bool ChainDeductions::isRunning(qint64 orderId) const
{
    return m_running.contains(orderId);
}

void ChainDeductions::start(const QJsonObject &reply)
{
    const qint64 order = JsonRead::integerOr(reply.value(QStringLiteral("order_id")), 0);
    auto *job = new ChainStoresDeductMembershipBalances;
    job->setTimeoutMs(s_timeoutMs);
    // The job reports from its own thread; the outcome is handled on this object's thread.
    connect(
        job, &ChainStoresDeductMembershipBalances::deductSucceed, this,
        [this, reply](QJsonObject result) { onChainStoresDeductSucceed(reply, result); }, Qt::QueuedConnection);
    connect(
        job, &ChainStoresDeductMembershipBalances::deductFail, this,
        [this](QJsonObject result) { onChainStoresDeductFail(result); }, Qt::QueuedConnection);
    connect(job, &QThread::finished, job, &QObject::deleteLater);
    // Marked before the job starts, so isRunning() already answers true while the job works.
    m_running.insert(order);
    job->setData(reply.value(QStringLiteral("data")).toObject());
    job->start(QThread::InheritPriority);
    QLOG_INFO() << "Orders::chainStores";
}

void ChainDeductions::onChainStoresDeductSucceed(QJsonObject data, QJsonObject result)
{
    const qint64 order = JsonRead::integerOr(data.value(QStringLiteral("order_id")), 0);
    m_running.remove(order);
    // The home venue has taken the money: the waiting rows say so, and only a payment that finds
    // one of them counts the cards' share as paid.
    {
        TransactionScope tx(kSucceed);
        // Only rows with status 0 change, so a row already settled keeps its outcome.
        const Write::Statement sql(
            QStringLiteral("update multipleShopMemberDeduct set utime = ?,status = 1 where status = 0 and order_id = ?"),
            { SystemClock::now().toString(TimeText::kDateTime), order });
        // The commit is tried only after the update succeeded. A failure here is logged and the
        // page is still told of success, since the money has been taken.
        if (!Write::run(sql, Mirror::None, kSucceed, __LINE__) || !tx.commit())
            QLOG_ERROR() << kSucceed << " deduction of order " << order << " made but not recorded";
    }
    QJsonObject request = data.value(QStringLiteral("oldValue")).toObject();
    request.insert(QStringLiteral("cloudMemberAlreadySubBalance"), 1);
    result.insert(QStringLiteral("oldValue"), request);
    result.insert(QStringLiteral("message"), QStringLiteral("卡扣成功"));
    emit closeLoading(result);
}

void ChainDeductions::onChainStoresDeductFail(QJsonObject result)
{
    qint64 order = 0;
    const bool haveOrder = JsonRead::integer(result.value(QStringLiteral("order_id")), &order) && order > 0;
    m_running.remove(order);
    const qint64 status = JsonRead::integerOr(result.value(QStringLiteral("status")), 0);
    // The cloud's status picks the row's: 502 gives 4, 400 gives 3, and anything else, 402
    // included, gives 2.
    int rowStatus = 2;
    if (status == 502)
        rowStatus = 4;
    else if (status == 400)
        rowStatus = 3;
    if (status == 402) {
        if (s_reloadMember)
            s_reloadMember(result);
        else
            QLOG_ERROR() << kFail << " member not reloaded";
    }
    // Checked after the member reload, which therefore happens even when the failure names no
    // order.
    if (!haveOrder) {
        QLOG_ERROR() << kFail << " no order in " << QJsonDocument(result).toJson(QJsonDocument::Compact);
        return;
    }
    TransactionScope tx(kFail);
    const Write::Statement sql(
        QStringLiteral("update multipleShopMemberDeduct set utime = ?,status = ?,massage = ? "
                       "where status = 0 and order_id = ?"),
        { SystemClock::now().toString(TimeText::kDateTime), rowStatus,
            JsonRead::textOr(result.value(QStringLiteral("msg"))), order });
    if (!Write::run(sql, Mirror::None, kFail, __LINE__) || !tx.commit())
        QLOG_ERROR() << kFail << " failure of order " << order << " not recorded";
}
