#pragma once

#include "db/SchemaDefinition.h"

#include <QHash>
#include <QSqlDatabase>
#include <QVector>
#include <QString>

// Fills a cloud database (MySQL) as the cloud service keeps it: the schema table the program
// synchronises from, the permission copies, the venue-wide tables and one mirror table
// "mirt_sync_" + T (every column plus stadium_id) per mirrored table. Built from the cloud's set
// of the definitions, never from the program's own additions.
class CloudSeeder
{
public:
    CloudSeeder()
        : m_schema(SchemaDefinition::cloudContract())
    {
    }
    // A cloud of another shape (an older or a changed schema table).
    explicit CloudSeeder(const SchemaDefinition &schema) : m_schema(schema) {}

    // Drops and recreates what it owns; leaves other tables alone.
    // Rewrites the schema table; creates the other tables when missing.
    bool seed(QSqlDatabase cloud);
    QString errorText() const { return m_error; }

    // Adds the permission catalogue a fresh venue starts from (screens and named actions of the
    // page) where those ids are missing; rows already there stay as they are.
    bool seedPermissionCatalogue(QSqlDatabase cloud);

    // The MySQL DDL of the mirror table of one local table.
    QString mirrorTableDdl(const QString &table) const;

private:
    bool exec(QSqlDatabase &db, const QString &sql);
    bool loadColumns() const;

    struct Column
    {
        QString name;
        QString type;
        QString defaultValue;
    };
    const SchemaDefinition m_schema;
    mutable QHash<QString, QVector<Column>> m_columns;
    QString m_error;
};
