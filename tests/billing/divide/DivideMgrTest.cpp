/*
 * Checks how worker commission is split when a booking or sale is recorded and what happens to
 * those rows when the order is settled. divide() writes unsettled rows through
 * Database::addDivede, DivideMgr::UpdateOrderDivide then settles one order, and divideRows() turns
 * the table into text for comparison. The expected amounts rest on the rates and records that
 * init() seeds and on the clock it pins at 12:00.
 */
#include "billing/payment/DivideMgr.h"
#include "app/state/globals.h"
#include "db/Database.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonObject>
#include <QtTest>

// Commission rows written unsettled at booking and sale, settled when their order is paid.
class DivideMgrTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sharesOfABooking();
    void settlesAnOrderOnce();
    void freeBillPaysNoCommission();

private:
    static QStringList rows(const QString &sql) { return LocalSql::column(sql); }
    // One line per row in order of insertion. Joining NULL with || makes the whole text NULL,
    // hence the ifnull around time.
    static QStringList divideRows()
    {
        return rows(
            "select parent_id||'|'||type||'|'||status||'|'||number||'|'||unit_price||'|'||total_price||'|'||"
            "actual_price||'|'||dividePrice||'|'||ifnull(time,'') from divideRecord order by id");
    }
    // workers is a comma-separated list of worker ids. units_id is fixed at 1, so the rate depends
    // on type alone: 10 % for 1 and 2, 20 % for 3.
    static void divide(int parent, int type, double total, const QString &workers)
    {
        Database::addDivede(QJsonObject { { "order_id", "100" }, { "id", parent }, { "unit_price", 0 },
            { "total_price", total }, { "number", 1 }, { "name", "小美" }, { "divedePerson", workers },
            { "units_id", "1" }, { "units_name", "初级" }, { "ItemType", type } });
    }

    std::unique_ptr<TestAppDir> m_dir;
};

void DivideMgrTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = "7";
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(12, 0)));
    const QStringList seeds {
        "insert into worker (id,name) values (1,'小王'),(2,'小李'),(3,'老张')",
        "insert into divide_config (ItemName,ItemType,ItemId,divideRate) values "
        "('初级',2,1,10),('初级',3,1,20),"
        "('饮料',1,1,10)",
        // Order 100: session 10 and the session 11 merged into it; a record booked on the order alone.
        "insert into billingRecord (id,order_id,merge_id) values (10,100,0),(11,0,10),(12,200,0)",
        "insert into assistantRecord "
        "(id,billing_record_id,order_id,number,assistant_money,single_assistant_price) "
        "values (7,10,0,0,35.5,0),(8,11,0,2,40,20),(9,0,100,0,12,0),(20,12,0,0,50,0)",
        "insert into userBuyRecord (id,billing_record_id,number,total_price,buy_unit_price,is_refund) values "
        "(5,10,2,30,15,0),(6,11,1,8,8,1)",
    };
    for (const QString &sql : seeds)
        QVERIFY2(LocalSql::run(sql), qPrintable(sql));
}

void DivideMgrTest::cleanup()
{
    // The pinned clock is shared by the whole process, so it is let go after each test.
    SystemClock::release();
    m_dir.reset();
}

void DivideMgrTest::sharesOfABooking()
{
    // 10 % of 35.5 over three: three decimals, the last takes the rest.
    divide(7, 2, 35.5, "1,2,3");
    // 10 % over three gives 0.033, 0.033 and 0.034. 35.5 × 0.033 = 1.1715 and 35.5 × 0.034 =
    // 1.207, together 3.55, the full 10 %.
    QCOMPARE(rows("select worker_name||'|'||divideRate||'|'||dividePrice||'|'||divideNumber from "
                  "divideRecord order by id"),
        (QStringList { "小王|0.033|1.1715|3", "小李|0.033|1.1715|3", "老张|0.034|1.207|3" }));
}

void DivideMgrTest::settlesAnOrderOnce()
{
    divide(7, 2, 35.5, "1,2,3");
    divide(8, 3, 40, "1");
    divide(8, 2, 40, "2"); // a count-priced record settles its kind-3 rows only
    divide(9, 2, 12, "3");
    divide(5, 1, 30, "1");
    divide(6, 1, 8, "2"); // refunded before settlement
    divide(20, 2, 50, "1"); // another order
    // Empties the queue, so that the counts below cover the settlement and not the bookings before
    // it.
    QVERIFY(LocalSql::run("delete from sql"));

    DivideMgr::GetInstance().UpdateOrderDivide(100, false);
    const QStringList settled = divideRows();
    // Settled rows take number and unit price from their record: record 8 gives 2 and 20, purchase
    // 5 gives 2 and 15. Session 11 counts through its merge into 10. The row of purchase 6 is
    // gone, and order 200's row keeps status 0.
    QCOMPARE(settled,
        (QStringList { "7|2|1|0|0.0|35.5|35.5|1.1715|2024-05-01 12:00:00",
            "7|2|1|0|0.0|35.5|35.5|1.1715|2024-05-01 12:00:00",
            "7|2|1|0|0.0|35.5|35.5|1.207|2024-05-01 12:00:00",
            "8|3|1|2|20.0|40.0|40.0|8.0|2024-05-01 12:00:00", "8|2|0|1|0.0|40.0|0.0|4.0|",
            "9|2|1|0|0.0|12.0|12.0|1.2|2024-05-01 12:00:00", "5|1|1|2|15.0|30.0|30.0|3.0|2024-05-01 12:00:00",
            "20|2|0|1|0.0|50.0|0.0|5.0|" }));
    const QStringList queued = rows("select value from sql order by id");
    // Six rows were settled by four updates, one each for records 7, 8, 9 and 5: the three workers
    // of record 7 share theirs.
    QCOMPARE(queued.filter("update mirt_sync_divideRecord set").size(), 4);
    QCOMPARE(
        queued.filter(QRegularExpression("^delete from mirt_sync_divideRecord .*parent_id = 6")).size(), 1);

    // Settling again later changes nothing.
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(13, 0)));
    DivideMgr::GetInstance().UpdateOrderDivide(100, false);
    // The time column still reads 12:00, so rows already settled are not stamped again.
    QCOMPARE(divideRows(), settled);
}

void DivideMgrTest::freeBillPaysNoCommission()
{
    divide(20, 2, 50, "1,2");
    DivideMgr::GetInstance().UpdateOrderDivide(200, true);
    // With true as second argument the rows are settled, not deleted: status turns 1 while both
    // amounts drop to 0.
    QCOMPARE(rows("select status||'|'||actual_price||'|'||dividePrice from divideRecord order by id"),
        (QStringList { "1|0.0|0.0", "1|0.0|0.0" }));
}

QTEST_MAIN(DivideMgrTest)
#include "DivideMgrTest.moc"
