/*
 * Turns table names, conditions and values into SQL, runs it on one connection and hands rows back
 * as JSON. Statements built here pass through run(), which binds the values and emits either
 * queryExecuted or errorOccurred. Rows fetched by findById() are kept for a limited time, and the
 * write methods drop the entries concerned before they announce dataChanged. The bound forms check
 * that a table is set and then call the generic ones with it. Batch inserts and batch updates run
 * in a transaction, of which one at a time can be open.
 */
#include "db/AccessDao.h"

#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>

#include <stdexcept>

namespace {
// ensureTableBound() throws this text, while boundOrReport() sends it as a signal.
const char *const kNotBound = "表未绑定，请先设置表名或使用通用模式";
const char *const kEmptyTable = "表名不能为空";

// The condition comes without its keyword: "a = 1" becomes " WHERE a = 1", and an empty one adds
// nothing, so all rows qualify. The leading space lets it follow the table name directly.
QString wherePart(const QString &where)
{
    return where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where;
}

// orders and 7 give "orders_find_7". clearCache() relies on the table name and an underscore
// standing first.
QString cacheKey(const QString &table, int id)
{
    return table + QStringLiteral("_find_") + QString::number(id);
}

// Three marks with a comma give "?,?,?". The count must equal the number of values bound later.
QString placeholders(int count, const QString &separator)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(separator);
}
} // namespace

class AccessDaoPrivate
{
public:
    QString tableName;
    QSqlDatabase database;
    // True exactly when tableName is not empty; the constructors and setTableName() keep the two
    // in step.
    bool tableBound = false;
    bool cacheEnabled = true;
    // Seconds for which a cached row may be served.
    int cacheTimeout = 300;
    // Guards the cache map alone; the other fields are read and written without a lock.
    QMutex cacheMutex;
    QMap<QString, AccessDao::CacheEntry> cache;
    // Set while a transaction begun through this object has not yet ended.
    bool inTransaction = false;
};

AccessDao::AccessDao(const QString &tableName, const QSqlDatabase &database, QObject *parent)
    : QObject(parent)
    , d(new AccessDaoPrivate)
{
    d->tableName = tableName;
    d->database = database;
    d->tableBound = !tableName.isEmpty();
}

AccessDao::AccessDao(const QSqlDatabase &database, QObject *parent)
    : AccessDao(QString(), database, parent)
{
}

// A transaction still open is undone, not committed. The destructor has to be defined where
// AccessDaoPrivate is complete, because the scoped pointer deletes it.
AccessDao::~AccessDao()
{
    if (d->inTransaction)
        d->database.rollback();
}

// ---- statements ----

bool AccessDao::run(QSqlQuery &query, const QString &sql, const QVariantList *binds)
{
    QElapsedTimer clock;
    clock.start();
    bool ok = false;
    // Without a bind list the text is executed directly; with one, even an empty one, it is
    // prepared first. The values fill the ? marks in list order.
    if (!binds) {
        ok = query.exec(sql);
    } else if (query.prepare(sql)) {
        for (const QVariant &v : *binds)
            query.addBindValue(v);
        ok = query.exec();
    }
    // A failed prepare ends here too, since ok is still false.
    if (!ok) {
        emit errorOccurred(query.lastError().text());
        return false;
    }
    // The time covers preparing, binding and executing, not the later fetching of rows.
    emit queryExecuted(sql, clock.elapsed());
    return true;
}

// A failed statement and one that found nothing both give an empty array; the errorOccurred signal
// tells them apart.
QJsonArray AccessDao::rows(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(d->database);
    if (!run(q, sql, &binds))
        return QJsonArray();
    return recordsToJson(q);
}

QVariant AccessDao::scalar(const QString &sql)
{
    QSqlQuery q(d->database);
    if (!run(q, sql, nullptr) || !q.next())
        return QVariant();
    return q.value(0);
}

// Reports by signal where ensureTableBound() throws, so the bound forms can go on to return a
// neutral value.
bool AccessDao::boundOrReport()
{
    if (d->tableBound)
        return true;
    emit errorOccurred(QString::fromUtf8(kNotBound));
    return false;
}

