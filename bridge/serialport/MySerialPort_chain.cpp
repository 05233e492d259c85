#include "bridge/serialport/MySerialPort.h"

#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/jobs/ChainMemberJob.h"

#include <QJsonDocument>

namespace {

MySerialPort::RepeatClose s_repeatClose;
MySerialPort::ReloadMember s_reloadMember;
int s_timeoutMs = ChainMemberJob::kTimeoutMs;

} // namespace

void MySerialPort::connectRepeatClose(RepeatClose fn)
{
    s_repeatClose = std::move(fn);
}

void MySerialPort::connectReloadMember(ReloadMember fn)
{
    s_reloadMember = std::move(fn);
}

void MySerialPort::setChainStoresTimeoutMs(int ms)
{
    s_timeoutMs = ms;
}

void MySerialPort::chainStores(QJsonObject data)
{
    // A balance taken at the member's venue must be followed by the close; without a closer the
    // deduction is not asked for at all.
    if (!s_repeatClose) {
        QLOG_ERROR() << "MySerialPort::chainStores no close to repeat, deduction not started: "
                     << QJsonDocument(data).toJson(QJsonDocument::Compact);
        emit closeLoading(BridgeReply::fail(QStringLiteral("连锁店会员扣款失败")));
        return;
    }
    auto *job = new ChainStoresDeductMembershipBalances;
    job->setTimeoutMs(s_timeoutMs);
    // The job reports from its own thread; its outcome is handled on this object's thread, which
    // owns the local connection and the page's signals.
    connect(
        job, &ChainStoresDeductMembershipBalances::deductSucceed, this,
        [this, data](QJsonObject result) { onChainStoresDeductSucceed(data, result); }, Qt::QueuedConnection);
    connect(
        job, &ChainStoresDeductMembershipBalances::deductFail, this,
        [this](QJsonObject result) { onChainStoresDeductFail(result); }, Qt::QueuedConnection);
    connect(job, &QThread::finished, job, &QObject::deleteLater);
    job->setData(data.value(QStringLiteral("data")).toObject());
    job->start(QThread::InheritPriority);
    QLOG_INFO() << "MySerialPort::chainStores";
}

void MySerialPort::onChainStoresDeductSucceed(QJsonObject data, QJsonObject result)
{
    QJsonObject request = data.value(QStringLiteral("oldValue")).toObject();
    request.insert(QStringLiteral("cloudMemberAlreadySubBalance"), 1);
    result.insert(QStringLiteral("oldValue"), request);
    result.insert(QStringLiteral("message"), QStringLiteral("卡扣成功"));
    // The balance is gone at the member's venue: the close must follow whichever object (the
    // page's or a remote terminal's) started it. Its reply goes to the page with the notice.
    if (s_repeatClose) {
        result.insert(QStringLiteral("closeReply"), s_repeatClose(this, request));
    } else {
        // Only when the closer was taken away while the deduction ran.
        QLOG_ERROR() << "MySerialPort::onChainStoresDeductSucceed close not repeated: "
                     << QJsonDocument(request).toJson(QJsonDocument::Compact);
    }
    emit closeLoading(result);
}

void MySerialPort::onChainStoresDeductFail(QJsonObject result)
{
    qint64 order = 0;
    const bool haveOrder = JsonRead::integer(result.value(QStringLiteral("order_id")), &order) && order > 0;
    const qint64 status = JsonRead::integerOr(result.value(QStringLiteral("status")), 0);
    if (status == 402) {
        if (s_reloadMember)
            s_reloadMember(result);
        else
            QLOG_ERROR() << "MySerialPort::onChainStoresDeductFail member not reloaded";
    }
    if (!haveOrder) {
        QLOG_ERROR() << "MySerialPort::onChainStoresDeductFail no order in "
                     << QJsonDocument(result).toJson(QJsonDocument::Compact);
        return;
    }
    TransactionScope tx("MySerialPort::onChainStoresDeductFail");
    const Write::Statement sql(
        QStringLiteral("update multipleShopMemberDeduct set utime = ?,status = 2,massage = ? "
                       "where status = 0 and order_id = ?"),
        { SystemClock::now().toString(TimeText::kDateTime),
            JsonRead::textOr(result.value(QStringLiteral("msg"))), order });
    QLOG_INFO() << "sql " << sql.text << " MySerialPort::onChainStoresDeductFail";
    if (!Write::run(sql, Mirror::None, "MySerialPort::onChainStoresDeductFail", __LINE__) || !tx.commit()) {
        QLOG_ERROR() << "MySerialPort::onChainStoresDeductFail query.lastError() order " << order;
    }
}
