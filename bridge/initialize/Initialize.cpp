#include "bridge/initialize/Initialize.h"

#include "billing/coupons/PlatformBinding.h"

#include "app/state/AppPaths.h"
#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "billing/pass/BillingMgr.h"
#include "bridge/xprinter/Xprinter.h"
#include "bridge/stadium/Stadium.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/TimeText.h"
#include "services/jobs/Construct.h"
#include "services/jobs/ReminderScheduler.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/remote/WebsocketC.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

namespace {

// The one-time wiring of the running cycle belongs to the first shell element of the process.
bool g_bInitializeWired = false;

const char kAuthExpiryBox[]
    = "<body style='height:300px;'><text style='font-size: 18px;line-height: 300px;align-content: center;"
      "color: red'><b>美团授权即将过期，届时将无法使用在线验券功能,请及时授权或联系客服人员</b></text></body>";

} // namespace

Initialize::Initialize(QObject *parent, int type)
    : QObject(parent)
{
    qDebug() << type << "type" << "Initialize::Initialize" << __LINE__;
    if (type == 0)
        return;
    m_strIniPath = AppPaths::applicationDirectory() + QStringLiteral("/ini/pelk.ini");
    // Every shell element relays the remote commands' board refreshes and message pop-ups.
    WebsocketC *client = WebsocketC::ensureConnected(WebsocketC::instance());
    connect(client, &WebsocketC::refresh, this, &Initialize::refreshTable);
    connect(&m_boardPieces, &PagePieces::piece, this, &Initialize::refreshTablePool);
    connect(client, &WebsocketC::mespops, this, &Initialize::mespopslot);
    // Timed ends raise the statement window on the engine and on the program-wide object; the
    // page hears it only through a shell element.
    connect(&BillingMgr::GetInstance(), &BillingMgr::statementWindow, this, &Initialize::statementWindow);
    connect(&Initialize::instance(), &Initialize::statementWindow, this, &Initialize::statementWindow);
    // Every cost pass tells whether the cloud's connection stands; the top bar shows it.
    connect(&BillingMgr::GetInstance(), &BillingMgr::interNet, this, &Initialize::interNet);
    // The reader's results reach the page through the shell's element; after start the next
    // recognised staff member signs in.
    if (g_pXprinter) {
        connect(g_pXprinter, &Xprinter::returnZKFinger, this, &Initialize::returnZKFingerslot, Qt::UniqueConnection);
        connect(g_pXprinter, &Xprinter::attendancess, this, &Initialize::attendanceslot, Qt::UniqueConnection);
        connect(g_pXprinter, &Xprinter::zkFingerLogins, this, &Initialize::zkFingerLoginslot, Qt::UniqueConnection);
        connect(g_pXprinter, &Xprinter::zkMemberSearch, this, &Initialize::zkMemberSearchsSlot, Qt::UniqueConnection);
        g_pXprinter->setFingerMode(Xprinter::FingerMode::Login);
    }
    if (g_bInitializeWired)
        return;
    g_bInitializeWired = true;
    wireOnce();
}

Initialize &Initialize::instance()
{
    static Initialize object(nullptr, 0);
    return object;
}

void Initialize::wireOnce()
{
    // Opened once more here, as start-up always did; a connection already under way is restarted.
    WebsocketC::instance()->openConnection();
    g_lastSubmitStamp = SystemClock::now().toString(TimeText::kDigitsMsecs).toLongLong();

    // The cost pass: once now, then on every tick of the billing timer in slices between the
    // cashier's requests.
    CalculateCost(0, 0);
    // The statistics row at once; every syncSqlTimer seconds the row again and the chain's card use.
    CloudSql(1);
    auto *syncTimer = new QTimer(this);
    connect(syncTimer, &QTimer::timeout, this, [this] { refreshCloudApart(); });
    syncTimer->start(g_nSyncSqlTimer * 1000);
    auto *costTimer = new QTimer(this);
    connect(costTimer, &QTimer::timeout, this, [] { BillingMgr::GetInstance().startPassInSlices(0); });
    costTimer->start(g_nBillingTimer * 1000);

    auto *messageTimer = new QTimer(this);
    connect(messageTimer, &QTimer::timeout, this, &Initialize::pollWxMessagePush);
    messageTimer->start(g_nBillingTimer * 1000);

    // Checked all along: a binding made during the run is renewed as well.
    auto *authTimer = new QTimer(this);
    connect(authTimer, &QTimer::timeout, this, &Initialize::checkMeituanAuthExpiry);
    authTimer->start(1800000);

    armReminders();

}