void AccessDao::validateTableName(const QString &table) const
{
    if (table.isEmpty())
        throw std::invalid_argument(kEmptyTable);
}

void AccessDao::ensureTableBound() const
{
    if (!d->tableBound)
        throw std::runtime_error(kNotBound);
}

// ---- reads ----

int AccessDao::count(const QString &table, const QString &where)
{
    // The condition is executed without bound values, so it must be complete in itself and hold no
    // ? marks. The same goes for the other aggregates.
    validateTableName(table);
    return scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table) + wherePart(where)).toInt();
}

double AccessDao::sum(const QString &table, const QString &column, const QString &where)
{
    validateTableName(table);
    // SUM over no rows is NULL in SQL, which becomes 0.0 here.
    return scalar(QStringLiteral("SELECT SUM(%1) FROM %2").arg(column, table) + wherePart(where)).toDouble();
}

double AccessDao::avg(const QString &table, const QString &column, const QString &where)
{
    validateTableName(table);
    return scalar(QStringLiteral("SELECT AVG(%1) FROM %2").arg(column, table) + wherePart(where)).toDouble();
}

// The QVariant can carry text or a date as well as a number; when no row matches it is null.
QVariant AccessDao::max(const QString &table, const QString &column, const QString &where)
{
    validateTableName(table);
    return scalar(QStringLiteral("SELECT MAX(%1) FROM %2").arg(column, table) + wherePart(where));
}

QVariant AccessDao::min(const QString &table, const QString &column, const QString &where)
{
    validateTableName(table);
    return scalar(QStringLiteral("SELECT MIN(%1) FROM %2").arg(column, table) + wherePart(where));
}

// Serves the row from the cache while it is young enough, else reads and stores it. An id below 1
// gives an empty object before the table name is even checked. A row that was not found is not
// cached, so the next call asks the database again.
QJsonObject AccessDao::findById(const QString &table, int id)
{
    if (id <= 0)
        return QJsonObject();
    validateTableName(table);
    const QString key = cacheKey(table, id);
    // Taken before the SELECT, so a slow query shortens the life of the entry instead of
    // stretching it.
    const qint64 now = SystemClock::currentSecsSinceEpoch();
    if (d->cacheEnabled) {
        QMutexLocker lock(&d->cacheMutex);
        auto it = d->cache.find(key);
        if (it != d->cache.end()) {
            // With a timeout of 300 a row aged 299 seconds is served; at 300 it is erased and read
            // again.
            if (now - it->timestamp < d->cacheTimeout) {
                ++it->hitCount;
                return it->data.toJsonObject();
            }
            d->cache.erase(it);
        }
    }
    // The lock is not held during the query, so slots on the signals sent by run() can call the
    // cache methods without blocking on a mutex their own thread holds.
    const QJsonArray found = rows(QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(table), { id });
    if (found.isEmpty())
        return QJsonObject();
    const QJsonObject row = found.first().toObject();
    if (d->cacheEnabled) {
        QMutexLocker lock(&d->cacheMutex);
        d->cache.insert(key, CacheEntry { row, now, 1, table, QStringLiteral("find") });
        // Storing a row also sweeps the whole map, so rows that are not asked for again do not
        // pile up. erase() returns the following entry, hence the step in the other branch alone.
        for (auto it = d->cache.begin(); it != d->cache.end();) {
            if (now - it->timestamp > d->cacheTimeout)
                it = d->cache.erase(it);
            else
                ++it;
        }
    }
    return row;
}

// The rows come in the database's order, not that of the list, and an id given twice yields its
// row once. The cache is neither asked nor filled.
QJsonArray AccessDao::findByIds(const QString &table, const QList<int> &ids)
{
    validateTableName(table);
    // An empty list would build IN (), which standard SQL does not allow.
    if (ids.isEmpty())
        return QJsonArray();
    QVariantList binds;
    for (int id : ids)
        binds << id;
    return rows(
        QStringLiteral("SELECT * FROM %1 WHERE id IN (%2)").arg(table, placeholders(ids.size(), ",")), binds);
}

