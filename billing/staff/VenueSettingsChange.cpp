/*
 * Reads the venue's row of table stadium for display and applies changes to it. Reading strips two
 * token fields and adds the erase limit. Changing first fetches the stored id and picture, checks
 * the request against them, then turns the request itself into the values to store. That one
 * request object feeds the local update and then the cloud statement, so edits made between the
 * two reach only the cloud. The picture file is copied at the very end.
 */
#include "billing/staff/VenueSettingsChange.h"

#include "app/state/AppPaths.h"
#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/stadium.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/remote/WebsocketC.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace {

const char *const kFunction = "Cashier::upStadium";
const QString kPicture = QStringLiteral("xprinter_qrcoed");

QJsonObject failed()
{
    return BridgeReply::fail(QStringLiteral("修改失败"));
}

struct Venue
{
    qint64 id = 0;
    QString picture;
};

std::optional<Venue> venue()
{
    // A failed query and an empty table both give nullopt, which change() answers as a failure.
    QSqlQuery q(g_dbLocal);
    if (!q.exec(tables::stadium::venue()) || !q.next())
        return std::nullopt;
    return Venue { q.value(QStringLiteral("id")).toLongLong(), q.value(kPicture).toString() };
}

// A picture file of this computer: an absolute path to a readable file with a picture's suffix
// whose content is a picture.
bool isPictureFile(const QString &path)
{
    static const QStringList kSuffixes { QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("bmp"), QStringLiteral("gif") };
    // The cheap checks on the path come first and the content is opened last. The suffix is
    // compared without regard to case, so "A.PNG" passes this step.
    const QFileInfo info(path);
    if (!info.isAbsolute() || !info.isFile() || !info.isReadable()
        || !kSuffixes.contains(info.suffix(), Qt::CaseInsensitive))
        return false;
    QImageReader reader(path);
    return reader.canRead();
}

// The cloud's own record of the venue keeps its hours, contact, name and telephone as well.
bool queueCloudRecord(const QJsonObject &request)
{
    static const char *const kKeys[] = { "linkMan", "name", "tel", "openTime", "closeTime" };
    // A request without one of the five keys queues nothing and still counts as done, so a change
    // of the picture alone succeeds.
    for (const char *key : kKeys)
        if (!request.contains(QLatin1String(key)))
            return true;
    auto text = [&](const char *key) { return JsonRead::textOr(request.value(QLatin1String(key))); };
    // Opening "08" and closing "22" are stored as "08:00|22:00".
    const QString sql = QStringLiteral("update stadium set business_hours=")
        + SqlQuote::text(
            text("openTime") + QStringLiteral(":00|") + text("closeTime") + QStringLiteral(":00"))
        + QStringLiteral(",linkMan = ") + SqlQuote::text(text("linkMan")) + QStringLiteral(",name = ")
        + SqlQuote::text(text("name")) + QStringLiteral(",tel = ") + SqlQuote::text(text("tel"));
    if (Write::queueMirror(Mirror::AloneCloudUpdate, sql))
        return true;
    Database::recordError(sql, QLatin1String(kFunction), __LINE__);
    return false;
}

} // namespace

QJsonObject VenueSettingsChange::show()
{
    QJsonObject row = Database::selectList(tables::stadium::venue()).value(QStringLiteral("0")).toObject();
    // The platform tokens stay in the program: never in a reply, a push or the log.
    row.remove(QStringLiteral("token"));
    row.remove(QStringLiteral("refresh_token"));
    row.insert(QStringLiteral("eraseMaxLimit"), g_dEraseMaxLimit);
    return BridgeReply::ok(QStringLiteral("查询成功"), row);
}

QJsonObject VenueSettingsChange::change(QJsonObject request)
{
    const std::optional<Venue> current = venue();
    if (!current)
        return failed();
    // Only the venue's own row is ever written.
    if (request.contains(QStringLiteral("id"))) {
        // The id may be left out, but one that is sent must be an integer equal to the stored id.
        qint64 id = 0;
        if (!JsonRead::integer(request.value(QStringLiteral("id")), &id) || id != current->id)
            return failed();
    }
    request.insert(QStringLiteral("id"), current->id);

    QString pickedFile;
    QString pictureName;
    if (request.contains(kPicture)) {
        const QJsonValue value = request.value(kPicture);
        // A value that is not a string, null included, counts as empty and so clears the picture.
        const QString chosen = value.isString() ? value.toString() : QString();
        if (!chosen.isEmpty() && chosen != current->picture) {
            if (WebsocketC::servingRemoteCommand() || !isPictureFile(chosen)) {
                qWarning() << "receipt picture refused:" << chosen << kFunction;
                return failed();
            }
            pickedFile = chosen;
            // The suffix is the text after the last dot: "C:/a/logo.png" becomes "IMG_", the time
            // digits and ".png". The row stores "/img/" plus this name, not the picked path.
            pictureName = QStringLiteral("IMG_") + SystemClock::now().toString(TimeText::kDigits)
                + QLatin1Char('.') + chosen.mid(chosen.lastIndexOf(QLatin1Char('.')) + 1);
            request.insert(kPicture, QStringLiteral("/img/") + pictureName);
        } else {
            request.insert(kPicture, chosen);
        }
    }

    const QString sql = Database::buildUpdateSql(QStringLiteral("stadium"), request);
    if (sql.isEmpty() || !Write::run(sql, Mirror::Update, kFunction, __LINE__))
        return failed();

    // The local row is already written, so the padding reaches only the cloud statement: "8" stays
    // "8" here and goes out as "08".
    const QString openTime = JsonRead::textOr(request.value(QStringLiteral("openTime")));
    if (openTime.size() == 1)
        request.insert(QStringLiteral("openTime"), QLatin1Char('0') + openTime);
    if (!queueCloudRecord(request))
        return failed();

    // Copied last, once the row is written; a copy that fails undoes the change.
    if (!pickedFile.isEmpty()) {
        // QFile::copy does not overwrite, so a file that already has this name makes the change
        // fail.
        const QString folder = AppPaths::pictureFolder();
        if (!QDir().mkpath(folder) || !QFile::copy(pickedFile, folder + QLatin1Char('/') + pictureName)) {
            Database::recordError(
                QStringLiteral("copy ") + pickedFile + QStringLiteral(" to img/") + pictureName,
                QLatin1String(kFunction), __LINE__);
            return failed();
        }
    }
    return BridgeReply::ok(QStringLiteral("修改成功"));
}
