/*
 * Checks the listing from User::chainRefillMemberList() against eight rows, of which the four with
 * type 8 and status 4 count as paid. Each case gives a request, the expected total, the listed
 * prices in order and two sums. Total and sums follow the period alone, so asking for the second
 * page changes only the prices listed.
 */
#include "bridge/user/User.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

// The list of other venues' cards refilled here: only paid refills, newest first, with sums
// over every refill of the period whichever page is shown.
class ChainRefillListTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<TestAppDir>();
        QVERIFY(m_dir->buildDatabase(false));
        // The clock is fixed on the day of the newest rows, so the result doesn't depend on when
        // the test runs.
        SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(15, 0)));
        // The paid rows add up to 100.10 + 50.2 + 30 = 180.30, and their erase_price to 0.5 + 1 =
        // 1.50. Row 4 holds no JSON: it is counted and listed but adds nothing. The rows to be
        // left out carry 999, so one slipping in would show in the sum.
        QVERIFY(LocalSql::runAll({ "insert into stadium (id,name,openTime,closeTime) values (7,'测试球房','10','2')",
            // Paid refills: prices as texts and as numbers, a name with an apostrophe.
            "insert into multipleShopMemberDeduct (id,data,type,status,utime) values "
            "(1,'{\"order_price\":\"100.10\",\"erase_price\":0.5,\"name\":\"O''Brien\"}',8,4,'2026-12-14 10:00:00'),"
            "(2,'{\"order_price\":50.2,\"erase_price\":\"1\"}',8,4,'2026-12-14 11:00:00'),"
            "(3,'{\"order_price\":\"30\"}',8,4,'2026-12-13 11:00:00'),"
            "(4,'not json',8,4,'2026-12-14 12:00:00'),"
            // Not listed: pending, payment sent, failed, another kind.
            "(5,'{\"order_price\":\"999\"}',8,1,'2026-12-14 12:00:00'),"
            "(6,'{\"order_price\":\"999\"}',8,3,'2026-12-14 12:00:00'),"
            "(7,'{\"order_price\":\"999\"}',8,5,'2026-12-14 12:00:00'),"
            "(8,'{\"order_price\":\"999\"}',1,4,'2026-12-14 12:00:00')" }));
    }
    void cleanup() { m_dir.reset(); }
    void cleanupTestCase() { SystemClock::release(); }

    void list_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("total");
        // Holds the prices as JSON text, which keeps the text "30" apart from the number 50.2.
        QTest::addColumn<QString>("orderPrices");
        QTest::addColumn<QString>("freePrice");
        QTest::addColumn<QString>("orderTotalPrice");
        // Rows come by descending id, 4, 3, 2, 1, and not by utime: row 3 is a day older than row
        // 2 but stands before it.
        QTest::newRow("everything") << "{}" << 4 << R"(null,"30",50.2,"100.10")" << "1.50" << "180.30";
        QTest::newRow("second page sums all") << R"({"page": {"page": 2, "limit": 2}})" << 4 << R"(50.2,"100.10")"
                                              << "1.50" << "180.30";
        // Only the number of rows is compared here, so the empty price text isn't an expectation.
        QTest::newRow("size without limit") << R"({"page": {"page": 1, "size": 1}})" << 4 << "" << "1.50" << "180.30";
        // The same date as start and end still covers that whole day, and only row 3 falls on it.
        QTest::newRow("one day") << R"({"timeType": 0, "between": {"start_time": "2026-12-13", "end_time": "2026-12-13"}})"
                                 << 1 << R"("30")" << "0.00" << "30.00";
        // All four rows lie after the start, so a range lacking its end date still lists them all.
        QTest::newRow("range without end") << R"({"timeType": 0, "between": {"start_time": "2026-12-13"}})" << 4
                                           << R"(null,"30",50.2,"100.10")" << "1.50" << "180.30";
        QTest::newRow("nothing in range")
            << R"({"timeType": 0, "between": {"start_time": "2025-01-01", "end_time": "2025-01-02"}})" << 0 << ""
            << "0.00" << "0.00";
    }

    void list()
    {
        QFETCH(QString, request);
        QFETCH(int, total);
        QFETCH(QString, orderPrices);
        QFETCH(QString, freePrice);
        QFETCH(QString, orderTotalPrice);
        const QJsonObject reply = User().chainRefillMemberList(QJsonDocument::fromJson(request.toUtf8()).object());
        QCOMPARE(reply.value("status").toInt(), 200);
        QCOMPARE(reply.value("total").toInt(), total);
        QStringList prices;
        // QJsonDocument can't hold a bare value, so each price is wrapped in an array and the
        // brackets are cut off again: ["30"] becomes "30". A missing price prints as null, because
        // QJsonArray stores an undefined value as null.
        for (const QJsonValue &row : reply.value("data").toArray())
            prices << QString::fromUtf8(QJsonDocument(QJsonArray { row.toObject().value("order_price") })
                                            .toJson(QJsonDocument::Compact))
                          .mid(1)
                          .chopped(1);
        if (QTest::currentDataTag() == QLatin1String("size without limit"))
            QCOMPARE(prices.size(), 1);
        else
            QCOMPARE(prices.join(','), orderPrices);
        // The sums are texts with two decimals, so 1.5 has to arrive as 1.50 and an empty result
        // as 0.00.
        QCOMPARE(reply.value("freePrice").toString(), freePrice);
        QCOMPARE(reply.value("orderTotalPrice").toString(), orderTotalPrice);
    }

private:
    std::unique_ptr<TestAppDir> m_dir;
};

static RegisterTestClass<ChainRefillListTest> registered;
#include "ChainRefillListTest.moc"
