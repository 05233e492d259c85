/*
 * Checks PoolTableService on a local database with two tables in use, id 5 with number 1 and id 6
 * with number 2. A write is judged by the poolTable rows and by the sql table, where the matching
 * statements for mirt_sync_poolTable are queued. init() empties that queue last, after its own
 * inserts, so the counts belong to the calls under test.
 */
#include "db/PoolTableService.h"
#include "app/state/globals.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QtTest>

// The table service on plain items: its insert names its columns, and no call changes every table.
class PoolTableServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void insert();
    void usePoolTable_data();
    void usePoolTable();
    void reads();

private:
    static QStringList rows(const QString &sql) { return LocalSql::column(sql); }
    std::unique_ptr<TestAppDir> m_dir;
};

void PoolTableServiceTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    g_strStadiumId = QStringLiteral("7");
    QVERIFY(LocalSql::run("delete from poolTable"));
    // Ids and numbers differ on purpose of the lookups: number 2 must find id 6, and a mix-up of
    // the two columns would show.
    QVERIFY(LocalSql::run(
        "insert into poolTable (id,number,pool_table_type_id,use_type,status,fee_time,is_free) values "
        "(5,1,1,1,1,'2024-05-22 10:00:00',1),(6,2,2,1,1,'2024-05-22 10:00:00',1)"));
    QVERIFY(LocalSql::run("delete from sql"));
}

void PoolTableServiceTest::cleanup()
{
    m_dir.reset();
}

void PoolTableServiceTest::insert()
{
    PoolTableService service;
    // Number 2 already belongs to id 6, so the insert is refused, the item's id reads -1 and the
    // table count stays at 2.
    PoolTableItem taken;
    taken.setNumber(2);
    QVERIFY(!service.InsertPoolTable(taken));
    QCOMPARE(taken.id(), -1);
    QCOMPARE(rows("select count(*) from poolTable"), QStringList { "2" });

    PoolTableItem item;
    item.setNumber(3);
    item.setStatus(1);
    item.setPoolTableTypeId(2);
    item.setRemark("窗边'座");
    QVERIFY(service.InsertPoolTable(item));
    QCOMPARE(item.id(), service.getMaxId());
    // The use type was not set on the item and is stored as 0. In SQLite a NULL operand makes the
    // whole joined text NULL, so a match also shows that none of the five columns is NULL.
    QCOMPARE(
        rows(
            "select number || '|' || use_type || '|' || status || '|' || pool_table_type_id || '|' || remark "
            "from poolTable where id = "
            + QString::number(item.id())),
        QStringList { "3|0|1|2|窗边'座" });
    QCOMPARE(rows("select count(*) from sql where value like 'insert into mirt_sync_poolTable(%'"),
        QStringList { "1" });

    QVERIFY(service.deletePoolTable(item.id()));
    QCOMPARE(rows("select count(*) from sql where value like 'delete from mirt_sync_poolTable%'"),
        QStringList { "1" });
}

void PoolTableServiceTest::usePoolTable_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("useType");
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<int>("queued");
    const QString busy = "1|2024-05-22 10:00:00|1";
    // Table 5 loses its fee time and its free flag and reads "0||0"; table 6 keeps its three
    // values.
    QTest::newRow("idle clears the free light") << 5 << 0 << QStringList { "0||0", busy } << 1;
    // Table 5 was in use already, so its row looks unchanged, but the call still queues one
    // statement.
    QTest::newRow("in use sets only the use") << 5 << 1 << QStringList { busy, busy } << 1;
    QTest::newRow("id 0 changes no table") << 0 << 0 << QStringList { busy, busy } << 0;
}

void PoolTableServiceTest::usePoolTable()
{
    QFETCH(int, id);
    QFETCH(int, useType);
    QFETCH(QStringList, tables);
    QFETCH(int, queued);
    PoolTableService().usePoolTable(id, useType);
    // Ordered by id, so the first entry is table 5 and the second table 6.
    QCOMPARE(rows("select use_type || '|' || fee_time || '|' || is_free from poolTable order by id"), tables);
    QCOMPARE(rows("select count(*) from sql"), QStringList { QString::number(queued) });
}

void PoolTableServiceTest::reads()
{
    PoolTableService service;
    QCOMPARE(service.getAllPoolTables(0).size(), 2);
    QCOMPARE(service.getAllPoolTables(-1).size(), 2);
    QCOMPARE(service.getAllPoolTables(2).value(0).number(), 2);
    QCOMPARE(service.loadPoolTableByNumber(2).id(), 6);
    // An unknown number gives an item with id 0, unlike the -1 left by a refused insert.
    QCOMPARE(service.loadPoolTableByNumber(9).id(), 0);
    QCOMPARE(PoolTableItem::empty().remark(), QString());
}

QTEST_MAIN(PoolTableServiceTest)
#include "PoolTableServiceTest.moc"
