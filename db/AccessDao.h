/*
 * Lets callers read and write database tables through one object, with JSON objects as rows. Many
 * operations are overloaded: the form with the table in front does the work, and the one without
 * it supplies the bound table. The number of arguments decides between them, so count(a) takes a
 * as a condition while count(a, b) takes a as the table. Connection, cache and transaction flag
 * live in a private class that is merely named here. Results come back as return values, while
 * signals tell of statements run, rows changed and errors.
 */
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QScopedPointer>
#include <QSqlDatabase>
#include <QVariant>

#include <functional>

class QSqlQuery;
// Declared without its fields, so these can change without recompiling the users of this header.
class AccessDaoPrivate;

// Rows of one connection as JSON: parameterised SELECT, INSERT, UPDATE and DELETE, with a
// time-limited cache of rows read by id. Generic mode names the table in each call; bound mode
// (a table given at construction or by setTableName) also offers every table operation without
// the table argument. Values always travel as bound parameters; table, column and where texts are
// the caller's own code, never outside input. Writes here are not queued for the cloud mirror and
// failures are reported only through errorOccurred.
class AccessDao : public QObject
{
    Q_OBJECT

public:
    // One cached row. The look-up goes by the key of the cache map, not by the names stored in
    // here.
    struct CacheEntry
    {
        // Holds the row as a QJsonObject.
        QVariant data;
        // Seconds since the epoch, taken just before the row was read; the age is measured from
        // here.
        qint64 timestamp = 0;
        // Starts at 1 for the read that stored the row and grows by one with each read served from
        // the cache.
        int hitCount = 0;
        QString tableName;
        QString operation;
    };

    struct PageResult
    {
        QJsonArray data;
        // Matches of the condition over all pages, not the length of data.
        int total = 0;
        int page = 1;
        int pageSize = 20;
        // Rounded up, so a last page that is partly filled counts; stays 0 for a page size below
        // 1.
        int totalPages = 0;
    };

    AccessDao(const QString &tableName, const QSqlDatabase &database, QObject *parent = nullptr);
    // Starts unbound: until setTableName() names a table, the bound forms report an error.
    explicit AccessDao(const QSqlDatabase &database, QObject *parent = nullptr);
    ~AccessDao() override;

    // Generic forms: the table first.
    int count(const QString &table, const QString &where);
    double sum(const QString &table, const QString &column, const QString &where);
    double avg(const QString &table, const QString &column, const QString &where);
    QVariant max(const QString &table, const QString &column, const QString &where);
    QVariant min(const QString &table, const QString &column, const QString &where);
    QJsonObject findById(const QString &table, int id);
    QJsonArray findByIds(const QString &table, const QList<int> &ids);
    // Takes a finished condition; findWhere() is the one for conditions with ? marks and values.
    QJsonArray findAll(const QString &table, const QString &where);
    QJsonArray findWhere(const QString &table, const QString &where, const QVariantList &binds);
    QJsonObject findOne(const QString &table, const QString &where, const QVariantList &binds);
    bool exists(const QString &table, const QString &where, const QVariantList &binds);
    bool existsById(const QString &table, int id);
    QVariant value(
        const QString &table, const QString &column, const QString &where, const QVariantList &binds);
    QVariant valueById(const QString &table, const QString &column, int id);
    QJsonArray innerJoin(const QString &table, const QString &joinTable, const QString &on,
        const QString &columns, const QString &where, const QVariantList &binds);
    QJsonArray leftJoin(const QString &table, const QString &joinTable, const QString &on,
        const QString &columns, const QString &where, const QVariantList &binds);
    PageResult paginate(const QString &table, int page, int pageSize, const QString &where,
        const QVariantList &binds, const QString &orderBy);
    QStringList columnNames(const QString &table);
    QJsonObject tableSchema(const QString &table);
    int insert(const QString &table, const QJsonObject &values);
    bool batchInsert(const QString &table, const QList<QJsonObject> &rows);
    bool update(const QString &table, int id, const QJsonObject &values);
    bool updateField(const QString &table, int id, const QString &field, const QVariant &value);
    bool batchUpdate(const QString &table, const QMap<int, QJsonObject> &rows);
    bool save(const QString &table, const QJsonObject &values);
    // keyField must be among the keys of values, otherwise the row is inserted without looking for
    // an existing one.
    bool upsert(const QString &table, const QJsonObject &values, const QString &keyField);
    bool increment(const QString &table, const QString &field, int id, double delta);
    bool decrement(const QString &table, const QString &field, int id, double delta);
    bool deleteById(const QString &table, int id);
    bool batchDelete(const QString &table, const QList<int> &ids);

