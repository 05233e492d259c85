/*
 * Saves a picture to a place chosen in a dialog, either by download or by copying a local file.
 * downPictureHander stores the choice in savePath and startDownload picks the road by the
 * address's prefix. A local copy is finished when the call returns. A download has only been
 * started by then: it carries its destination and any stop reason as properties on the reply, and
 * onReplyFinished writes the file and emits downPictureResult.
 */
#include "bridge/excel/Excel.h"

#include "app/state/AppPaths.h"
#include "app/state/globals.h"
#include "services/BridgeReply.h"
#include "services/FileChooser.h"
#include "services/HttpMgr.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTimer>

namespace {

// A picture larger than this is no picture of the page; its download is stopped.
constexpr qint64 kPictureLimit = 10 * 1024 * 1024;

// Names of dynamic properties on the network reply, set while a download runs and read in
// onReplyFinished.
const char *const kDestination = "savePath";
const char *const kStopped = "stoppedBecause";

// The program's own picture folder and the folder of the stored photos (commodities, staff):
// the only files a request may have copied.
bool inPictureFolder(const QString &path)
{
    // The canonical path has links and ".." resolved, so "pics/../a.txt" is judged by where it
    // really lies. It is empty for a file that does not exist.
    const QString file = QFileInfo(path).canonicalFilePath();
    for (const QString &root :
        { AppPaths::pictureFolder(), g_strAppDirPath + QStringLiteral("/system_photo") }) {
        const QString folder = QFileInfo(root).canonicalFilePath();
        // The added slash keeps a sibling such as "/app/pics2/a.jpg" from matching "/app/pics". A
        // missing folder resolves to an empty text, which would leave "/" as the prefix, hence the
        // check for empty.
        if (!folder.isEmpty() && file.startsWith(folder + QLatin1Char('/')))
            return true;
    }
    return false;
}

// The proposed file name: the address's last part ("image.jpg" without one), renamed to the
// title with the same suffix when a title is given.
QString proposedName(const QString &address, const QString &title)
{
    // With no slash lastIndexOf gives -1, so mid(0) keeps the whole text. "pics/b.png" becomes
    // "b.png", and the title "Cue" then makes it "Cue.png". The next line does the same for
    // backslashes.
    QString name = address.mid(address.lastIndexOf(QLatin1Char('/')) + 1);
    name = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    if (name.isEmpty())
        name = QStringLiteral("image.jpg");
    if (!title.isEmpty()) {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        name = title + QLatin1Char('.') + (dot < 0 ? QString() : name.mid(dot + 1));
    }
    return name;
}

} // namespace

QJsonObject Excel::downPictureHander(QJsonObject value)
{
    qDebug() << "Excel::downPictureHander" << value;
    const QString address = value.value(QStringLiteral("imgurl")).toString();
    const QString title = value.value(QStringLiteral("title")).toString();
    QJsonObject reply;
    if (address.isEmpty()) {
        reply = BridgeReply::fail(QStringLiteral("保存错误"));
    } else {
        savePath = FileChooser::chooseSave(tr("保存图片"), QDir::homePath() + QLatin1Char('/') + proposedName(address, title),
            QStringLiteral("图片文件 (*.png *.jpg *.jpeg *.bmp *.gif);;所有文件 (*)"));
        // For a web address true means only that the request was sent, so this reply comes before
        // the download's real outcome.
        if (!savePath.isEmpty() && startDownload(address)) {
            reply = BridgeReply::ok(QStringLiteral("保存成功"));
        } else {
            qDebug() << "没选择文件path=" << savePath;
            reply = BridgeReply::fail(QStringLiteral("保存失败"));
        }
    }
    qDebug() << reply;
    return reply;
}

