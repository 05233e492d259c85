/*
 * Builds a JSON description of one table in layers: tableSchema starts from what the Qt driver
 * reports, adds the section of the matching SQLite, MySQL or PostgreSQL helper, and ends with the
 * key columns from primaryKeys. A helper returns an empty object when its first statement fails,
 * so a failed catalogue read still leaves the driver's part standing. The helpers fetch the
 * connection through database() themselves and pass nothing to each other but the table name.
 */
#include "db/AccessDao.h"

#include <QMetaType>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

// The description of a table: the driver's columns, a section read with the database's own
// catalogue statements, and the primary-key columns. Reads only; emits nothing.

namespace {

// Matches by substring, so a driver name such as QMYSQL3 still gives "mysql". Any other driver
// gives an empty string, for which tableSchema adds no section and primaryKeys has no fallback.
QString driverKind(const QSqlDatabase &db)
{
    const QString name = db.driverName();
    if (name.contains(QLatin1String("QSQLITE"), Qt::CaseInsensitive))
        return QStringLiteral("sqlite");
    if (name.contains(QLatin1String("QMYSQL"), Qt::CaseInsensitive))
        return QStringLiteral("mysql");
    if (name.contains(QLatin1String("QPSQL"), Qt::CaseInsensitive))
        return QStringLiteral("psql");
    return QString();
}

} // namespace

QJsonObject AccessDao::tableSchema(const QString &table)
{
    const QSqlDatabase db = database();
    // Only a closed connection yields an "error" key. A table the driver doesn't know still gets a
    // description, with fieldCount 0.
    if (!db.isOpen())
        return QJsonObject { { "error", "Database is not open" } };

    QJsonObject schema;
    const QSqlRecord record = db.record(table);
    QJsonArray fields;
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        // typeName is null for a type id Qt doesn't know, hence the numeric fallback below.
        const char *typeName = QMetaType::typeName(int(field.type()));
        // "required" is false both for an optional column and when the driver can't tell. Length
        // and precision are negative when unknown.
        QJsonObject f {
            { "name", field.name() },
            { "type",
                typeName ? QString::fromLatin1(typeName)
                         : QStringLiteral("QMetaType::Type(%1)").arg(int(field.type())) },
            { "length", field.length() },
            { "precision", field.precision() },
            { "required", field.requiredStatus() == QSqlField::Required },
            { "readOnly", field.isReadOnly() },
            { "generated", field.isGenerated() },
        };
        // A column without a default gets no "defaultValue" key at all, so readers have to test
        // for the key.
        if (!field.defaultValue().isNull())
            f.insert("defaultValue", QJsonValue::fromVariant(field.defaultValue()));
        fields.append(f);
    }
    schema.insert("tableName", table);
    schema.insert("fields", fields);
    schema.insert("fieldCount", record.count());

    const QString kind = driverKind(db);
    QJsonObject section;
    if (kind == QLatin1String("sqlite"))
        section = sqliteTableDetails(table);
    else if (kind == QLatin1String("mysql"))
        section = mysqlTableDetails(table);
    else if (kind == QLatin1String("psql"))
        section = postgresTableDetails(table);
    // insert replaces the value of an existing key. The helpers' keys differ from the three set
    // above, and a new helper key must too, or it would overwrite the driver's part.
    for (auto it = section.begin(); it != section.end(); ++it)
        schema.insert(it.key(), it.value());

    const QJsonArray keys = primaryKeys(table);
    if (!keys.isEmpty())
        schema.insert("primaryKeys", keys);
    return schema;
}

// A failed index or foreign-key read only leaves out its own key. One query object serves all
// three statements, so each result is read to its end before the next exec discards it.
QJsonObject AccessDao::sqliteTableDetails(const QString &table)
{
    QJsonObject section;
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        return section;
    QJsonArray columns;
    // pk is the column's place in the primary key, counted from 1, and 0 outside it. In a
    // two-column key the values are 1 and 2, and the > 0 test reports both as true.
    while (q.next())
        columns.append(QJsonObject {
            { "cid", q.value("cid").toInt() },
            { "name", q.value("name").toString() },
            { "type", q.value("type").toString() },
            { "notnull", q.value("notnull").toInt() == 1 },
            { "dflt_value", QJsonValue::fromVariant(q.value("dflt_value")) },
            { "pk", q.value("pk").toInt() > 0 },
        });
    section.insert("detailedFields", columns);

    if (q.exec(QStringLiteral("PRAGMA index_list(%1)").arg(table))) {
        QJsonArray indexes;
        while (q.next())
            indexes.append(QJsonObject {
                { "name", q.value("name").toString() }, { "unique", q.value("unique").toInt() == 1 } });
        section.insert("indexes", indexes);
    }
    // A foreign key over several columns gives one row per column, sharing an id, with seq
    // counting from 0.
    if (q.exec(QStringLiteral("PRAGMA foreign_key_list(%1)").arg(table))) {
        QJsonArray keys;
        while (q.next())
            keys.append(QJsonObject {
                { "id", q.value("id").toInt() },
                { "seq", q.value("seq").toInt() },
                { "table", q.value("table").toString() },
                { "from", q.value("from").toString() },
                { "to", q.value("to").toString() },
            });
        section.insert("foreignKeys", keys);
    }
    return section;
}

