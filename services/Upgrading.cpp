/*
 * Fetches the update description once, when the single instance is first created, and turns it
 * into a message for the user in m_outcome. The constructor sends the request, replyFinished()
 * takes the body, and ParseUpdateInfo() compares the versions. The result arrives later through
 * the event loop, so m_outcome is not filled when instance() first returns.
 */
#include "services/Upgrading.h"

#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "services/HttpMgr.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace {
Upgrading *g_pUpgrading = nullptr;
} // namespace

Upgrading *Upgrading::instance()
{
    if (!g_pUpgrading)
        g_pUpgrading = new Upgrading;
    return g_pUpgrading;
}

Upgrading::Upgrading(QObject *parent)
    : QObject(parent)
{
    const Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
    QString base = ini.value(QStringLiteral("UPDATE"), QStringLiteral("descriptionUrl")).toString();
    // A base ending in "/update//" still gives "/update/software_update.json".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QNetworkRequest request { QUrl(base + QStringLiteral("/software_update.json")) };
    request.setRawHeader("User-Agent", "RT-Thread ART");
    QNetworkReply *reply = HttpMgr::GetThreadNetworkManager()->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply]() { replyFinished(reply); });
    // A server that never answers must not keep the request open for ever.
    QTimer::singleShot(HttpMgr::RequestTimeoutMs(), reply, [reply]() {
        // abort() emits finished, so a timeout also passes through replyFinished(). The reply is
        // the timer's context, so nothing runs once it is deleted.
        if (reply->isRunning())
            reply->abort();
    });
}

void Upgrading::replyFinished(QNetworkReply *reply)
{
    const QString text = QString::fromUtf8(reply->readAll());
    qDebug() << text;
    ParseUpdateInfo(text);
    QFile file(QStringLiteral("software_update.json"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        file.write(text.toUtf8());
        file.close();
        qDebug() << "文件保存成功!";
        file.remove();
        qDebug() << "文件已经删除";
    }
    // Deleted later because this runs inside the reply's own signal.
    reply->deleteLater();
}

// Returns -1 for text that is not JSON and 0 otherwise. Text that is not JSON, or JSON that is not
// an object, leaves m_outcome as it was.
int Upgrading::ParseUpdateInfo(QString text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return -1;
    if (!doc.isObject())
        return 0;
    const QJsonObject entry = doc.object().value("ZivizUzudad").toObject();
    // The version is expected as a JSON string; a missing one or a plain number reads as 0.
    const float latest = float(entry.value("LatestVersion").toString().toDouble());
    const QString updateTime = entry.value("UpdateTime").toString();
    const QString releaseNote = entry.value("ReleaseNote").toString();
    qDebug() << latest << "Verisons" << m_curVersion << "CurVersion";
    if (m_curVersion < double(latest)) {
        m_outcome = QStringLiteral("检测到新版本!\n版本号：") + QString::number(double(latest), 'g', 6)
            + QStringLiteral("\n更新时间：") + updateTime + QStringLiteral("\n更新说明：") + releaseNote;
        qDebug() << m_outcome << "warningStr";
    } else {
        m_outcome = QStringLiteral("当前已经是最新版本 warningStr");
        qDebug() << m_outcome;
    }
    return 0;
}
