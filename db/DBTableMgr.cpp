/*
 * Builds SQL text from column-to-value maps, runs it on the local database and derives the
 * statement the cloud mirror is to run. A write first drops unknown keys, then makes the local
 * text from the full record, and only then blanks or removes what the cloud may not have and
 * builds the mirror text from the rest. Both texts go to Write together inside a savepoint. Reads
 * go straight to the local connection and turn each field into text. The manager also holds the
 * backup object, whose thread starts with it.
 */
#include "db/DBTableMgr.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/DbBackup.h"
#include "db/SchemaDefinition.h"
#include "db/SqlQuote.h"
#include "db/SyncQueue.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/ProcessLog.h"

#include <QRegularExpression>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Table names are joined into the SQL without quotes, so insert, update, delete, count and select
// each refuse a name that fails this test before building any text.
bool isTableName(const QByteArray &table)
{
    return SqlQuote::isIdentifier(QString::fromUtf8(table));
}

// Keys that MySQL reads as keywords go between backticks; the mirror runs these statements.
QByteArray columnText(const QByteArray &key)
{
    if (key == "desc" || key == "status" || key == "constraint")
        return '`' + key + '`';
    return key;
}

QByteArray valueText(const QByteArray &value)
{
    return SqlQuote::text(QString::fromUtf8(value)).toUtf8();
}

// A value as the table's column takes it (see SqlQuote::columnValue): a number column left
// empty is NULL, here and in the cloud's copy, which would refuse '' and hold back every
// statement queued after it.
QByteArray columnValueText(const QSqlRecord &declared, const QByteArray &column, const QByteArray &value)
{
    // A column the table does not declare has no type to go by, so its value is written as quoted
    // text.
    const int at = declared.indexOf(QString::fromUtf8(column));
    if (at < 0)
        return valueText(value);
    return SqlQuote::columnValue(QString::fromUtf8(value), declared.field(at).type()).toUtf8();
}

// The match is case-sensitive: a key that differs from the column name only in case is dropped.
// When nothing is left, the callers stop and return false, since a statement without columns would
// not be valid SQL. erase returns the next position, so the loop steps forward only when a key is
// kept.
void keepColumnsOf(const QByteArray &table, DbRecord &record)
{
    const QStringList columns = Database::tableColumns(QString::fromUtf8(table));
    for (auto it = record.begin(); it != record.end();) {
        if (columns.contains(QString::fromUtf8(it.key())))
            ++it;
        else
            it = record.erase(it);
    }
}

// The payment service's raw texts stay local; the mirror gets empty text in their place.
void clearBulkyColumns(const QByteArray &table, DbRecord &record)
{
    if (table == "online_pay_order_record") {
        record.insert("pay_param", QByteArray());
        record.insert("result", QByteArray());
    } else if (table == "online_pay_refund_record") {
        record.insert("result", QByteArray());
    } else if (table == "online_pay_bind_account" && record.contains("ras_private_key")) {
        // The account's signing key never leaves this computer.
        record.insert("ras_private_key", QByteArray());
    }
}

// What the cloud's copy may carry: never a column the program keeps for itself, nothing of a table
// the cloud keeps no mirror of.
void keepCloudColumns(const QByteArray &table, DbRecord &record)
{
    // An emptied record is the signal for "no cloud copy": DbInsert and DbUpdate then pass an
    // empty mirror text.
    const QString name = QString::fromUtf8(table);
    if (!SyncQueue::isMirrored(name)) {
        record.clear();
        return;
    }
    for (auto it = record.begin(); it != record.end();) {
        if (SchemaDefinition::isOwnColumn(name, QString::fromUtf8(it.key())))
            it = record.erase(it);
        else
            ++it;
    }
}

// The statement as the log may show it: the signing key masked.
QByteArray forLog(const QByteArray &sql, const DbRecord &record)
{
    QByteArray text = sql;
    const QByteArray key = record.value("ras_private_key");
    // The key is searched for in its quoted form, just as it stands in the statement. An empty key
    // is skipped because its quoted form would match every other empty value and mask those too.
    if (!key.isEmpty())
        text.replace(SqlQuote::text(QString::fromUtf8(key)).toUtf8(), "'***'");
    return text;
}

// The local insert is built with withVenue false and the mirror's with true, so the cloud row
// carries the venue's stadium_id. A record that already has that key keeps its own value, which
// avoids naming the column twice.
QByteArray insertText(const QByteArray &table, const DbRecord &record, bool withVenue)
{
    QList<QByteArray> columns;
    QList<QByteArray> values;
    const QSqlRecord declared = g_dbLocal.record(QString::fromUtf8(table));
    for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        columns << columnText(it.key());
        values << columnValueText(declared, it.key(), it.value());
    }
    if (withVenue && !record.contains("stadium_id")) {
        columns << "stadium_id";
        values << valueText(g_strStadiumId.toUtf8());
    }
    return "insert into " + table + " (" + columns.join(',') + ") values (" + values.join(',') + ");";
}

