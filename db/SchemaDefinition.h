#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

// The one definition of the local tables, compiled into the resources, in two sets kept apart:
// - the cloud's (db/schema/tables/*.sql): the tables and columns the cloud keeps, as the rows of
//   its schema table mirt_sync_alone_cloud_tables and its mirt_sync_* mirror tables hold them;
// - the program's own (db/schema/own/*.sql): what it adds for itself, tables of its own and the
//   columns and indexes it adds to the cloud's tables. This is the one list of what stays on this
//   computer: never mirrored, never expected from the cloud, made by the program at every start.
class SchemaDefinition
{
public:
    enum ItemType { Table = 0, Column = 1, Statement = 2, Index = 3 };

    struct Item
    {
        int id = 0;
        int type = Table;
        int parentId = 0;
        QString key; // table name (0, 2), column name (1), index name (3)
        QString value; // the SQLite statement
    };

    struct TableDef
    {
        QString name;
        QString create; // empty: the own set's additions to a table of the cloud's
        QVector<Item> columns; // ALTER TABLE … ADD of columns added after the first release
        QStringList seeds; // run once after the table is created
        QVector<Item> indexes;
    };

    // The local file's whole schema: the cloud's set with the program's own added.
    static SchemaDefinition fromResources();
    // The cloud's set alone: what its schema table lists and its mirror tables hold.
    static SchemaDefinition cloudContract();
    // The program's own set alone.
    static SchemaDefinition ownAdditions();
    // Reads the definitions from a folder of .sql files; `additions` lets a file add columns and
    // indexes to a table defined elsewhere (named by the file) instead of creating one.
    static SchemaDefinition fromDirectory(const QString &path, bool additions = false);

    // Whether a table, or a column of a table, is the program's own (read once from the own set).
    static bool isOwnTable(const QString &table);
    static bool isOwnColumn(const QString &table, const QString &column);
    // Whether the own set adds a column to the table, or the table is its own.
    static bool hasOwnColumns(const QString &table);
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
    void addFile(const QString &fileName, const QString &text, bool additions);
    void add(const SchemaDefinition &own);

    QVector<TableDef> m_tables;
    QString m_error;
};