// Keeps the headings of DESCRIBE, so the entries of detailedFields have other keys than SQLite's:
// "Null" is the server's text here, where "notnull" is a boolean there.
QJsonObject AccessDao::mysqlTableDetails(const QString &table)
{
    QJsonObject section;
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("DESCRIBE `%1`").arg(table)))
        return section;
    QJsonArray columns;
    while (q.next())
        columns.append(QJsonObject {
            { "Field", q.value("Field").toString() },
            { "Type", q.value("Type").toString() },
            { "Null", q.value("Null").toString() },
            { "Key", q.value("Key").toString() },
            { "Default", QJsonValue::fromVariant(q.value("Default")) },
            { "Extra", q.value("Extra").toString() },
        });
    section.insert("detailedFields", columns);
    if (q.exec(QStringLiteral("SHOW FULL COLUMNS FROM `%1`").arg(table))) {
        QJsonArray full;
        while (q.next()) {
            QJsonObject row;
            const QSqlRecord r = q.record();
            // Copies whatever columns the server sends under their own headings, so no fixed list
            // has to be kept.
            for (int i = 0; i < r.count(); ++i)
                row.insert(r.fieldName(i), QJsonValue::fromVariant(q.value(i)));
            full.append(row);
        }
        section.insert("fullColumns", full);
    }
    // The statement is the second column of the single row. Reading by position also fits a view,
    // whose heading there is "Create View".
    if (q.exec(QStringLiteral("SHOW CREATE TABLE `%1`").arg(table)) && q.next())
        section.insert("createTable", q.value(1).toString());
    return section;
}

// Stores its rows under "columns", not "detailedFields". An unknown table is no error for this
// SELECT and gives an empty array.
QJsonObject AccessDao::postgresTableDetails(const QString &table)
{
    QJsonObject section;
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("SELECT column_name, data_type, character_maximum_length, numeric_precision, "
                               "numeric_scale, is_nullable, column_default FROM information_schema.columns "
                               "WHERE table_name = '%1' ORDER BY ordinal_position")
                    .arg(table)))
        return section;
    QJsonArray columns;
    // Positions 0 to 6 follow the SELECT list above; change both together.
    while (q.next())
        columns.append(QJsonObject {
            { "column_name", q.value(0).toString() },
            { "data_type", q.value(1).toString() },
            { "character_maximum_length", QJsonValue::fromVariant(q.value(2)) },
            { "numeric_precision", QJsonValue::fromVariant(q.value(3)) },
            { "numeric_scale", QJsonValue::fromVariant(q.value(4)) },
            { "is_nullable", q.value(5).toString() },
            { "column_default", QJsonValue::fromVariant(q.value(6)) },
        });
    section.insert("columns", columns);
    return section;
}

// Asks the driver first and reads the catalogue only when that names no column. PostgreSQL has no
// second source here, so its empty index stays an empty array.
QJsonArray AccessDao::primaryKeys(const QString &table)
{
    QJsonArray keys;
    const QSqlDatabase db = database();
    const QSqlIndex index = db.primaryIndex(table);
    for (int i = 0; i < index.count(); ++i)
        keys.append(index.fieldName(i));
    if (!keys.isEmpty())
        return keys;
    const QString kind = driverKind(db);
    QSqlQuery q(db);
    if (kind == QLatin1String("sqlite")) {
        if (q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            while (q.next())
                if (q.value("pk").toInt() > 0)
                    keys.append(q.value("name").toString());
    } else if (kind == QLatin1String("mysql")) {
        // MySQL names every primary key PRIMARY and returns one row per key column, so a composite
        // key yields all its columns.
        if (q.exec(QStringLiteral("SHOW KEYS FROM `%1` WHERE Key_name = 'PRIMARY'").arg(table)))
            while (q.next())
                keys.append(q.value("Column_name").toString());
    }
    return keys;
}
