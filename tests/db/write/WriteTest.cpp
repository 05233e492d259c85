/*
 * Runs the local write functions against a database built fresh for each test and compares what
 * they leave behind. A call is judged by its answer, by the rows in the tables it touched, by the
 * texts in table sql, which is the queue for the cloud mirror, and by the rows in table error.
 * Table-driven tests feed statements through the mirror rewriting and its guard; the others cover
 * failures, bound values and row counts. The expected ids, stadium number and empty queue all come
 * from init, so a change there shifts the expected texts.
 */
#include "db/Write.h"
#include "app/state/globals.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

// The one write path: what runs, what is queued for the cloud mirror, what is kept as an error.
class WriteTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row as well as each plain test function, so
    // no row sees the queue, errors or ids of the one before.
    void init();
    void cleanup();
    void mirrorKinds_data();
    void mirrorKinds();
    void handBuiltMirrorTexts_data();
    void handBuiltMirrorTexts();
    void failedStatementQueuesNothing();
    void boundStatements();
    void boundValuesStoredAsByTheDriver_data();
    void boundValuesStoredAsByTheDriver();
    void boundStatementFailsAsWithTheDriver();
    void refusedMirrorAnswersFalse();
    void countedRows();

private:
    static QStringList queued() { return LocalSql::column("select value from sql order by id"); }
    static QStringList errors()
    {
        // The parts are joined in SQL, so one string checks text, function and line together. A
        // null in one of the three columns would make the whole string null, since || passes null
        // on.
        return LocalSql::column(
            "select value || ' | ' || function || ' | ' || line from error order by rowid");
    }
    // With no rows left group_concat gives null, which reads as an empty string; that is why the
    // delete row expects "". Several names come back joined by commas, as in "a,b".
    static QString names() { return LocalSql::column("select group_concat(name) from probe").value(0); }

    std::unique_ptr<TestAppDir> m_dir;
};

void WriteTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // This number is what the expected mirror texts carry: as stadium_id = 7 in updates and
    // deletes, as a last '7' in inserts, and as id = 7 for the single cloud row.
    g_strStadiumId = QStringLiteral("7");
    // Tests compare the whole queue, so it has to be empty before the first write.
    QVERIFY(LocalSql::run("delete from sql"));
    QVERIFY(LocalSql::run("create table probe (id integer primary key autoincrement, name text)"));
    // This row takes id 1, so the first insert a test makes is expected to answer 2.
    QVERIFY(LocalSql::run("insert into probe (name) values ('a')"));
}

void WriteTest::cleanup()
{
    m_dir.reset();
}

void WriteTest::mirrorKinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("expected");
    // The names left in probe afterwards. Rows that write to another table expect "a", the
    // untouched starting row.
    QTest::addColumn<QString>("namesAfter");
    QTest::addColumn<bool>("ran"); // false: the write is refused, its mirror cannot be built

    // The trailing semicolon goes and the condition is put in parentheses before the stadium is
    // added. Without them a condition such as "id = 1 or id = 2" would bind the stadium to its
    // last part only.
    QTest::newRow("update")
        << "update"
        << "update probe set name = 'b' where id = 1;"
        << QStringList { "update mirt_sync_probe set name = 'b' where ( id = 1) and stadium_id = 7;" } << "b"
        << true;
    QTest::newRow("delete")
        << "delete"
        << "DELETE FROM probe WHERE id = 1;"
        << QStringList { "delete from mirt_sync_probe where ( id = 1) and stadium_id = 7;" } << "" << true;
    // The statement has no condition of its own; the mirror picks its row by the stadium number
    // instead of adding a stadium_id filter.
    QTest::newRow("single cloud row")
        << "alone"
        << "update probe set name = 'b'"
        << QStringList { "update mirt_sync_alone_cloud_probe set name = 'b' where id = 7;" } << "b" << true;
    QTest::newRow("not mirrored") << "none"
                                  << "update probe set name = 'b' where id = 1" << QStringList() << "b"
                                  << true;
    // The id in the copy, 2, appears nowhere in the statement: it comes from the stored row. The
    // name holds a quote, a semicolon and the word where, which must stay plain text, and its
    // quote is doubled again in the copy.
    QTest::newRow("copy of the inserted row")
        << "insert"
        << "insert into probe (name) values ('O''Brien;where')"
        << QStringList { "insert into mirt_sync_probe(`id`,`name`,stadium_id) "
                         "value('2','O''Brien;where','7');" }
        << "a,O'Brien;where" << true;
    // Every rewriting road refuses the program's own tables and columns: they stay here.
    QTest::newRow("an own column's assignment left out")
        << "update"
        << "update memberCardUseRecord set status = 1, `request_key`='k;1' , value = 2 where id = 1"
        << QStringList { "update mirt_sync_memberCardUseRecord set status = 1,value = 2 where ( id = 1) and "
                         "stadium_id = 7;" }
        << "a" << true;
    // Once the own column is left out nothing remains to set, so no text is queued, yet the local
    // write runs and counts as a success.
    QTest::newRow("only an own column set")
        << "update"
        << "update memberCardUseRecord set request_key = 'k' where id = 1" << QStringList() << "a" << true;
    QTest::newRow("an own table's update")
        << "update"
        << "update migrationFlag set value = 1 where key = 'x'" << QStringList() << "a" << true;
    QTest::newRow("an own table's delete")
        << "delete"
        << "delete from incomeRounding where income_id = 1" << QStringList() << "a" << true;
    QTest::newRow("a table the cloud keeps no mirror of")
        << "delete"
        << "delete from mesRemind where id = 1" << QStringList() << "a" << true;
    // An assignment can be left out, a condition cannot: without it the mirror would reach rows
    // the local update did not. So the write is refused and one error row is kept.
    QTest::newRow("a condition on an own column") << "update"
                                                  << "update memberCardUseRecord set status = 1 where "
                                                     "request_key = 'k'"
                                                  << QStringList() << "a" << false;
}

