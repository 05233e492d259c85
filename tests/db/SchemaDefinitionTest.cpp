/*
 * Checks the local SQLite schema from two sides: the definition parsed from the program's
 * resources, and a database built once and read back through g_dbLocal. initTestCase fills both,
 * and the test methods compare them on table names, column types, indexes and seed rows. They only
 * read the shared database, so none depends on another having run first. The parser's own rules
 * are tested apart from it, on literal text and on small SQL files in temporary directories.
 * Methods ending in _data feed rows to the method of the same name, which QtTest runs once per
 * row.
 */
#include "db/SchemaDefinition.h"
#include "app/state/globals.h"
#include "db/SyncQueue.h"
#include "support/TestAppDir.h"

#include "support/BuildPaths.h"
#include <QFile>
#include <QRegularExpression>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

class SchemaDefinitionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void splitStatements_data();
    void splitStatements();

    void holdsEveryTable();
    void columnTypesReachTheDriver_data();
    void columnTypesReachTheDriver();
    void cloudRowsFollowTheRebuildRules();
    void rowCopiedTablesHaveNoVenueColumn();
    void seedsFillTheOneRowTables();
    void definitionsOfUnknownShapeAreRefused();
    void programsOwnSetStaysLocal();
    void statementColumnsExistLocally_data();
    void statementColumnsExistLocally();

private:
    // Empty until initTestCase builds it. The queries on g_dbLocal rely on it living until
    // cleanupTestCase.
    std::unique_ptr<TestAppDir> m_app;
    SchemaDefinition m_schema;
};

// A failed check here makes QtTest skip the test methods, so they use m_schema and g_dbLocal
// without testing them again.
void SchemaDefinitionTest::initTestCase()
{
    m_schema = SchemaDefinition::fromResources();
    QVERIFY2(m_schema.isValid(), qPrintable(m_schema.error()));
    m_app = std::make_unique<TestAppDir>();
    QVERIFY(m_app->buildDatabase(true));
}

void SchemaDefinitionTest::cleanupTestCase()
{
    m_app.reset();
}

// Expected statements come without their closing semicolon and without the white space between
// them.
void SchemaDefinitionTest::splitStatements_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("statements");

    QTest::newRow("two") << "CREATE TABLE a (x integer);\nCREATE INDEX i ON a(x);"
                         << QStringList { "CREATE TABLE a (x integer)", "CREATE INDEX i ON a(x)" };
    QTest::newRow("semicolon in a literal")
        << "INSERT INTO a VALUES ('x;y');" << QStringList { "INSERT INTO a VALUES ('x;y')" };
    // The two quotes in it''s stand for one quote inside the literal, so the semicolon after the s
    // does not split. The one after the bracket does, which gives two statements.
    QTest::newRow("doubled quote") << "INSERT INTO a VALUES ('it''s; ok'); SELECT 1"
                                   << QStringList { "INSERT INTO a VALUES ('it''s; ok')", "SELECT 1" };
    // The comment goes as a whole up to the line end, its semicolon included; otherwise " not a
    // statement" would surface as a statement of its own.
    QTest::newRow("comment with semicolon")
        << "-- note; not a statement\nSELECT 1;" << QStringList { "SELECT 1" };
    // Two dashes open a comment only outside a literal. Taken as one here, they would swallow the
    // closing quote and bracket.
    QTest::newRow("dash inside a literal")
        << "INSERT INTO a VALUES ('--x');" << QStringList { "INSERT INTO a VALUES ('--x')" };
    QTest::newRow("quoted name") << "CREATE TABLE a (\"constraint\" integer);"
                                 << QStringList { "CREATE TABLE a (\"constraint\" integer)" };
    QTest::newRow("chinese text") << "INSERT INTO a VALUES ('储值卡;次卡');"
                                  << QStringList { "INSERT INTO a VALUES ('储值卡;次卡')" };
    // Pieces that are blank after trimming yield no statement, not an empty string.
    QTest::newRow("empty") << "  ;\n;" << QStringList {};
}

