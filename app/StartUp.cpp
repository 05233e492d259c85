#include "app/StartUp.h"

#include "app/migrations/Migrations.h"
#include "app/state/AppPaths.h"
#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "billing/admin/StoreBindMgr.h"
#include "billing/assistants/AssistantRecords.h"
#include "billing/board/BoardPieces.h"
#include "billing/board/CostPassHook.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/commodity/CommodityPrices.h"
#include "billing/lights/TableClose.h"
#include "billing/orders/OrderJournal.h"
#include "billing/orders/OrderMgr.h"
#include "billing/orders/TerminalOrders.h"
#include "billing/pass/CouponCalls.h"
#include "billing/pass/DayChangeHook.h"
#include "billing/pass/TimedEndActions.h"
#include "billing/session/RecordEdits.h"
#include "billing/session/SessionMembers.h"
#include "billing/session/SessionPause.h"
#include "billing/statements/EraseStatement.h"
#include "bridge/coupon/Coupon.h"
#include "bridge/initialize/Initialize.h"
#include "db/RemoteHooks.h"
#include "bridge/orders/ChainDeductions.h"
#include "bridge/orders/CloudPayments.h"
#include "bridge/orders/Orders.h"
#include "bridge/pooltable/ApprovalAuthCodeMgr.h"
#include "bridge/serialport/MySerialPort.h"
#include "bridge/user/User.h"
#include "db/DBTableMgr.h"
#include "db/Database.h"
#include "db/MigrationHooks.h"
#include "db/StartUpEnd.h"
#include "db/TransactionScope.h"
#include "export/ExportMonitor.h"
#include "export/ImportTemplates.h"
#include "pay/PayMgr.h"
#include "platform/ProcessState.h"
#include "services/NetMgr.h"
#include "services/ProcessLog.h"
#include "services/SharedJobPool.h"
#include "services/SystemClock.h"
#include "services/TAVAsyncLogger.h"
#include "services/TimeText.h"
#include "services/endpoints/ApiEndpoints.h"
#include "services/notices/NotifyManager.h"
#include "services/remote/CustomerTables.h"
#include "services/remote/PasswordAttempts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <cstring>

namespace {

// The process that holds the guard, as it wrote itself into the segment; 0 when unknown.
qint64 guardHolder()
{
    QSharedMemory probe{QString::fromLatin1(StartUp::kSingleInstanceKey)};
    if (!probe.attach(QSharedMemory::ReadOnly))
        return 0;
    qint64 pid = 0;
    if (probe.size() >= int(sizeof pid) && probe.lock()) {
        std::memcpy(&pid, probe.constData(), sizeof pid);
        probe.unlock();
    }
    probe.detach();
    return pid;
}

// A killed copy keeps the guard until the kernel has finished tearing it down, which can take a
// second or more: that long a start waits instead of being refused.
constexpr int kDyingHolderWaitMs = 10000;

} // namespace

bool StartUp::acquireSingleInstance(QSharedMemory &guard, int waitMs)
{
    guard.setKey(QLatin1String(kSingleInstanceKey));
    QDeadlineTimer deadline(qMax(0, waitMs));
    QDeadlineTimer dyingHolder(kDyingHolderWaitMs);
    for (;;) {
        // On Linux a segment outlives a killed owner. Attaching and detaching once removes it when
        // nobody else holds it, and leaves it alone while a live instance is attached.
        {
            QSharedMemory probe{QString::fromLatin1(kSingleInstanceKey)};
            if (probe.attach())
                probe.detach();
        }
        if (guard.create(sizeof(qint64), QSharedMemory::ReadWrite)) {
            const qint64 self = QCoreApplication::applicationPid();
            guard.lock();
            std::memcpy(guard.data(), &self, sizeof self);
            guard.unlock();
            return true;
        }
        const bool holderStays = ProcessState::isRunning(guardHolder());
        if (deadline.hasExpired() && (holderStays || dyingHolder.hasExpired()))
            return false;
        QThread::msleep(200);
    }
}

QString StartUp::alreadyRunningText()
{
    const qint64 holder = guardHolder();
    if (holder <= 0)
        return QStringLiteral("塔维计费系统已有一个副本在运行，本次不再启动。");
    const QString program = ProcessState::programOf(holder);
    return QStringLiteral("塔维计费系统已有一个副本在运行（进程 %1%2），本次不再启动。")
        .arg(holder)
        .arg(program.isEmpty() ? QString() : QStringLiteral("，") + program);
}

bool StartUp::startRestartedCopy(const QString &program)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kRestartedMarker), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.setProgram(program);
    process.setArguments({});
    return process.startDetached();
}

int StartUp::takeRestartWaitMs()
{
    if (!qEnvironmentVariableIsSet(kRestartedMarker))
        return 0;
    qunsetenv(kRestartedMarker);
    return 30000;
}