// The condition is appended after arg() has filled in the table, so a LIKE pattern such as 'a%1'
// is not taken for a place marker.
QJsonArray AccessDao::findAll(const QString &table, const QString &where)
{
    validateTableName(table);
    QSqlQuery q(d->database);
    if (!run(q, QStringLiteral("SELECT * FROM %1").arg(table) + wherePart(where), nullptr))
        return QJsonArray();
    return recordsToJson(q);
}

QJsonArray AccessDao::findWhere(const QString &table, const QString &where, const QVariantList &binds)
{
    validateTableName(table);
    return rows(QStringLiteral("SELECT * FROM %1").arg(table) + wherePart(where), binds);
}

// LIMIT follows the condition, so that text may end in its own ORDER BY. Without one, the database
// decides which matching row comes first.
QJsonObject AccessDao::findOne(const QString &table, const QString &where, const QVariantList &binds)
{
    validateTableName(table);
    const QJsonArray found = rows(
        QStringLiteral("SELECT * FROM %1").arg(table) + wherePart(where) + QStringLiteral(" LIMIT 1"), binds);
    return found.isEmpty() ? QJsonObject() : found.first().toObject();
}

bool AccessDao::exists(const QString &table, const QString &where, const QVariantList &binds)
{
    return !findOne(table, where, binds).isEmpty();
}

// Goes through findById(), so the answer can come from the cache. The table needs a column named
// id.
bool AccessDao::existsById(const QString &table, int id)
{
    return findById(table, id).contains(QStringLiteral("id"));
}

// An invalid QVariant means no row or no such column. The value has passed through JSON, so a date
// arrives as ISO text and a blob as Base64 text.
QVariant AccessDao::value(
    const QString &table, const QString &column, const QString &where, const QVariantList &binds)
{
    const QJsonObject row = findOne(table, where, binds);
    return row.contains(column) ? row.value(column).toVariant() : QVariant();
}

QVariant AccessDao::valueById(const QString &table, const QString &column, int id)
{
    const QJsonObject row = findById(table, id);
    return row.contains(column) ? row.value(column).toVariant() : QVariant();
}

// Equal column names collide in the JSON row: with * and an id in both tables, the id of the
// joined table replaces the first, because recordToJson() keeps the later value. Name the columns
// with aliases to get both.
QJsonArray AccessDao::join(const char *kind, const QString &table, const QString &joinTable,
    const QString &on, const QString &columns, const QString &where, const QVariantList &binds)
{
    validateTableName(table);
    validateTableName(joinTable);
    const QString sql = QStringLiteral("SELECT %1 FROM %2 %3 JOIN %4 ON %5")
                            .arg(columns.isEmpty() ? QStringLiteral("*") : columns, table,
                                QLatin1String(kind), joinTable, on);
    return rows(sql + wherePart(where), binds);
}

QJsonArray AccessDao::innerJoin(const QString &table, const QString &joinTable, const QString &on,
    const QString &columns, const QString &where, const QVariantList &binds)
{
    return join("INNER", table, joinTable, on, columns, where, binds);
}

QJsonArray AccessDao::leftJoin(const QString &table, const QString &joinTable, const QString &on,
    const QString &columns, const QString &where, const QVariantList &binds)
{
    return join("LEFT", table, joinTable, on, columns, where, binds);
}

// Counts the matches first and then reads one page, binding the same values to both statements.
// Pages count from 1.
AccessDao::PageResult AccessDao::paginate(const QString &table, int page, int pageSize, const QString &where,
    const QVariantList &binds, const QString &orderBy)
{
    validateTableName(table);
    PageResult result;
    result.page = page;
    result.pageSize = pageSize;
    {
        // The inner scope ends the counting query before the page is read.
        QSqlQuery q(d->database);
        if (run(q, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table) + wherePart(where), &binds)
            && q.next())
            result.total = q.value(0).toInt();
    }
    // This exit also keeps a divisor of 0 from the division below; the total is already filled in.
    if (pageSize < 1)
        return result; // no pages of no size
    // Rounds up: 41 rows at 20 a page give (41 + 19) / 20 = 3 pages.
    result.totalPages = (result.total + pageSize - 1) / pageSize;
    QString sql = QStringLiteral("SELECT * FROM %1").arg(table) + wherePart(where);
    if (!orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + orderBy;
    // Page 3 of size 20 skips 20 * 2 = 40 rows. Without orderBy the database is free to order the
    // rows differently for each page.
    sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(pageSize).arg(pageSize * (page - 1));
    result.data = rows(sql, binds);
    return result;
}