void SchemaDefinitionTest::splitStatements()
{
    QFETCH(QString, text);
    QFETCH(QStringList, statements);
    QCOMPARE(SchemaDefinition::splitStatements(text), statements);
}

void SchemaDefinitionTest::statementColumnsExistLocally_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    // The member statements tell this venue's card uses from those at other chain venues, and
    // name the venue, on the local table itself.
    QTest::newRow("uses at other venues") << "memberCardUseRecord"
                                          << "is_our";
    QTest::newRow("the venue of a use") << "memberCardUseRecord"
                                        << "gone_stadium";
    QTest::newRow("the issuing venue of a chain card's use") << "memberCardUseRecordCloud"
                                                             << "origin_stadium";
}

void SchemaDefinitionTest::statementColumnsExistLocally()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QSqlQuery info(g_dbLocal);
    QVERIFY(info.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table)));
    QStringList columns;
    while (info.next())
        columns << info.value(1).toString();
    QVERIFY2(columns.contains(column), qPrintable(table + "." + column));
}

// Compares in two steps: each name listed in tables.txt must exist in the built database, and the
// definition must hold as many tables as the list. A table added to the definition but not to the
// list fails on the count.
void SchemaDefinitionTest::holdsEveryTable()
{
    QFile f(BuildPaths::source(QStringLiteral("tests/db/data/tables.txt")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QStringList expected;
    // Blank lines are skipped, and so are notes, whose # must be the first character of the line.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty() && !line.startsWith('#'))
            expected << QString::fromUtf8(line.trimmed());

    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("select name from sqlite_master where type = 'table'"));
    QSet<QString> built;
    while (q.next())
        built.insert(q.value(0).toString());
    // Only this direction is checked, as sqlite_master can also list SQLite's internal tables,
    // such as sqlite_sequence.
    for (const QString &table : expected)
        QVERIFY2(built.contains(table), qPrintable(table + " is missing"));
    QCOMPARE(m_schema.tables().size(), expected.size());
}

void SchemaDefinitionTest::columnTypesReachTheDriver_data()
{
    QTest::addColumn<QString>("table");
    for (const QString &t : SchemaDefinition::fromResources().tableNames())
        QTest::newRow(qPrintable(t)) << t;
}

// The row-set conversion decides number or string from the type the driver reports, and the
// driver takes it from the declared type: only integer, real and text may be declared.
void SchemaDefinitionTest::columnTypesReachTheDriver()
{
    QFETCH(QString, table);
    QSqlQuery info(g_dbLocal);
    QVERIFY(info.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table)));
    QHash<QString, QString> declared;
    while (info.next())
        declared.insert(info.value(1).toString(), info.value(2).toString().toLower());
    QVERIFY(!declared.isEmpty());

    QSqlQuery q(g_dbLocal);
    // The record describes the columns even when the table has no rows, so unseeded tables are
    // checked too.
    QVERIFY(q.exec(QStringLiteral("select * from \"%1\" limit 1").arg(table)));
    const QSqlRecord rec = q.record();
    QCOMPARE(rec.count(), declared.size());
    for (int i = 0; i < rec.count(); ++i) {
        const QString column = rec.fieldName(i);
        const QString type = declared.value(column);
        // A column declared integer must arrive as Int and one declared real as Double. Text keeps
        // this default, and another declaration, say varchar(20), fails in the last branch before
        // the driver's type is compared.
        QVariant::Type expected = QVariant::String;
        if (type == QLatin1String("integer"))
            expected = QVariant::Int;
        else if (type == QLatin1String("real"))
            expected = QVariant::Double;
        else
            QVERIFY2(type == QLatin1String("text"), qPrintable(column + " declared " + type));
        QVERIFY2(rec.field(i).type() == expected, qPrintable(column));
    }
}

