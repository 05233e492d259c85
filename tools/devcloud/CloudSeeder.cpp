/*
 * Builds a MySQL database in the layout of the cloud: a table of schema rows, a few fixed tables,
 * and a mirror for each table that is uploaded. The column lists come from running the definitions
 * on an in-memory SQLite database and reading them back, and the result is kept for later calls.
 * Seeding checks the definitions, creates the fixed tables, fills the schema table in one
 * transaction and creates the mirrors last. The permission catalogue is a separate step that needs
 * the permission tables seeding creates. A failing step ends the run and leaves its message in
 * m_error.
 */
#include "tools/devcloud/CloudSeeder.h"

#include "db/SyncQueue.h"

#include <QSqlError>
#include <QVariant>
#include <QSqlQuery>
#include <QUuid>

// Fills m_columns once and returns at once on later calls. The cache is mutable so that the const
// DDL method can fill it on first use. If SQLite does not open or a definition fails, the result
// is false and the cache stays empty, so the next call tries again.
bool CloudSeeder::loadColumns() const
{
    if (!m_columns.isEmpty())
        return true;
    // Read the columns back from SQLite itself rather than parsing the definitions again.
    const QString name = QStringLiteral("cloud-seeder-") + QUuid::createUuid().toString(QUuid::Id128);
    bool ok = false;
    {
        // The handle and its queries live in this inner block because Qt wants no copy of a
        // connection left when removeDatabase runs below. The random name keeps two seeders from
        // sharing a connection.
        QSqlDatabase mem = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        mem.setDatabaseName(QStringLiteral(":memory:"));
        if (mem.open() && m_schema.createAll(mem, false)) {
            ok = true;
            for (const QString &table : m_schema.tableNames()) {
                QSqlQuery q(mem);
                q.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
                QVector<Column> cols;
                // In a table_info row, field 1 is the name, 2 the declared type and 4 the default.
                // The type is lowered so that INTEGER and integer pass the same test later.
                while (q.next())
                    cols << Column{q.value(1).toString(), q.value(2).toString().toLower(), q.value(4).toString()};
                m_columns.insert(table, cols);
            }
        }
        mem.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

QString CloudSeeder::mirrorTableDdl(const QString &table) const
{
    // An unknown table, or definitions that do not build, gives an empty string in place of DDL.
    if (!loadColumns() || !m_columns.contains(table))
        return QString();
    QStringList defs;
    bool hasVenue = false;
    // SQLite's types are reduced to three: integer becomes BIGINT, real becomes DOUBLE, and
    // whatever else is declared becomes LONGTEXT. A column amount declared REAL with default 0
    // comes out as amount DOUBLE DEFAULT 0.
    for (const Column &c : m_columns.value(table)) {
        hasVenue = hasVenue || c.name == QLatin1String("stadium_id");
        QString type = QStringLiteral("LONGTEXT");
        if (c.type == QLatin1String("integer") || c.type == QLatin1String("int"))
            type = QStringLiteral("BIGINT");
        else if (c.type == QLatin1String("real"))
            type = QStringLiteral("DOUBLE");
        QString def = QStringLiteral("`%1` %2").arg(c.name, type);
        // SQLite reports a default as SQL text, with the quotes of a string literal included, so
        // it is appended as it stands.
        if (!c.defaultValue.isEmpty())
            def += QStringLiteral(" DEFAULT ") + c.defaultValue;
        defs << def;
    }
    // Tables that keep their own venue column (never row-copied) use it as is.
    if (!hasVenue)
        defs << QStringLiteral("`stadium_id` BIGINT DEFAULT 0");
    defs << QStringLiteral("KEY (`stadium_id`)");
    return QStringLiteral("CREATE TABLE IF NOT EXISTS `mirt_sync_%1` (%2) DEFAULT CHARSET=utf8mb4").arg(table, defs.join(QStringLiteral(", ")));
}

// Runs one statement; on failure it keeps the first 300 characters with the driver's error, so
// that a long CREATE TABLE does not bury the message.
bool CloudSeeder::exec(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    m_error = sql.left(300) + QStringLiteral(": ") + q.lastError().text();
    return false;
}

bool CloudSeeder::seed(QSqlDatabase cloud)
{
    if (!m_schema.isValid()) {
        m_error = m_schema.error();
        return false;
    }
    if (!loadColumns()) {
        m_error = QStringLiteral("the table definitions do not build on SQLite");
        return false;
    }
    const QStringList fixed {
        QStringLiteral("DROP TABLE IF EXISTS `mirt_sync_alone_cloud_tables`"),
        QStringLiteral("CREATE TABLE `mirt_sync_alone_cloud_tables` (`id` INT PRIMARY KEY, `type` INT, "
                       "`parent_id` INT, `key` VARCHAR(191), `value` TEXT) DEFAULT CHARSET=utf8mb4"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS `mirt_sync_alone_cloud_permission` (`id` INT PRIMARY KEY, "
                       "`channel` TEXT, `url` TEXT, `name` TEXT, `type` INT) DEFAULT CHARSET=utf8mb4"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS `mirt_sync_alone_cloud_permissionType` (`id` INT PRIMARY KEY, "
            "`name` TEXT) DEFAULT CHARSET=utf8mb4"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS `mirt_sync_alone_cloud_stadium` (`id` BIGINT PRIMARY KEY, "
            "`version` INT DEFAULT 0, `business_hours` TEXT, `linkMan` TEXT, `name` TEXT, `tel` TEXT) "
            "DEFAULT CHARSET=utf8mb4"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS `mirt_sync_request_time_record` (`message` TEXT, "
                       "`stadium_id` BIGINT) DEFAULT CHARSET=utf8mb4"),
        // The venues' network light controllers as the operator registers them; the program only
        // reads them ("api/management_list").
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS `cloud_light_controller` (`id` BIGINT AUTO_INCREMENT "
            "PRIMARY KEY, `stadium_id` BIGINT NOT NULL, `device_serial` BIGINT, `device_number` "
            "VARCHAR(64), `device_type` INT, `num` INT, KEY (`stadium_id`)) DEFAULT CHARSET=utf8mb4"),
    };
    for (const QString &s : fixed)
        if (!exec(cloud, s))
            return false;

    // Table creation stays outside this transaction because MySQL commits implicitly at DDL. The
    // schema rows go in together, so a failed insert leaves the new table empty and not half
    // filled.
    if (!cloud.transaction()) {
        m_error = cloud.lastError().text();
        return false;
    }
    QSqlQuery insert(cloud);
    insert.prepare(QStringLiteral("INSERT INTO `mirt_sync_alone_cloud_tables` (`id`, `type`, `parent_id`, `key`, `value`) "
                                  "VALUES (?, ?, ?, ?, ?)"));
    for (const SchemaDefinition::Item &row : m_schema.cloudRows()) {
        insert.addBindValue(row.id);
        insert.addBindValue(row.type);
        insert.addBindValue(row.parentId);
        insert.addBindValue(row.key);
        insert.addBindValue(row.value);
        if (!insert.exec()) {
            m_error = insert.lastError().text();
            cloud.rollback();
            return false;
        }
    }
    if (!cloud.commit()) {
        m_error = cloud.lastError().text();
        return false;
    }

    for (const QString &table : m_schema.tableNames()) {
        // Mirror tables keep what the venues uploaded; only missing ones are created. A table
        // the program keeps local has none, so a statement queued for it is refused here as the
        // cloud refuses it.
        if (!SyncQueue::isMirrored(table))
            continue;
        if (!exec(cloud, mirrorTableDdl(table)))
            return false;
    }
    return true;
}

// INSERT IGNORE skips ids already present, so a repeated call adds only what is missing. The rows
// go in one by one without a transaction opened here; after a failure another call can add the
// rest.
bool CloudSeeder::seedPermissionCatalogue(QSqlDatabase cloud)
{
    struct Row
    {
        int id;
        const char *url;
        const char *name;
        int type;
    };
    // type 1: a screen of the sidebar; type 2: an action inside a screen.
    static const Row rows[] = {
        {1, "trade", "营业", 1},          {2, "pooltableorder", "桌台挂单", 1}, {3, "commodityorder", "商品挂单", 1},
        {4, "assistantorder", "助教挂单", 1}, {5, "generalization", "概况", 1}, {6, "vip", "会员", 1},
        {7, "commodity", "商品", 1},      {8, "assistant", "助教", 1},        {9, "stock", "库存", 1},
        {10, "order", "订单", 1},         {11, "reportFrom", "报表", 1},      {12, "handover", "交班", 1},
        {13, "warrant", "授权", 1},       {14, "message", "消息", 1},         {15, "lucky", "活动", 1},
        {16, "applyRecord", "审批记录", 1}, {17, "leadingIn", "导入", 1},     {18, "application", "应用", 1},
        {58, "setUp", "设置", 1},         {101, "erasePrice", "抹零", 2},     {102, "unlimitedDiscounts", "不限折扣", 2},
    };
    QSqlQuery type(cloud);
    if (!type.exec(QStringLiteral("INSERT IGNORE INTO `mirt_sync_alone_cloud_permissionType` (`id`, `name`) "
                                  "VALUES (1, '页面'), (2, '操作')"))) {
        m_error = type.lastError().text();
        return false;
    }
    QSqlQuery insert(cloud);
    insert.prepare(QStringLiteral("INSERT IGNORE INTO `mirt_sync_alone_cloud_permission` (`id`, `channel`, `url`, `name`, "
                                  "`type`) VALUES (?, 'page', ?, ?, ?)"));
    for (const Row &row : rows) {
        insert.addBindValue(row.id);
        insert.addBindValue(QString::fromUtf8(row.url));
        insert.addBindValue(QString::fromUtf8(row.name));
        insert.addBindValue(row.type);
        if (!insert.exec()) {
            m_error = insert.lastError().text();
            return false;
        }
    }
    return true;
}
