#include "db/SchemaSync.h"

#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "db/SchemaDefinition.h"
#include "db/TransactionScope.h"
#include "services/ProcessLog.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVector>

namespace {

struct CloudRow
{
    int id = 0;
    int type = 0;
    int parentId = 0;
    QString key;
    QString value;
};

// One read per row type, instead of one cloud round trip per table.
QVector<CloudRow> cloudRows(int type)
{
    QVector<CloudRow> rows;
    QSqlQuery q(g_dbCloud);
    if (!q.exec(QStringLiteral("select * from mirt_sync_alone_cloud_tables where type = %1 order by id;").arg(type)))
        return rows;
    const QSqlRecord rec = q.record();
    const int id = rec.indexOf(QStringLiteral("id")), t = rec.indexOf(QStringLiteral("type")),
              parent = rec.indexOf(QStringLiteral("parent_id")), key = rec.indexOf(QStringLiteral("key")),
              value = rec.indexOf(QStringLiteral("value"));
    while (q.next())
        rows.push_back(CloudRow{q.value(id).toInt(), q.value(t).toInt(), q.value(parent).toInt(),
                                q.value(key).toString(), q.value(value).toString()});
    return rows;
}

QHash<int, QVector<CloudRow>> byParent(const QVector<CloudRow> &rows)
{
    QHash<int, QVector<CloudRow>> out;
    for (const CloudRow &r : rows)
        out[r.parentId].push_back(r);
    return out;
}

// The schema's statements go to the log file only: hundreds of them at every start would flood
// the terminal. A statement that fails is also a warning.
void logSchema(const QString &text)
{
    ProcessLog::writeToFile(ProcessLog::Debug, text);
}

bool execLocal(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    const bool ok = q.exec(sql);
    if (ok)
        logSchema(QStringLiteral("true"));
    else
        qWarning().noquote() << "schema statement failed:" << sql << q.lastError().text();
    return ok;
}

// Runs a cloud row's statement when its shape is one the schema table may carry.
bool runRow(int type, const QString &table, const QString &value, const char *label)
{
    logSchema(value + QLatin1Char(' ') + QLatin1String(label));
    if (!SchemaSync::acceptsStatement(type, table, value)) {
        qWarning().noquote() << "schema row refused:" << value;
        return false;
    }
    return execLocal(value);
}

QSet<QString> localColumns(const QString &table)
{
    QSet<QString> names;
    QSqlQuery q(g_dbLocal);
    q.exec(QStringLiteral("PRAGMA table_info(%1);").arg(table));
    while (q.next())
        names.insert(q.value(QStringLiteral("name")).toString());
    return names;
}

bool localTableExists(const QString &table)
{
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select name from sqlite_master where type = 'table' and name = ?;"));
    q.addBindValue(table);
    return q.exec() && q.next();
}

// The text between "CREATE INDEX " and the first " ON ".
QString indexName(const QString &statement)
{
    static const QString prefix = QStringLiteral("CREATE INDEX ");
    if (!statement.startsWith(prefix))
        return QString();
    const int on = statement.indexOf(QStringLiteral(" ON "), prefix.size());
    return on < 0 ? QString() : statement.mid(prefix.size(), on - prefix.size());
}

const QRegularExpression kName(QStringLiteral("^\\w+$"));

// The columns (table, column) this schema step added to tables the file held before it began,
// kept in the file with the step's commit for the start-up repairs that fill them for the rows
// written before. Only the start-up's schema step records.
struct Additions
{
    bool recording = false;
    QSet<QString> tablesBefore;
    QList<QPair<QString, QString>> columns;

