/*
 * Calls Initialize's relay methods directly, with no cloud behind them, and reads the effect in
 * the local tables. init() stores card 31 twice, as a card of venue 8 and as one of venue 9, and
 * lists only venue 8 in the chain, so each test sees both a row that may change and one that must
 * not. The last tests let resetTableAllSqlSync() fill the sql queue with a table's delete and its
 * rows, which must be queued together or not at all.
 */
#include "app/state/globals.h"
#include "bridge/initialize/Initialize.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QtTest>

#include <memory>

// A chain card's home venue tells this venue of a new balance or of the card's removal; and the
// venue's mirror of whole tables is queued again.
class ChainRelaysTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestAppDir> m_dir;

private slots:
    void init()
    {
        m_dir = std::make_unique<TestAppDir>();
        QVERIFY(m_dir->buildDatabase(false));
        g_strStadiumId = "7";
        // A loopback address, so a request made through this URL does not leave the machine.
        g_strCloudUrl = "http://127.0.0.1:9/";
        g_listChainVenue = QStringList { "8" };
        // Two sessions use the card, one of type 0 and one of type 1, for removals() to tell
        // apart. The queue is emptied last, so the counts in the tests start from zero.
        QVERIFY(LocalSql::runAll({ "insert into userMemberCloud (ids,id,user_id,type,status,balance,stadium_id) values "
                                   "(1,31,21,1,1,50,8)",
            "insert into userMemberCloud (ids,id,user_id,type,status,balance,stadium_id) values (2,31,21,1,1,60,9)",
            "insert into billingRecord (id,type,user_member_cloud_id,user_cloud_id,origin_stadium) values (1,0,31,21,8)",
            "insert into billingRecord (id,type,user_member_cloud_id,user_cloud_id,origin_stadium) values (2,1,31,21,8)",
            "insert into coupon (id,name) values (1,'券')", "delete from sql" }));
    }
    void cleanup() { m_dir.reset(); }

    void balances_data()
    {
        QTest::addColumn<int>("venue");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("home venue") << 8 << "88.5" << QStringList { "88.50", "60.00" };
        // Venue 9 does hold a copy of card 31, but it is not in g_listChainVenue, so even its own
        // row stays at 60.
        QTest::newRow("not of the chain") << 9 << "88.5" << QStringList { "50.00", "60.00" };
        // Text that is not a number as a whole is ignored; neither its leading 1 nor the SQL after
        // it has an effect.
        QTest::newRow("not a number") << 8 << "1;delete from user" << QStringList { "50.00", "60.00" };
        QTest::newRow("empty") << 8 << "" << QStringList { "50.00", "60.00" };
    }
    void balances()
    {
        QFETCH(int, venue);
        QFETCH(QString, balance);
        QFETCH(QStringList, after);
        Initialize::instance().syncBalance(31, venue, balance);
        QCOMPARE(LocalSql::rows("select printf('%.2f',balance) from userMemberCloud order by ids"), after);
        // The new balance came from the card's home venue and is not queued for the cloud again.
        QCOMPARE(LocalSql::rows("select count(*) from sql").value(0), QStringLiteral("0"));
    }

    void removals_data()
    {
        QTest::addColumn<int>("venue");
        QTest::addColumn<bool>("removed");
        QTest::newRow("home venue") << 8 << true;
        QTest::newRow("not of the chain") << 9 << false;
    }
    void removals()
    {
        QFETCH(int, venue);
        QFETCH(bool, removed);
        Initialize::instance().syncDelMember(31, venue);
        // A removal sets status 0 on the copy of the venue that reported it; the row of venue 9
        // with the same card id keeps 1.
        QCOMPARE(LocalSql::rows("select status from userMemberCloud order by ids"),
            (QStringList { removed ? "0" : "1", "1" }));
        // Only the open session lets go of the card.
        QCOMPARE(LocalSql::rows("select user_member_cloud_id||'/'||origin_stadium from billingRecord order by id"),
            (QStringList { removed ? "0/0" : "31/8", "31/8" }));
    }

    void mirrorQueuedAgain_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("queued");
        // The single coupon gives two entries: the delete for the mirror and then the row itself.
        QTest::newRow("mirrored table") << "coupon" << 2;
        QTest::newRow("local copy") << "userCloud" << 0;
        QTest::newRow("no table") << "coupon where 1=1; drop table user" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void mirrorQueuedAgain()
    {
        QFETCH(QString, name);
        QFETCH(int, queued);
        const QJsonObject reply = Initialize::instance().resetTableAllSqlSync(QJsonObject { { "0", name } });
        // A name that is not mirrored is still answered with 200 and echoed under its key; only
        // the queue shows that it was passed over.
        QCOMPARE(reply.value("status").toInt(), 200);
        QCOMPARE(reply.value("0").toString(), name);
        QCOMPARE(LocalSql::rows("select count(*) from sql").value(0), QString::number(queued));
        // The delete has to come first, or the cloud would drop the rows queued before it.
        if (queued)
            QCOMPARE(LocalSql::rows("select value from sql order by id").value(0),
                QStringLiteral("delete from mirt_sync_coupon where stadium_id = 7;"));
    }

    // The queue takes the mirror's delete but not every row after it (a full disk): nothing is
    // queued, or the cloud would drop the rows it never gets again.
    void mirrorKeptWhenTheRowsCannotAllBeQueued()
    {
        // With the coupon from init() this makes 25 rows, enough to need more than the two entries
        // that the trigger lets through.
        for (int i = 2; i <= 25; ++i)
            QVERIFY(LocalSql::run(QString("insert into coupon (id,name) values (%1,'券')").arg(i)));
        QVERIFY(LocalSql::run("create trigger queueFull before insert on sql when (select count(*) from sql) >= 2 "
                              "begin select raise(abort, 'database or disk is full'); end"));
        const QJsonObject reply = Initialize::instance().resetTableAllSqlSync(QJsonObject { { "0", "coupon" } });
        QCOMPARE(reply.value("status").toInt(), 400);
        // The two entries that were accepted must be gone as well, so the whole refill of the
        // queue is undone as one.
        QCOMPARE(LocalSql::rows("select count(*) from sql").value(0), QStringLiteral("0"));
    }
};

static RegisterTestClass<ChainRelaysTest> registered;
#include "ChainRelaysTest.moc"
