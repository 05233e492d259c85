/*
 * Drives the TimeInterval bridge against a freshly built database and compares the reply, the
 * costTimeInterval rows and the statements queued in the sql table for the cloud mirror. init
 * seeds two table types and two bands, then empties the queue, so a queue count covers only what
 * the tested calls added. changes plays a table of requests, good and refused, while the other two
 * tests list, send back and add bands through the bridge itself.
 */
#include "bridge/timeinterval/TimeInterval.h"
#include "app/state/globals.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

// The hourly price bands of table types: listed as text, changed by rows that carry their ids
// as numbers or as the list's text, all or nothing.
class TimeIntervalTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_dir.reset(); }
    void changes_data();
    void changes();
    void listedRowSentBack();
    void addAndList();

private:
    static QJsonObject json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
    static QStringList bands()
    {
        // One string a row, so the whole table compares as a list. SQLite writes the price as a
        // real, which is why a seeded 30 reads "30.0".
        return LocalSql::column(
            "select id || ':' || pool_table_type_id || ':' || start_time || '-' || end_time || ':' "
            "|| price || ':' || name from costTimeInterval order by id");
    }
    static QStringList queued() { return LocalSql::column("select value from sql order by id"); }

    std::unique_ptr<TestAppDir> m_dir;
};

void TimeIntervalTest::init()
{
    // Qt calls init before each data row too, so no row sees the changes of another.
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    g_strStadiumId = QStringLiteral("7");
    QVERIFY(LocalSql::run("insert into poolTableType (id,name) values (2,'中式'),(3,'美式')"));
    // No column names are given, so the values depend on the table's order: id, type, start, end,
    // price, name.
    QVERIFY(LocalSql::run("insert into costTimeInterval values (1,2,10,18,30,'白天'),(2,2,18,24,40,'晚上')"));
    QVERIFY(LocalSql::run("delete from sql"));
}

void TimeIntervalTest::changes_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("queuedCount");

    // The seeded rows as bands() writes them; a refused request must leave exactly these.
    const QStringList before { "1:2:10-18:30.0:白天", "2:2:18-24:40.0:晚上" };
    QTest::newRow("ids and values as text")
        << "{\"0\":{\"id\":\"1\",\"pool_table_type_id\":\"2\",\"start_time\":\"9\",\"end_time\":\"18\","
           "\"price\":\"32.5\","
           "\"name\":\"白天\"}}"
        << 200 << QStringList { "1:2:9-18:32.5:白天", "2:2:18-24:40.0:晚上" } << 1;
    // The quote in O'Brien would end an SQL literal if it went into the statement unescaped.
    QTest::newRow("ids and values as numbers, money to the cent")
        << "{\"0\":{\"id\":2,\"pool_table_type_id\":2,\"start_time\":18,\"end_time\":23,\"price\":12345.67,"
           "\"name\":\"O'Brien\"}}"
        << 200 << QStringList { "1:2:10-18:30.0:白天", "2:2:18-23:12345.67:O'Brien" } << 1;
    // Rows without an id are inserted: they take 3 and 4 after the seeded 2, and each queues a
    // statement.
    QTest::newRow("two new bands")
        << "{\"0\":{\"pool_table_type_id\":3,\"start_time\":8,\"end_time\":12,\"price\":20,"
           "\"name\":\"早\"},\"1\":{\"pool_table_type_id\":3,\"start_time\":12,\"end_time\":24,"
           "\"price\":25,\"name\":\"晚\"}}"
        << 200 << before + QStringList { "3:3:8-12:20.0:早", "4:3:12-24:25.0:晚" } << 2;
    QTest::newRow("unknown id") << "{\"0\":{\"id\":\"99\",\"start_time\":1,\"end_time\":2,\"price\":3}}"
                                << 400 << before << 0;
    // Rows "0" and "1" come before the bad id 0 of row "2", yet neither may leave a change or a
    // queued statement behind.
    QTest::newRow("unknown id after a good row and a new one")
        << "{\"0\":{\"id\":1,\"pool_table_type_id\":2,\"start_time\":9,\"end_time\":18,\"price\":1,\"name\":"
           "\"改\"},"
           "\"1\":{\"pool_table_type_id\":3,\"price\":5},\"2\":{\"id\":0}}"
        << 400 << before << 0;
    QTest::newRow("id that is no number") << "{\"0\":{\"id\":\"abc\"}}" << 400 << before << 0;
    // The text begins with digits but is no number as a whole, so it must not pass as 12.
    QTest::newRow("price that is no number") << "{\"0\":{\"id\":1,\"price\":\"12元\"}}" << 400 << before << 0;
}