// The fields come from the connection's description of the table and not through run(), so neither
// queryExecuted nor errorOccurred is emitted.
QStringList AccessDao::columnNames(const QString &table)
{
    QStringList names;
    if (!d->database.isOpen())
        return names;
    const QSqlRecord record = d->database.record(table);
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    return names;
}

QJsonArray AccessDao::select(const QString &table, const QString &where, const QVariantList &binds,
    const QString &columns, const QString &orderBy, int limit, int offset)
{
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(columns, table) + wherePart(where);
    if (!orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + orderBy;
    // An offset counts only together with a limit; a limit of 0 or less reads all rows and ignores
    // it.
    if (limit > 0) {
        sql += QStringLiteral(" LIMIT %1").arg(limit);
        if (offset >= 0)
            sql += QStringLiteral(" OFFSET %1").arg(offset);
    }
    return rows(sql, binds);
}

// Leaves the cache as it is, so it suits reading; SQL that changes rows belongs in execute().
QJsonArray AccessDao::query(const QString &sql, const QVariantList &binds)
{
    return rows(sql, binds);
}

// ---- writes ----

int AccessDao::insert(const QString &table, const QJsonObject &values)
{
    validateTableName(table);
    if (values.isEmpty())
        return 0;
    QStringList columns;
    QVariantList binds;
    for (auto it = values.begin(); it != values.end(); ++it) {
        // The database assigns the id: one passed in is dropped, and an object holding nothing
        // else inserts nothing and returns 0.
        if (it.key() == QLatin1String("id"))
            continue;
        // Names and values are collected in the same pass, so each ? mark meets its own column.
        columns << it.key();
        binds << it.value().toVariant();
    }
    if (columns.isEmpty())
        return 0;
    const QString sql
        = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
              .arg(table, columns.join(QStringLiteral(", ")), placeholders(columns.size(), ", "));
    QSqlQuery q(d->database);
    if (!run(q, sql, &binds))
        return 0;
    // batchInsert(), save() and upsert() take an id above 0 as success, so the table needs an
    // integer key generated by the database.
    const int id = q.lastInsertId().toInt();
    clearCache(table);
    emit dataChanged(table, QStringLiteral("insert"), id);
    return id;
}

// The result tells whether a row was hit, while dataChanged follows any UPDATE that ran without an
// error.
bool AccessDao::update(const QString &table, int id, const QJsonObject &values)
{
    validateTableName(table);
    if (id < 1 || values.isEmpty())
        return false;
    QStringList assignments;
    QVariantList binds;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.key() == QLatin1String("id"))
            continue;
        assignments << it.key() + QStringLiteral(" = ?");
        binds << it.value().toVariant();
    }
    if (assignments.isEmpty())
        return false;
    // Bound last because the WHERE mark follows those of SET: two fields and id 7 bind as value,
    // value, 7.
    binds << id;
    QSqlQuery q(d->database);
    if (!run(q,
            QStringLiteral("UPDATE %1 SET %2 WHERE id = ?")
                .arg(table, assignments.join(QStringLiteral(", "))),
            &binds))
        return false;
    // Dropped before the signal, so a slot that calls findById() reads the new row and not the
    // cached one.
    dropCached(table, id);
    emit dataChanged(table, QStringLiteral("update"), id);
    return q.numRowsAffected() > 0;
}

// Naming id as the field changes nothing and returns false, since update() skips that key.
bool AccessDao::updateField(const QString &table, int id, const QString &field, const QVariant &value)
{
    return update(table, id, QJsonObject { { field, QJsonValue::fromVariant(value) } });
}