void WriteTest::mirrorKinds()
{
    QFETCH(QString, kind);
    QFETCH(QString, statement);
    QFETCH(QStringList, expected);
    QFETCH(QString, namesAfter);
    QFETCH(bool, ran);

    // A new kind needs an entry here, because value() answers a default Mirror for an unknown key
    // instead of failing. "insert" is absent since it takes the branch below.
    static const QHash<QString, Mirror> mirrors { { "update", Mirror::Update }, { "delete", Mirror::Delete },
        { "alone", Mirror::AloneCloudUpdate }, { "none", Mirror::None } };
    // An insert names its table in place of a mirror kind and answers the new row's id, not a
    // bool.
    if (kind == "insert")
        QCOMPARE(Write::insert(statement, QStringLiteral("probe"), "WriteTest", __LINE__),
            std::optional<qint64>(2));
    else
        QCOMPARE(Write::run(statement, mirrors.value(kind), "WriteTest", __LINE__), ran);
    QCOMPARE(queued(), expected);
    QCOMPARE(names(), namesAfter);
    QCOMPARE(errors().size(), ran ? 0 : 1);
}

void WriteTest::handBuiltMirrorTexts_data()
{
    QTest::addColumn<QString>("mirror");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("taken"); // false: refused, kept as an error row

    // memberCardUseRecord.request_key and paymentRequest are the program's own.
    QTest::newRow("own table insert")
        << "insert into mirt_sync_paymentRequest(`request_key`,`kind`,stadium_id) value('k','1','7');"
        << QStringList() << false;
    // The backticks around the table name must not hide it from the guard.
    QTest::newRow("own table update")
        << "update `mirt_sync_paymentRequest` set kind = 2 where ( request_key = 'k') and stadium_id = 7;"
        << QStringList() << false;
    // The dropped value holds a comma inside its quotes. Cutting the set list at each comma would
    // leave a stray 1' behind; the expected text keeps just the assignments of status and value.
    QTest::newRow("own column in update set")
        << "update mirt_sync_memberCardUseRecord set status = 1, `request_key`='k,1' , value = 2 where ( id "
           "= "
           "1) and stadium_id = 7;"
        << QStringList { "update mirt_sync_memberCardUseRecord set status = 1,value = 2 where ( id = 1) and "
                         "stadium_id = 7;" }
        << true;
    // Taken, though nothing is queued: an update with nothing left for the cloud is no error.
    QTest::newRow("only an own column set")
        << "update mirt_sync_memberCardUseRecord set request_key = 'k' where ( id = 1) and stadium_id = 7;"
        << QStringList() << true;
    // The second value has to go from both rows, to match the second column. In the first row it
    // is 'k,(x)', whose comma and parentheses belong to the text and must not end the value or the
    // row.
    QTest::newRow("own column in insert column list")
        << "insert into mirt_sync_memberCardUseRecord(`id`,`request_key`,`balance`,stadium_id) "
           "value('1','k,(x)','2.00','7'),('2','','3.00','7');"
        << QStringList { "insert into mirt_sync_memberCardUseRecord(`id`,`balance`,stadium_id) "
                         "value('1','2.00','7'),('2','3.00','7');" }
        << true;
    // Upper-case keywords, no backticks and no closing semicolon. The comma in round(2.5, 2) lies
    // inside a call, so the row has three values and the third one is dropped.
    QTest::newRow("own column last in insert column list")
        << "INSERT INTO mirt_sync_memberCardUseRecord (id, balance, request_key) VALUES (1, round(2.5, 2), "
           "'k')"
        << QStringList { "INSERT INTO mirt_sync_memberCardUseRecord (id,balance) VALUES (1,round(2.5, 2))" }
        << true;
    // Two columns against one value: there is no telling which value belongs to the own column, so
    // the text is refused instead of being cut.
    QTest::newRow("insert row of another length")
        << "insert into mirt_sync_memberCardUseRecord(id,request_key) value(1);" << QStringList() << false;
    QTest::newRow("own column in where only") << "update mirt_sync_memberCardUseRecord set status = 1 where "
                                                 "( request_key = 'k') and stadium_id = 7;"
                                              << QStringList() << false;
    QTest::newRow("own column in a delete's where")
        << "delete from mirt_sync_memberCardUseRecord where request_key = 'k' and stadium_id = 7;"
        << QStringList() << false;
    // Here request_key stands only inside a quoted remark, so it is no column and the text must
    // pass unchanged.
    const QString venue
        = "update mirt_sync_memberCardUseRecord set balance = 3, remark = 'request_key = 1' where ( id = 1) "
          "and stadium_id = 7;";
    QTest::newRow("venue columns pass") << venue << QStringList { venue } << true;
    const QString insert
        = "insert into mirt_sync_memberCardUseRecord(`id`,`balance`,stadium_id) value('1','2','7');";
    QTest::newRow("venue insert passes") << insert << QStringList { insert } << true;
}

