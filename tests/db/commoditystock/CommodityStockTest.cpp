#include "db/tables/commodityInventoryRecord.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QtTest>

#include <memory>

// The stock counts of a commodity: batches left minus units sold to open bills, per area and in
// all, over the rows of commodity 5 only.
class CommodityStockTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_dir.reset(); }
    void counts_data();
    void counts();
    void areaSurplus();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

void CommodityStockTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // Commodity 9 has stock and open sales in every area; none of it may count for commodity 5.
    QVERIFY(LocalSql::runAll({
        "insert into commodityInventoryRecord (commodity_id,area_id,number,surplus) values "
        "(9,1,50,50),(9,2,7,7)",
        "insert into userBuyRecord (commodity_id,area_id,number,is_pay,is_refund) values (9,1,4,0,0)",
    }));
}

void CommodityStockTest::counts_data()
{
    // Batches as "area:number:surplus", purchase lines as "area:number:is_pay:is_refund".
    QTest::addColumn<QStringList>("batches");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("area");
    QTest::addColumn<qint64>("available");
    QTest::addColumn<qint64>("total");

    QTest::newRow("nothing at all") << QStringList() << QStringList() << 1 << qint64(0) << qint64(0);
    QTest::newRow("batches of two areas, used-up and stock-out rows hold nothing") << QStringList { "1:10:4",
        "1:6:6", "1:-3:0", "2:20:20", "1:5:0" } << QStringList() << 1 << qint64(10) << qint64(30);
    QTest::newRow("open sales per area; paid and returned lines are no longer open")
        << QStringList { "1:5:5", "2:15:15" }
        << QStringList { "1:3:0:0", "2:1:0:0", "1:2:1:0", "1:4:0:1", "2:9:1:0" } << 1 << qint64(2)
        << qint64(16);
    QTest::newRow("the other area's view of the same rows")
        << QStringList { "1:5:5", "2:15:15" } << QStringList { "1:3:0:0", "2:1:0:0" } << 2 << qint64(14)
        << qint64(16);
    QTest::newRow("sold beyond the batches goes negative")
        << QStringList { "1:2:2" } << QStringList { "1:5:0:0", "3:1:0:0" } << 1 << qint64(-3) << qint64(-4);
    QTest::newRow("an area with no rows of its own")
        << QStringList { "1:8:8" } << QStringList { "1:1:0:0" } << 4 << qint64(0) << qint64(7);
    QTest::newRow("the default area")
        << QStringList { "0:8:8", "1:2:2" } << QStringList { "0:3:0:0" } << 0 << qint64(5) << qint64(7);
}

void CommodityStockTest::counts()
{
    QFETCH(QStringList, batches);
    QFETCH(QStringList, lines);
    QFETCH(int, area);
    QFETCH(qint64, available);
    QFETCH(qint64, total);

    for (const QString &b : batches) {
        const QStringList v = b.split(':');
        QVERIFY(LocalSql::run(
            QString("insert into commodityInventoryRecord (commodity_id,area_id,number,surplus) "
                    "values (5,%1,%2,%3)")
                .arg(v[0], v[1], v[2])));
    }
    for (const QString &l : lines) {
        const QStringList v = l.split(':');
        QVERIFY(
            LocalSql::run(QString("insert into userBuyRecord (commodity_id,area_id,number,is_pay,is_refund) "
                                  "values (5,%1,%2,%3,%4)")
                              .arg(v[0], v[1], v[2], v[3])));
    }

    const auto counts = tables::commodityInventoryRecord::counts(5, area, "CommodityStockTest", __LINE__);
    QVERIFY(counts.has_value());
    QCOMPARE(counts->available(), available);
    QCOMPARE(counts->totalAvailable(), total);
}

void CommodityStockTest::areaSurplus()
{
    QVERIFY(LocalSql::run("insert into commodityInventoryRecord (commodity_id,area_id,number,surplus) "
                          "values (5,3,4,0),(5,3,-2,0),(6,2,1,1)"));
    QCOMPARE(tables::commodityInventoryRecord::areaSurplus(3, "CommodityStockTest", __LINE__), qint64(0));
    QCOMPARE(tables::commodityInventoryRecord::areaSurplus(2, "CommodityStockTest", __LINE__), qint64(8));
    QCOMPARE(tables::commodityInventoryRecord::areaSurplus(1, "CommodityStockTest", __LINE__), qint64(50));

    // A read that cannot run answers nothing and leaves its error row.
    QVERIFY(LocalSql::run("drop table commodityInventoryRecord"));
    QVERIFY(!tables::commodityInventoryRecord::areaSurplus(1, "CommodityStockTest", __LINE__).has_value());
    QVERIFY(!tables::commodityInventoryRecord::counts(5, 1, "CommodityStockTest", __LINE__).has_value());
    QCOMPARE(LocalSql::column("select count(*) from error where function = 'CommodityStockTest'"),
        QStringList { "2" });
}

QTEST_MAIN(CommodityStockTest)
#include "CommodityStockTest.moc"