// Works in two passes over the rows. The first collects the table ids, so the second can check
// parents wherever a table's row stands in the list.
void SchemaDefinitionTest::cloudRowsFollowTheRebuildRules()
{
    const auto rows = m_schema.cloudRows();
    QHash<int, QString> tableById;
    QSet<int> ids;
    for (const auto &row : rows) {
        QVERIFY2(!ids.contains(row.id), "row ids are unique");
        ids.insert(row.id);
        if (row.type == SchemaDefinition::Table)
            tableById.insert(row.id, row.key);
    }
    int indexes = 0;
    for (const auto &row : rows) {
        switch (row.type) {
        case SchemaDefinition::Table:
            QVERIFY(row.value.startsWith("CREATE TABLE " + row.key + " ("));
            break;
        case SchemaDefinition::Column:
        case SchemaDefinition::Statement:
            // A column or statement row is tied to its table only by parentId, so an id that is no
            // table's would leave it without one.
            QVERIFY2(tableById.contains(row.parentId), qPrintable(row.value));
            break;
        case SchemaDefinition::Index: {
            ++indexes;
            // The start-up rebuild takes the name between "CREATE INDEX " and the first " ON ".
            QVERIFY(row.value.startsWith("CREATE INDEX "));
            // "CREATE INDEX " is 13 characters long, so the name starts at 13. In "CREATE INDEX i
            // ON a(x)" the " ON " is found at 14, and mid(13, 1) gives "i". A result of 13 would
            // mean an empty name, and -1 no " ON " at all.
            const int on = row.value.indexOf(" ON ", 13);
            QVERIFY(on > 13);
            QCOMPARE(row.value.mid(13, on - 13), row.key);
            break;
        }
        default:
            QFAIL("unknown row type");
        }
    }
    QSqlQuery q(g_dbLocal);
    // SQLite stores no sql text for the indexes it makes itself for unique and primary key
    // constraints, so this counts just those created by a statement.
    QVERIFY(q.exec("select count(*) from sqlite_master where type = 'index' and sql is not null"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), indexes);
}

void SchemaDefinitionTest::rowCopiedTablesHaveNoVenueColumn()
{
    // The cloud copy of a row appends stadium_id; only tables that are never row-copied keep one.
    const QSet<QString> ownVenue { "online_pay_bind_account", "sqlCloud", "userCloud", "userMemberCloud",
        "userMemberLevelCloud" };
    for (const QString &table : m_schema.tableNames()) {
        QSqlQuery q(g_dbLocal);
        QVERIFY(q.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table)));
        bool hasVenue = false;
        while (q.next())
            hasVenue = hasVenue || q.value(1).toString() == QLatin1String("stadium_id");
        // Holds both ways: a table outside the set must not have the column, since the appended
        // stadium_id would then name it twice, and a table in the set must have it.
        QVERIFY2(hasVenue == ownVenue.contains(table), qPrintable(table));
    }
}

void SchemaDefinitionTest::seedsFillTheOneRowTables()
{
    for (const char *table : { "setting", "stadiumSeting", "setPoolTableAssitantsNums", "integral" }) {
        QSqlQuery q(g_dbLocal);
        QVERIFY(q.exec(QStringLiteral("select count(*) from %1").arg(table)));
        QVERIFY(q.next());
        // Exactly one row: an empty table fails, and so does a seed that was run twice.
        QVERIFY2(q.value(0).toInt() == 1, table);
    }
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("select name from memberCardType where id = 1"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("储值卡"));
}

