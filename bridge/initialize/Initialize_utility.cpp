/*
 * Handles page requests that reach past the program's own operations: raw SQL, a web address, the
 * remote-help program. SQL text is turned down outright, while the two opening operations first
 * need the "setUp" consent and return its refusal as their reply. What they open runs apart from
 * this process.
 */
#include "bridge/initialize/Initialize.h"

#include "billing/rights/RootConsent.h"
#include "db/Database.h"
#include "services/BridgeReply.h"

#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

QString Initialize::executeSql(QString sql)
{
    // Statement text from outside is not run on the counter PC's database: the cloud changes
    // local data only through its signed batches.
    qWarning() << "Initialize::executeSql refused" << sql.left(80);
    // The return type is text, so the refusal is the word "false" and not a BridgeReply object.
    return QStringLiteral("false");
}

QJsonObject Initialize::openBrowser(QString url)
{
    qDebug() << url << "url";
    if (const auto refusal = RootConsent::refuse(QStringLiteral("setUp")))
        return *refusal;
    // Only a web address: no local file, program or other handler is opened from a request.
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    // Host and scheme are both needed: "http:page" has an accepted scheme but no host and is
    // turned down, and so is an ftp address that does have a host.
    if (!address.isValid() || address.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return BridgeReply::fail(QStringLiteral("网址无效"));
    // True from openUrl means the desktop accepted the request, not that the page loaded.
    const QJsonObject reply = QDesktopServices::openUrl(address)
        ? BridgeReply::ok(QStringLiteral("已打开默认浏览器"))
        : BridgeReply::fail(QStringLiteral("请重新设置默认浏览器，浏览器被损坏无法打开！"));
    qDebug() << reply << "subData";
    return reply;
}

QJsonObject Initialize::openSunLogin()
{
    if (const auto refusal = RootConsent::refuse(QStringLiteral("setUp")))
        return *refusal;
    // A relative path, resolved against the process's working directory: started from another
    // directory, the program can end up in the branch for a missing file.
    const QString program = QStringLiteral("tools/sunlogin_client_lite.exe");
    QJsonObject reply;
    if (QFileInfo(program).isFile()) {
        // Detached, the remote program keeps running when this process ends.
        QProcess::startDetached(program, {});
        reply = BridgeReply::ok(QStringLiteral("正在打开远程软件"));
        Database::operationLog(QStringLiteral("重要"), QStringLiteral("营业"), QStringLiteral("远程协助"),
                               QStringLiteral("打开远程软件成功"));
    } else {
        reply = BridgeReply::ok(QStringLiteral("远程软件不存在"));
        Database::operationLog(QStringLiteral("重要"), QStringLiteral("营业"), QStringLiteral("远程协助"),
                               QStringLiteral("远程软件不存在"));
    }
    qDebug() << reply << "subData";
    return reply;
}
