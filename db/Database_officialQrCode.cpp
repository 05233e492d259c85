/*
 * Brings the official_qr_code table and its picture files in line with the list the cloud host
 * sends. Pictures are recognised by their md5: known ones keep their row, new ones are downloaded
 * and inserted, and rows that are not in the kept list are deleted with their files. The ids
 * collected in the first pass drive the whole clean-up, so a row that should stay must have its id
 * there. Files go before rows, because the rows hold their paths.
 */
#include "app/state/AppPaths.h"
#include "app/state/globals.h"
#include "services/CloudAddress.h"
#include "db/Database.h"
#include "db/Write.h"
#include "services/HttpMgr.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSqlQuery>
#include <QUrl>

namespace {

// Allows 1 to 128 characters. The first may not be a dot, so ".." and names that start with a dot
// fail, and separators are not in the allowed set.
bool isPlainFileName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]{0,127}$"));
    return plain.match(name).hasMatch();
}

// A stored path may be removed only when it names a file directly inside the picture folder.
bool isInPictureFolder(const QString &path)
{
    const QFileInfo file(path);
    // Both folders are made absolute and cleaned before the comparison, so "." or ".." parts in a
    // stored path cannot hide where it leads. A file in a subfolder does not match.
    return isPlainFileName(file.fileName())
           && QDir::cleanPath(file.absolutePath()) == QDir::cleanPath(QFileInfo(AppPaths::pictureFolder()).absoluteFilePath());
}

} // namespace

QString Database::pictureFilePath(const QString &address)
{
    // "img/a1.png" keeps its name "a1.png". "img/a1.png?v=2" fails the check because of the
    // question mark and gets the MD5 of the full address plus ".png". The same address therefore
    // gives the same path each time.
    QString name = address.section(QLatin1Char('/'), -1);
    if (!isPlainFileName(name)) {
        // Anything that could leave the folder or is no file name on every system.
        QString suffix = QFileInfo(QUrl(address).path()).suffix().toLower();
        static const QRegularExpression plainSuffix(QStringLiteral("^[a-z0-9]{1,5}$"));
        if (!plainSuffix.match(suffix).hasMatch())
            suffix = QStringLiteral("png");
        name = QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Md5).toHex())
               + QLatin1Char('.') + suffix;
    }
    // Different addresses that end in the same plain name share one path, so one file can belong
    // to several rows.
    return AppPaths::pictureFolder() + QLatin1Char('/') + name;
}

QString Database::downloadPicture(const QString &address)
{
    if (!QDir(AppPaths::pictureFolder() + QLatin1Char('/')).exists())
        QDir().mkpath(AppPaths::pictureFolder());

    HttpOutcome outcome;
    const QByteArray body = HttpMgr::Download(QUrl(address, QUrl::TolerantMode), g_httpGetTimeoutMs, outcome);
    // An empty body counts as a failed download. Callers learn of any failure through the empty
    // path.
    if (body.isEmpty()) {
        qDebug() << "Database::downloadPicture failed" << address << outcome.httpStatus << outcome.networkError;
        return QString();
    }

    const QString path = pictureFilePath(address);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an earlier picture intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit())
        return QString();
    return path;
}

void Database::officialQRCode()
{
    const QString host = g_jsonEnvProduction.value(QStringLiteral("cloudHost")).toString();
    if (host.isEmpty())
        return;
    const QJsonObject answer = HttpMgr::CloudGet(CloudAddress::base(g_jsonEnvProduction) + QStringLiteral("/api/get_public_img"), QString());
    // Must return before the clean-up: without an answer the kept list would be empty and the
    // stored pictures would be deleted.
    if (answer.value(QStringLiteral("status")).toInt() != 200)
        return;

    QStringList kept;
    const QJsonArray pictures = answer.value(QStringLiteral("data")).toArray();
    for (const QJsonValue &entry : pictures) {
        const QJsonObject picture = entry.toObject();
        auto text = [&picture](const char *key) { return picture.value(QLatin1String(key)).toVariant().toString(); };
        const QString md5 = text("md5");

        QSqlQuery known(g_dbLocal);
        known.prepare(QStringLiteral("select id from official_qr_code where md5 = ?"));
        known.addBindValue(md5);
        // A known md5 keeps the row as it is; a changed title, info or sort in the answer is not
        // copied.
        if (known.exec() && known.next()) {
            kept << QString::number(known.value(0).toLongLong());
            continue;
        }

        // The row is written only for a picture that is on disk, so a failed download is tried
        // again at the next start.
        const QString path = downloadPicture(text("imgurl"));
        if (path.isEmpty())
            continue;
        const std::optional<qint64> id = Write::insert(
            {QStringLiteral("insert into official_qr_code (type,md5,imgurl,title,info,sort) values (?,?,?,?,?,?)"),
             {text("type"), md5, path, text("title"), text("info"),
              picture.value(QStringLiteral("sort")).toVariant().toLongLong()}},
            Mirror::None, "Database::officialQRCode", __LINE__);
        // Without the new id in the list, the delete at the end would remove the row just
        // inserted.
        if (id)
            kept << QString::number(*id);
    }

    // The ids come from integers, so they can be joined into the statement unquoted. With nothing
    // kept, "0" stands in as an id to keep and the rows with other ids go.
    const QString keptList = kept.isEmpty() ? QStringLiteral("0") : kept.join(QLatin1Char(','));
    QSet<QString> stillUsed;
    QSqlQuery used(g_dbLocal);
    if (used.exec(QStringLiteral("select imgurl from official_qr_code where id in (") + keptList + ')'))
        while (used.next())
            stillUsed.insert(used.value(0).toString());
    QSqlQuery gone(g_dbLocal);
    if (gone.exec(QStringLiteral("select imgurl from official_qr_code where id not in (") + keptList + ')')) {
        while (gone.next()) {
            const QString path = gone.value(0).toString();
            // A file shared with a picture that stays is kept; nothing outside the folder is touched.
            if (!stillUsed.contains(path) && isInPictureFolder(path))
                QFile::remove(path);
        }
    }
    // Runs last, since the loop above still needs the imgurl of these rows to find their files.
    Write::run(QStringLiteral("delete from official_qr_code where id not in (") + keptList + ')', Mirror::None,
               "Database::officialQRCode", __LINE__);
}