// One row that yields no id undoes the rows before it. dataChanged is emitted for each row as it
// goes in, ahead of the commit.
bool AccessDao::batchInsert(const QString &table, const QList<QJsonObject> &rowList)
{
    validateTableName(table);
    return !rowList.isEmpty() && allOrNothing([&] {
        for (const QJsonObject &row : rowList)
            if (insert(table, row) <= 0)
                return false;
        return true;
    });
}

// Works in ascending id order. With ids 3, 5 and 9 and no row 5, the change to 3 is rolled back
// and 9 is not tried.
bool AccessDao::batchUpdate(const QString &table, const QMap<int, QJsonObject> &rowMap)
{
    validateTableName(table);
    return !rowMap.isEmpty() && allOrNothing([&] {
        for (auto it = rowMap.begin(); it != rowMap.end(); ++it)
            if (!update(table, it.key(), it.value()))
                return false;
        return true;
    });
}

// Runs the steps in one transaction: committed when every step succeeded, else rolled back
// (an exception too).
bool AccessDao::allOrNothing(const std::function<bool()> &steps)
{
    // Fails when a transaction is already open, so batchInsert() and batchUpdate() cannot be used
    // between beginTransaction() and commit(). The open transaction is the caller's and is left
    // alone.
    if (!beginTransaction())
        return false;
    // An exception is not passed on; the caller just sees false.
    try {
        if (steps())
            return commit();
    } catch (...) {
    }
    rollback();
    return false;
}

bool AccessDao::save(const QString &table, const QJsonObject &values)
{
    validateTableName(table);
    if (values.isEmpty())
        return false;
    const QJsonValue id = values.value(QStringLiteral("id"));
    // A whole positive JSON number counts as an existing id: 7 updates row 7, while 7.5, "7" and 0
    // lead to an insert under a new id. For 7.5 toInt() gives 0, so the comparison fails. An
    // update that finds no row returns false and does not turn into an insert.
    if (id.isDouble() && id.toDouble() == double(id.toInt()) && id.toInt() > 0)
        return update(table, id.toInt(), values);
    return insert(table, values) > 0;
}

// Looks for a row whose keyField equals the given value and updates it by its id, else inserts. A
// match is recognised by its id column, so the table needs one for the update to happen.
bool AccessDao::upsert(const QString &table, const QJsonObject &values, const QString &keyField)
{
    validateTableName(table);
    if (values.isEmpty() || keyField.isEmpty() || !values.contains(keyField))
        return insert(table, values) > 0;
    const QJsonObject found
        = findOne(table, QStringLiteral("%1 = ?").arg(keyField), { values.value(keyField).toVariant() });
    if (found.contains(QStringLiteral("id")))
        return update(table, found.value(QStringLiteral("id")).toVariant().toInt(), values);
    return insert(table, values) > 0;
}

bool AccessDao::increment(const QString &table, const QString &field, int id, double delta)
{
    // Adding nothing counts as done: no statement, no signal and no check that the row exists.
    if (delta == 0)
        return true;
    QVariantList binds { delta, id };
    QSqlQuery q(d->database);
    // The database does the sum, so the old value need not be read first. A NULL field stays NULL,
    // since NULL plus a number is NULL in SQL.
    if (!run(q, QStringLiteral("UPDATE %1 SET %2 = %2 + ? WHERE id = ?").arg(table, field), &binds))
        return false;
    dropCached(table, id);
    emit dataChanged(table, QStringLiteral("update"), id);
    return q.numRowsAffected() > 0;
}

bool AccessDao::decrement(const QString &table, const QString &field, int id, double delta)
{
    // Taking away 3 is adding -3, so the rules of increment() hold here too.
    return increment(table, field, id, -delta);
}

bool AccessDao::deleteById(const QString &table, int id)
{
    validateTableName(table);
    if (id <= 0)
        return false;
    QVariantList binds { id };
    QSqlQuery q(d->database);
    if (!run(q, QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(table), &binds))
        return false;
    dropCached(table, id);
    emit dataChanged(table, QStringLiteral("delete"), id);
    return q.numRowsAffected() > 0;
}