    void begin(const QSet<QString> &tables)
    {
        recording = true;
        tablesBefore = tables;
        columns.clear();
    }
    void added(const QString &table, const QString &column)
    {
        if (recording && tablesBefore.contains(table))
            columns.append({ table, column });
    }
};
Additions g_additions;

QSet<QString> localTables()
{
    QSet<QString> tables;
    QSqlQuery q(g_dbLocal);
    if (q.exec(QStringLiteral("select name from sqlite_master where type = 'table';")))
        while (q.next())
            tables.insert(q.value(0).toString());
    return tables;
}

// Stores what the step added (the table is among the program's own, made by now) and stops
// recording. Bound values: the names come from the schema's rows.
void keepAdditions()
{
    if (!g_additions.recording)
        return;
    g_additions.recording = false;
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("insert or ignore into addedColumn (tableName, columnName) values (?, ?)"));
    for (const auto &column : qAsConst(g_additions.columns)) {
        q.addBindValue(column.first);
        q.addBindValue(column.second);
        if (!q.exec())
            qWarning().noquote() << "added column not kept:" << column.first << column.second
                                 << q.lastError().text();
    }
    g_additions.columns.clear();
}

// The local indexes by name, with the statement that made each.
QHash<QString, QString> localIndexes()
{
    QHash<QString, QString> indexes;
    QSqlQuery q(g_dbLocal);
    if (q.exec(QStringLiteral("select name, sql from sqlite_master where type = 'index' and sql is not null;")))
        while (q.next())
            indexes.insert(q.value(0).toString(), q.value(1).toString());
    return indexes;
}

// SQLite keeps an index's statement as it was given, without the final ";".
bool sameStatement(QString local, QString cloud)
{
    for (QString *s : {&local, &cloud}) {
        *s = s->trimmed();
        if (s->endsWith(QLatin1Char(';')))
            s->chop(1);
        *s = s->simplified();
    }
    return local == cloud;
}

// The indexes of the program's table definitions, its own and the cloud's, that the file lacks
// (statements name some of them to read a period by its date; the cloud's schema table may not
// hold them): created on the tables the file has, so that no such statement fails or scans for
// want of one. Existing ones are left alone.
void createOwnIndexes()
{
    const SchemaDefinition own = SchemaDefinition::fromResources();
    if (!own.isValid())
        return;
    const QHash<QString, QString> present = localIndexes();
    const QSet<QString> tables = localTables();
    for (const SchemaDefinition::TableDef &table : own.tables()) {
        if (!tables.contains(table.name))
            continue;
        for (const SchemaDefinition::Item &index : table.indexes)
            if (!present.contains(index.key))
                runRow(SchemaSync::Index, QString(), index.value, "own index");
    }
}

void syncExistingFile(Ini::EasyIni &ini)
{
    // An old form of userCloud lacks columns the chain-store code reads: drop it so that its
    // CREATE below makes it anew.
    {
        QSqlQuery q(g_dbLocal);
        q.exec(QStringLiteral("PRAGMA table_info(userCloud);"));
        int lastCid = -1;
        while (q.next())
            lastCid = q.value(QStringLiteral("cid")).toInt();
        if (lastCid < 13)
            execLocal(QStringLiteral("DROP TABLE userCloud"));
    }

    if (ini.value(QStringLiteral("SURPLUS"), QStringLiteral("deleteFromPermission")).toInt() == 0) {
        execLocal(QStringLiteral("delete from permission"));
        ini.setValue(QStringLiteral("SURPLUS"), QStringLiteral("deleteFromPermission"), 1);
    }

    const QVector<CloudRow> tables = cloudRows(SchemaSync::Table);
    const QHash<int, QVector<CloudRow>> columns = byParent(cloudRows(SchemaSync::Column));
    const QHash<int, QVector<CloudRow>> statements = byParent(cloudRows(SchemaSync::Statement));

    for (const CloudRow &table : tables) {
        if (localTableExists(table.key)) {
            QSet<QString> present = localColumns(table.key);
            for (const CloudRow &column : columns.value(table.id)) {
                if (present.contains(column.key))
                    continue;
                if (runRow(SchemaSync::Column, table.key, column.value, "Column")) {
                    present = localColumns(table.key);
                    if (present.contains(column.key))
                        g_additions.added(table.key, column.key);
                }
            }
            continue;
        }
        runRow(SchemaSync::Table, table.key, table.value, "table");
        for (const CloudRow &column : columns.value(table.id))
            runRow(SchemaSync::Column, table.key, column.value, "Column");
        for (const CloudRow &statement : statements.value(table.id))
            runRow(SchemaSync::Statement, table.key, statement.value, "Sql");
    }

    // Missing indexes are created at every start; at the first counted start and every tenth
    // after it, an index whose definition differs from the cloud's is replaced. An index that
    // already matches is left alone: rebuilding it gives the same index and costs seconds on a
    // large file before the page appears.
    const int starts = ini.value(QStringLiteral("SURPLUS"), QStringLiteral("DropIndex")).toInt();
    const QHash<QString, QString> present = localIndexes();
    for (const CloudRow &index : cloudRows(SchemaSync::Index)) {
        if (index.value == QLatin1String("VACUUM;"))
            continue;
        const QString name = indexName(index.value);
        if (present.contains(name)) {
            if (starts % 10 != 0 || sameStatement(present.value(name), index.value)
                || !kName.match(name).hasMatch()
                || !SchemaSync::acceptsStatement(SchemaSync::Index, QString(), index.value))
                continue;
            const bool dropped = QSqlQuery(g_dbLocal).exec(QStringLiteral("DROP INDEX ") + name);
            logSchema((dropped ? QStringLiteral("true ") : QStringLiteral("false ")) + index.value);
        }
        runRow(SchemaSync::Index, QString(), index.value, "index");
    }
    ini.setValue(QStringLiteral("SURPLUS"), QStringLiteral("DropIndex"), starts + 1);
}

