#include "app/state/globals.h"
#include "db/Database.h"
#include "services/SystemClock.h"
#include "support/StatementCount.h"
#include "support/TestAppDir.h"

#include <QSqlQuery>
#include <QtTest>

// Groups of billing records linked by merges and moves, move chains, and played seconds.
class BillingLinksTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void relatedIds_data();
    void relatedIds();
    void exchangeChain_data();
    void exchangeChain();
    void playedSeconds_data();
    void playedSeconds();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

void BillingLinksTest::initTestCase()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    SystemClock::pin(QDateTime(QDate(2024, 3, 5), QTime(14, 0, 0)));
    QSqlQuery q(g_dbLocal);
    const QStringList rows {
        // 12 merged into 15, 15 moved to 18 (the new row points at itself)
        "(12,3,0,15,0,0,0,'',''),(15,2,0,0,18,0,0,'',''),(18,0,0,0,18,0,0,'','')",
        // 20 and 21 merged into 22, 22 moved to 23: a bill of four tables
        "(20,3,0,22,0,0,0,'',''),(21,3,0,22,0,0,0,'',''),(22,2,0,0,23,0,0,'',''),(23,0,0,0,23,0,0,'','')",
        // links that form a cycle
        "(30,2,0,0,31,0,0,'',''),(31,2,0,0,30,0,0,'','')",
        // a record without links
        "(50,0,0,0,0,0,0,'','')",
        // a table moved twice under charge setting 3: 70 -> 71 -> 72
        "(70,2,1,0,71,3,0,'',''),(71,2,1,0,72,3,0,'',''),(72,0,1,0,0,3,0,'','')",
        // moves under charge setting 4 that lead back to each other
        "(40,2,1,0,41,4,0,'',''),(41,2,1,0,40,4,0,'','')",
        // played time: ended, still in play, end not a full time
        "(80,0,0,0,0,0,600,'2024-03-05 10:00:00','2024-03-05 11:00:00'),"
        "(81,0,1,0,0,0,0,'2024-03-05 13:00:00',''),(82,0,1,0,0,0,60,'2024-03-05 13:30:00','2024-03-05')",
    };
    for (const QString &r : rows)
        QVERIFY2(q.exec("insert into billingRecord (id,type,is_charging,merge_id,exchange_id,charge_id,"
                        "stop_billing_second,start,\"end\") values "
                     + r),
            qPrintable(r));
}

void BillingLinksTest::cleanupTestCase()
{
    m_dir.reset();
    SystemClock::release();
}

void BillingLinksTest::relatedIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no links") << "50"
                              << "50";
    QTest::newRow("merged record: itself first") << "12"
                                                 << "12,15,18";
    QTest::newRow("newest record of the move") << "18"
                                               << "18,15,12";
    QTest::newRow("middle record") << "15"
                                   << "15,12,18";
    QTest::newRow("two merges and a move, from a merged one") << "21"
                                                              << "21,22,20,23";
    QTest::newRow("two merges and a move, from the newest") << "23"
                                                            << "23,22,20,21";
    QTest::newRow("cycle of moves ends") << "30"
                                         << "30,31";
    QTest::newRow("unknown id") << "999"
                                << "";
    QTest::newRow("not an id") << "12) or (1=1"
                               << "";
    QTest::newRow("empty") << ""
                           << "";
}

void BillingLinksTest::relatedIds()
{
    QFETCH(QString, id);
    QFETCH(QString, expected);
    const QString ids = Database::relatedBillingIds(id);
    QCOMPARE(ids, expected);
    if (!ids.isEmpty())
        QCOMPARE(
            Database::selectCount("select count(*) as count from billingRecord where id in (" + ids + ")"),
            ids.split(',').size());

    // The links read once for many records give every walk from them the same list without a
    // statement of its own; a walk from a record they do not reach reads the file as before.
    const Database::BillingLinks all
        = Database::readBillingLinks({ 12, 20, 23, 30, 50, 70, 40, 80, 81, 82, 999 });
    {
        StatementCount count;
        QCOMPARE(Database::relatedBillingIds(id, all), expected);
        QCOMPARE(count.total(), 0);
    }
    // Ids close together are read as one stretch of each index, other records in it passed over.
    QCOMPARE(Database::relatedBillingIds(id, Database::readBillingLinks({ 12, 15, 18, 21, 23 })), expected);
    QCOMPARE(Database::relatedBillingIds(id, Database::readBillingLinks({ id.toLongLong() })), expected);
    QCOMPARE(Database::relatedBillingIds(id, Database::readBillingLinks({ 50 })), expected);
    QCOMPARE(Database::relatedBillingIds(id, Database::BillingLinks()), expected);
}

void BillingLinksTest::exchangeChain_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("chargeId");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two moves") << "72"
                               << "3"
                               << "72,71,70";
    QTest::newRow("from the middle") << "71"
                                     << "3"
                                     << "71,70";
    QTest::newRow("other charge setting") << "72"
                                          << "4"
                                          << "72";
    QTest::newRow("no earlier record") << "50"
                                       << "3"
                                       << "50";
    QTest::newRow("cycle ends") << "41"
                                << "4"
                                << "41,40";
    QTest::newRow("charge setting not a number") << "72"
                                                 << "3 or 1=1"
                                                 << "";
}

void BillingLinksTest::exchangeChain()
{
    QFETCH(QString, id);
    QFETCH(QString, chargeId);
    QFETCH(QString, expected);
    QCOMPARE(Database::exchangeChainIds(id, chargeId), expected);
}

void BillingLinksTest::playedSeconds_data()
{
    QTest::addColumn<QString>("ids");
    QTest::addColumn<int>("seconds");

    QTest::newRow("ended, less the pause") << "80" << 3000;
    QTest::newRow("in play counts to now") << "81" << 3600;
    QTest::newRow("end not a full time counts to now") << "82" << 1740;
    QTest::newRow("several") << "80,81,82" << 8340;
    QTest::newRow("no ids") << "" << 0;
    QTest::newRow("unknown ids") << "998,999" << 0;
    QTest::newRow("parts that are not ids skipped") << "80,1) or (1=1" << 3000;
}

void BillingLinksTest::playedSeconds()
{
    QFETCH(QString, ids);
    QFETCH(int, seconds);
    QCOMPARE(Database::billingSeconds(ids), seconds);
}

QTEST_GUILESS_MAIN(BillingLinksTest)
#include "BillingLinksTest.moc"