void Initialize::armReminders()
{
    // Daily reminders still ahead today count as not reminded; every readable one is armed.
    // Once reminders still waiting are armed too, so that a restart does not lose them.
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("select id, remindType, remindTime, remindText, status from mesRemind "
                               "where remindType = 1 or (remindType = 0 and status = 0)")))
        return;
    const QTime now = SystemClock::now().time();
    while (q.next()) {
        const int id = q.value(0).toInt();
        const int type = q.value(1).toInt();
        const QString time = q.value(2).toString();
        if (type == 1) {
            const QTime at = QTime::fromString(time, TimeText::kHourMinute);
            if (at.isValid() && now < at)
                Write::run({QStringLiteral("update mesRemind set status = 0 where id = ?"), {id}}, Mirror::None,
                           "Initialize::Initialize", __LINE__);
        }
        ReminderScheduler::instance().arm(id, type, time, q.value(3).toString());
    }
}

void Initialize::pollWxMessagePush()
{
    Construct::resendMessageNotifications();
}

void Initialize::checkMeituanAuthExpiry()
{
    const QDate today = SystemClock::today();
    if (g_strMeituanTimeoutDate.isEmpty()) {
        PlatformBinding::renewMeituanToken();
        return;
    }
    const QDate end = QDate::fromString(g_strMeituanTimeoutDate, TimeText::kDate);
    if (!end.isValid() || today >= end) {
        QLOG_INFO() << "授权超时  currentDate > endDate and endDate = " << end.toString(TimeText::kDate);
        return;
    }
    const QDate show = end.addDays(-1);
    const QDate warn = end.addDays(-3);
    if (today >= show) {
        // Not modal: the counter keeps working while the warning is up.
        auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("塔维计费系统"),
                                    QString::fromUtf8(kAuthExpiryBox));
        box->setTextFormat(Qt::RichText);
        box->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        connect(box, &QMessageBox::finished, box, [show]() {
            QLOG_INFO() << "显示时间  currentDate > showDate and showDate =  "
                        << show.toString(TimeText::kDate);
        });
        box->open();
    } else if (today >= warn) {
        QLOG_INFO() << "警告时间  currentDate > warnDate and warnDate =  " << warn.toString(TimeText::kDate);
        PlatformBinding::renewMeituanToken();
    }
}

void Initialize::refreshTable(QString boardText)
{
    qDebug() << "Initialize::refreshTable";
    // In pieces that each cross the channel within a frame; the page joins them.
    m_boardPieces.send(boardText);
}

void Initialize::mespopslot(QJsonObject data, QJsonObject info)
{
    qDebug() << data << info << "Initialize::mespopslot" << __LINE__;
    emit mespop(data);
    if (!info.isEmpty())
        emit mespopInfo(info);
}

void Initialize::returnZKFingerslot(QString data)
{
    emit returnZKFingers(data);
}

void Initialize::attendanceslot(QString data)
{
    if (data == QLatin1String("1"))
        emit attendance(BridgeReply::ok(QStringLiteral("打卡成功")));
    else if (data == QLatin1String("2"))
        emit attendance(BridgeReply::fail(QStringLiteral("打卡失败")));
}

void Initialize::zkFingerLoginslot(QString admin, int adminId)
{
    // The finger is the credential: the account is signed in natively and the page gets the
    // login's reply, never a password.
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select id from admin where account = ?"));
    q.addBindValue(admin);
    const bool known = !admin.isEmpty() && q.exec() && q.next() && q.value(0).toInt() == adminId;
    const QJsonObject reply = known ? loginAs(admin, QString(), 1, LoginKind::Fingerprint)
                                    : BridgeReply::fail(QStringLiteral("账号不存在"));
    emit zkFingerLogin(QJsonObject{{"admin", admin}, {"login", reply}});
}

void Initialize::zkMemberSearchsSlot(QString tel)
{
    emit zkMemberSearchs(tel);
}

void Initialize::meituanChainSlot(QJsonObject data)
{
    emit meituanChain(data);
}

