#include "billing/stock/StockDeduction.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonArray>
#include <QtTest>

#include <memory>

// A settled sale's units leave the batches of their area oldest first; every part taken is a
// profit row of the sale's kind, the paid amount spent at the items' prices in item and batch
// order. A shortfall is told, and a write that fails stops the deduction. Giving an order's units
// back touches only the rows of its own kind.
class StockDeductionTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void deduction_data();
    void deduction();
    void failedBatchUpdateStops();
    void restoreGivesBackOnlyItsOwnKind();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

void StockDeductionTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(15, 0)));
    // Commodity 5 in area 1: batch 3 (2 left, cost 4) and batch 7 (10 left, cost 6); an empty
    // batch before them and a batch in area 2 are never touched. Commodity 8 has one batch of 4.
    QVERIFY(LocalSql::runAll({
        "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values "
        "(1,5,1,6,0,3),(2,5,2,9,9,5),(3,5,1,2,2,4),(7,5,1,10,10,6),(9,8,1,4,4,2.5)",
        "insert into commodity (id,name) values (5,'可乐'),(8,'薯片')",
    }));
}

void StockDeductionTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

void StockDeductionTest::deduction_data()
{
    // Items as "commodity:number:unit price:area"; rows as "number|commodity|price|inventory|order|type".
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("payPrice");
    QTest::addColumn<QStringList>("profits");
    QTest::addColumn<QStringList>("surplus"); // of batches 1,2,3,7,9
    QTest::addColumn<qint64>("missing");

    const QStringList untouched { "0", "9", "2", "10", "4" };
    QTest::newRow("5 at 10, paid 50: both parts carry their share")
        << QStringList { "5:5:10:1" } << 1 << 50.0 << QStringList { "2|5|12|3|40|1", "3|5|12|7|40|1" }
        << QStringList { "0", "9", "0", "7", "4" } << qint64(0);
    QTest::newRow("paid 25: the second part gets the 5 left")
        << QStringList { "5:5:10:1" } << 1 << 25.0 << QStringList { "2|5|12|3|40|1", "3|5|-13|7|40|1" }
        << QStringList { "0", "9", "0", "7", "4" } << qint64(0);
    QTest::newRow("the first batch completes the item exactly")
        << QStringList { "5:2:10:1" } << 1 << 20.0 << QStringList { "2|5|12|3|40|1" }
        << QStringList { "0", "9", "0", "10", "4" } << qint64(0);
    QTest::newRow("two items: the first spends the paid amount, the second carries its cost")
        << QStringList { "8:2:10:1", "5:3:10:1" } << 1 << 20.0
        << QStringList { "2|8|15|9|40|1", "2|5|-8|3|40|1", "1|5|-6|7|40|1" }
        << QStringList { "0", "9", "0", "9", "2" } << qint64(0);
    QTest::newRow("exchange for points: no price, every row a loss of kind 0")
        << QStringList { "5:3:0:1" } << 0 << 0.0 << QStringList { "2|5|-8|3|40|0", "1|5|-6|7|40|0" }
        << QStringList { "0", "9", "0", "9", "4" } << qint64(0);
    QTest::newRow("more than the area holds: every batch emptied, the rest told")
        << QStringList { "5:15:10:1" } << 1 << 150.0 << QStringList { "2|5|12|3|40|1", "10|5|40|7|40|1" }
        << QStringList { "0", "9", "0", "0", "4" } << qint64(3);
    QTest::newRow("no batch in the area at all")
        << QStringList { "8:1:10:2" } << 1 << 10.0 << QStringList() << untouched << qint64(1);
}