void WriteTest::handBuiltMirrorTexts()
{
    // A mirror text built by hand reaches the queue through the same guard as a rewritten one:
    // the cloud has none of the program's own tables and columns.
    QFETCH(QString, mirror);
    QFETCH(QStringList, expected);
    QFETCH(bool, taken);

    // The local statement is the same valid one for each row, so a refusal can only come from the
    // mirror text.
    QCOMPARE(Write::runMirroredAs(
                 QStringLiteral("update probe set name = 'b' where id = 1"), mirror, "WriteTest", __LINE__),
        taken);
    QCOMPARE(queued(), expected);
    QCOMPARE(errors().size(), taken ? 0 : 1);
}

void WriteTest::failedStatementQueuesNothing()
{
    // Each call passes its own function name and a fixed line number, so the error rows below can
    // be compared exactly.
    QVERIFY(
        !Write::run(QStringLiteral("update nowhere set name = 'b'"), Mirror::Update, "WriteTest::run", 11));
    QVERIFY(!Write::insert(QStringLiteral("insert into probe (nope) values (1)"), QStringLiteral("probe"),
        "WriteTest::insert", 12));
    QVERIFY(!Write::runMirroredAs(QStringLiteral("delete from nowhere"),
        QStringLiteral("delete from mirt_sync_x"), "WriteTest::runMirroredAs", 13));
    QVERIFY(queued().isEmpty());
    // What is kept is the local statement that failed, not the mirror text, even where the caller
    // supplied one.
    QCOMPARE(errors(),
        (QStringList { "update nowhere set name = 'b' | WriteTest::run | 11",
            "insert into probe (nope) values (1) | WriteTest::insert | 12",
            "delete from nowhere | WriteTest::runMirroredAs | 13" }));
    QCOMPARE(names(), QString("a"));
}