// An empty condition leaves out the where clause, and the statement then changes every row of the
// table.
QByteArray updateText(const QByteArray &table, const DbRecord &record, const QByteArray &condition)
{
    QList<QByteArray> assignments;
    const QSqlRecord declared = g_dbLocal.record(QString::fromUtf8(table));
    for (auto it = record.constBegin(); it != record.constEnd(); ++it)
        assignments << columnText(it.key()) + " = " + columnValueText(declared, it.key(), it.value());
    return "update " + table + " set " + assignments.join(", ")
        + (condition.isEmpty() ? QByteArray() : " where " + condition) + ";";
}

// The keyword brings its own spaces, as in " WHERE ". An empty condition gives no clause at all,
// so DBDelete empties the table and DbSelectCount counts all its rows.
QByteArray whereClause(const QByteArray &condition, const char *keyword)
{
    return condition.isEmpty() ? QByteArray() : QByteArray(keyword) + condition;
}

// Semicolons go from the statement's code only; one inside a value is part of the value.
QVector<SqlQuote::Segment> withoutSemicolons(const QByteArray &sql)
{
    // The segments are returned still split, so that a caller can go on telling code from values.
    // The text values ('a;b'); becomes values ('a;b').
    QVector<SqlQuote::Segment> segments = SqlQuote::split(QString::fromUtf8(sql));
    for (SqlQuote::Segment &s : segments)
        if (!s.quoted)
            s.text.remove(QLatin1Char(';'));
    return segments;
}

// The cloud copy of an insert: the table renamed to its mirror table, without semicolons.
QByteArray mirrorInsertText(const QByteArray &table, const QByteArray &sql)
{
    // For table t, "insert into t (a) values ('t;1');" becomes "insert into mirt_sync_t (a) values
    // ('t;1')". The search stops at the first match, which in an insert is the table name, so a
    // column of the same name further on stays as it is. Word boundaries keep t from matching
    // inside t_log, as an underscore counts as part of a word.
    QVector<SqlQuote::Segment> segments = withoutSemicolons(sql);
    // Only the table named by the statement is renamed, never a word inside a value.
    const QRegularExpression name(
        QStringLiteral("\\b") + QRegularExpression::escape(QString::fromUtf8(table)) + QStringLiteral("\\b"));
    for (SqlQuote::Segment &s : segments) {
        if (s.quoted)
            continue;
        const QRegularExpressionMatch m = name.match(s.text);
        if (m.hasMatch()) {
            s.text.replace(
                m.capturedStart(), m.capturedLength(), QStringLiteral("mirt_sync_") + m.captured());
            break;
        }
    }
    return SqlQuote::join(segments).toUtf8();
}

// Numbers become plain text: a double gets six decimals, so 12.5 reads "12.500000". A null integer
// gives "0" and a null string gives empty text; only the types under default show null as the word
// NULL.
QByteArray fieldText(const QVariant &value, QVariant::Type type)
{
    switch (type) {
    case QVariant::Int:
    case QVariant::LongLong:
    case QVariant::UInt:
    case QVariant::ULongLong:
        return QByteArray::number(value.toLongLong());
    case QVariant::Double:
        return QString::asprintf("%f", value.toDouble()).toUtf8();
    case QVariant::String:
        return value.toString().toUtf8();
    default:
        return value.isNull() ? QByteArray("NULL") : value.toString().toUtf8();
    }
}

} // namespace

// Constructing the manager already starts the backup thread, so creating it is more than preparing
// table access.
DBTableMgr::DBTableMgr()
    : m_pDbBackup(std::make_shared<DbBackup>())
{
    m_pDbBackup->StartBackupThread();
}

DBTableMgr::~DBTableMgr()
{
    // The backup's destructor joins its thread if the close did not stop it.
    m_pDbBackup.reset();
}

bool DBTableMgr::DbInsert(const QByteArray &table, DbRecord &record)
{
    if (!isTableName(table))
        return false;
    keepColumnsOf(table, record);
    if (record.isEmpty())
        return false;
    // The row and its cloud copy are stored together or not at all.
    TransactionScope tx("DBTableMgr::DbInsert", TransactionScope::Savepoint);
    // The local text must be built before clearBulkyColumns runs: the local row keeps the payment
    // texts and the key, and only the copies made below lose them.
    const QByteArray sql = insertText(table, record, false);
    QLOG_DEBUG() << "DbInsert: " << forLog(sql, record);
    DbRecord cloud = record;
    clearBulkyColumns(table, cloud);
    // Two copies are needed: cloud goes back to the caller with the bulky columns blanked, while
    // mirrored also loses the program's own columns, which the caller should still see.
    DbRecord mirrored = cloud;
    keepCloudColumns(table, mirrored);
    const QByteArray mirror
        = mirrored.isEmpty() ? QByteArray() : mirrorInsertText(table, insertText(table, mirrored, true));
    QLOG_DEBUG() << "DbInsert mirror: " << mirror;
    if (!Write::runMirroredAs(
            QString::fromUtf8(sql), QString::fromUtf8(mirror), "DBTableMgr::DbInsert", __LINE__))
        return false;
    // The caller's record is replaced only after the write succeeded; on a failure before this it
    // has lost no more than its unknown keys.
    record = cloud;
    return tx.commit();
}

