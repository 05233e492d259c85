/*
 * Drives Bill::Billing against a database built once for the whole class and compares its return
 * values with the rows and notices it leaves behind. The _data slots supply table rows, and QtTest
 * calls the matching slot once for each. initTestCase fixes the time zone, the clock and the popup
 * factory that the later expectations depend on. Because the database is shared, a test clears the
 * tables it counts before acting.
 */
#include "app/state/globals.h"
#include "billing/pass/Billing.h"
#include "billing/kernel/Money.h"
#include "services/SystemClock.h"
#include "services/notices/NotifyManager.h"
#include "support/LocalSql.h"
#include "support/RecordedPopup.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QtTest>

#include <ctime>

// The payment lines of a bill as payRecord rows, the serial-port row lookup, and setting the
// clock through the deployment's time tool.
class PayLinesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void paymentLines_data();
    void paymentLines();
    void serialPortRow();
    void syncClock_data();
    void syncClock();

private:
    // Lives from initTestCase to cleanupTestCase, so rows written by one test are still there for
    // the next.
    std::unique_ptr<TestAppDir> m_dir;
};

static RegisterTestClass<PayLinesTest> registered;

void PayLinesTest::initTestCase()
{
    // The expected stamp 1714532400 is 11:00 on 2024-05-01 at UTC+8, that is 03:00 UTC. In another
    // zone the pinned local time would give a different number. tzset makes the C library read the
    // new TZ.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    m_dir = std::make_unique<TestAppDir>();
    // A failure here makes QtTest skip the test functions, so none runs without its tables.
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = "7";
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(11, 0, 0)));
    // Notices become RecordedPopup objects, whose shown() list syncClock reads back.
    NotifyManager::instance()->setPopupFactory([](int) { return new RecordedPopup; });
}

void PayLinesTest::cleanupTestCase()
{
    NotifyManager::instance()->setPopupFactory(nullptr);
    m_dir.reset();
}

void PayLinesTest::paymentLines_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("refund");
    QTest::addColumn<QString>("failOn"); // a money value whose insert fails
    QTest::addColumn<QString>("total");
    QTest::addColumn<QStringList>("written"); // pay_type money status

    const QString two
        = R"({"0":{"money":30,"type":3},"1":{"money":20,"type":1,"is_online_pay":1,"online_id":9}})";
    QTest::newRow("two lines taken") << two << "1" << 0 << ""
                                     << "50.00" << QStringList { "3 30.00 0", "1 20.00 0" };
    // A refund flips the sign of each stored amount and sets status 1, yet the returned total
    // keeps the sign of the input: 30 and 20 are stored as -30 and -20, and the total stays 50.00.
    QTest::newRow("two lines given back") << two << "1" << 1 << ""
                                          << "50.00" << QStringList { "3 -30.00 1", "1 -20.00 1" };
    // The flip applies to negative input too, so -30 is stored as 30.00, still with status 1.
    QTest::newRow("a negative line given back") << R"({"0":{"money":-30,"type":3}})"
                                                << "1" << 1 << ""
                                                << "-30.00" << QStringList { "3 30.00 1" };
    // Without the refund flag the amount keeps its sign, but a negative one still gets status 1.
    QTest::newRow("a negative line taken") << R"({"0":{"money":-30,"type":3}})"
                                           << "2" << 0 << ""
                                           << "-30.00" << QStringList { "3 -30.00 1" };
    // Kind 5 gets status 1 even for a positive amount that is not a refund.
    QTest::newRow("card refill") << R"({"0":{"money":100,"type":1}})"
                                 << "5" << 0 << ""
                                 << "100.00" << QStringList { "1 100.00 1" };
    // A total of zero does not suppress the rows: 10 + -10 returns 0.00 and both lines are stored.
    QTest::newRow("10 then -10: both written") << R"({"0":{"money":10,"type":3},"1":{"money":-10,"type":3}})"
                                               << "1" << 0 << ""
                                               << "0.00" << QStringList { "3 10.00 0", "3 -10.00 1" };
    QTest::newRow("key 4, pay type 0 and money 0 ignored")
        << R"({"0":{"money":0,"type":3},"1":{"money":15,"type":0},"2":{"money":12345.67,"type":4},)"
           R"("4":{"money":40,"type":3}})"
        << "6" << 0 << ""
        << "12345.67" << QStringList { "4 12345.67 0" };
    QTest::newRow("a failed line does not count") << two << "1" << 0 << "20"
                                                  << "30.00" << QStringList { "3 30.00 0" };
}

