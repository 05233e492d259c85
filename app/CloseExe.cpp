#include "app/CloseExe.h"

#include "bridge/initialize/Initialize.h"

#include "app/state/EasyIni.h"
#include "app/Prompt.h"
#include "app/StartUp.h"
#include "db/DBTableMgr.h"
#include "db/Database.h"
#include "db/tables/orders.h"
#include "export/ExportMonitor.h"
#include "services/BridgeReply.h"
#include "services/NetMgr.h"

#include <QDebug>

namespace {

const char kConfirmText[]
    = "<br><br><br><body style='height:300px;'><text style='font-size: 18px;line-height: 300px;"
      "align-content: center;color: red'><b>您确定要退出塔维计费系统吗?</b></text></body>";
const char kSavingText[]
    = "<br><br><br><body style='height:300px;'><text style='font-size: 18px;line-height: 300px;"
      "align-content: center;color: red'><b>正在保存数据，请不要关闭电源</b></text></body>";

} // namespace

CloseExe::CloseExe(QObject *parent)
    : QObject(parent)
{
}

bool CloseExe::closeExeEvent()
{
    const QString confirm = QStringLiteral("确定");
    QString text = QString::fromUtf8(kConfirmText);
    const QString exports = ExportMonitor::instance().closingWarning();
    if (!exports.isEmpty())
        text += QStringLiteral("<p style='color: red'>") + exports + QStringLiteral("</p>");
    // Tables still in play keep their time running while the program is closed: the cashier
    // closes them first or knows they are billed up to their checkout after the next start.
    const int inPlay = Database::selectCount(
        QStringLiteral("select count(*) as count from poolTable where use_type = 1 and status = 1"));
    if (inPlay > 0)
        text += QStringLiteral("<p style='color: red'>还有%1张球台正在使用：退出后计时不会停止，"
                               "重新打开系统后仍可结账</p>")
                    .arg(inPlay);
    // A parked goods order stays on file, but the cashier who leaves should know it waits.
    const int parked = tables::orders::parkedGoodsCount();
    if (parked > 0)
        text += QStringLiteral("<p style='color: red'>还有%1笔商品挂单未结账：退出后仍保留，重新打开系统后可在商品挂单中结账</p>")
                    .arg(parked);
    const QString answer = Prompt::ask(QStringLiteral("塔维计费系统"), text, {confirm, QStringLiteral("取消")});
    if (answer != confirm)
        return false;

    Database::adminLoginLog(0);
    {
        // The figures and the chain's card use are brought up to date under this notice.
        Prompt::Notice saving(QStringLiteral("塔维计费系统正在保存数据"), QString::fromUtf8(kSavingText));
        Initialize::instance().CloudSql(2);
    }

    Ini::EasyIni ini(Ini::EasyIni::configPath(), 2);
    ini.setValue(QStringLiteral("CHOOSE_COM"), QStringLiteral("COM_STATUS"), 0);
    ini.setValue(QStringLiteral("LOGIN"), QStringLiteral("ID"), QString());
    ini.setValue(QStringLiteral("LOGIN"), QStringLiteral("NAME"), QString());

    qDebug() << "CloseExe::closeExeEvent" << "<< 关闭exe";
    Database::operationLog(QStringLiteral("重要"), QStringLiteral("系统"), QStringLiteral("退出系统"),
                           QStringLiteral("用户点击退出按钮"));

    NetMgr::GetInstance().StopThread();
    Singleton<DBTableMgr>::GetInstance().StopBackupThread();
    return true;
}

bool CloseExe::restartExe()
{
    // main stops the threads, releases the single-instance guard and then starts the new copy.
    StartUp::quitProgram(true);
    return true;
}

QJsonObject CloseExe::logout()
{
    return BridgeReply::ok(QStringLiteral("取消关闭计费系统"));
}