void WriteTest::boundStatements()
{
    // Pasted into a statement's text, this would close the literal and add a delete. Bound, it
    // must come back from names() character for character.
    const QString hostile = QStringLiteral("x'); delete from probe; --");
    QVERIFY(Write::run({ QStringLiteral("update probe set name = ? where id = ?"), { hostile, 1 } },
        Mirror::None, "WriteTest", __LINE__));
    QCOMPARE(names(), hostile);
    QVERIFY(queued().isEmpty());

    // The copy of a bound insert reads the row back, so it carries the values.
    QCOMPARE(
        Write::insert({ QStringLiteral("insert into probe (name) values (?)"), { QStringLiteral("秘密") } },
            QStringLiteral("probe"), "WriteTest", __LINE__),
        std::optional<qint64>(2));
    QCOMPARE(queued(),
        QStringList { "insert into mirt_sync_probe(`id`,`name`,stadium_id) value('2','秘密','7');" });

    // A rewritten mirror would carry the placeholders: refused before it runs. A failed bound
    // statement's error row holds its text without the values.
    QVERIFY(!Write::run({ QStringLiteral("update probe set name = ?"), { QStringLiteral("z") } },
        Mirror::Update, "WriteTest::mirrored", 21));
    QVERIFY(
        !Write::run({ QStringLiteral("insert into nowhere (name) values (?)"), { QStringLiteral("秘密") } },
            Mirror::None, "WriteTest::failed", 22));
    // The refused update would have turned both names into z; finding them unchanged shows that it
    // did not run.
    QCOMPARE(names(), hostile + QStringLiteral(",秘密"));
    QCOMPARE(queued().size(), 1);
    QCOMPARE(errors(),
        (QStringList { "update probe set name = ? | WriteTest::mirrored | 21",
            "insert into nowhere (name) values (?) | WriteTest::failed | 22" }));
}

void WriteTest::boundValuesStoredAsByTheDriver_data()
{
    QTest::addColumn<QVariant>("value");

    QTest::newRow("whole number") << QVariant(7);
    QTest::newRow("flag") << QVariant(true);
    // This sum is not the same double as 0.3, so a value shortened on its way to the column would
    // differ from the driver's.
    QTest::newRow("fraction") << QVariant(0.1 + 0.2);
    // 2 to the power of 40, 1099511627776, does not fit in 32 bits. The unsigned value after it is
    // above 2147483647, the largest signed 32-bit number.
    QTest::newRow("large id") << QVariant(qint64(1) << 40);
    QTest::newRow("unsigned") << QVariant(4000000000u);
    QTest::newRow("money as text") << QVariant(QStringLiteral("-12.30"));
    QTest::newRow("text") << QVariant(QStringLiteral("秘密 'x'"));
    QTest::newRow("empty text") << QVariant(QString(""));
    QTest::newRow("null") << QVariant();
    QTest::newRow("null text") << QVariant(QVariant::String);
    // The length is given because the bytes hold a zero; a copy that stopped there would store one
    // byte instead of three.
    QTest::newRow("bytes") << QVariant(QByteArray("a\0b", 3));
    QTest::newRow("moment") << QVariant(QDateTime(QDate(2026, 12, 15), QTime(8, 0, 1, 5)));
}

void WriteTest::boundValuesStoredAsByTheDriver()
{
    QFETCH(QVariant, value);

    // The same value into columns of every affinity, once through the write path and once
    // through the driver's own binding: the rows hold the same values of the same types.
    QVERIFY(LocalSql::run("create table typed (id integer primary key, t text, r real, i integer, n)"));
    // Column n has no declared type, so it keeps the type that was bound, while the others may
    // convert: "-12.30" stays text in t but becomes a number in r and i.
    const QString insert = QStringLiteral("insert into typed (t, r, i, n) values (?, ?, ?, ?)");
    QVERIFY(Write::run({ insert, { value, value, value, value } }, Mirror::None, "WriteTest", __LINE__));
    QSqlQuery driver(g_dbLocal);
    QVERIFY(driver.prepare(insert));
    for (int i = 0; i < 4; ++i)
        driver.bindValue(i, value);
    QVERIFY(driver.exec());
    // quote() turns null into the word NULL, so a null value does not blank the joined string.
    // typeof() tells apart values that might print alike.
    const QStringList rows = LocalSql::column(
        "select quote(t) || typeof(t) || quote(r) || typeof(r) || quote(i) || typeof(i) || quote(n) || "
        "typeof(n) from typed order by id");
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0), rows.at(1));
    QVERIFY(errors().isEmpty());
}