bool DBTableMgr::DbUpdate(const QByteArray &table, DbRecord &record, const QByteArray &condition)
{
    if (!isTableName(table))
        return false;
    keepColumnsOf(table, record);
    if (record.isEmpty())
        return false;
    TransactionScope tx("DBTableMgr::DbUpdate", TransactionScope::Savepoint);
    const QString sql = QString::fromUtf8(updateText(table, record, condition));
    QLOG_DEBUG() << "DbUpdate: " << QString::fromUtf8(forLog(sql.toUtf8(), record));
    DbRecord cloud = record;
    clearBulkyColumns(table, cloud);
    DbRecord mirrored = cloud;
    keepCloudColumns(table, mirrored);
    const QString mirror = mirrored.isEmpty()
        ? QString()
        : Database::mirrorUpdateText(
            QString::fromUtf8(updateText(table, mirrored, condition)), g_strStadiumId);
    // A second try before the update counts as failed.
    if (!Write::runMirroredAs(sql, mirror, "DBTableMgr::DbUpdate", __LINE__)
        && !Write::runMirroredAs(sql, mirror, "DBTableMgr::DbUpdate", __LINE__))
        return false;
    record = cloud;
    return tx.commit();
}

bool DBTableMgr::DBDelete(const QByteArray &table, const QByteArray &condition)
{
    if (!isTableName(table))
        return false;
    const QByteArray sql = "DELETE FROM " + table + whereClause(condition, " WHERE ") + ";";
    QLOG_DEBUG() << "DBDelete: " << sql;
    return Write::run(QString::fromUtf8(sql), Mirror::None, "DBTableMgr::DBDelete", __LINE__);
}

// A refused name and a failed query also give 0, so the result alone does not tell them from a
// table without matching rows.
int DBTableMgr::DbSelectCount(const QByteArray &table, const QByteArray &condition)
{
    if (!isTableName(table))
        return 0;
    const QByteArray sql = "SELECT COUNT(*) FROM " + table + whereClause(condition, " WHERE ") + ";";
    QLOG_DEBUG() << "DbSelectCount: " << sql;
    QSqlQuery query(g_dbLocal);
    if (!query.exec(QString::fromUtf8(sql)) || !query.next())
        return 0;
    return query.value(0).toInt();
}

DbRecordList DBTableMgr::DbSelect(
    const QByteArray &table, const QList<QByteArray> &columns, const QByteArray &condition)
{
    DbRecordList rows;
    if (!isTableName(table))
        return rows;
    // One column name that is not a plain identifier refuses the whole select. Expressions such as
    // count(*) or "a as b" therefore cannot be passed here; an empty list selects every column.
    for (const QByteArray &c : columns)
        if (!SqlQuote::isIdentifier(QString::fromUtf8(c)))
            return rows;
    const QByteArray sql = "SELECT " + (columns.isEmpty() ? QByteArray("*") : columns.join(", ")) + " FROM "
        + table + whereClause(condition, " WHERE ") + ";";
    QLOG_DEBUG() << "DbSelect SQL: " << sql;
    QSqlQuery query(g_dbLocal);
    if (!query.exec(QString::fromUtf8(sql)))
        return rows;
    // Names and types are taken once from the result and serve all rows. Each row is a map, so its
    // fields come out sorted by name, and of two result columns with the same name the later one
    // stays.
    const QSqlRecord fields = query.record();
    while (query.next()) {
        DbRecord row;
        for (int i = 0; i < fields.count(); ++i)
            row.insert(fields.fieldName(i).toUtf8(), fieldText(query.value(i), fields.field(i).type()));
        rows << row;
    }
    return rows;
}

bool DBTableMgr::UpdateSqlBackup(const QByteArray &table, QByteArray &sql)
{
    // The caller's statement is overwritten with the mirror form. Passing it in again would queue
    // a second copy.
    sql = mirrorInsertText(table, sql);
    QLOG_DEBUG() << "UpdateSqlBackup: " << sql;
    return SyncQueue::append(QString::fromUtf8(sql));
}

bool DBTableMgr::UpdateSqlError(const QByteArray &table, QByteArray &sql)
{
    Q_UNUSED(table);
    // Semicolons are stripped in the caller's text as well, but the table name stays as given.
    sql = SqlQuote::join(withoutSemicolons(sql)).toUtf8();
    return Database::recordError(
        QStringLiteral("insert into sql (value) values(\"") + QString::fromUtf8(sql) + QStringLiteral("\")"),
        QStringLiteral("DBTableMgr::UpdateSqlError"), 44);
}

void DBTableMgr::StopBackupThread()
{
    m_pDbBackup->StopBackupThread();
}
