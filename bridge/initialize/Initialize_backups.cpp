/*
 * Lists a venue's database copies in object storage and saves a chosen one to a local file. Both
 * operations read the store settings from the configuration on each call and share one rule for
 * which keys belong to the venue, so a key left out of the list is also refused for download. A
 * download passes consent, the key check, the choice of a path and the check against the open
 * database before anything is fetched. Each outcome goes back to the caller as a JSON reply.
 */
#include "bridge/initialize/Initialize.h"

#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "billing/rights/RootConsent.h"
#include "services/BridgeReply.h"
#include "services/FileChooser.h"
#include "services/TimeText.h"
#include "services/media/OssClient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace {

// The bucket of the venues' database copies and the account that reads it, from [OSS] of the
// configuration: backupEndpoint, backupBucketName and the account's key pair.
struct BackupStore
{
    QString endpoint;
    QString bucket;
    QString keyId;
    QString keySecret;

    // The braces fill the fields in the order they are declared. All four are QString, so
    // reordering the fields without reordering these reads would still compile and mix up the
    // values.
    static BackupStore configured()
    {
        const Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
        auto read = [&](const char *key) { return ini.value(QStringLiteral("OSS"), QLatin1String(key)).toString(); };
        return { read("backupEndpoint"), read("backupBucketName"), read("accessKeyId"), read("accessKeySecret") };
    }
    OssClient client() const { return OssClient(endpoint, keyId, keySecret); }
};

// The venue's own folder of the bucket.
QString venuePrefix()
{
    return g_strStadiumId + QLatin1Char('/');
}

// A copy of this venue, directly in its folder.
bool ownBackup(const QString &key)
{
    // For venue 12, "12/a.db" passes, while "12/", "12/old/a.db" and "123/a.db" do not.
    return key.startsWith(venuePrefix()) && !key.mid(venuePrefix().size()).contains(QLatin1Char('/'))
        && key.size() > venuePrefix().size();
}

bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo x(a), y(b);
    // canonicalFilePath resolves symbolic links but is empty for a missing file, so two missing
    // files would compare equal. Unless both exist, the cleaned absolute paths are compared
    // instead.
    if (x.exists() && y.exists())
        return x.canonicalFilePath() == y.canonicalFilePath();
    return QDir::cleanPath(x.absoluteFilePath()) == QDir::cleanPath(y.absoluteFilePath());
}

} // namespace

QJsonObject Initialize::returnAllDB()
{
    const BackupStore store = BackupStore::configured();
    QList<OssClient::ObjectSummary> objects;
    // Without a bucket, an endpoint or a venue id nothing is asked, and the reply is still a
    // success with an empty list.
    if (!store.bucket.isEmpty() && !store.endpoint.isEmpty() && !g_strStadiumId.isEmpty())
        store.client().ListObjects(store.bucket, venuePrefix(), QStringLiteral("/"), &objects);
    // Newest first.
    std::stable_sort(objects.begin(), objects.end(), [](const OssClient::ObjectSummary &a, const OssClient::ObjectSummary &b) {
        return a.lastModified > b.lastModified;
    });
    QJsonObject list;
    for (const OssClient::ObjectSummary &object : objects) {
        if (!ownBackup(object.key))
            continue;
        qDebug() << object.key << object.size;
        // The size before the insert is the key, so skipped objects leave no gaps: "0", "1", "2".
        // QJsonObject sorts keys as text, "10" before "2", so newest first holds only when the
        // keys are read as numbers.
        list.insert(QString::number(list.size()), object.key);
    }
    const QJsonObject reply = BridgeReply::ok(QStringLiteral("返回成功"), list);
    qDebug() << reply;
    return reply;
}

QJsonObject Initialize::updownloadDB(QString str)
{
    if (const auto refusal = RootConsent::refuse(QStringLiteral("application")))
        return *refusal;
    if (!ownBackup(str))
        return BridgeReply::fail(QStringLiteral("参数错误"));
    // "<venue>/yyyy-MM-dd hh:mm:ss.db" proposes "yyyy-MM-dd hh-mm-ss" on the desktop.
    const QString stamp = str.mid(str.indexOf(QLatin1Char('/')) + 1).section(QLatin1Char('.'), 0, 0);
    const QDateTime moment = QDateTime::fromString(stamp, TimeText::kDateTime);
    // Windows file names cannot hold colons, hence the dashes. A stamp that does not parse leaves
    // the proposed name empty.
    const QString name = moment.isValid() ? moment.toString(QStringLiteral("yyyy-MM-dd hh-mm-ss")) : QString();
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString path = FileChooser::chooseSave(
        QCoreApplication::translate("Initialize", "请选备份文件路径"), QDir(desktop).filePath(name), QStringLiteral("*.db"));
    if (path.isEmpty())
        return QJsonObject { { "message", QStringLiteral("取消选择！") }, { "status", 400 } };
    // A copy never replaces the database the program is using.
    if (sameFile(path, g_dbLocal.databaseName()))
        return BridgeReply::fail(QStringLiteral("不能覆盖正在使用的数据库"));

    const BackupStore store = BackupStore::configured();
    const OssClient::Outcome got = store.client().GetObject(store.bucket, str);
    if (!got.ok) {
        qWarning() << "Error downloading file: " << got.httpStatus << " - " << got.body.left(200);
        return BridgeReply::fail(QStringLiteral("网络错误"));
    }
    // Written beside the target and renamed over it once complete.
    QSaveFile file(path);
    // A failed step returns before the commit succeeds, so QSaveFile drops its temporary file and
    // a file already at the path keeps its content.
    if (!file.open(QIODevice::WriteOnly) || file.write(got.body) != got.body.size() || !file.commit()) {
        qWarning() << "Failed to open local file for writing.";
        return BridgeReply::fail(QStringLiteral("文件打开失败"));
    }
    qInfo() << "Downloaded file to: " << path;
    return BridgeReply::ok(QStringLiteral("下载成功"));
}

void Initialize::backup(QString type)
{
    Q_UNUSED(type);
}