void SchemaDefinitionTest::definitionsOfUnknownShapeAreRefused()
{
    QTemporaryDir dir;
    QFile f(dir.filePath("bad.sql"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The first statement is acceptable; the second has an unknown shape, and the third indexes a
    // table other than the file's own.
    f.write("CREATE TABLE bad (id integer);\nDROP TABLE other;\nCREATE INDEX i ON other(x);\n");
    // Closing flushes the buffered text, so the parser reads the whole file from disk.
    f.close();
    const SchemaDefinition bad = SchemaDefinition::fromDirectory(dir.path());
    QVERIFY(!bad.isValid());
    // Both faults must be in the same error text, so parsing has to go on after the first refusal.
    QVERIFY(bad.error().contains("DROP TABLE other"));
    QVERIFY(bad.error().contains("index on another table"));
}

// The program's own set adds to the cloud's and never overlaps it: its tables are none of the
// cloud's and are never mirrored, its additions name a table of the cloud's and columns the cloud
// does not have. The local file is the two together.
void SchemaDefinitionTest::programsOwnSetStaysLocal()
{
    const SchemaDefinition cloud = SchemaDefinition::cloudContract();
    const SchemaDefinition own = SchemaDefinition::ownAdditions();
    QVERIFY2(cloud.isValid(), qPrintable(cloud.error()));
    QVERIFY2(own.isValid(), qPrintable(own.error()));
    int ownTables = 0;
    for (const SchemaDefinition::TableDef &table : own.tables()) {
        const SchemaDefinition::TableDef *theirs = cloud.table(table.name);
        // A create text marks a whole new table. Without one the entry only adds to a cloud table,
        // which must then exist.
        if (!table.create.isEmpty()) {
            ++ownTables;
            QVERIFY2(!theirs, qPrintable(table.name));
            QVERIFY2(SchemaDefinition::isOwnTable(table.name) && !SyncQueue::isMirrored(table.name),
                qPrintable(table.name));
            continue;
        }
        QVERIFY2(theirs, qPrintable(table.name));
        QVERIFY(!SchemaDefinition::isOwnTable(table.name));
        for (const SchemaDefinition::Item &column : table.columns) {
            // Looks for the column name where a definition begins: after a bracket or comma,
            // perhaps quoted, and followed by white space. For a key note it finds "(id integer,
            // note text" but not "footnote text" or "note_id integer".
            QVERIFY2(
                !theirs->create.contains(QRegularExpression("[(,]\\s*[`\"]?" + column.key + "[`\"]?\\s")),
                qPrintable(table.name + "." + column.key));
            QVERIFY(SchemaDefinition::isOwnColumn(table.name, column.key));
        }
    }
    QVERIFY(ownTables > 0);
    // Additions merge into the cloud's table and do not raise the count; only tables with their
    // own create text do.
    QCOMPARE(m_schema.tables().size(), cloud.tables().size() + ownTables);
    QVERIFY(SchemaDefinition::isOwnColumn("memberCardUseRecord", "request_key"));
    QVERIFY(!SchemaDefinition::isOwnColumn("memberCardUseRecord", "balance"));
    // Own indexes alone leave a table's statements to the cloud as they are.
    QVERIFY(SchemaDefinition::hasOwnColumns("memberCardUseRecord"));
    QVERIFY(SchemaDefinition::hasOwnColumns("paymentRequest"));
    QVERIFY(!SchemaDefinition::hasOwnColumns("billingRecord"));
    // A file of additions is taken only where additions are expected.
    QTemporaryDir dir;
    QFile f(dir.filePath("orders.sql"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("ALTER TABLE orders ADD note text;\nCREATE INDEX idx_orders_note ON orders(note);\n");
    f.close();
    // The same file is read twice: refused by default, accepted once the second argument allows
    // additions. Its index then counts as belonging to orders, though the file has no CREATE TABLE
    // for it.
    QVERIFY(!SchemaDefinition::fromDirectory(dir.path()).isValid());
    const SchemaDefinition additions = SchemaDefinition::fromDirectory(dir.path(), true);
    QVERIFY2(additions.isValid(), qPrintable(additions.error()));
    QCOMPARE(additions.table("orders")->columns.size(), 1);
    QCOMPARE(additions.table("orders")->indexes.size(), 1);
}

// Runs on a QCoreApplication, without a GUI. The moc output is included after it because the
// Q_OBJECT class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(SchemaDefinitionTest)
#include "SchemaDefinitionTest.moc"
