#include "db/DataFiles.h"

#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

namespace {

QString s_refusal;

const char kSetAside[] = ".damaged-";

bool sqliteFileUsable(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(16) != QByteArray("SQLite format 3\0", 16))
        return false;
    file.close();
    // The header alone does not show a damaged schema: read it on a connection of its own. Not
    // a read-only one: a run killed in the middle of a transaction leaves its journal beside the
    // file, which the first reader must roll back, and a read-only connection cannot; it would
    // take a sound file for damaged and part it from the journal that makes it whole.
    const QString name = QStringLiteral("datafiles-") + QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("select count(*) from sqlite_master")) && q.next();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool configurationUsable(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.readAll().contains('\0'))
        return false;
    QSettings settings(path, QSettings::IniFormat);
    return settings.status() == QSettings::NoError && !settings.allKeys().isEmpty();
}

bool hasSetAsideCopy(const QString &path)
{
    const QFileInfo info(path);
    return !info.dir()
                .entryList({info.fileName() + QLatin1String(kSetAside) + QLatin1Char('*')}, QDir::Files)
                .isEmpty();
}

QString kindText(DataFiles::Kind kind)
{
    return kind == DataFiles::Configuration ? QStringLiteral("配置文件") : QStringLiteral("本地数据库文件");
}

} // namespace

QString DataFiles::check(const QString &path, Kind kind, bool venueRecorded)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        if (hasSetAsideCopy(path))
            return QStringLiteral("%1 %2 损坏后已另存，尚未恢复。为免门店数据被覆盖，程序不会继续运行，请联系客服恢复后再启动。")
                .arg(kindText(kind), info.fileName());
        if (kind == LocalDatabase && venueRecorded)
            return QStringLiteral("%1 %2 不见了，而这台电脑已登记过门店。为免门店数据被覆盖，程序不会继续运行，也不会重新注册门店，请联系客服恢复后再启动。")
                .arg(kindText(kind), info.fileName());
        return QString(); // a new installation
    }
    if (kind == LocalDatabase && info.size() == 0 && !venueRecorded)
        return QString(); // left by a start without the cloud; the schema comes with the cloud
    const bool usable = info.size() > 0
                        && (kind == Configuration ? configurationUsable(path) : sqliteFileUsable(path));
    if (usable)
        return QString();

    const QString aside = path + QLatin1String(kSetAside) + SystemClock::now().toString(TimeText::kDigits);
    const bool moved = QFile::rename(path, aside);
    QLOG_ERROR() << "damaged file" << path << (moved ? "set aside as" : "could not be set aside as") << aside;
    return QStringLiteral("%1 %2 为空或已损坏%3。为免门店数据被覆盖，程序不会继续运行，也不会重新注册门店，请联系客服恢复后再启动。")
        .arg(kindText(kind), info.fileName(),
             moved ? QStringLiteral("，已另存为 ") + QFileInfo(aside).fileName() : QString());
}

QString DataFiles::refusal()
{
    return s_refusal;
}

void DataFiles::setRefusal(const QString &text)
{
    s_refusal = text;
}