void syncNewFile()
{
    // Columns name their table through the parent row.
    QHash<int, QString> tableOf;
    for (const CloudRow &table : cloudRows(SchemaSync::Table)) {
        tableOf.insert(table.id, table.key);
        runRow(SchemaSync::Table, table.key, table.value, "table");
    }
    for (const CloudRow &column : cloudRows(SchemaSync::Column))
        runRow(SchemaSync::Column, tableOf.value(column.parentId), column.value, "column");
    for (const CloudRow &index : cloudRows(SchemaSync::Index)) {
        logSchema(index.value + QStringLiteral(" column"));
        if (index.value != QLatin1String("VACUUM;"))
            runRow(SchemaSync::Index, QString(), index.value, "index");
    }
    // Statements of type 2 wait for the first-run login.
}

int maxId(QSqlDatabase db, const QString &table)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("select max(id) as max_id from %1").arg(table)) && q.next())
        return q.value(0).toInt();
    return 0;
}

// Copies cloud rows into a local permission table inside one transaction, with bound values.
void copyPermissionRows(const QString &cloudTable, const QString &localTable, const QStringList &columns,
                        const QString &condition)
{
    QSqlQuery cloud(g_dbCloud);
    if (!cloud.exec(QStringLiteral("select * from %1%2").arg(cloudTable, condition)))
        return;
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    TransactionScope scope(Q_FUNC_INFO);
    QSqlQuery insert(g_dbLocal);
    insert.prepare(QStringLiteral("insert into %1 (%2) values(%3);")
                       .arg(localTable, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    while (cloud.next()) {
        for (const QString &c : columns)
            insert.addBindValue(cloud.value(c));
        if (insert.exec())
            logSchema(QStringLiteral("true"));
        else
            qWarning().noquote() << "permission row not copied:" << insert.lastError().text();
    }
    scope.commit();
}

} // namespace

bool SchemaSync::acceptsStatement(int type, const QString &table, const QString &value)
{
    const QStringList parts = SchemaDefinition::splitStatements(value);
    if (parts.size() != 1)
        return false;
    const QString s = parts.first();
    auto startsWithOn = [&s](const QString &head, const QString &name) {
        if (!kName.match(name).hasMatch())
            return false;
        const QRegularExpression re(QStringLiteral("^%1\\s+[`\"]?%2[`\"]?(\\s|\\()")
                                        .arg(head, QRegularExpression::escape(name)),
                                    QRegularExpression::CaseInsensitiveOption);
        return re.match(s).hasMatch();
    };
    switch (type) {
    case Table:
        return startsWithOn(QStringLiteral("CREATE\\s+TABLE"), table);
    case Column:
        return QRegularExpression(QStringLiteral("^ALTER\\s+TABLE\\s+[`\"]?%1[`\"]?\\s+ADD\\s")
                                      .arg(QRegularExpression::escape(table)),
                                  QRegularExpression::CaseInsensitiveOption)
                   .match(s)
                   .hasMatch()
               && kName.match(table).hasMatch();
    case Statement:
        return startsWithOn(QStringLiteral("CREATE\\s+TABLE"), table)
               || startsWithOn(QStringLiteral("INSERT\\s+INTO"), table);
    case Index:
        return value == QLatin1String("VACUUM;")
               || QRegularExpression(QStringLiteral("^CREATE INDEX \\w+ ON \\w+\\s*\\([^;]*\\)$")).match(s).hasMatch();
    default:
        return false;
    }
}

void SchemaSync::createOwn()
{
    const SchemaDefinition own = SchemaDefinition::ownAdditions();
    if (!own.isValid()) {
        qCritical().noquote() << "the program's own table definitions are unreadable:" << own.error();
        return;
    }
    for (const SchemaDefinition::TableDef &table : own.tables()) {
        if (!table.create.isEmpty() && !localTableExists(table.name))
            runRow(SchemaSync::Table, table.name, table.create, "own table");
        // Additions to a table of the cloud's that this file does not have wait for the table.
        if (!localTableExists(table.name))
            continue;
        const QSet<QString> present = localColumns(table.name);
        for (const SchemaDefinition::Item &column : table.columns)
            if (!present.contains(column.key)
                && runRow(SchemaSync::Column, table.name, column.value, "own column"))
                g_additions.added(table.name, column.key);
    }
    createOwnIndexes();
}

void SchemaSync::openOffline(const QString &filePath)
{
    const bool exists = QFile::exists(filePath);
    g_dbLocal.setDatabaseName(filePath);
    g_dbLocal.open();
    // A file made now (SQLite creates it, empty) waits for the cloud's schema at a later start.
    if (!exists)
        return;
    TransactionScope scope(Q_FUNC_INFO);
    g_additions.begin(localTables());
    createOwn();
    keepAdditions();
    if (!scope.commit())
        qCritical() << "the program's own tables could not be committed";
}

void SchemaSync::run(Ini::EasyIni &ini, const QString &filePath)
{
    const bool exists = QFile::exists(filePath);
    if (exists)
        QFile::setPermissions(filePath, QFile::permissions(filePath) | QFileDevice::WriteOwner);
    g_dbLocal.setDatabaseName(filePath);
    g_dbLocal.open();
    // One transaction for the whole step: hundreds of statements committed one by one cost
    // several times as long. A statement the file refuses is logged and skipped, as ever.
    TransactionScope scope(Q_FUNC_INFO);
    // A new file's tables are made whole: its rows come later, as the cloud holds them.
    if (exists) {
        g_additions.begin(localTables());
        syncExistingFile(ini);
    } else {
        syncNewFile();
    }
    createOwn();
    keepAdditions();
    syncPermissions(!exists);
    if (!scope.commit())
        qCritical() << "schema synchronisation could not be committed";
}

void SchemaSync::syncPermissions(bool newFile)
{
    const QStringList permissionColumns{QStringLiteral("id"), QStringLiteral("channel"), QStringLiteral("url"),
                                        QStringLiteral("name"), QStringLiteral("type")};
    const QStringList typeColumns{QStringLiteral("id"), QStringLiteral("name")};
    if (newFile) {
        copyPermissionRows(QStringLiteral("mirt_sync_alone_cloud_permission"), QStringLiteral("permission"),
                           permissionColumns, QString());
        copyPermissionRows(QStringLiteral("mirt_sync_alone_cloud_permissionType"),
                           QStringLiteral("permissionType"), typeColumns, QString());
        return;
    }
    auto topUp = [](const QString &cloudTable, const QString &localTable, const QStringList &columns) {
        const int local = maxId(g_dbLocal, localTable);
        const int cloud = maxId(g_dbCloud, cloudTable);
        if (local == cloud)
            return;
        copyPermissionRows(cloudTable, localTable, columns,
                           QStringLiteral(" where id BETWEEN %1 and %2").arg(local + 1).arg(cloud));
    };
    topUp(QStringLiteral("mirt_sync_alone_cloud_permission"), QStringLiteral("permission"), permissionColumns);
    topUp(QStringLiteral("mirt_sync_alone_cloud_permissionType"), QStringLiteral("permissionType"), typeColumns);
}
