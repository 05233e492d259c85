/*
 * Drives DBTableMgr's insert, update, delete, count and select on real local tables and checks
 * both sides of a write: the local row and the copy queued in sql. Rows are written as JSON and
 * turned into a DbRecord by record(); the manager may drop keys from the record it is handed.
 * queued() and localValue() then read the two sides back, which shows where they differ on
 * purpose. Each run starts from init() with a new database, venue 7 and an empty queue.
 */
#include "app/state/globals.h"
#include "db/DBTableMgr.h"
#include "db/Database.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QtTest>

// The generic table operations and the cloud copies they queue.
class TableManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void insertsAreMirrored_data();
    void insertsAreMirrored();
    void failedInsertQueuesNothing();
    void updatesAreMirrored();
    void failedUpdateQueuesNothing();
    void deleteCountAndSelect();

private:
    static QStringList queued();
    static QString localValue(const QString &sql);
    static DbRecord record(const QString &json);
    std::unique_ptr<TestAppDir> m_dir;
};

QStringList TableManagerTest::queued()
{
    return LocalSql::column("select value from sql order by id");
}

QString TableManagerTest::localValue(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    return q.exec(sql) && q.next() ? q.value(0).toString() : QStringLiteral("<none>");
}

// Numbers have to be quoted in the JSON: toString() gives an empty string for a value that is not
// a JSON string, and the field would silently become empty.
DbRecord TableManagerTest::record(const QString &json)
{
    DbRecord r;
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    for (auto it = o.constBegin(); it != o.constEnd(); ++it)
        r.insert(it.key().toUtf8(), it.value().toString().toUtf8());
    return r;
}

void TableManagerTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = QStringLiteral("7");
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("delete from sql"));
}

void TableManagerTest::cleanup()
{
    m_dir.reset();
}

void TableManagerTest::insertsAreMirrored_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("queuedCopy");
    QTest::addColumn<QString>("localCheck"); // a query of one stored value
    QTest::addColumn<QString>("localValue");
    QTest::addColumn<QStringList>("keysAfter");

    // The copy keeps the columns pay_param and result but sends them as '', while the local row
    // holds the real text. "bogus" is no column of the table and leaves the record too. The venue
    // is added to the copy alone, so it is absent from the keys afterwards.
    QTest::newRow("payment texts stay local, unknown key dropped")
        << "online_pay_order_record"
        << R"({"order_id":"A1","desc":"it's","status":"1","pay_param":"{\"a\":1}","result":"ok","bogus":"x"})"
        << "insert into mirt_sync_online_pay_order_record "
           "(`desc`,order_id,pay_param,result,`status`,stadium_id) "
           "values ('it''s','A1','','','1','7')"
        << "select pay_param from online_pay_order_record where order_id = 'A1'"
        << "{\"a\":1}" << QStringList { "desc", "order_id", "pay_param", "result", "status" };
    QTest::newRow("refund result stays local")
        << "online_pay_refund_record"
        << R"({"primary_id":"R1","reason":"r","result":"raw"})"
        << "insert into mirt_sync_online_pay_refund_record (primary_id,reason,result,stadium_id) values "
           "('R1','r','','7')"
        << "select result from online_pay_refund_record"
        << "raw" << QStringList { "primary_id", "reason", "result" };
    // A stadium_id in the record wins over the global venue 7 and is not added a second time.
    QTest::newRow("record with its own venue")
        << "online_pay_bind_account"
        << R"({"stadium_id":"9","account_id":"acc"})"
        << "insert into mirt_sync_online_pay_bind_account (account_id,stadium_id) values ('acc','9')"
        << "select account_id from online_pay_bind_account where stadium_id = 9"
        << "acc" << QStringList { "account_id", "stadium_id" };
    // Only the target table gets the prefix; the same name inside the value stays. The apostrophes
    // are doubled in the queued text and single in the stored one.
    QTest::newRow("table name and semicolon inside a value")
        << "divideRecord"
        << R"({"name":"divideRecord; 台球 'x';","number":"2"})"
        << "insert into mirt_sync_divideRecord (name,number,stadium_id) values ('divideRecord; 台球 "
           "''x'';','2','7')"
        << "select name from divideRecord"
        << "divideRecord; 台球 'x';" << QStringList { "name", "number" };
}

void TableManagerTest::insertsAreMirrored()
{
    QFETCH(QString, table);
    QFETCH(QString, row);
    QFETCH(QString, queuedCopy);
    QFETCH(QString, localCheck);
    QFETCH(QString, localValue);
    QFETCH(QStringList, keysAfter);

    // Needs to be a named variable, because DbInsert changes the record and the keys left in it
    // are compared below.
    DbRecord r = record(row);
    QVERIFY(Singleton<DBTableMgr>::GetInstance().DbInsert(table.toUtf8(), r));
    QCOMPARE(queued(), QStringList { queuedCopy });
    // The class name is required: the fetched variable localValue hides the function of the same
    // name.
    QCOMPARE(TableManagerTest::localValue(localCheck), localValue);
    QStringList keys;
    for (const QByteArray &k : r.keys())
        keys << QString::fromUtf8(k);
    QCOMPARE(keys, keysAfter);
}

