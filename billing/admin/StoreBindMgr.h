#pragma once

#include "services/Singleton.h"

#include <QJsonObject>

#include <memory>
#include <string>

// What the approval service is told of this PC: its operating system, host name and the
// hardware address of its first active network interface.
struct SystemInfo
{
    std::string osName;
    std::string hostName;
    std::string macAddress;
};

// Binds this PC, as a device, to a venue of the approval service; lists the venues it may be
// bound to; stores the account records the page hands over. Made at start-up, so the machine is
// described once a run; every run starts unbound.
class StoreBindMgr : public Singleton<StoreBindMgr>
{
    friend class Singleton<StoreBindMgr>;

public:
    void BindStore(QJsonObject request, QJsonObject &reply);
    void GetCanBindStoreInfo(const QJsonObject &request, QJsonObject &reply);
    void UpdateAccountInfo(const QJsonObject &request);
    void queryBindStatus();
    bool IsBound();
    bool IsNetOnline();

    const SystemInfo &systemInfo() const { return *m_pSystemInfo; }

private:
    StoreBindMgr();

    std::shared_ptr<SystemInfo> m_pSystemInfo;
    bool m_bBound = false;
};