// One statement removes the whole list, so this also works inside an open transaction. True means
// that at least one row went: ids 4 and 9 with just 4 present still succeed.
bool AccessDao::batchDelete(const QString &table, const QList<int> &ids)
{
    validateTableName(table);
    if (ids.isEmpty())
        return false;
    QVariantList binds;
    for (int id : ids)
        binds << id;
    QSqlQuery q(d->database);
    if (!run(q, QStringLiteral("DELETE FROM %1 WHERE id IN (%2)").arg(table, placeholders(ids.size(), ",")),
            &binds))
        return false;
    for (int id : ids)
        dropCached(table, id);
    // One signal serves the whole list, with 0 in place of an id.
    emit dataChanged(table, QStringLiteral("batchDelete"), 0);
    return q.numRowsAffected() > 0;
}

bool AccessDao::execute(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(d->database);
    if (!run(q, sql, &binds))
        return false;
    // The SQL is free text, so the tables it changes are not known here and the whole cache has to
    // go.
    clearCache();
    return true;
}

bool AccessDao::executeInsert(const QString &table, const QJsonObject &values, int *insertId)
{
    const int id = insert(table, values);
    // Written on failure too, and then holds 0.
    if (insertId)
        *insertId = id;
    return id > 0;
}

bool AccessDao::executeUpdate(const QString &table, int id, const QJsonObject &values)
{
    return update(table, id, values);
}

bool AccessDao::executeDelete(const QString &table, int id)
{
    return deleteById(table, id);
}

// ---- bound forms ----