void TimeIntervalTest::changes()
{
    QFETCH(QString, request);
    QFETCH(int, status);
    QFETCH(QStringList, expected);
    QFETCH(int, queuedCount);

    const QJsonObject reply = TimeInterval().updateTimeInterval(json(request));
    QCOMPARE(reply,
        (QJsonObject { { "status", status }, { "message", status == 200 ? "修改成功" : "修改失败" } }));
    QCOMPARE(bands(), expected);
    QCOMPARE(queued().size(), queuedCount);
}

void TimeIntervalTest::listedRowSentBack()
{
    TimeInterval bridge;
    QJsonObject listed = bridge.timeIntervalList(2).value("data").toObject();
    QJsonObject row = listed.value("1").toObject();
    // Listed values are all text, with the price as "40" where bands() shows 40.0. The type's name
    // comes along and goes back with the row, and the update has to accept it.
    QCOMPARE(row,
        (QJsonObject { { "id", "2" }, { "pool_table_type_id", "2" }, { "start_time", "18" },
            { "end_time", "24" }, { "price", "40" }, { "name", "晚上" },
            { "pool_table_type_name", "中式" } }));
    row.insert("price", "33.33");
    QCOMPARE(
        bridge.updateTimeInterval({ { "0", listed.value("0") }, { "1", row } }).value("status").toInt(), 200);
    QCOMPARE(bands(), (QStringList { "1:2:10-18:30.0:白天", "2:2:18-24:33.33:晚上" }));
    QCOMPARE(
        bridge.timeIntervalList(2).value("data").toObject().value("1").toObject().value("price").toString(),
        QStringLiteral("33.33"));
    // Row "0" was sent back unchanged and still queues its update. The mirror statements write
    // money with two decimals, 30 as 30.00, and leave the type's name out.
    QCOMPARE(queued(),
        (QStringList { "update mirt_sync_costTimeInterval set name = '白天',price = 30.00,start_time = 10,"
                       "end_time = 18,pool_table_type_id = 2 where ( id = 1) and stadium_id = 7;",
            "update mirt_sync_costTimeInterval set name = '晚上',price = 33.33,start_time = 18,"
            "end_time = 24,pool_table_type_id = 2 where ( id = 2) and stadium_id = 7;" }));
}

void TimeIntervalTest::addAndList()
{
    TimeInterval bridge;
    QCOMPARE(bridge.timeIntervalList(3),
        (QJsonObject { { "status", 200 }, { "message", "列表查询成功" }, { "data", QJsonObject() } }));
    QCOMPARE(bridge.addTimeInterval(3, 18, 22, 12.5, "夜场"),
        (QJsonObject { { "status", 200 }, { "message", "添加成功" } }));
    QCOMPARE(
        bridge.timeIntervalList(3).value("data").toObject().value("0").toObject().value("price").toString(),
        QStringLiteral("12.5"));
    // Type 0 lists the bands of all types: the two seeded ones and the one just added.
    QCOMPARE(bridge.timeIntervalList(0).value("data").toObject().size(), 3);
    QCOMPARE(queued().size(), 1);
    // A price of NaN is refused, and the count below stays at three.
    QCOMPARE(bridge.addTimeInterval(3, 1, 2, qQNaN(), "坏").value("status").toInt(), 400);
    QCOMPARE(bands().size(), 3);
}

QTEST_GUILESS_MAIN(TimeIntervalTest)
#include "TimeIntervalTest.moc"