// One insert succeeds, then three fail: a repeated primary_id, an unknown table and a table name
// carrying SQL. Just the first may leave a queued copy.
void TableManagerTest::failedInsertQueuesNothing()
{
    DBTableMgr &mgr = Singleton<DBTableMgr>::GetInstance();
    DbRecord first = record(R"({"primary_id":"R1","reason":"a"})");
    QVERIFY(mgr.DbInsert("online_pay_refund_record", first));
    DbRecord again = record(R"({"primary_id":"R1","reason":"b"})");
    QVERIFY(!mgr.DbInsert("online_pay_refund_record", again));
    DbRecord nowhere = record(R"({"name":"x"})");
    QVERIFY(!mgr.DbInsert("no_such_table", nowhere));
    DbRecord badName = record(R"({"name":"x"})");
    // Pasted into an insert, this name would add a coach 'y' and comment out the rest. The count
    // of 0 below shows that it was refused.
    QVERIFY(!mgr.DbInsert("coach (name) values ('y'); --", badName));

    QCOMPARE(queued().size(), 1);
    // Joins the reasons of all rows, so "a" proves both that no second row exists and that the
    // first was not overwritten.
    QCOMPARE(localValue("select group_concat(reason) from online_pay_refund_record"), QString("a"));
    QCOMPARE(localValue("select count(*) from coach"), QString("0"));
}

void TableManagerTest::updatesAreMirrored()
{
    DBTableMgr &mgr = Singleton<DBTableMgr>::GetInstance();
    DbRecord row = record(R"({"order_id":"A1","status":"1","result":"raw1"})");
    QVERIFY(mgr.DbInsert("online_pay_order_record", row));
    DbRecord other = record(R"({"order_id":"B2","status":"1"})");
    QVERIFY(mgr.DbInsert("online_pay_order_record", other));
    QSqlQuery q(g_dbLocal);
    // Removes the copies of the two inserts, leaving the update's statement alone in the queue.
    QVERIFY(q.exec("delete from sql"));

    DbRecord change = record(R"({"status":"2","desc":"x'y","result":"raw2","nope":"1"})");
    // The queued update blanks pay_param even though the change does not name it, and result
    // likewise, while result is stored locally as raw2. The unknown key "nope" is left out of
    // both.
    QVERIFY(mgr.DbUpdate("online_pay_order_record", change, "order_id = 'A1'"));
    QCOMPARE(queued(),
        QStringList {
            "update mirt_sync_online_pay_order_record set `desc` = 'x''y', pay_param = '', result = '', "
            "`status` = '2' where ( order_id = 'A1') and stadium_id = 7;" });
    QCOMPARE(
        localValue("select status || '|' || \"desc\" || '|' || result from online_pay_order_record where "
                   "order_id = 'A1'"),
        QString("2|x'y|raw2"));
    // The second order shows that the condition also limits the local update and not just the
    // copy.
    QCOMPARE(localValue("select status from online_pay_order_record where order_id = 'B2'"), QString("1"));
}

// The first update fails on an unknown column in its condition. The second has no known column
// left to set, which counts as failure too and is not a silent success.
void TableManagerTest::failedUpdateQueuesNothing()
{
    DBTableMgr &mgr = Singleton<DBTableMgr>::GetInstance();
    DbRecord change = record(R"({"status":"2"})");
    QVERIFY(!mgr.DbUpdate("online_pay_order_record", change, "no_such_column = 1"));
    DbRecord nothing = record(R"({"nope":"2"})");
    QVERIFY(!mgr.DbUpdate("online_pay_order_record", nothing, ""));
    QVERIFY(queued().isEmpty());
}

void TableManagerTest::deleteCountAndSelect()
{
    DBTableMgr &mgr = Singleton<DBTableMgr>::GetInstance();
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("insert into divideRecord (actual_price,number,name,type) values (12.5,-3,'a',1)"));
    QVERIFY(q.exec("insert into divideRecord (actual_price,number,name,type) values (NULL,NULL,NULL,2)"));

    const DbRecordList rows = mgr.DbSelect("divideRecord", { "actual_price", "number", "name" }, "");
    QCOMPARE(rows.size(), 2);
    // Reals come back with six decimals and integers as plain digits, all as text.
    QCOMPARE(rows[0], (DbRecord { { "actual_price", "12.500000" }, { "number", "-3" }, { "name", "a" } }));
    // NULL turns into zero or an empty text according to the column's type, so a caller cannot
    // tell it from a stored 0 or ''.
    QCOMPARE(rows[1], (DbRecord { { "actual_price", "0.000000" }, { "number", "0" }, { "name", "" } }));
    // An empty column list selects the columns of the table, which is why type can be read here.
    QCOMPARE(mgr.DbSelect("divideRecord", {}, "type = 2").value(0).value("type"), QByteArray("2"));
    // A name that is not a column gives an empty list; the text never runs as part of the select.
    QVERIFY(mgr.DbSelect("divideRecord", { "name from coach; --" }, "").isEmpty());

    QCOMPARE(mgr.DbSelectCount("divideRecord", ""), 2);
    QCOMPARE(mgr.DbSelectCount("divideRecord", "type = 1"), 1);
    // A failed count is 0 as well, the same as for a table without matching rows.
    QCOMPARE(mgr.DbSelectCount("divideRecord", "no_such = 1"), 0);

    QVERIFY(mgr.DBDelete("divideRecord", "type = 1"));
    QVERIFY(!mgr.DBDelete("divideRecord", "no_such = 1"));
    QCOMPARE(mgr.DbSelectCount("divideRecord", ""), 1);
    // An empty condition matches every row, so this call clears the table.
    QVERIFY(mgr.DBDelete("divideRecord", ""));
    QCOMPARE(mgr.DbSelectCount("divideRecord", ""), 0);
    // Unlike inserts and updates, deletes made through the manager queue no copy.
    QVERIFY(queued().isEmpty());
}

QTEST_GUILESS_MAIN(TableManagerTest)
#include "TableManagerTest.moc"