int AccessDao::count(const QString &where)
{
    // The bound forms share one pattern: when no table is set, errorOccurred is emitted and a
    // neutral value returned. Otherwise the table goes in front, and the extra argument selects
    // the generic overload. Its check for an empty name passes, because a bound name is not empty.
    return boundOrReport() ? count(d->tableName, where) : 0;
}
double AccessDao::sum(const QString &column, const QString &where)
{
    return boundOrReport() ? sum(d->tableName, column, where) : 0.0;
}
double AccessDao::avg(const QString &column, const QString &where)
{
    return boundOrReport() ? avg(d->tableName, column, where) : 0.0;
}
QVariant AccessDao::max(const QString &column, const QString &where)
{
    return boundOrReport() ? max(d->tableName, column, where) : QVariant();
}
QVariant AccessDao::min(const QString &column, const QString &where)
{
    return boundOrReport() ? min(d->tableName, column, where) : QVariant();
}
QJsonObject AccessDao::findById(int id)
{
    return boundOrReport() ? findById(d->tableName, id) : QJsonObject();
}
QJsonArray AccessDao::findByIds(const QList<int> &ids)
{
    return boundOrReport() ? findByIds(d->tableName, ids) : QJsonArray();
}
QJsonArray AccessDao::findAll(const QString &where)
{
    return boundOrReport() ? findAll(d->tableName, where) : QJsonArray();
}
QJsonArray AccessDao::findWhere(const QString &where, const QVariantList &binds)
{
    return boundOrReport() ? findWhere(d->tableName, where, binds) : QJsonArray();
}
QJsonObject AccessDao::findOne(const QString &where, const QVariantList &binds)
{
    return boundOrReport() ? findOne(d->tableName, where, binds) : QJsonObject();
}
bool AccessDao::exists(const QString &where, const QVariantList &binds)
{
    return boundOrReport() && exists(d->tableName, where, binds);
}
bool AccessDao::existsById(int id)
{
    return boundOrReport() && existsById(d->tableName, id);
}
QVariant AccessDao::value(const QString &column, const QString &where, const QVariantList &binds)
{
    return boundOrReport() ? value(d->tableName, column, where, binds) : QVariant();
}
QVariant AccessDao::valueById(const QString &column, int id)
{
    return boundOrReport() ? valueById(d->tableName, column, id) : QVariant();
}
QJsonArray AccessDao::innerJoin(const QString &joinTable, const QString &on, const QString &columns,
    const QString &where, const QVariantList &binds)
{
    return boundOrReport() ? innerJoin(d->tableName, joinTable, on, columns, where, binds) : QJsonArray();
}
QJsonArray AccessDao::leftJoin(const QString &joinTable, const QString &on, const QString &columns,
    const QString &where, const QVariantList &binds)
{
    return boundOrReport() ? leftJoin(d->tableName, joinTable, on, columns, where, binds) : QJsonArray();
}
AccessDao::PageResult AccessDao::paginate(
    int page, int pageSize, const QString &where, const QVariantList &binds, const QString &orderBy)
{
    // Unbound, the result carries the defaults, page 1 and size 20, and not the values asked for.
    return boundOrReport() ? paginate(d->tableName, page, pageSize, where, binds, orderBy) : PageResult();
}
QStringList AccessDao::columnNames()
{
    return boundOrReport() ? columnNames(d->tableName) : QStringList();
}
QJsonObject AccessDao::tableSchema()
{
    return boundOrReport() ? tableSchema(d->tableName) : QJsonObject();
}
int AccessDao::insert(const QJsonObject &values)
{
    return boundOrReport() ? insert(d->tableName, values) : 0;
}
bool AccessDao::batchInsert(const QList<QJsonObject> &rowList)
{
    return boundOrReport() && batchInsert(d->tableName, rowList);
}
bool AccessDao::update(int id, const QJsonObject &values)
{
    return boundOrReport() && update(d->tableName, id, values);
}
bool AccessDao::updateField(int id, const QString &field, const QVariant &value)
{
    return boundOrReport() && updateField(d->tableName, id, field, value);
}
bool AccessDao::batchUpdate(const QMap<int, QJsonObject> &rowMap)
{
    return boundOrReport() && batchUpdate(d->tableName, rowMap);
}
bool AccessDao::save(const QJsonObject &values)
{
    return boundOrReport() && save(d->tableName, values);
}
bool AccessDao::upsert(const QJsonObject &values, const QString &keyField)
{
    return boundOrReport() && upsert(d->tableName, values, keyField);
}
bool AccessDao::increment(const QString &field, int id, double delta)
{
    return boundOrReport() && increment(d->tableName, field, id, delta);
}
bool AccessDao::decrement(const QString &field, int id, double delta)
{
    return boundOrReport() && decrement(d->tableName, field, id, delta);
}
bool AccessDao::deleteById(int id)
{
    return boundOrReport() && deleteById(d->tableName, id);
}
bool AccessDao::batchDelete(const QList<int> &ids)
{
    return boundOrReport() && batchDelete(d->tableName, ids);
}

// ---- transactions ----

bool AccessDao::beginTransaction()
{
    if (d->inTransaction) {
        emit errorOccurred(QStringLiteral("事务已开始"));
        return false;
    }
    // Takes over the driver's answer, so a refused start leaves nothing to commit or roll back.
    d->inTransaction = d->database.transaction();
    return d->inTransaction;
}

bool AccessDao::commit()
{
    if (!d->inTransaction) {
        emit errorOccurred(QStringLiteral("没有活动的事务"));
        return false;
    }
    const bool ok = d->database.commit();
    // After a failed commit the flag stays set, so rollback() is still accepted and the destructor
    // would attempt one.
    d->inTransaction = !ok;
    return ok;
}

bool AccessDao::rollback()
{
    if (!d->inTransaction) {
        emit errorOccurred(QStringLiteral("没有活动的事务"));
        return false;
    }
    const bool ok = d->database.rollback();
    d->inTransaction = !ok;
    return ok;
}

// Works like allOrNothing(), but for the caller's own steps. An empty function ends like one that
// throws: rollback and false. The steps must not call batchInsert() or batchUpdate(), which open a
// transaction themselves and would return false.
bool AccessDao::transaction(const std::function<bool()> &work)
{
    if (!beginTransaction())
        return false;
    try {
        if (!work)
            throw std::bad_function_call();
        if (work())
            return commit();
    } catch (...) {
    }
    rollback();
    return false;
}

// ---- rows ----

