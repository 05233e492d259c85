#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSet>

#include <functional>

// The chain-store deductions that order payments ask the cloud for: one job per deduction on a
// thread of its own, its outcome handled on this object's thread (the GUI thread, which owns the
// local connection). Lives as long as the program, so an outcome never reaches an `Orders` object
// that is gone; every `Orders` object passes `closeLoading` on to the page.
class ChainDeductions : public QObject
{
    Q_OBJECT

public:
    static ChainDeductions &instance();

    // Starts the deduction of a 301 payment reply: "data" the deduction list, "oldValue" the
    // payment request to submit again, "order_id".
    void start(const QJsonObject &reply);
    // Whether a deduction of the order is under way in this run of the program.
    bool isRunning(qint64 orderId) const;

    // The member lookup by the failure's "tel" after the cloud answered 402.
    using ReloadMember = std::function<void(const QJsonObject &failure)>;
    static void connectReloadMember(ReloadMember fn);
    // The wait for the cloud per attempt (tests shorten it).
    static void setTimeoutMs(int ms);

signals:
    // Success: status 200, "message" "卡扣成功", "oldValue" the request marked as deducted.
    void closeLoading(QJsonObject data);

private:
    ChainDeductions() = default;
    void onChainStoresDeductSucceed(QJsonObject data, QJsonObject result);
    void onChainStoresDeductFail(QJsonObject result);

    QSet<qint64> m_running;
};
