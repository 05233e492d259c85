/*
 * Builds table definitions from .sql files held in the program's resources, then creates a
 * database from them or lists them as numbered rows. splitStatements() cuts each file into
 * statements, and addFile() sorts these by shape into one TableDef. fromResources() reads the
 * cloud's set first and merges the own additions into it with add(). Faults in the files do not
 * stop the reading but collect in m_error, so check that text before using the result.
 */
#include "db/SchemaDefinition.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

// Q_INIT_RESOURCE declares a function and cannot be used inside a namespace, so this helper stands
// outside the unnamed one.
static void initSchemaResource()
{
    Q_INIT_RESOURCE(schema);
}

namespace {

// An unreadable file gives empty text, which addFile() then reports as empty.
QString readUtf8(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Takes a bare or double-quoted name directly after TABLE; a statement with IF NOT EXISTS does not
// match.
const QRegularExpression kCreateTable(
    QStringLiteral("^CREATE TABLE\\s+\"?(\\w+)\"?\\s*\\("), QRegularExpression::CaseInsensitiveOption);
const QRegularExpression kAlterAdd(
    QStringLiteral("^ALTER TABLE\\s+(\\w+)\\s+ADD\\s+(?:COLUMN\\s+)?[`\"]?(\\w+)"),
    QRegularExpression::CaseInsensitiveOption);
// Written exactly as the start-up index rebuild parses it.
const QRegularExpression kCreateIndex(QStringLiteral("^CREATE INDEX (\\w+) ON (\\w+)\\(.+\\)$"));
const QRegularExpression kInsert(
    QStringLiteral("^INSERT INTO\\s+(\\w+)"), QRegularExpression::CaseInsensitiveOption);

} // namespace

// Splits at semicolons outside quotes in one pass; `quote` holds the open quote character and is
// null outside a literal. In INSERT INTO t VALUES ('a;b'); SELECT 1 the first semicolon lies
// inside quotes, so two statements come out, without their semicolons.
QStringList SchemaDefinition::splitStatements(const QString &text)
{
    QStringList out;
    QString current;
    QChar quote;
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            current += c;
            if (c == quote) {
                if (i + 1 < n && text.at(i + 1) == quote) { // doubled quote inside a literal
                    current += text.at(++i);
                } else {
                    quote = QChar();
                }
            }
            continue;
        }
        if (c == '-' && i + 1 < n && text.at(i + 1) == '-') {
            while (i < n && text.at(i) != '\n')
                ++i;
            // The comment leaves a line break behind, so the words on either side of it stay
            // apart; the loop's own step then passes the real line break.
            current += '\n';
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            quote = c;
            current += c;
            continue;
        }
        if (c == ';') {
            const QString s = current.trimmed();
            if (!s.isEmpty())
                out << s;
            current.clear();
            continue;
        }
        current += c;
    }
    const QString rest = current.trimmed();
    if (!rest.isEmpty())
        out << rest;
    return out;
}

void SchemaDefinition::addFile(const QString &fileName, const QString &text, bool additions)
{
    const QStringList statements = splitStatements(text);
    if (statements.isEmpty()) {
        m_error += QStringLiteral("%1: empty\n").arg(fileName);
        return;
    }
    TableDef def;
    const auto create = kCreateTable.match(statements.first());
    if (!create.hasMatch() && !additions) {
        m_error += QStringLiteral("%1: must start with CREATE TABLE\n").arg(fileName);
        return;
    }
    // A file of additions is named after the table it adds to.
    def.name = create.hasMatch() ? create.captured(1) : QFileInfo(fileName).completeBaseName();
    // Collapse the layout whitespace of the file; the cloud row holds one-line statements.
    auto oneLine = [](const QString &s) {
        // Trimmed lines are joined with one space and blank ones dropped, so a table laid out over
        // three lines becomes CREATE TABLE t ( a INT ).
        QStringList lines = s.split('\n');
        for (QString &l : lines)
            l = l.trimmed();
        lines.removeAll(QString());
        return lines.join(' ');
    };
    if (create.hasMatch())
        def.create = oneLine(statements.first());
    // Without a create statement the first statement is itself an addition, so the loop starts at
    // 0 instead of 1.
    for (int i = def.create.isEmpty() ? 0 : 1; i < statements.size(); ++i) {
        const QString s = oneLine(statements.at(i));
        // The dot in the index pattern does not match a line break, so a statement laid out over
        // several lines must pass oneLine() first.
        if (auto m = kCreateIndex.match(s); m.hasMatch()) {
            if (m.captured(2) != def.name)
                m_error += QStringLiteral("%1: index on another table: %2\n").arg(fileName, s);
            Item item;
            item.type = Index;
            item.key = m.captured(1);
            item.value = s;
            def.indexes << item;
        } else if (auto a = kAlterAdd.match(s); a.hasMatch()) {
            if (a.captured(1) != def.name)
                m_error += QStringLiteral("%1: column of another table: %2\n").arg(fileName, s);
            Item item;
            item.type = Column;
            item.key = a.captured(2);
            item.value = s;
            def.columns << item;
        } else if (auto ins = kInsert.match(s);
                   ins.hasMatch() && ins.captured(1) == def.name && !def.create.isEmpty()) {
            // Seeds are taken only beside the table's own create statement, so a file of mere
            // additions has none; add() relies on this when it merges columns and indexes alone.
            def.seeds << s;
        } else {
            m_error += QStringLiteral("%1: statement of an unknown shape: %2\n").arg(fileName, s);
        }
    }
    if (table(def.name))
        m_error += QStringLiteral("%1: table %2 defined twice\n").arg(fileName, def.name);
    m_tables << def;
}