QJsonObject AccessDao::recordToJson(const QSqlQuery &query)
{
    QJsonObject row;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i) {
        const QVariant v = query.value(i);
        QJsonValue json;
        // Tested before the type, because a null value can still carry its column type and would
        // then come out as 0 or empty text.
        if (v.isNull()) {
            json = QJsonValue::Null;
        } else {
            switch (v.userType()) {
            case QMetaType::Bool:
                json = v.toBool();
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Long:
            case QMetaType::Short:
            case QMetaType::ULong:
            case QMetaType::UShort:
                json = v.toLongLong();
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                json = v.toDouble();
                break;
            case QMetaType::QString:
                json = v.toString();
                break;
            case QMetaType::QByteArray:
                // JSON has no type for raw bytes, so a blob travels as Base64 text.
                json = QString::fromLatin1(v.toByteArray().toBase64());
                break;
            case QMetaType::QDate:
                json = v.toDate().toString(Qt::ISODate);
                break;
            case QMetaType::QTime:
                json = v.toTime().toString(TimeText::kTimeOfDay);
                break;
            case QMetaType::QDateTime:
                // Qt::ISODate stops at whole seconds, so milliseconds are dropped.
                json = v.toDateTime().toString(Qt::ISODate);
                break;
            default:
                // A type that QVariant cannot turn into text comes out as an empty string.
                json = v.toString();
                break;
            }
        }
        row.insert(record.fieldName(i), json);
    }
    return row;
}

// The query must be executed but not yet advanced: the loop calls next() before it reads, so a row
// already stepped onto would be left out. Afterwards the query stands past its last row.
QJsonArray AccessDao::recordsToJson(QSqlQuery &query)
{
    QJsonArray list;
    while (query.next())
        list.append(recordToJson(query));
    return list;
}

// ---- state and cache ----

QString AccessDao::tableName() const
{
    return d->tableName;
}
QSqlDatabase AccessDao::database() const
{
    return d->database;
}
bool AccessDao::isTableBound() const
{
    return d->tableBound;
}

void AccessDao::setTableName(const QString &tableName)
{
    d->tableName = tableName;
    d->tableBound = !tableName.isEmpty();
    // The newly bound table starts without cached rows, while those of the former one stay. An
    // empty name unbinds the object and clears the whole cache.
    clearCache(tableName);
}

void AccessDao::setDatabase(const QSqlDatabase &database)
{
    d->database = database;
    // The cached rows were read over the former connection and may not match the new one.
    clearCache();
}

bool AccessDao::isCacheEnabled() const
{
    return d->cacheEnabled;
}

void AccessDao::setCacheEnabled(bool enabled)
{
    d->cacheEnabled = enabled;
    // Otherwise rows stored earlier could be served once the cache is switched on again.
    if (!enabled)
        clearCache();
}

int AccessDao::cacheTimeout() const
{
    return d->cacheTimeout;
}
void AccessDao::setCacheTimeout(int seconds)
{
    // Applies to rows already cached as well, since their age is compared at the time of reading.
    // With 0 a row just stored is already too old, because 0 < 0 fails.
    d->cacheTimeout = seconds;
}

void AccessDao::clearCache()
{
    QMutexLocker lock(&d->cacheMutex);
    d->cache.clear();
}

void AccessDao::clearCache(const QString &table)
{
    if (table.isEmpty()) {
        // Called before the lock below is taken: the mutex is not recursive, so locking it twice
        // in one thread would block forever.
        clearCache();
        return;
    }
    QMutexLocker lock(&d->cacheMutex);
    // For orders the prefix is "orders_". Rows of a table named orders_items match it too and go
    // as well, at the cost of a fresh read.
    const QString prefix = table + QLatin1Char('_');
    for (auto it = d->cache.begin(); it != d->cache.end();) {
        if (it.key().startsWith(prefix))
            it = d->cache.erase(it);
        else
            ++it;
    }
}

// Forgets a single row and leaves the table's other rows cached; an id that is not in the cache is
// no error.
void AccessDao::dropCached(const QString &table, int id)
{
    QMutexLocker lock(&d->cacheMutex);
    d->cache.remove(cacheKey(table, id));
}