void PayLinesTest::paymentLines()
{
    QFETCH(QString, lines);
    QFETCH(QString, kind);
    QFETCH(int, refund);
    QFETCH(QString, failOn);
    QFETCH(QString, total);
    QFETCH(QStringList, written);

    // The sql table is the queue counted at the end, so leftovers from an earlier row would spoil
    // both comparisons.
    QVERIFY(LocalSql::runAll({ "delete from payRecord", "delete from sql" }));
    // The trigger aborts only the insert whose money equals failOn. With 20, the 30 line is stored
    // and the 20 line is neither stored, queued nor added to the total.
    if (!failOn.isEmpty())
        QVERIFY(LocalSql::run("create trigger refuse_pay before insert on payRecord when new.money = "
            + failOn + " begin select raise(abort, 'refused'); end"));
    const double paid
        = Bill::Billing().pay(QJsonDocument::fromJson(lines.toUtf8()).object(), "12", kind, refund, 5);
    // Dropped before the comparisons, since a failing QCOMPARE returns at once and would leave the
    // trigger in place for the next row.
    LocalSql::run("drop trigger if exists refuse_pay");

    QCOMPARE(Money::fixed(paid), total);
    QCOMPARE(
        LocalSql::column("select pay_type || ' ' || printf('%.2f',money) || ' ' || status from payRecord "
                         "order by id"),
        written);
    // Every row is the bill's, stamped with the time of the call, and queued for the cloud.
    QCOMPARE(LocalSql::column("select distinct billing_record_id || ' ' || type || ' ' || user_id || ' ' || "
                              "is_pay || ' ' || date || ' ' || dateTime from payRecord"),
        written.isEmpty() ? QStringList()
                          : QStringList { "12 " + kind + " 5 1 2024-05-01 11:00:00 1714532400" });
    QCOMPARE(LocalSql::column("select count(*) from sql where value like '%payRecord%'"),
        QStringList { QString::number(written.size()) });
}

void PayLinesTest::serialPortRow()
{
    QVERIFY(LocalSql::run("insert into serialPort (id,number,use_type,status) values (3,12,2,1)"));
    QCOMPARE(Bill::Billing().serialPortRow(3),
        (QJsonObject { { "id", 3 }, { "number", 12 }, { "useType", 2 }, { "status", 1 } }));
    // An id with no row gives an empty object.
    QCOMPARE(Bill::Billing().serialPortRow(4), QJsonObject());
}

void PayLinesTest::syncClock_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("notice");

    QTest::newRow("the tool sets the clock") << "true" << true << "";
    // The command starts but exits with a nonzero status, which gives the notice ending in 1; a
    // command that is empty or cannot be started gives the one ending in 2.
    QTest::newRow("the tool fails") << "false" << false << "请检查网络是否正常连接1";
    QTest::newRow("no tool configured") << "" << false << "请检查网络是否正常连接2";
    QTest::newRow("the tool is missing")
        << "/nonexistent/clock-tool --now" << false << "请检查网络是否正常连接2";
}

void PayLinesTest::syncClock()
{
    QFETCH(QString, command);
    QFETCH(bool, set);
    QFETCH(QString, notice);

    m_dir->setConfig("CLOCK", "syncCommand", command);
    // The list is shared between rows, so notices from the previous one must go first.
    RecordedPopup::shown().clear();
    QCOMPARE(Bill::Billing().syncClock(), set);
    QStringList shown;
    for (const NotifyItem &item : RecordedPopup::shown())
        shown << item.title + ' ' + item.content;
    // A failure must show exactly one notice and a success none.
    QCOMPARE(shown, notice.isEmpty() ? QStringList() : QStringList { "网络异常 " + notice });
}

#include "PayLinesTest.moc"