SchemaDefinition SchemaDefinition::fromResources()
{
    // The cloud's tables come first because add() must find the table that an addition belongs to.
    SchemaDefinition schema = cloudContract();
    schema.add(ownAdditions());
    return schema;
}

SchemaDefinition SchemaDefinition::cloudContract()
{
    initSchemaResource();
    return fromDirectory(QStringLiteral(":/db/schema/tables"));
}

SchemaDefinition SchemaDefinition::ownAdditions()
{
    initSchemaResource();
    return fromDirectory(QStringLiteral(":/db/schema/own"), true);
}

SchemaDefinition SchemaDefinition::fromDirectory(const QString &path, bool additions)
{
    SchemaDefinition schema;
    QDir dir(path);
    // Sorted by name, so the tables, and with them the ids from cloudRows(), keep the same order
    // between runs.
    QStringList files = dir.entryList({ QStringLiteral("*.sql") }, QDir::Files, QDir::Name);
    if (files.isEmpty())
        schema.m_error = QStringLiteral("no table definitions in %1").arg(path);
    for (const QString &f : files)
        schema.addFile(f, readUtf8(dir.filePath(f)), additions);
    return schema;
}

void SchemaDefinition::add(const SchemaDefinition &own)
{
    m_error += own.m_error;
    for (const TableDef &extra : own.m_tables) {
        if (!extra.create.isEmpty()) {
            if (table(extra.name))
                m_error += QStringLiteral("own table %1 is the cloud's too\n").arg(extra.name);
            m_tables << extra;
            continue;
        }
        auto it = std::find_if(
            m_tables.begin(), m_tables.end(), [&](const TableDef &t) { return t.name == extra.name; });
        if (it == m_tables.end()) {
            m_error += QStringLiteral("own additions to %1, a table nobody defines\n").arg(extra.name);
            continue;
        }
        it->columns += extra.columns;
        it->indexes += extra.indexes;
    }
}

namespace {

const SchemaDefinition &ownSet()
{
    // Read once, on first use, and never changed after that, so the TableDef pointers taken from
    // it below stay valid.
    static const SchemaDefinition own = SchemaDefinition::ownAdditions();
    return own;
}

} // namespace

bool SchemaDefinition::isOwnTable(const QString &table)
{
    const TableDef *def = ownSet().table(table);
    return def && !def->create.isEmpty();
}

bool SchemaDefinition::isOwnColumn(const QString &table, const QString &column)
{
    const TableDef *def = ownSet().table(table);
    if (!def)
        return false;
    // Any column of an own table counts as own; the name is not checked against the create
    // statement, so an unknown column gives true too.
    if (!def->create.isEmpty())
        return true;
    return std::any_of(
        def->columns.begin(), def->columns.end(), [&](const Item &c) { return c.key == column; });
}

bool SchemaDefinition::hasOwnColumns(const QString &table)
{
    const TableDef *def = ownSet().table(table);
    return def && (!def->create.isEmpty() || !def->columns.isEmpty());
}

QStringList SchemaDefinition::tableNames() const
{
    QStringList names;
    for (const TableDef &t : m_tables)
        names << t.name;
    return names;
}

// Names are compared with case. The pointer leads into m_tables and must not be kept across
// addFile() or add(), which append to it.
const SchemaDefinition::TableDef *SchemaDefinition::table(const QString &name) const
{
    auto it
        = std::find_if(m_tables.begin(), m_tables.end(), [&](const TableDef &t) { return t.name == name; });
    return it == m_tables.end() ? nullptr : &*it;
}

// Ids run on across all tables, and parentId ties a column or seed to its table. A first table
// with two columns and a seed takes 1 to 4, a second with one column 5 and 6, and an index on the
// first then gets 7.
QVector<SchemaDefinition::Item> SchemaDefinition::cloudRows() const
{
    QVector<Item> rows;
    int nextId = 1;
    for (const TableDef &t : m_tables) {
        Item table;
        table.id = nextId++;
        table.type = Table;
        table.key = t.name;
        table.value = t.create;
        rows << table;
        for (Item column : t.columns) {
            column.id = nextId++;
            column.parentId = table.id;
            rows << column;
        }
        for (const QString &seed : t.seeds) {
            Item statement;
            statement.id = nextId++;
            statement.type = Statement;
            statement.parentId = table.id;
            statement.key = t.name;
            statement.value = seed;
            rows << statement;
        }
    }
    // Indexes are numbered in a second pass, so adding one does not shift the ids of tables,
    // columns and seeds.
    for (const TableDef &t : m_tables) {
        for (Item index : t.indexes) {
            index.id = nextId++;
            rows << index;
        }
    }
    return rows;
}

bool SchemaDefinition::createAll(QSqlDatabase db, bool withSeeds, QString *error) const
{
    auto run = [&](const QString &sql) {
        QSqlQuery q(db);
        if (q.exec(sql))
            return true;
        if (error)
            *error = QStringLiteral("%1: %2").arg(sql, q.lastError().text());
        return false;
    };
    // One transaction spans the whole schema: on a database that can undo CREATE TABLE, as SQLite
    // can, a failed statement takes back the earlier tables too.
    if (!db.transaction())
        return false;
    for (const TableDef &t : m_tables) {
        bool ok = t.create.isEmpty() || run(t.create);
        // Once `ok` is false the && keeps the table's later statements from running, so `error`
        // holds the first failure.
        for (const Item &c : t.columns)
            ok = ok && run(c.value);
        for (const Item &i : t.indexes)
            ok = ok && run(i.value);
        if (withSeeds)
            for (const QString &s : t.seeds)
                ok = ok && run(s);
        if (!ok) {
            db.rollback();
            return false;
        }
    }
    return db.commit();
}