bool StartUp::pinClockFromEnvironment()
{
    const QString text = qEnvironmentVariable(kPinClockVariable);
    if (text.isEmpty())
        return false;
    const QDateTime moment = TimeText::parse(text);
    if (!moment.isValid()) {
        qWarning() << kPinClockVariable << "is not a time \"yyyy-MM-dd hh:mm:ss\":" << text;
        return false;
    }
    SystemClock::pin(moment);
    qWarning() << "the clock is pinned at" << text;
    return true;
}

void StartUp::keepPinnedClockRunning(QObject *owner)
{
    if (!SystemClock::isPinned() || qEnvironmentVariable(kRunClockVariable).isEmpty())
        return;
    // Moved on by the real time passed, a few times a second: short waits see the clock move.
    auto *elapsed = new QElapsedTimer;
    elapsed->start();
    auto *ticks = new QTimer(owner);
    QObject::connect(ticks, &QTimer::timeout, owner, [elapsed] { SystemClock::advance(elapsed->restart()); });
    QObject::connect(ticks, &QObject::destroyed, [elapsed] { delete elapsed; });
    ticks->start(50);
}

bool StartUp::initQsLog()
{
    ProcessLog::setLevel(ProcessLog::Trace);
    const QString path = QDir(AppPaths::applicationDirectory()).filePath(QStringLiteral("tavlog.txt"));
    return ProcessLog::init(path);
}

bool StartUp::initTavLogger()
{
    const TAVLoggerConfig config;
    qDebug() << "Initializing TAV logger...";
    return TAVAsyncLogger::instance().initialize(config);
}

void StartUp::initSingletons()
{
    ApiEndpoints::load();
    // The import templates the cashier opens from the imports screen.
    if (!ImportTemplates::ensure(g_strExeDir))
        qWarning() << "import templates could not be written to" << g_strExeDir;
    // The approval codes are held from the start; the service's addresses are needed first.
    ApprovalAuthCodeMgr::GetInstance();
    // The payment client re-bases its addresses for the chosen environment; the network check it
    // follows asks the re-based service. Made first, then loaded: the load asks the service
    // apart, so a terminal's command that needs the client meanwhile finds it made.
    startPayment();
    NetMgr::GetInstance();
    // The machine is described once a run, for the store binding.
    StoreBindMgr::GetInstance();
}

void StartUp::startPayment()
{
    PayMgr &pay = PayMgr::GetInstance();
    pay.InitPayMgr();
}

void StartUp::connectStartUpHooks()
{
    // The database's start-up removes the unpaid temporary orders left from an earlier run.
    StartUpEnd::connectRemoveTemporaryOrder([](const QJsonObject &order) { Orders().newOrderDel(order); });
    StartUpEnd::connectPlatformSync([](int sync) {
        Orders().getAuthcode(QJsonObject { { "auth_sync", QJsonObject { { "sync", sync } } } });
    });
    // The data migrations, between the venue settings and the end of start-up.
    MigrationHooks::runSeries = Migrations::runSeries;
}

void StartUp::tellKeptTemporaryOrders()
{
    const QList<qint64> kept = StartUpEnd::keptTemporaryOrders();
    if (kept.isEmpty())
        return;
    QStringList ids;
    for (qint64 id : kept)
        ids << QString::number(id);
    NotifyManager::instance()->notify(QStringLiteral("临时订单未删除"),
        QStringLiteral("订单%1已有在线支付记录，请核对顾客是否已付款").arg(ids.join(QStringLiteral("、"))),
        QStringLiteral("://img/message.png"), QString());
}

