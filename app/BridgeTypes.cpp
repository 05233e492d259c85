/*
 * Makes the C++ bridge objects available to QML as types that a page can create. Nearly all go
 * through one template helper that uses the same text as module name and type name, so a page
 * imports Cashier 1.0 and then writes Cashier. The call has to come before the engine loads a page
 * with such an import, because importing an unregistered module fails.
 */
#include "app/BridgeTypes.h"

#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/cashier/Cashier.h"
#include "bridge/charge/Charge.h"
#include "app/CloseExe.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/coupon/Coupon.h"
#include "bridge/excel/Excel.h"
#include "bridge/initialize/Initialize.h"
#include "bridge/joblogging/JobLogging.h"
#include "bridge/membercard/MemberCard.h"
#include "bridge/orders/Orders.h"
#include "bridge/pooltable/PoolTable.h"
#include "bridge/serialport/MySerialPort.h"
#include "bridge/stadium/Stadium.h"
#include "bridge/statement/Statement.h"
#include "bridge/timeinterval/TimeInterval.h"
#include "bridge/user/User.h"
#include "bridge/wechat/Wechat.h"
#include "bridge/xprinter/Xprinter.h"
#include "services/remote/MoneyGate.h"

#include <QQmlEngine>

namespace {

template <typename T>
void registerBridge(const char *name)
{
    // T has to derive from QObject and have a default constructor, since QML creates the object
    // itself.
    qmlRegisterType<T>(name, 1, 0, name);
}

} // namespace

void registerBridgeTypes()
{
    registerBridge<MySerialPort>("MySerialPort");
    registerBridge<CloseExe>("CloseExe");
    registerBridge<PoolTable>("PoolTable");
    registerBridge<Initialize>("Initialize");
    registerBridge<Cashier>("Cashier");
    registerBridge<Commodity>("Commodity");
    registerBridge<TimeInterval>("TimeInterval");
    registerBridge<BillingRecord>("BillingRecord");
    registerBridge<Wechat>("Wechat");
    registerBridge<User>("User");
    registerBridge<MemberCard>("MemberCard");
    registerBridge<Statement>("Statement");
    registerBridge<Orders>("Orders");
    registerBridge<Excel>("Excel");
    registerBridge<JobLogging>("JobLogging");
    registerBridge<Charge>("Charge");
    registerBridge<Coupon>("Coupon");
    registerBridge<Stadium>("Stadium");
    registerBridge<Xprinter>("Xprinter");
    // Here class and QML name differ: a page writes MoneyGate and gets a MoneyGatePage.
    qmlRegisterType<MoneyGatePage>("MoneyGate", 1, 0, "MoneyGate");
}
