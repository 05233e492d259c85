/*
 * Fills the program's global lookup maps from the local database, adds the usage-rate rows and the
 * default area when they are needed, and stamps the program version. Most loaders walk a query
 * through Database::forEachRow and insert each row under its id, using the small column readers.
 * Nothing is cleared first: running a loader again replaces the entries of rows still present and
 * leaves those of deleted rows. ensureUsageRateRows also sets the global date that its final load
 * uses.
 */
#include "db/StartUpMaps.h"

#include "app/state/AppPaths.h"
#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/SyncQueue.h"
#include "db/Write.h"
#include "db/tables/usageRate.h"
#include "services/BusinessDay.h"
#include "services/SystemClock.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QVariant>

namespace {

QString text(const QSqlQuery &q, const char *column)
{
    // A NULL column reads as an empty string, and as 0 in integer below.
    return q.value(QLatin1String(column)).toString();
}

qint64 integer(const QSqlQuery &q, const char *column)
{
    return q.value(QLatin1String(column)).toLongLong();
}

QString key(const QSqlQuery &q, const char *column)
{
    // JSON object keys are strings, so id 7 is stored under "7"; lookups must format the id the
    // same way.
    return QString::number(integer(q, column));
}

bool writeVersion(const QString &path)
{
    QFile file(path);
    // ReadWrite creates a missing file and, unlike WriteOnly, does not truncate an existing one.
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // At the start of the file; a longer file keeps its bytes after the first four.
    QDataStream out(&file);
    // The cast fixes the size at four bytes whatever the global's type. QDataStream writes
    // big-endian by default, so version 258 becomes the bytes 0, 0, 1, 2, and a reader must use
    // the same order.
    out << qint32(g_nAppVersion);
    return out.status() == QDataStream::Ok;
}

} // namespace

void StartUpMaps::loadIntegralSetting()
{
    QSqlQuery q(g_dbLocal);
    // Only the first row counts. With no row, or a failed query, the map keeps what it had.
    if (!q.exec(QStringLiteral("select * from integral;")) || !q.next())
        return;
    for (const char *column : {"top_up", "table_billing", "commodity", "rent_out", "play_with", "exchange", "serve"})
        g_jsonIntegralSetting.insert(QLatin1String(column), q.value(QLatin1String(column)).toInt());
}

void StartUpMaps::loadCommodityAreas()
{
    Database::forEachRow(QStringLiteral("select * from commodityArea;"), [](const QSqlQuery &q) {
        g_jsonCommodityArea.insert(key(q, "id"), text(q, "name"));
        g_jsonCommodityAreaAlone.insert(key(q, "id"), q.value(QStringLiteral("is_alone")).toInt());
    });
}

void StartUpMaps::loadPoolTables()
{
    Database::forEachRow(QStringLiteral("select * from poolTable;"), [](const QSqlQuery &q) {
        const QString id = key(q, "id");
        g_jsonPoolTableLightType.insert(id, q.value(QStringLiteral("light_type")).toInt());
        // The return leaves only this row's callback, and the walk goes on. A virtual table
        // therefore has a light type but no number, alias or AA flag entry.
        if (integer(q, "is_virtual") != 0)
            return;
        g_jsonPoolTableNumber.insert(id, q.value(QStringLiteral("number")).toInt());
        // A table without an alias in use gets an empty string, even if old text is still in the
        // column, so that each real table has an entry.
        g_jsonPoolTableAlias.insert(id, integer(q, "is_alias") != 0 ? text(q, "alias") : QString());
        g_jsonPoolTableAaFlag.insert(id, 0);
    });
}

void StartUpMaps::loadChargeSettings()
{
    Database::forEachRow(QStringLiteral("select chargeRule_copy1.setting_id,chargeSetting_copy1.mode_id,chargeRule_copy1.price "
                              "from chargeRule_copy1 join chargeSetting_copy1 on chargeSetting_copy1.setting_id = "
                              "chargeRule_copy1.setting_id "),
               [](const QSqlQuery &q) {
                   // Columns are read by their position in the select: setting, mode, price. Mode
                   // 1 or 2 stores the formatted price; mode 3, for instance, stores "---". When a
                   // setting has several rules, the row read last wins.
                   const int mode = q.value(1).toInt();
                   g_jsonChargeSetting.insert(QString::number(q.value(0).toLongLong()),
                                              mode == 1 || mode == 2 ? Money::fixed(q.value(2).toDouble())
                                                                     : QStringLiteral("---"));
               });
    Database::forEachRow(QStringLiteral("select * from chargeSetting;"),
               [](const QSqlQuery &q) { g_jsonCharge.insert(key(q, "id"), text(q, "name")); });
}

