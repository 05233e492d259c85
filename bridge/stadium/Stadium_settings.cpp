#include "bridge/stadium/Stadium.h"

#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "billing/rights/RootConsent.h"
#include "billing/session/RecordTimers.h"
#include "bridge/serialport/MySerialPort.h"
#include "db/Database.h"
#include "db/RemoteHooks.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QThread>

namespace {

// The columns of stadiumSeting a caller may set, and whether each holds an integer. Anything
// else (a column of another table, a name that is not a column) is refused as a whole.
const QHash<QString, bool> &settableColumns()
{
    static const QHash<QString, bool> columns {
        { "isShowAssistantUser", false }, { "notShowAssistantUser", false },
        { "superAssistantMessage", false }, { "out_tip", true }, { "out_table", true },
        { "power_state", true }, { "isShowCommodityAll", true }, { "unsettledAccountList", true },
        { "checkCouponType", true }, { "memberListDataCover", true }, { "prepaid_status", true },
    };
    return columns;
}

// The request as a statement of settable columns on one row; empty when any key or value is
// not one the settings take.
QString settingsUpdate(const QJsonObject &value)
{
    qint64 id = 0;
    if (!JsonRead::integer(value.value(QStringLiteral("id")), &id) || id < 0)
        return {};
    for (auto it = value.constBegin(); it != value.constEnd(); ++it) {
        if (it.key() == QLatin1String("id"))
            continue;
        const auto column = settableColumns().constFind(it.key());
        if (column == settableColumns().constEnd())
            return {};
        qint64 number = 0;
        if (column.value() ? !JsonRead::integer(it.value(), &number) : !it.value().isString())
            return {};
    }
    return Database::buildUpdateSql(QStringLiteral("stadiumSeting"), value);
}

void writeControllerType(int type)
{
    Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
    ini.setValue(QStringLiteral("CHOOSE_COM"), QStringLiteral("TYPE"), type);
    g_nComType = type;
}

bool onGuiThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

void Stadium::refreshSettingsOnGuiThread()
{
    // The settings globals belong to the GUI thread; a Stadium made on a job thread for a cloud
    // request leaves them alone.
    if (onGuiThread() && g_dbLocal.isOpen())
        stadiumSeting(QJsonObject());
}

QJsonObject Stadium::stadiumSeting(QJsonObject value)
{
    Q_UNUSED(value);
    RecordTimers::loadVenueSettings();
    return QJsonObject { { "message", QStringLiteral("执行成功") }, { "status", 200 },
        { "data", Database::selectList(QStringLiteral("select * from stadiumSeting")) } };
}

QJsonObject Stadium::updataStadiumSeting(QJsonObject value)
{
    QLOG_ERROR() << QJsonDocument(value).toJson(QJsonDocument::Compact) << "value"
                 << "Stadium::updataStadiumSeting" << __LINE__;
    const QJsonObject failed { { "message", QStringLiteral("执行失败") }, { "status", 400 } };
    const QString sql = settingsUpdate(value);
    if (sql.isEmpty()) {
        Database::recordError(QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact)),
                              QStringLiteral("Stadium::updataStadiumSeting"), __LINE__);
        return failed;
    }
    {
        TransactionScope tx("Stadium::updataStadiumSeting");
        if (!Write::run(sql, Mirror::Update, "Stadium::updataStadiumSeting", __LINE__) || !tx.commit())
            return failed;
    }
    stadiumSeting(QJsonObject());

    const QJsonValue power = value.value(QStringLiteral("power_state"));
    if (!power.isUndefined()) {
        if (JsonRead::integerOr(power, 0) == 1) {
            // The venue's network controllers are fetched again before the type switches to them.
            MySerialPort::instance()->setSn();
            writeControllerType(6);
        } else if (JsonRead::integerOr(power, 0) == 0 && (g_nComType == 6 || g_nComType == 7)) {
            writeControllerType(0);
        }
    }
    return QJsonObject { { "message", QStringLiteral("执行成功") }, { "status", 200 } };
}

QJsonObject Stadium::commSetting(QJsonObject value)
{
    qint64 interior = 0, member = 0;
    const QJsonObject failed { { "status", 400 }, { "msg", QStringLiteral("修改失败") } };
    if (!JsonRead::integer(value.value(QStringLiteral("comm_interior")), &interior)
        || !JsonRead::integer(value.value(QStringLiteral("comm_member")), &member))
        return failed;
    const QString sql = QStringLiteral("update stadium set comm_interior = ") + SqlQuote::integer(interior)
        + QStringLiteral(", comm_member = ") + SqlQuote::integer(member) + QStringLiteral(" where id = ")
        + SqlQuote::integer(g_strStadiumId.toLongLong());
    {
        TransactionScope tx("Stadium::commSetting");
        if (!Write::run(sql, Mirror::Update, "Stadium::commSetting", __LINE__) || !tx.commit())
            return failed;
    }
    g_nCommInterior = int(interior);
    g_nCommMember = int(member);
    return QJsonObject { { "status", 200 }, { "msg", QStringLiteral("修改成功") } };
}

QJsonObject Stadium::messageExchange(QJsonObject _oReqData)
{
    qDebug() << _oReqData << "_oReqData" << "Stadium::messageExchange" << __LINE__;
    const QString label = JsonRead::textOr(_oReqData.value(QStringLiteral("message")));
    if (label.isEmpty())
        return BridgeReply::fail(QStringLiteral("设置失败，替换后的文字不能为空"));
    // The label is what the assistants' board shows at once; a failed write leaves its error row.
    g_strSuperAssistantMessage = label;
    TransactionScope tx("Stadium::messageExchange");
    if (Write::run(QStringLiteral("update stadiumSeting set superAssistantMessage = ") + SqlQuote::text(label),
                   Mirror::Update, "Stadium::messageExchange", __LINE__))
        tx.commit();
    return QJsonObject { { "status", 200 }, { "message", QStringLiteral("设置成功") },
        { "superAssistantMessage", label } };
}

QJsonObject Stadium::synchronizationData(QJsonObject value)
{
    qDebug() << "Stadium::synchronizationData" << __LINE__;
    value.insert(QStringLiteral("status"), 200);
    value.insert(QStringLiteral("message"), QStringLiteral("已同步"));
    // The statistics row and the chain's card use, through the shell's refresh: the venue is
    // answered once the cloud has, the cashier's thread not waiting for it.
    if (RemoteHooks::refreshCloudAnswering)
        return RemoteHooks::refreshCloudAnswering(value);
    return value;
}

QJsonObject Stadium::renewSyncSqliteDataDeleteOnlineData(QJsonObject value)
{
    Q_UNUSED(value);
    // The next start deletes the venue's cloud rows and uploads every local row again.
    if (const auto refusal = RootConsent::refuse(QStringLiteral("setUp")))
        return *refusal;
    Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
    ini.setValue(QStringLiteral("SURPLUS"), QStringLiteral("renewSyncSqliteDataDeleteOnlineData"), 1);
    return BridgeReply::ok(QStringLiteral("系统重启后同步"));
}
