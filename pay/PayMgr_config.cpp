// The account's pay configuration, the static pay code drawn from it, and the counter's keyboard.
#include "pay/PayMgr.h"

#include "app/state/AppPaths.h"
#include "platform/KeyboardLayout.h"
#include "services/BridgeReply.h"
#include "services/QrCodeMgr.h"
#include "services/endpoints/ApiEndpoints.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

// Keeps the static pay code image in step with the account's pay configuration and hands it to the
// page. A configuration answer, fetched directly or through a callback, ends in takePayConfig,
// which records the image path in the account and has the QR image saved there. The desktop
// download later reads that recorded path, so it depends on a configuration having been taken
// first. The page's own configuration query only passes the data on and leaves the image alone.
QString PayMgr::payCodeImagePath()
{
    return QDir(AppPaths::applicationDirectory()).filePath(QStringLiteral("pay_code/pay_code.png"));
}

QString PayMgr::desktopCopyPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
        .filePath(QStringLiteral("静态支付码.png"));
}

void PayMgr::fetchPayConfig()
{
    takePayConfig(GetPayToWeb(WebPayUrl::g_strPayConfigUrl, QJsonObject()));
}

// Same request as fetchPayConfig, but the answer reaches takePayConfig through a callback, so the
// path and image may not be there yet when this returns.
void PayMgr::askPayConfig()
{
    AskPayToWeb(WebPayUrl::g_strPayConfigUrl, QJsonObject(),
        [this](const QJsonObject &answer) { takePayConfig(answer); });
}

void PayMgr::takePayConfig(const QJsonObject &answer)
{
    // A non-zero code leaves the earlier path and image as they were.
    if (answer.value(QStringLiteral("code")).toInt() != 0)
        return;
    const QString raw
        = answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("pay_qr_raw")).toString();
    const QString path = payCodeImagePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        qDebug() << "Create Pay Code Dir Failed";
    // Set before the image is saved and even when the folder could not be made, so a recorded path
    // does not prove that the file exists.
    m_account->payCodeImagePath = path.toStdString();
    QrCodeMgr::GetInstance().saveQrImage(raw, path);
}

void PayMgr::GetPayConfig(QJsonObject &reply)
{
    const QJsonObject answer = GetPayToWeb(WebPayUrl::g_strPayConfigUrl, QJsonObject());
    const int code = answer.value(QStringLiteral("code")).toInt();
    if (code == 0)
        fill(reply,
            BridgeReply::ok(
                QStringLiteral("获取支付配置成功"), answer.value(QStringLiteral("data")).toObject()));
    else
        fill(reply,
            BridgeReply::fail(code == kRefusedLocally ? answer.value(QStringLiteral("message")).toString()
                                                      : QStringLiteral("获取支付配置失败")));
}

void PayMgr::DownloadLibraryQrCode(QJsonObject &reply)
{
    const QString source = QString::fromStdString(m_account->payCodeImagePath);
    // Both checks are needed, since the path is recorded before its file is written.
    if (source.isEmpty() || !QFileInfo::exists(source))
        return fill(reply, BridgeReply::fail(QStringLiteral("静态支付码尚未生成，请先获取支付配置")));
    const QString target = desktopCopyPath();
    // The new copy is written beside the old one first, so a failed copy leaves the old in place.
    const QString part = target + QStringLiteral(".part");
    // QFile::copy does not overwrite, so a leftover part file would make the next copy fail.
    QFile::remove(part);
    // The order matters: the old target is removed only once the part file is complete, and it
    // must be gone by then because QFile::rename does not replace an existing file.
    const bool copied = QDir().mkpath(QFileInfo(target).absolutePath()) && QFile::copy(source, part)
        && (!QFileInfo::exists(target) || QFile::remove(target)) && QFile::rename(part, target);
    if (!copied) {
        QFile::remove(part);
        qDebug() << "PayMgr::DownloadLibraryQrCode copy failed:" << target;
        return fill(reply, BridgeReply::fail(QStringLiteral("下载失败，静态支付码未能保存到桌面")));
    }
    fill(reply, BridgeReply::ok(QStringLiteral("下载成功")));
}

void PayMgr::ChangeInput(QJsonObject &reply)
{
    if (KeyboardLayout::activate(QStringLiteral("00000409")))
        fill(reply, BridgeReply::ok(QStringLiteral("切换输入法成功")));
    else
        fill(reply, BridgeReply::fail(QStringLiteral("切换输入法失败")));
}