    // Bound forms: the same on the bound table.
    int count(const QString &where);
    // Two strings mean column and condition on the bound table. Passing table and column here
    // would compile as well and ask for the wrong thing.
    double sum(const QString &column, const QString &where);
    double avg(const QString &column, const QString &where);
    QVariant max(const QString &column, const QString &where);
    QVariant min(const QString &column, const QString &where);
    QJsonObject findById(int id);
    QJsonArray findByIds(const QList<int> &ids);
    QJsonArray findAll(const QString &where);
    QJsonArray findWhere(const QString &where, const QVariantList &binds);
    QJsonObject findOne(const QString &where, const QVariantList &binds);
    bool exists(const QString &where, const QVariantList &binds);
    bool existsById(int id);
    QVariant value(const QString &column, const QString &where, const QVariantList &binds);
    QVariant valueById(const QString &column, int id);
    QJsonArray innerJoin(const QString &joinTable, const QString &on, const QString &columns,
        const QString &where, const QVariantList &binds);
    QJsonArray leftJoin(const QString &joinTable, const QString &on, const QString &columns,
        const QString &where, const QVariantList &binds);
    PageResult paginate(
        int page, int pageSize, const QString &where, const QVariantList &binds, const QString &orderBy);
    QStringList columnNames();
    QJsonObject tableSchema();
    int insert(const QJsonObject &values);
    bool batchInsert(const QList<QJsonObject> &rows);
    bool update(int id, const QJsonObject &values);
    bool updateField(int id, const QString &field, const QVariant &value);
    bool batchUpdate(const QMap<int, QJsonObject> &rows);
    bool save(const QJsonObject &values);
    bool upsert(const QJsonObject &values, const QString &keyField);
    bool increment(const QString &field, int id, double delta);
    bool decrement(const QString &field, int id, double delta);
    bool deleteById(int id);
    bool batchDelete(const QList<int> &ids);

    // With the defaults this reads the whole table; a limit of 0 means no limit.
    QJsonArray select(const QString &table, const QString &where = QString(), const QVariantList &binds = {},
        const QString &columns = QStringLiteral("*"), const QString &orderBy = QString(), int limit = 0,
        int offset = 0);
    // True means that the statement ran, not that it changed a row. No dataChanged is sent.
    bool execute(const QString &sql, const QVariantList &binds = {});
    QJsonArray query(const QString &sql, const QVariantList &binds = {});
    // insertId may be null when the caller needs no more than success or failure.
    bool executeInsert(const QString &table, const QJsonObject &values, int *insertId = nullptr);
    bool executeUpdate(const QString &table, int id, const QJsonObject &values);
    bool executeDelete(const QString &table, int id);

    // A transaction that was started needs a successful commit() or rollback() before the next one
    // can begin.
    bool beginTransaction();
    bool commit();
    bool rollback();
    bool transaction(const std::function<bool()> &work);

    // The query must stand on a row, that is, after next() has returned true.
    static QJsonObject recordToJson(const QSqlQuery &query);
    static QJsonArray recordsToJson(QSqlQuery &query);

    QString tableName() const;
    // A copied QSqlDatabase refers to the same connection. Call clearCache() after changing rows
    // through it, since the cache does not notice such writes.
    QSqlDatabase database() const;
    bool isTableBound() const;
    void setTableName(const QString &tableName);
    void setDatabase(const QSqlDatabase &database);
    bool isCacheEnabled() const;
    void setCacheEnabled(bool enabled);
    int cacheTimeout() const;
    void setCacheTimeout(int seconds);
    void clearCache();
    void clearCache(const QString &table);

    // Rejects just an empty name; whether the table exists shows when the statement runs.
    void validateTableName(const QString &table) const; // throws std::invalid_argument
    void ensureTableBound() const; // throws std::runtime_error

    // The table description's parts, per driver.
    QJsonObject sqliteTableDetails(const QString &table);
    QJsonObject mysqlTableDetails(const QString &table);
    QJsonObject postgresTableDetails(const QString &table);
    QJsonArray primaryKeys(const QString &table);

signals:
    // Sent for statements that succeeded; a failed one sends errorOccurred instead.
    void queryExecuted(const QString &sql, qlonglong elapsedMs);
    // The operation is "insert", "update", "delete" or "batchDelete", the last with id 0. Inside a
    // transaction the signal comes before the commit, so a rollback can still undo the change it
    // announced.
    void dataChanged(const QString &table, const QString &operation, int id);
    void errorOccurred(const QString &error);

private:
    // A null binds means that the text is complete and needs no values.
    bool run(QSqlQuery &query, const QString &sql, const QVariantList *binds);
    QJsonArray rows(const QString &sql, const QVariantList &binds);
    QVariant scalar(const QString &sql);
    bool boundOrReport();
    // kind goes into the SQL as it stands, in front of JOIN; the two public joins pass INNER and
    // LEFT.
    QJsonArray join(const char *kind, const QString &table, const QString &joinTable, const QString &on,
        const QString &columns, const QString &where, const QVariantList &binds);
    void dropCached(const QString &table, int id);
    bool allOrNothing(const std::function<bool()> &steps);

    // Owns the private object and deletes it together with this one.
    QScopedPointer<AccessDaoPrivate> d;
};
