#include "app/state/globals.h"
#include "db/Database.h"
#include "db/MirrorRows.h"
#include "db/RemoteHooks.h"
#include "db/SchemaDefinition.h"
#include "db/SqlQuote.h"
#include "db/SyncQueue.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSet>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

// The mirror rewriting works on SQL code only: quoted values ('…', "…", `…`) pass through
// untouched, so a value holding "where", ";" or a keyword cannot change the statement.

namespace {

using SqlQuote::Segment;

template <typename Fn> void forCode(QVector<Segment> &segments, Fn fn)
{
    for (Segment &s : segments)
        if (!s.quoted)
            fn(s.text);
}

void lowerKeywords(QString &code)
{
    static const QRegularExpression re(
        QStringLiteral(
            "\\b(SELECT|INSERT|UPDATE|DELETE|FROM|WHERE|SET|JOIN|INNER|LEFT|RIGHT|OUTER|ON|AND|OR|NOT|"
            "NULL|IS|LIKE|IN|BETWEEN|ORDER|BY|GROUP|HAVING|LIMIT|OFFSET|UNION|ALL|DISTINCT|AS)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    int last = 0;
    auto it = re.globalMatch(code);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += code.midRef(last, m.capturedStart() - last);
        out += m.captured().toLower();
        last = m.capturedEnd();
    }
    out += code.midRef(last);
    code = out;
}

// Drops everything from the last ';' of the code on; a text without one stays whole.
void cutAtLastSemicolon(QVector<Segment> &segments)
{
    for (int i = segments.size() - 1; i >= 0; --i) {
        if (segments[i].quoted)
            continue;
        const int pos = segments[i].text.lastIndexOf(QLatin1Char(';'));
        if (pos < 0)
            continue;
        segments[i].text.truncate(pos);
        segments.resize(i + 1);
        return;
    }
}

// Position of the statement's own "where": the first one outside brackets, so the condition of
// a sub-select is not taken for it. Returns false when there is none.
bool findWhere(const QVector<Segment> &segments, int *segment, int *end)
{
    static const QRegularExpression word(
        QStringLiteral("\\bwhere\\b"), QRegularExpression::CaseInsensitiveOption);
    int depth = 0;
    for (int i = 0; i < segments.size(); ++i) {
        if (segments[i].quoted)
            continue;
        const QString &code = segments[i].text;
        for (int p = 0; p < code.size(); ++p) {
            const QChar c = code.at(p);
            if (c == QLatin1Char('('))
                ++depth;
            else if (c == QLatin1Char(')'))
                depth = qMax(0, depth - 1);
            else if (depth == 0 && (c == QLatin1Char('w') || c == QLatin1Char('W'))) {
                const QRegularExpressionMatch m = word.match(
                    code, p, QRegularExpression::NormalMatch, QRegularExpression::AnchoredMatchOption);
                if (m.hasMatch()) {
                    *segment = i;
                    *end = m.capturedEnd();
                    return true;
                }
            }
        }
    }
    return false;
}

// Restricts the statement to the venue: "where ( cond) and stadium_id = N;" or, without a
// condition, " where stadium_id = N;".
QString withVenueCondition(QVector<Segment> segments, const QString &stadiumId)
{
    int seg = 0;
    int end = 0;
    if (!findWhere(segments, &seg, &end))
        return SqlQuote::join(segments) + QStringLiteral(" where stadium_id = ") + stadiumId
            + QLatin1Char(';');
    segments[seg].text.insert(end, QStringLiteral(" ("));
    return SqlQuote::join(segments) + QStringLiteral(") and stadium_id = ") + stadiumId + QLatin1Char(';');
}

QString columnList(const QStringList &columns)
{
    QStringList quoted;
    for (const QString &c : columns)
        quoted << QLatin1Char('`') + c + QLatin1Char('`');
    return quoted.join(QLatin1Char(','));
}

const QString kVenueColumn = QStringLiteral("stadium_id");

// "(v1,v2,…,'venue')" for every row the query still has; empty when it has none. A table with a
// venue column of its own has the venue written there instead of after the row.
QString rowsText(QSqlQuery &query, int maxRows = -1)
{
    QStringList rows;
    const QString venue = SqlQuote::text(g_strStadiumId);
    while ((maxRows < 0 || rows.size() < maxRows) && query.next()) {
        QStringList row;
        const QSqlRecord record = query.record();
        const int own = record.indexOf(kVenueColumn);
        const int count = record.count();
        for (int i = 0; i < count; ++i)
            row << (i == own ? venue : SqlQuote::columnValue(query.value(i), record.field(i).type()));
        if (own < 0)
            row << venue;
        rows << QLatin1Char('(') + row.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    return rows.join(QLatin1Char(','));
}

QString insertText(const QString &table, const QStringList &columns, const QString &rows)
{
    return QStringLiteral("insert into mirt_sync_") + table + QLatin1Char('(') + columnList(columns)
        + (columns.contains(kVenueColumn) ? QString() : QLatin1Char(',') + kVenueColumn)
        + QStringLiteral(") value") + rows + QLatin1Char(';');
}

// The columns a mirror statement of `table` names: the cloud's, never one the program keeps for
// itself; none for a table the cloud keeps no mirror of.
QStringList mirrorColumns(const QString &table)
{
    if (!SyncQueue::isMirrored(table))
        return {};
    QStringList columns = Database::tableColumns(table);
    columns.erase(std::remove_if(columns.begin(), columns.end(),
                      [&](const QString &c) { return SchemaDefinition::isOwnColumn(table, c); }),
        columns.end());
    return columns;
}

// "select `a`,`b` from table where condition": the row copies read exactly the columns they name.
QString selectText(const QString &table, const QStringList &columns, const QString &condition)
{
    return QStringLiteral("select ") + columnList(columns) + QStringLiteral(" from ") + table
        + QStringLiteral(" where ") + condition;
}

// An id as the statement compares it: a plain integer stays bare, anything else is quoted.
QString idText(const QString &id)
{
    bool isNumber = false;
    id.toLongLong(&isNumber);
    return isNumber && id.trimmed() == id ? id : SqlQuote::text(id);
}

// The copy of the rows a select finds; empty when there are none.
QString rowCopyText(const QString &table, const QStringList &columns, const QString &select)
{
    if (columns.isEmpty())
        return {};
    QSqlQuery query(g_dbLocal);
    if (!query.exec(select))
        return {};
    const QString rows = rowsText(query);
    return rows.isEmpty() ? QString() : insertText(table, columns, rows);
}

// False when the copy could not be queued.
bool queueRowCopy(const QString &table, const QStringList &columns, const QString &select)
{
    const QString copy = rowCopyText(table, columns, select);
    return copy.isEmpty() || SyncQueue::append(copy);
}

// Only a final semicolon goes; one inside a quoted value is part of the value.
QString withoutFinalSemicolon(QString statement)
{
    while (!statement.isEmpty() && statement.back().isSpace())
        statement.chop(1);
    if (statement.endsWith(QLatin1Char(';')))
        statement.chop(1);
    return statement;
}

// The statement's code alone, as long as the text: a literal ('…', "…") becomes '#'s, a quoted
// name (`…`) loses its quotes, so positions found in it cut the statement itself.
QString codeView(const QString &statement)
{
    QString code;
    code.reserve(statement.size());
    for (const Segment &s : SqlQuote::split(statement)) {
        if (!s.quoted)
            code += s.text;
        else if (s.text.startsWith(QLatin1Char('`')))
            code += QString(s.text).replace(QLatin1Char('`'), QLatin1Char(' '));
        else
            code += QString(s.text.size(), QLatin1Char('#'));
    }
    return code;
}

// The first `word` of the code from `from` on outside brackets opened after `from`; -1 when none.
int topLevelWord(const QString &code, const QString &word, int from)
{
    const QRegularExpression re(
        QStringLiteral("\\b") + word + QStringLiteral("\\b"), QRegularExpression::CaseInsensitiveOption);
    int depth = 0;
    for (int p = from; p < code.size(); ++p) {
        const QChar c = code.at(p);
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            depth = qMax(0, depth - 1);
        else if (depth == 0
            && re.match(code, p, QRegularExpression::NormalMatch, QRegularExpression::AnchoredMatchOption)
                   .hasMatch())
            return p;
    }
    return -1;
}

// The stretches of [from, to) between the commas outside brackets.
QVector<QPair<int, int>> topLevelParts(const QString &code, int from, int to)
{
    QVector<QPair<int, int>> parts;
    int depth = 0;
    int start = from;
    for (int p = from; p < to; ++p) {
        const QChar c = code.at(p);
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            depth = qMax(0, depth - 1);
        else if (c == QLatin1Char(',') && depth == 0) {
            parts.append({ start, p });
            start = p + 1;
        }
    }
    parts.append({ start, to });
    return parts;
}

// Where the statement's text ends, before a final ';' and spaces.
int statementEnd(const QString &code)
{
    int end = code.size();
    while (end > 0 && (code.at(end - 1).isSpace() || code.at(end - 1) == QLatin1Char(';')))
        --end;
    return end;
}

// The position of the ')' closing the '(' at `open`; -1 when it is not closed.
int closingBracket(const QString &code, int open)
{
    int depth = 0;
    for (int p = open; p < code.size(); ++p) {
        if (code.at(p) == QLatin1Char('('))
            ++depth;
        else if (code.at(p) == QLatin1Char(')') && --depth == 0)
            return p;
    }
    return -1;
}

// A value of a statement as text: a quoted literal without its quotes.
QString literalValue(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
        value = value.mid(1, value.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    return value;
}

// The ids of the rows an insert of the mirror copies, read from its `id` column; nothing when a
// row has no whole-number id there.
std::optional<QList<qint64>> insertedIds(const QString &statement, const QString &code, int from)
{
    const int open = code.indexOf(QLatin1Char('('), from);
    const int close = open < 0 ? -1 : closingBracket(code, open);
    if (close < 0)
        return std::nullopt;
    int idColumn = -1;
    const auto columns = topLevelParts(code, open + 1, close);
    for (int i = 0; i < columns.size(); ++i)
        if (code.mid(columns[i].first, columns[i].second - columns[i].first).trimmed() == QLatin1String("id"))
            idColumn = i;
    const int values = topLevelWord(code, QStringLiteral("values?"), close);
    if (idColumn < 0 || values < 0)
        return std::nullopt;
    QList<qint64> ids;
    for (int at = code.indexOf(QLatin1Char('('), values); at >= 0; at = code.indexOf(QLatin1Char('('), at)) {
        const int end = closingBracket(code, at);
        if (end < 0)
            return std::nullopt;
        const auto row = topLevelParts(code, at + 1, end);
        bool number = false;
        const qint64 id = idColumn < row.size()
            ? literalValue(statement.mid(row[idColumn].first, row[idColumn].second - row[idColumn].first))
                  .toLongLong(&number)
            : 0;
        if (!number)
            return std::nullopt;
        ids << id;
        at = end + 1;
    }
    return ids;
}

// The ids of the rows an update or delete of the mirror names by its condition: the ids it
// compares with, or else the rows its condition selects here now; nothing when neither can be read.
std::optional<QList<qint64>> conditionIds(const QString &statement, const QString &code, const QString &table)
{
    const int where = topLevelWord(code, QStringLiteral("where"), 0);
    if (where < 0)
        return std::nullopt;
    // The venue's own condition, added to every mirror statement, names no row here.
    static const QRegularExpression venue(QStringLiteral("\\s+and\\s+stadium_id\\s*=\\s*'?\\d+'?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const int end = statementEnd(code);
    QString condition = statement.mid(where + 5, end - where - 5);
    const QRegularExpressionMatch own = venue.match(code.left(end));
    if (own.hasMatch())
        condition.chop(end - own.capturedStart());
    static const QRegularExpression byId(
        QStringLiteral("^\\s*\\(?\\s*`?id`?\\s*(?:=\\s*'?(\\d+)'?|in\\s*\\(([\\d',\\s]+)\\))\\s*\\)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch named = byId.match(condition);
    QList<qint64> ids;
    if (named.hasMatch()) {
        const QString list = named.captured(1).isEmpty() ? named.captured(2) : named.captured(1);
        for (const QString &id : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
            ids << literalValue(id).toLongLong();
        return ids;
    }
    // A condition on other columns: the rows it selects as they stand. The text is in the cloud's
    // dialect, which differs from SQLite's only where a literal holds a backslash.
    if (statement.contains(QLatin1Char('\\')))
        return std::nullopt;
    QSqlQuery query(g_dbLocal);
    if (!query.exec(QStringLiteral("select id from ") + table + QStringLiteral(" where ") + condition))
        return std::nullopt;
    while (query.next())
        ids << query.value(0).toLongLong();
    return ids;
}

} // namespace

std::optional<QStringList> MirrorRows::nowText(const QString &statement)
{
    const QString code = codeView(statement);
    static const QRegularExpression head(
        QStringLiteral("^\\s*(insert\\s+into|update|delete\\s+from)\\s+mirt_sync_(\\w+)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = head.match(code);
    if (!m.hasMatch())
        return std::nullopt;
    const QString table = m.captured(2);
    if (table.startsWith(QLatin1String("alone_cloud_")) || !SyncQueue::isMirrored(table)
        || !Database::tableColumns(table).contains(QStringLiteral("id")))
        return std::nullopt;
    const std::optional<QList<qint64>> ids = m.captured(1).startsWith(QLatin1Char('i'), Qt::CaseInsensitive)
        ? insertedIds(statement, code, m.capturedEnd())
        : conditionIds(statement, code, table);
    if (!ids)
        return std::nullopt;
    if (ids->isEmpty())
        return QStringList {};
    // The venue's copy of each row is replaced whole: the cloud's mirror tables hold the venue's
    // rows by id and venue, and a row gone here leaves the cloud too.
    const QString list = QStringLiteral("id in (") + SqlQuote::integers(*ids) + QLatin1Char(')');
    QStringList texts { QStringLiteral("delete from mirt_sync_") + table + QStringLiteral(" where ") + list
        + QStringLiteral(" and stadium_id = ") + g_strStadiumId + QLatin1Char(';') };
    const QString copy = Database::mirrorRowsCopyText(table, list);
    if (!copy.isEmpty())
        texts << copy;
    return texts;
}

namespace {

// The statement without the assignments of the program's own columns of `table` (the columns
// set from `from` on, for an update); empty when it set nothing else; nothing when its condition
// reads such a column, which the cloud has not got.
std::optional<QString> withoutOwnColumns(
    const QString &sql, const QString &code, const QString &table, int from, bool update)
{
    const int end = statementEnd(code);
    int where = topLevelWord(code, QStringLiteral("where"), from);
    if (where < 0)
        where = end;
    static const QRegularExpression word(QStringLiteral("\\b[A-Za-z_]\\w*\\b"));
    for (auto it = word.globalMatch(code.mid(where, end - where)); it.hasNext();)
        if (SchemaDefinition::isOwnColumn(table, it.next().captured()))
            return std::nullopt;
    if (!update)
        return sql;
    static const QRegularExpression assigned(QStringLiteral("^\\s*(?:\\w+\\s*\\.\\s*)?(\\w+)\\s*="));
    QStringList kept;
    bool dropped = false;
    for (const auto &part : topLevelParts(code, from, where)) {
        const QString column = assigned.match(code.mid(part.first, part.second - part.first)).captured(1);
        if (SchemaDefinition::isOwnColumn(table, column))
            dropped = true;
        else
            kept << sql.mid(part.first, part.second - part.first).trimmed();
    }
    if (!dropped)
        return sql;
    if (kept.isEmpty())
        return QString();
    return sql.left(from) + QLatin1Char(' ') + kept.join(QLatin1Char(',')) + QLatin1Char(' ')
        + sql.mid(where);
}

// "(a,c)" of the list bracketed by `open` and `close` without the items at `dropped`.
QString keptItems(const QString &sql, const QVector<QPair<int, int>> &items, const QSet<int> &dropped)
{
    QStringList kept;
    for (int i = 0; i < items.size(); ++i)
        if (!dropped.contains(i))
            kept << sql.mid(items[i].first, items[i].second - items[i].first).trimmed();
    return QLatin1Char('(') + kept.join(QLatin1Char(',')) + QLatin1Char(')');
}

// An insert of the mirror (its column list from `from` on) without the program's own columns of
// `table` and their values; empty when it names no other column; nothing when the values of an
// own column cannot be told apart (no list of rows, a row of another length).
std::optional<QString> insertWithoutOwnColumns(
    const QString &sql, const QString &code, const QString &table, int from)
{
    int open = from;
    while (open < code.size() && code.at(open).isSpace())
        ++open;
    // Without a column list the values go by the cloud's own order: nothing to tell here.
    if (open >= code.size() || code.at(open) != QLatin1Char('('))
        return sql;
    const int close = closingBracket(code, open);
    if (close < 0)
        return sql;
    const auto columns = topLevelParts(code, open + 1, close);
    QSet<int> own;
    for (int i = 0; i < columns.size(); ++i)
        if (SchemaDefinition::isOwnColumn(
                table, code.mid(columns[i].first, columns[i].second - columns[i].first).trimmed()))
            own << i;
    if (own.isEmpty())
        return sql;
    if (own.size() == columns.size())
        return QString();
    const int values = topLevelWord(code, QStringLiteral("values?"), close);
    if (values < 0)
        return std::nullopt;
    QString out = sql.left(open) + keptItems(sql, columns, own);
    int copied = close + 1;
    int at = code.indexOf(QLatin1Char('('), values);
    if (at < 0)
        return std::nullopt;
    while (at >= 0) {
        const int end = closingBracket(code, at);
        if (end < 0)
            return std::nullopt;
        const auto row = topLevelParts(code, at + 1, end);
        if (row.size() != columns.size())
            return std::nullopt;
        out += sql.mid(copied, at - copied) + keptItems(sql, row, own);
        copied = end + 1;
        // The next row follows a comma; anything else ends the list.
        int next = end + 1;
        while (next < code.size() && code.at(next).isSpace())
            ++next;
        if (next >= code.size() || code.at(next) != QLatin1Char(','))
            break;
        at = code.indexOf(QLatin1Char('('), next);
    }
    return out + sql.mid(copied);
}

} // namespace

std::optional<QString> MirrorRows::sourceOf(const QString &sql)
{
    const QString code = codeView(sql);
    static const QRegularExpression head(
        QStringLiteral("^\\s*(update\\s+(\\w+)\\s+set\\b|delete\\s+from\\s+(\\w+)\\b)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = head.match(code);
    // Only an update or delete of one table is rewritten; anything else is the caller's text.
    if (!m.hasMatch())
        return sql;
    const bool update = !m.captured(2).isEmpty();
    const QString table = update ? m.captured(2) : m.captured(3);
    if (!SyncQueue::isMirrored(table))
        return QString();
    if (!SchemaDefinition::hasOwnColumns(table))
        return sql;
    return withoutOwnColumns(sql, code, table, m.capturedEnd(), update);
}

std::optional<QString> MirrorRows::cloudPart(const QString &statement)
{
    // The head holds no literal: it is read on the text itself.
    static const QRegularExpression head(
        QStringLiteral("^\\s*(?:(insert|replace)\\s+into|(update)|delete\\s+from)\\s+`?mirt_sync_(\\w+)`?"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = head.match(statement);
    if (!m.hasMatch())
        return statement;
    const QString table = m.captured(3);
    if (SchemaDefinition::isOwnTable(table))
        return std::nullopt;
    // Most tables have no column of the program's own: their statements pass unread.
    if (!SchemaDefinition::hasOwnColumns(table))
        return statement;
    const QString code = codeView(statement);
    if (!m.captured(1).isEmpty())
        return insertWithoutOwnColumns(statement, code, table, m.capturedEnd());
    if (m.captured(2).isEmpty())
        return withoutOwnColumns(statement, code, table, m.capturedEnd(), false);
    const int set = topLevelWord(code, QStringLiteral("set"), m.capturedEnd());
    if (set < 0)
        return statement;
    return withoutOwnColumns(statement, code, table, set + 3, true);
}

bool Database::queueStatement(const QString &statement)
{
    return SyncQueue::append(statement);
}

QString Database::mirrorRowCopyText(qint64 id, const QString &table, const QString &keyColumn)
{
    if (!SqlQuote::isIdentifier(keyColumn))
        return {};
    const QStringList columns = mirrorColumns(table);
    return rowCopyText(
        table, columns, selectText(table, columns, keyColumn + QStringLiteral(" = ") + QString::number(id)));
}

QString Database::mirrorRowsCopyText(const QString &table, const QString &condition)
{
    if (!SqlQuote::isIdentifier(table))
        return {};
    const QStringList columns = mirrorColumns(table);
    return rowCopyText(table, columns, selectText(table, columns, condition));
}

bool Database::syncInsert(int id, const QString &table, const QString &keyColumn)
{
    Write::queueRowCopy(id, table, keyColumn);
    return false;
}

bool Database::syncInsertWithoutData(int id, const QString &table, const QString &keyColumn)
{
    if (!SqlQuote::isIdentifier(keyColumn))
        return false;
    QStringList columns = mirrorColumns(table);
    if (table == QLatin1String("requestForOrder"))
        columns.removeAll(QStringLiteral("data"));
    queueRowCopy(
        table, columns, selectText(table, columns, keyColumn + QStringLiteral(" = ") + QString::number(id)));
    return false;
}

bool Database::syncInsertByType(const QString &type, const QString &table, const QString &rUId)
{
    const QStringList columns = mirrorColumns(table);
    queueRowCopy(table, columns,
        selectText(table, columns,
            QStringLiteral("type = ") + idText(type) + QStringLiteral(" and r_u_id = ") + idText(rUId)));
    return false;
}

bool Database::createAll(const QString &table)
{
    // A table the cloud keeps no mirror of is never uploaded: the cloud would refuse the batch,
    // and every statement queued behind it would wait for good.
    QStringList columns = mirrorColumns(table);
    columns.removeAll(QStringLiteral("result"));
    columns.removeAll(QStringLiteral("pay_param"));
    if (columns.isEmpty())
        return false;
    const int count = selectCount(QStringLiteral("select count(*) as count from ") + table);
    const int batches = (count + 9) / 10;
    bool queued = true;
    for (int j = 0; j < batches; ++j) {
        const QString select = QStringLiteral("select ") + columnList(columns) + QStringLiteral(" from ")
            + table + QStringLiteral(" limit ") + QString::number(10 * j) + QStringLiteral(", 10");
        qDebug() << select << "sql"
                 << "Database::createAll" << __LINE__;
        queued = queueRowCopy(table, columns, select) && queued;
    }
    return queued;
}

bool Database::updateAll(const QString &table, const QString &id)
{
    const QString pragma = QStringLiteral("PRAGMA table_info(") + table + QStringLiteral(");");
    qDebug() << table << id << "Database::updateAll" << __LINE__ << pragma;
    const QStringList columns = mirrorColumns(table);
    if (columns.isEmpty())
        return false;
    QSqlQuery query(g_dbLocal);
    if (!query.exec(selectText(table, columns, QStringLiteral("id = ") + idText(id))) || !query.next())
        return false;
    QStringList assignments;
    // A venue column of the table's own keeps the venue the row is found by.
    for (int i = 0; i < columns.size(); ++i)
        assignments << QLatin1Char('`') + columns[i] + QStringLiteral("`=")
                + (columns[i] == kVenueColumn
                        ? SqlQuote::text(g_strStadiumId)
                        : SqlQuote::columnValue(query.value(i), query.record().field(i).type()));
    SyncQueue::append(QStringLiteral("update mirt_sync_") + table + QStringLiteral(" set ")
        + assignments.join(QLatin1Char(',')) + QStringLiteral(" where id = ") + idText(id)
        + QStringLiteral(" and stadium_id = ") + g_strStadiumId + QLatin1Char(';'));
    return false;
}

QString Database::mirrorUpdateText(const QString &sql, const QString &stadiumId)
{
    QVector<Segment> segments = SqlQuote::split(sql);
    forCode(segments, [](QString &code) {
        lowerKeywords(code);
        code.replace(QLatin1String("SET "), QLatin1String("set "));
        code.replace(QLatin1String("WHERE "), QLatin1String("where "));
        code.replace(QLatin1String("UPDATE "), QLatin1String("update "));
        code.replace(QLatin1String("update "), QLatin1String("update mirt_sync_"));
        code.remove(QLatin1Char(';'));
    });
    return withVenueCondition(segments, stadiumId);
}

QString Database::mirrorDeleteText(const QString &sql, const QString &stadiumId)
{
    QVector<Segment> segments = SqlQuote::split(sql);
    forCode(segments, [](QString &code) {
        code.replace(QLatin1String("DELETE"), QLatin1String("delete"));
        code.replace(QLatin1String("FROM"), QLatin1String("from"));
        code.replace(QLatin1String("WHERE"), QLatin1String("where"));
        code.replace(QLatin1String("delete from "), QLatin1String("delete from mirt_sync_"));
    });
    cutAtLastSemicolon(segments);
    return withVenueCondition(segments, stadiumId);
}

QString Database::mirrorAloneCloudUpdateText(const QString &sql, const QString &stadiumId)
{
    QVector<Segment> segments = SqlQuote::split(sql);
    forCode(segments, [](QString &code) {
        code.replace(QLatin1String("SET "), QLatin1String("set "));
        code.replace(QLatin1String("WHERE "), QLatin1String("where "));
        code.replace(QLatin1String("UPDATE "), QLatin1String("update "));
        code.replace(QLatin1String("update "), QLatin1String("update mirt_sync_alone_cloud_"));
    });
    cutAtLastSemicolon(segments);
    int seg = 0;
    int end = 0;
    const bool hasWhere = findWhere(segments, &seg, &end);
    return SqlQuote::join(segments)
        + (hasWhere ? QStringLiteral(" and id = ") : QStringLiteral(" where id = ")) + stadiumId
        + QLatin1Char(';');
}

QString Database::mirrorCloudUpdateText(const QString &sql)
{
    QVector<Segment> segments = SqlQuote::split(sql);
    forCode(segments, [](QString &code) {
        code.replace(QLatin1String("UPDATE "), QLatin1String("update "));
        code.replace(QLatin1String("update "), QLatin1String("update mirt_sync_"));
        code.remove(QLatin1String("Cloud"));
    });
    return SqlQuote::join(segments);
}

bool Database::syncUpdate(const QString &sql)
{
    Write::queueMirror(Mirror::Update, sql);
    return false;
}

bool Database::syncDelete(const QString &sql)
{
    Write::queueMirror(Mirror::Delete, sql);
    return false;
}

bool Database::syncAloneCloudUpdate(const QString &sql)
{
    Write::queueMirror(Mirror::AloneCloudUpdate, sql);
    return false;
}

bool Database::syncCloudUpdate(const QString &sql, const QString &stadiumId)
{
    const QString stamp = SystemClock::now().toString(TimeText::kDigitsMsecs);
    // The queue of statements for another venue's cloud rows, not mirrored itself.
    return Write::run({ QStringLiteral("insert into sqlCloud (value,stadium_id,timestamp) values(?,?,?);"),
                          { SqlQuote::toCloudDialect(mirrorCloudUpdateText(sql)), stadiumId, stamp } },
        Mirror::None, "Database::syncCloudUpdate", __LINE__);
}

QJsonArray Database::syncDelMemberMessages(int memberId)
{
    QJsonArray messages;
    for (const QString &venue : qAsConst(g_listChainVenue)) {
        messages.append(QJsonObject {
            { QStringLiteral("channel"), QStringLiteral("initialize") },
            { QStringLiteral("signal"), QStringLiteral("syncDelMember") },
            { QStringLiteral("stadium_id"), venue.toDouble() },
            { QStringLiteral("server"), 4 },
            { QStringLiteral("origin_stadium"), g_strStadiumId.toDouble() },
            { QStringLiteral("member_id"), memberId },
        });
    }
    return messages;
}

bool Database::syncDelMember(int memberId)
{
    if (g_strIsChain == QLatin1String("0"))
        return false;
    qDebug() << "Database::syncDelMember" << __LINE__;
    // Once the deletion is stored: the figures and the card use first, then the other venues
    // hear of it. A message sent while the connection is down waits for it.
    const QJsonArray messages = syncDelMemberMessages(memberId);
    TransactionScope::afterCommit([messages] {
        if (RemoteHooks::refreshCloud)
            RemoteHooks::refreshCloud(0);
        if (!RemoteHooks::send)
            return;
        for (const QJsonValue &message : messages)
            RemoteHooks::send(message.toObject());
    });
    return true;
}

bool Database::executeUpdate(const QString &sql)
{
    return Write::run(withoutFinalSemicolon(sql), Mirror::Update, "Database::executeUpdate", __LINE__);
}
