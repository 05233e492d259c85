#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

// The one definition of the local tables (db/schema/tables/*.sql, compiled into the resources),
// and its shape as the rows of the cloud's schema table mirt_sync_alone_cloud_tables.
class SchemaDefinition
{
public:
    enum ItemType { Table = 0, Column = 1, Statement = 2, Index = 3 };

    struct Item
    {
        int id = 0;
        int type = Table;
        int parentId = 0;
        QString key;   // table name (0, 2), column name (1), index name (3)
        QString value; // the SQLite statement
    };

    struct TableDef
    {
        QString name;
        QString create;
        QVector<Item> columns;    // ALTER TABLE … ADD of columns added after the first release
        QStringList seeds;        // run once after the table is created
        QVector<Item> indexes;
    };

    // Reads the definitions from the program's resources.
    static SchemaDefinition fromResources();
    // Reads the definitions from a folder of .sql files.
    static SchemaDefinition fromDirectory(const QString &path);
    // Splits SQL text into statements at ';' outside quoted text and comments.
    static QStringList splitStatements(const QString &text);

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    const QVector<TableDef> &tables() const { return m_tables; }
    QStringList tableNames() const;
    const TableDef *table(const QString &name) const;

    // Rows for mirt_sync_alone_cloud_tables, ids numbered from 1.
    QVector<Item> cloudRows() const;

    // Creates every table, column and index on an empty database; seeds too when asked.
    bool createAll(QSqlDatabase db, bool withSeeds, QString *error = nullptr) const;

private:
    void addFile(const QString &fileName, const QString &text);

    QVector<TableDef> m_tables;
    QString m_error;
};