void StartUpMaps::loadAssistantLevels()
{
    Database::forEachRow(QStringLiteral("select * from assistantLevel"),
               [](const QSqlQuery &q) { g_jsonAssistantLevel.insert(key(q, "id"), text(q, "name")); });
}

void StartUpMaps::loadStatementDate()
{
    QSqlQuery q(g_dbLocal);
    // Newest means the highest id, not the latest date. With an empty table the global date is
    // left alone.
    if (q.exec(QStringLiteral("select * from statement order by id desc LIMIT 0,1;")) && q.next())
        g_strStatementDate = text(q, "date");
}

QString StartUpMaps::businessDate(const QDateTime &moment)
{
    return BusinessDay::textOf(moment);
}

void StartUpMaps::ensureUsageRateRows()
{
    Database::forEachRow(QStringLiteral("select * from poolTable where is_virtual = 0;"), [](const QSqlQuery &table) {
        g_strUsageRateDate = businessDate(SystemClock::now());
        tables::usageRate::ensureRow(integer(table, "number"), integer(table, "pool_table_type_id"), g_strUsageRateDate,
                                     "Database::Initialize", __LINE__);
    });
    // Has to follow the walk, which sets the date passed here and ensures that date's rows.
    tables::usageRate::loadSeconds(g_strUsageRateDate);
}

void StartUpMaps::loadTableTypesAndDefaultArea()
{
    const QString sql = QStringLiteral("select * from poolTableType");
    // Gathered for the default area below, which is created with the table types existing at that
    // moment. Later starts find the area and return before the insert, so its list is not extended
    // here.
    const QString typeIds = Database::selectListId(sql);
    Database::forEachRow(sql, [](const QSqlQuery &q) { g_jsonPoolTableTypeById.insert(key(q, "id"), text(q, "name")); });

    // The default area, id 0, is made at the first start.
    if (Database::selectExists(QStringLiteral("select id from commodityArea where id = 0")))
        return;
    // Id 0 is written explicitly because the check above looks for it; with an automatic id, each
    // start would add another area.
    Write::insert({ QStringLiteral("insert into commodityArea (id,name,pool_type,is_alone) values (0,?,?,0)"),
                      { QStringLiteral("默认区域"), typeIds } },
        QStringLiteral("commodityArea"), "Database::Initialize", __LINE__);
}

void StartUpMaps::loadTicketKinds()
{
    // Insert replaces an existing key, so the order decides who wins: a table row with id 0 would
    // override this name, while the names for 1000 and 1001, set after the walk, override the
    // table's.
    g_jsonThirdPartyTicketType.insert(QStringLiteral("0"), QStringLiteral("本地"));
    Database::forEachRow(QStringLiteral("select * from thirdPartyTicket"),
               [](const QSqlQuery &q) { g_jsonThirdPartyTicketType.insert(key(q, "id"), text(q, "name")); });
    g_jsonThirdPartyTicketType.insert(QStringLiteral("1000"), QStringLiteral("线上美团"));
    g_jsonThirdPartyTicketType.insert(QStringLiteral("1001"), QStringLiteral("线上抖音"));
}

void StartUpMaps::stampVersion()
{
    g_strExeDir = AppPaths::applicationDirectory();
    const QString path = QDir::toNativeSeparators(g_strExeDir + QStringLiteral("/version.dat"));
    // A failed write is tried once more. The second result is ignored, so a file that cannot be
    // written does not keep the version out of the database.
    if (!writeVersion(path))
        writeVersion(path);

    const QString version = QString::number(g_nAppVersion);
    const QString sql = QStringLiteral("update stadium set version = ") + version;
    // When the local update fails nothing is queued, so the cloud row does not announce a version
    // the local row lacks.
    if (!Write::run(sql, Mirror::Update, "Database::Initialize", __LINE__))
        return;
    // The venue's single cloud row carries the version too.
    SyncQueue::append(QStringLiteral("update mirt_sync_alone_cloud_stadium set version = ") + version
                      + QStringLiteral(" where id = ") + SqlQuote::integer(g_strStadiumId.toLongLong()));
}

void StartUpMaps::runAll()
{
    // The steps return nothing, so one that ends early does not hold back those after it.
    loadIntegralSetting();
    loadCommodityAreas();
    loadPoolTables();
    Database::loadAutoDiscounts();
    loadChargeSettings();
    loadAssistantLevels();
    loadStatementDate();
    ensureUsageRateRows();
    Database::loadPoolTableNames();
    loadTableTypesAndDefaultArea();
    loadTicketKinds();
    stampVersion();
}