void WriteTest::boundStatementFailsAsWithTheDriver()
{
    // The trigger fails only for the name 'no', so the statement prepares well and breaks when it
    // runs. The same text can then succeed with other values further down.
    QVERIFY(LocalSql::run("create trigger refuse before update on probe when new.name = 'no' "
                          "begin select raise(abort, 'refused here'); end"));
    const Write::Statement refused { QStringLiteral("update probe set name = ? where id = ?"),
        { QStringLiteral("no"), 1 } };
    QSqlQuery driver(g_dbLocal);
    QVERIFY(driver.prepare(refused.text));
    driver.bindValue(0, refused.values.at(0));
    driver.bindValue(1, refused.values.at(1));
    QVERIFY(!driver.exec());

    // A failure handed back carries what the driver tells of it; kept, it is the error row.
    QSqlError failure;
    // tryRun hands the failure to its caller and leaves table error empty; run, given the same
    // statement, keeps a row instead.
    QVERIFY(!Write::tryRun(refused, Mirror::None, &failure, "WriteTest", __LINE__));
    QCOMPARE(failure.nativeErrorCode(), driver.lastError().nativeErrorCode());
    QCOMPARE(failure.databaseText(), driver.lastError().databaseText());
    QCOMPARE(failure.type(), driver.lastError().type());
    QVERIFY(errors().isEmpty());
    QVERIFY(!Write::run(refused, Mirror::None, "WriteTest::refused", 41));
    QCOMPARE(errors(), QStringList { "update probe set name = ? where id = ? | WriteTest::refused | 41" });
    QCOMPARE(names(), QString("a"));

    // The same statement runs again with other values, counting its rows.
    QCOMPARE(
        Write::runCounted({ refused.text, { QStringLiteral("ok"), 1 } }, Mirror::None, "WriteTest", __LINE__),
        std::optional<int>(1));
    // No row has id 5. The answer is a count of 0, which is not the same as the empty optional of
    // a failed statement.
    QCOMPARE(
        Write::runCounted({ refused.text, { QStringLiteral("ok"), 5 } }, Mirror::None, "WriteTest", __LINE__),
        std::optional<int>(0));
    QCOMPARE(names(), QString("ok"));
    // Mirror::None in place of the table name: the row is inserted without a copy, and its id is
    // still answered.
    QCOMPARE(Write::insert({ QStringLiteral("insert into probe (name) values (?)"), { QStringLiteral("c") } },
                 Mirror::None, "WriteTest", __LINE__),
        std::optional<qint64>(2));
}

void WriteTest::refusedMirrorAnswersFalse()
{
    // Without its queue the change cannot reach the cloud: the caller is told, so that its
    // transaction scope can undo the change, and the lost statement is kept as an error.
    QVERIFY(LocalSql::run("drop table sql"));
    QVERIFY(!Write::run(
        QStringLiteral("update probe set name = 'b' where id = 1"), Mirror::Update, "WriteTest", 31));
    QVERIFY(!Write::insert(
        QStringLiteral("insert into probe (name) values ('c')"), QStringLiteral("probe"), "WriteTest", 32));
    // Unlike a failed local statement, the kept text is the mirror's. The id 2 in the second one
    // shows that the row was already inserted and read back when the queueing failed.
    QCOMPARE(errors(),
        (QStringList {
            "update mirt_sync_probe set name = 'b' where ( id = 1) and stadium_id = 7; | WriteTest | 31",
            "insert into mirt_sync_probe(`id`,`name`,stadium_id) value('2','c','7'); | WriteTest | 32" }));
}

void WriteTest::countedRows()
{
    // A guarded update tells whether its guard held; a failed one answers nothing.
    const QString guarded = QStringLiteral("update probe set name = 'b' where id = 1 and name = 'a'");
    QCOMPARE(Write::runCounted(guarded, Mirror::Update, "WriteTest", __LINE__), std::optional<int>(1));
    // The first call changed the name to 'b', so the guard name = 'a' no longer matches and the
    // count drops from 1 to 0.
    QCOMPARE(Write::runCounted(guarded, Mirror::Update, "WriteTest", __LINE__), std::optional<int>(0));
    QCOMPARE(
        Write::runCounted(QStringLiteral("update nowhere set name = 'b'"), Mirror::Update, "WriteTest", 9),
        std::optional<int>());
    QCOMPARE(names(), QString("b"));
    // Both guarded calls queued their mirror, the one that changed no row included; only the
    // failed statement queued none.
    QCOMPARE(queued().size(), 2);
    QCOMPARE(errors(), QStringList { "update nowhere set name = 'b' | WriteTest | 9" });
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include has to follow
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(WriteTest)
#include "WriteTest.moc"