void StartUp::connectEngineHooks()
{
    // The table board pushed after every pass and close is built a piece per turn.
    BoardPieces::connectToPush();
    CostPassHook::connect([](qint64 billingRecordId, int) {
        Initialize::instance().CalculateCost(static_cast<int>(billingRecordId), 0);
    });
    DayChangeHook::connect([] { Initialize::instance().dayChangeLogin(); });
    // A reversal keeps the journal's row of the order it takes back.
    OrderMgr::connectJournalRow(&OrderJournal::listedRow);
    RemoteHooks::refreshCloud = [](int type) { Initialize::instance().CloudSql(type); };
    RemoteHooks::refreshCloudAnswering
        = [](const QJsonObject &reply) { return Initialize::instance().refreshCloudAnswering(reply); };
    // The coupons bound to a bill take their share on every pricing of it.
    CouponCalls::connect(Coupon::checkCouponApplicable, Coupon::calcCouponDeduct, Coupon::applyCouponsDeduct);
    CouponCalls::connectBatch(Coupon::loadCouponDeducts, Coupon::updateCouponBatchDeduct);
    // A close answered by a chain-store deduction is repeated once the deduction is made.
    MySerialPort::connectRepeatClose(
        [](MySerialPort *object, const QJsonObject &request) { return object->switchLight(request); });
    // A chain card whose balance its home venue refused (402), at a table close or an order's
    // payment, is fetched again, so that the next payment prices with the cloud's figures; the
    // answer itself is not needed.
    MySerialPort::connectReloadMember([](const QJsonObject &failure) { User().aloneSelUserCloud(failure); });
    ChainDeductions::connectReloadMember([](const QJsonObject &failure) { User().aloneSelUserCloud(failure); });
    // A table's bill paid online while nobody waited is closed with the request the page kept.
    PayMgr::SaleCompletion completion;
    completion.closeTable = [](const QJsonObject &request) { MySerialPort::instance()->switchLight(request); };
    // A card sold or refilled online is paid with the request kept when the payment began; a
    // second delivery of the result finds the order paid and books nothing.
    // An order paid online is paid with the request kept when the payment began, through the
    // payment of its kind.
    completion.payOrder = [](const QJsonObject &request) { Orders().newOrderPay(request); };
    completion.sellCard = [](const QJsonObject &request) { User().memberPay(request); };
    completion.refillCard = [](const QJsonObject &request) { User().refillMemberPay(request); };
    // An order paid through the cloud's WeChat payment while nobody waited for the answer is
    // paid once the cloud says so.
    completion.recheckCloudPayments = CloudPayments::recheck;
    // A smart screen's payment confirmed after the run that asked ended is booked by its own road.
    completion.bookScreenPayment = Orders::bookLeftScreenPayment;
    // An order whose payment by code failed is removed with everything written for it.
    completion.dropOrder
        = [](qint64 ordersId) { Orders().newOrderDel(QJsonObject { { QStringLiteral("id"), ordersId } }); };
    PayMgr::connectCompletion(std::move(completion));
    // A reversal gives online payments back through the payment client.
    PayMgr::connectReversalRefunds();
    // Unbinding cards re-prices the purchases and spreads the remaining card's seconds.
    SessionMembers::connectPurchasePricing(CommodityPrices::reprice);
    SessionMembers::connectMemberTime(RecordEdits::spreadMemberTime);
    TimedEndActions::Registry &timedEnd = TimedEndActions::actions();
    // A timed end that stops a session pauses it; it alone may pause a term card's session.
    timedEnd.pause = SessionPause::onTimedEnd;
    // A set meal whose time is up goes on as an ordinary session on its own table.
    timedEnd.moveToOrdinary = [](const QJsonObject &request) {
        return MySerialPort::instance()->exchange(request).value(QStringLiteral("status")).toInt() == 200;
    };
    // A timed end closes the table: paid when nothing is owed, parked otherwise.
    timedEnd.settle = [](const QJsonObject &request) { return TableClose::onTimedEnd(request, 0); };
    // The bill's figures it settles or parks by are the checkout's.
    timedEnd.figures
        = [](const QJsonObject &request) { return CheckoutMgr::GetInstance().calculateCheckout(request); };
    // An assistant booking whose time is up is paused or finished.
    AssistantRecords::connectTimedEnds();
    timedEnd.park = [](const QJsonObject &request) {
        return TableClose::onTimedEnd(
            QJsonObject { { QStringLiteral("id"), request.value(QStringLiteral("number")) },
                { QStringLiteral("number"), request.value(QStringLiteral("poolNumber")) } },
            1);
    };
}

void StartUp::repairAssistantOrderPrices()
{
    if (g_strStadiumId.toLongLong() == 0)
        return;
    Ini::EasyIni ini(Ini::EasyIni::configPath(), 2);
    const QString section = QStringLiteral("SURPLUS");
    const QString key = QStringLiteral("RepairAssistantOrderPrice");
    if (ini.value(section, key).toInt() != 0)
        return;
    const std::optional<int> repaired = EraseStatement::repairAssistantOrderPrices();
    if (!repaired) {
        qWarning() << "StartUp::repairAssistantOrderPrices: not stored, tried again at the next start";
        return;
    }
    ini.setValue(section, key, 1);
}

void StartUp::readBackRemoteDoors()
{
    PasswordAttempts::load();
    CustomerTables::load();
    // Terminals' goods orders whose time ran out while the program was off let go of their units.
    TerminalOrders::releaseLapsed();
}

void StartUp::stopSingletons()
{
    // Exports still writing get a bounded wait; queued ones are dropped, their files not written.
    const int exports = ExportMonitor::instance().pending();
    if (exports > 0)
        qWarning() << "StartUp::stopSingletons" << exports << "exports pending at exit";
    if (!SharedJobPool::shutdown(ExportMonitor::kExitWaitMs))
        qWarning() << "StartUp::stopSingletons" << "jobs still running at exit were left unfinished";
    NetMgr::GetInstance().StopThread();
    if (!restartRequested())
        return;
    Singleton<DBTableMgr>::GetInstance().StopBackupThread();
    TAVAsyncLogger::instance().shutdown();
}

std::unique_ptr<QJsonObject> parseJsonObject(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (doc.isNull())
        return nullptr;
    return std::make_unique<QJsonObject>(doc.object());
}