bool Excel::startDownload(QString source)
{
    if (source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://")))
        return startNetworkDownload(source);
    return startLocalCopy(source);
}

bool Excel::startNetworkDownload(QString url)
{
    if (url.isEmpty()) {
        qDebug() << "图片URL为空";
        return false;
    }
    const QUrl address(url, QUrl::TolerantMode);
    // Checked again on the parsed address, because this slot can also be called without going
    // through startDownload.
    if (!address.isValid() || (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https"))) {
        qDebug() << "图片URL无效:" << url;
        return false;
    }
    QNetworkReply *reply = networkManager->get(QNetworkRequest(address));
    // Each download keeps its own destination: a second save does not redirect the first.
    reply->setProperty(kDestination, savePath);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kPictureLimit) {
            // The reason must be set before abort(), which makes the reply emit finished and so
            // leads to onReplyFinished. Exactly 10485760 bytes still pass.
            reply->setProperty(kStopped, QStringLiteral("图片超过10MB"));
            reply->abort();
        }
    });
    // With the reply as context, the timer is dropped if the reply is deleted first.
    QTimer::singleShot(HttpMgr::RequestTimeoutMs(), reply, [reply] {
        if (reply->isRunning()) {
            reply->setProperty(kStopped, QStringLiteral("下载超时"));
            reply->abort();
        }
    });
    return true;
}

bool Excel::startLocalCopy(QString sourcePath)
{
    if (!QFileInfo::exists(sourcePath)) {
        qDebug() << "源文件不存在:" << sourcePath;
        return false;
    }
    if (savePath.isEmpty()) {
        qDebug() << "用户取消了保存";
        return false;
    }
    if (!inPictureFolder(sourcePath)) {
        qDebug() << "只能保存图片文件夹中的图片:" << sourcePath;
        return false;
    }
    // The dialog asked before replacing a file: the copy takes its place once it is whole, and a
    // picture is never saved over itself.
    if (QFileInfo(savePath).canonicalFilePath() == QFileInfo(sourcePath).canonicalFilePath())
        return false;
    const QString part = savePath + QStringLiteral(".part");
    // QFile::copy does not overwrite, so a leftover part file would make the copy fail.
    QFile::remove(part);
    if (!QFile::copy(sourcePath, part))
        return false;
    // QFile::rename does not replace an existing file either, so the old one has to go first.
    if (QFile::exists(savePath) && !QFile::remove(savePath)) {
        QFile::remove(part);
        return false;
    }
    return QFile::rename(part, savePath);
}

void Excel::onReplyFinished(QNetworkReply *reply)
{
    const QString path = reply->property(kDestination).toString();
    const QString stopped = reply->property(kStopped).toString();
    QString failure;
    // Tested before error(), since an aborted reply also reports an error, and its general text
    // would hide the reason.
    if (!stopped.isEmpty()) {
        failure = QStringLiteral("下载出错:") + stopped;
    } else if (reply->error() != QNetworkReply::NoError) {
        failure = QStringLiteral("下载出错:") + reply->errorString();
    } else if (const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); code != 200) {
        // A reply without a status code reads as 0 and fails here too.
        failure = QStringLiteral("服务器返回错误，状态码:") + QString::number(code);
    } else {
        const QByteArray body = reply->readAll();
        if (body.size() > kPictureLimit) {
            failure = QStringLiteral("下载出错:图片超过10MB");
        } else if (body.isEmpty()) {
            failure = QStringLiteral("下载的数据为空");
        } else {
            // Written whole or not at all: a failed write leaves the destination as it was.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit())
                failure = QStringLiteral("无法保存文件：%1\n错误：%2").arg(path, file.errorString());
        }
    }
    QJsonObject result { { QStringLiteral("path"), path } };
    if (failure.isEmpty()) {
        qDebug() << "图片已成功保存到:" << path;
        result.insert(QStringLiteral("status"), 200);
        result.insert(QStringLiteral("message"), QStringLiteral("图片已成功保存到:") + path);
    } else {
        qDebug() << failure;
        result.insert(QStringLiteral("status"), 400);
        result.insert(QStringLiteral("message"), failure);
    }
    // Deleted later, because the reply's own finished signal is still being handled.
    reply->deleteLater();
    emit downPictureResult(result);
}