void StockDeductionTest::deduction()
{
    QFETCH(QStringList, items);
    QFETCH(int, type);
    QFETCH(double, payPrice);
    QFETCH(QStringList, profits);
    QFETCH(QStringList, surplus);
    QFETCH(qint64, missing);

    QJsonObject value;
    for (const QString &item : items) {
        const QStringList v = item.split(':');
        value.insert(QString::number(value.size()),
            QJsonObject { { "commodity_id", v[0].toInt() }, { "number", v[1].toInt() },
                { "buy_unit_price", v[2].toDouble() }, { "area_id", v[3].toInt() }, { "unit_price", 99 } });
    }
    const StockDeduction::Outcome outcome
        = StockDeduction::commodityInventoryRecordSurplus(value, 40, type, 1, payPrice);
    QVERIFY(outcome.stored);
    qint64 short_ = 0;
    for (const StockDeduction::Shortfall &s : outcome.shortfalls)
        short_ += s.missing;
    QCOMPARE(short_, missing);
    QCOMPARE(outcome.ok(), missing == 0);
    QCOMPARE(
        LocalSql::rows("select number,commodity_id,price,inventory_id,order_id,type from commodityProfit "
                       "order by id"),
        profits);
    QCOMPARE(LocalSql::column("select surplus from commodityInventoryRecord order by id"), surplus);
    QCOMPARE(LocalSql::column("select distinct time from commodityProfit"),
        profits.isEmpty() ? QStringList() : QStringList { "2026-12-14 15:00:00" });
    // Every batch change and every profit row is queued for the cloud's mirror.
    const int batchesChanged = profits.size();
    QCOMPARE(LocalSql::column("select count(*) from sql").value(0).toInt(), batchesChanged + profits.size());
    if (missing != 0)
        QVERIFY(StockDeduction::shortfallMessage(outcome).contains("库存不足"));
}

void StockDeductionTest::failedBatchUpdateStops()
{
    // Batch 7 cannot be written: batch 3's part stays as the caller's to roll back, nothing is
    // taken from later batches and the failure is told.
    QVERIFY(LocalSql::run(
        "create trigger stop before update of surplus on commodityInventoryRecord when old.id = 7 "
        "begin select raise(abort, 'stop'); end"));
    const StockDeduction::Outcome outcome = StockDeduction::commodityInventoryRecordSurplus(
        QJsonObject { { "0",
                          QJsonObject { { "commodity_id", 5 }, { "number", 5 }, { "buy_unit_price", 10 },
                              { "area_id", 1 } } },
            { "1",
                QJsonObject {
                    { "commodity_id", 8 }, { "number", 1 }, { "buy_unit_price", 10 }, { "area_id", 1 } } } },
        40, 1, 0, 60);
    QVERIFY(!outcome.stored);
    QVERIFY(!outcome.ok());
    QCOMPARE(LocalSql::column("select surplus from commodityInventoryRecord where id in (7,9) order by id"),
        QStringList({ "10", "4" }));
    QCOMPARE(LocalSql::column("select count(*) from error"), QStringList { "1" });
}

void StockDeductionTest::restoreGivesBackOnlyItsOwnKind()
{
    // Sale order 40 took 3 units (batch 3's 2, one of batch 7); the exchange row that happens to
    // carry the same number 40 took 2 more from batch 7.
    const auto take = [](int units, int type) {
        return StockDeduction::commodityInventoryRecordSurplus(
            QJsonObject { { "0",
                QJsonObject { { "commodity_id", 5 }, { "number", units }, { "buy_unit_price", 0 },
                    { "area_id", 1 } } } },
            40, type, 0, 0)
            .ok();
    };
    QVERIFY(take(3, 1));
    QVERIFY(take(2, 0));
    QCOMPARE(LocalSql::column("select surplus from commodityInventoryRecord where id in (3,7) order by id"),
        (QStringList { "0", "7" }));

    // Reversing the sale gives back its own 3 units; the exchange's rows stay where they are.
    QVERIFY(StockDeduction::restoreOrder(40));
    QCOMPARE(LocalSql::column("select surplus from commodityInventoryRecord where id in (3,7) order by id"),
        (QStringList { "2", "8" }));
    QCOMPARE(LocalSql::rows("select number,inventory_id,type from commodityProfit order by id"),
        QStringList { "2|7|0" });

    // Taking the exchange back gives back its 2.
    QVERIFY(StockDeduction::restoreOrder(40, StockDeduction::kExchange));
    QCOMPARE(LocalSql::column("select surplus from commodityInventoryRecord where id in (3,7) order by id"),
        (QStringList { "2", "10" }));
    QCOMPARE(LocalSql::column("select count(*) from commodityProfit"), QStringList { "0" });
}

QTEST_MAIN(StockDeductionTest)
#include "StockDeductionTest.moc"
