/*
 * Tests the cloud service against a real MariaDB from two sides: deductions from member cards,
 * sent by the program's relay job over HTTP, and the venue's light controllers, fetched by the
 * program into its local database. One database server, one HTTP server and one service last for
 * the whole class, and g_strCloudUrl leads the program's requests to them. Card balances are reset
 * before each test and each data row, so every expected balance can be worked out from the same
 * three cards. Some checks call the service directly, where the reply itself is of interest.
 */
#include "tools/devcloud/CloudService.h"
#include "app/state/globals.h"
#include "billing/lights/NetworkLights.h"
#include "services/jobs/ChainMemberJob.h"
#include "support/CloudDatabase.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "tools/devcloud/HttpStandIn.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

// The statement the checkout hands the relay for one card of venue 5.
QString deduction(const QString &amount, int member = 9)
{
    // Both places marked %1 receive the same amount, so the sum taken and the guard agree: for
    // "60.00" the update subtracts 60.00 and requires a balance of at least 60.00.
    return QStringLiteral("update mirt_sync_userMember set balance = balance - %1 where id = %2 and "
                          "stadium_id = 5 and balance >= %1")
        .arg(amount)
        .arg(member);
}

} // namespace

// The stand-in cloud's side of a chain-store close: the home venue's deduction asked by the
// program's own relay job, run on a real MariaDB.
class CloudServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void chainDeduction_data();
    void chainDeduction();
    void repeatedRequestDeductsOnce();
    void lightControllersReachTheProgram_data();
    void lightControllersReachTheProgram();

private:
    QString balances();

    CloudDatabase m_cloud;
    QSqlDatabase m_db;
    HttpStandIn m_http;
    // A pointer because the service is built from the account of the database server, which has to
    // be started first.
    std::unique_ptr<CloudService> m_service;
};

static RegisterTestClass<CloudServiceTest> registered;

void CloudServiceTest::initTestCase()
{
    QVERIFY2(m_cloud.start(), qPrintable(m_cloud.errorText()));
    m_db = m_cloud.open("cloud-service-test");
    QVERIFY(m_db.isOpen());
    m_service = std::make_unique<CloudService>(m_cloud.account());
    m_service->install(m_http);
    QVERIFY(m_http.start());
    g_strCloudUrl = m_http.baseUrl();
}

void CloudServiceTest::init()
{
    // Runs before every data row, so no deduction carries over. Card 9 exists in venues 5 and 6;
    // an update that ignored the venue would show in the balance of 9@6.
    QSqlQuery q(m_db);
    QVERIFY(q.exec("delete from mirt_sync_userMember"));
    QVERIFY(q.exec(
        "insert into mirt_sync_userMember (id,stadium_id,balance) values (9,5,100),(10,5,30),(9,6,100)"));
}

void CloudServiceTest::cleanupTestCase()
{
    // HTTP stops first, so no request can arrive while the database is being taken down.
    m_http.stop();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase("cloud-service-test");
    m_cloud.stop();
}

QString CloudServiceTest::balances()
{
    // Gives one text for all cards, such as "9@5:100.00,10@5:30.00,9@6:100.00", sorted by venue
    // and then card. format() fixes two decimals but also groups thousands with a comma, so seeded
    // balances should stay below 1,000. A failed query yields an empty text, which matches no
    // expected value.
    QSqlQuery q(m_db);
    QStringList list;
    if (q.exec(
            "select concat(id, '@', stadium_id, ':', format(balance, 2)) from mirt_sync_userMember order by "
            "stadium_id, id"))
        while (q.next())
            list << q.value(0).toString();
    return list.join(',');
}

void CloudServiceTest::chainDeduction_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("left");

    QTest::newRow("covered") << QStringList { deduction("60.00") } << 200
                             << "9@5:40.00,10@5:30.00,9@6:100.00";
    // Card 10 is emptied exactly: 30.00 >= 30.00 still passes the guard.
    QTest::newRow("two cards") << QStringList { deduction("60.00"), deduction("30.00", 10) } << 200
                               << "9@5:40.00,10@5:0.00,9@6:100.00";
    // The home venue's balance no longer covers it: nothing of the request is taken.
    QTest::newRow("not covered") << QStringList { deduction("100.01") } << 402
                                 << "9@5:100.00,10@5:30.00,9@6:100.00";
    // The first statement would succeed alone, leaving 40.00. The second asks 30.01 of a card
    // holding 30.00, and card 9 must then be back at 100.00.
    QTest::newRow("second card not covered") << QStringList { deduction("60.00"), deduction("30.01", 10) }
                                             << 402 << "9@5:100.00,10@5:30.00,9@6:100.00";
    // Only the guarded relative update of one card is run.
    QTest::newRow("absolute balance")
        << QStringList { "update mirt_sync_userMember set balance = 0 where id = 9 "
                         "and stadium_id = 5" }
        << 400 << "9@5:100.00,10@5:30.00,9@6:100.00";
    // The shape is right but the guard checks 0.00 while 60.00 is taken, so it would not prevent
    // an overdraft. Such a mismatch is answered 400, as a malformed request, not 402.
    QTest::newRow("guard of another amount")
        << QStringList { "update mirt_sync_userMember set balance = balance - 60.00 where id = 9 and "
                         "stadium_id = 5 and balance >= 0.00" }
        << 400 << "9@5:100.00,10@5:30.00,9@6:100.00";
    QTest::newRow("statement appended")
        << QStringList { deduction("60.00") + "; delete from mirt_sync_userMember" } << 400
        << "9@5:100.00,10@5:30.00,9@6:100.00";
}

void CloudServiceTest::chainDeduction()
{
    QFETCH(QStringList, statements);
    QJsonObject data { { "order_id", 107 }, { "tel", "13800000000" } };
    // Statements sit under the keys "0", "1" and so on, beside order_id and tel in the same
    // object.
    for (int i = 0; i < statements.size(); ++i)
        data.insert(QString::number(i),
            QJsonObject {
                { "sql", statements.at(i) }, { "id", 1 }, { "stadium_id", 5 }, { "member_id", 9 } });
    auto *job = new ChainStoresDeductMembershipBalances;
    job->setTimeoutMs(5000);
    job->setData(data);
    // Both spies are attached before start(), so a quick answer cannot be missed.
    QSignalSpy succeeded(job, &ChainStoresDeductMembershipBalances::deductSucceed);
    QSignalSpy failed(job, &ChainStoresDeductMembershipBalances::deductFail);
    job->start();
    // The limit is well above the job's own timeout of 5 seconds, so an unanswered request can end
    // as a failure of the job first.
    QVERIFY(job->wait(30000));
    // Runs whatever the job has posted to this thread before the results are read.
    QCoreApplication::processEvents();
    // With neither signal recorded, value(0) yields empty defaults, the status reads 0 and the
    // comparison below fails instead of crashing.
    const QJsonObject reply = succeeded.isEmpty() ? failed.value(0).value(0).toJsonObject()
                                                  : succeeded.value(0).value(0).toJsonObject();
    // The job has no parent here and is deleted by hand, which must wait until its run is over.
    delete job;
    QTEST(reply.value("status").toInt(), "status");
    QCOMPARE(succeeded.size() + failed.size(), 1);
    QTEST(balances(), "left");
}

// A request whose answer was lost comes again under the same key: it is answered as before and
// the card is charged once.
void CloudServiceTest::repeatedRequestDeductsOnce()
{
    // The key travels inside the statement's own entry, and both calls pass the identical text.
    const QString request = QString::fromUtf8(QJsonDocument(
        QJsonObject { { "0", QJsonObject { { "sql", deduction("60.00") }, { "request_key", "k-1" } } } })
                                                  .toJson(QJsonDocument::Compact));
    QCOMPARE(m_service->deductChainMember(request).value("status").toInt(), 200);
    // Run afresh, the second deduction would fail its guard, since 40.00 is left and 60.00 is
    // asked. A status of 200 therefore shows that the first answer was repeated.
    QCOMPARE(m_service->deductChainMember(request).value("status").toInt(), 200);
    QCOMPARE(balances(), QStringLiteral("9@5:40.00,10@5:30.00,9@6:100.00"));
}

#include "CloudServiceTest.moc"

void CloudServiceTest::lightControllersReachTheProgram_data()
{
    QTest::addColumn<QString>("venue");
    QTest::addColumn<QStringList>("stored"); // sn,count,device_type,device_serial
    QTest::addColumn<int>("type");

    // Each text is one row of the local sn table: "A1,8,6,3" is controller A1 with count 8, type 6
    // and serial 3. The expected g_nComType of 7 is the type of P1, the second of the two.
    QTest::newRow("two controllers") << "5" << QStringList { "A1,8,6,3", "P1,0,7,4" } << 7;
    // An empty list leaves the venue's controllers as they were.
    QTest::newRow("none registered") << "7" << QStringList { "OLD,4,6,1" } << 0;
}

// The program refills its controllers from the stand-in as it asks the cloud; only the venue's
// own are answered.
void CloudServiceTest::lightControllersReachTheProgram()
{
    QFETCH(QString, venue);
    TestAppDir app;
    QVERIFY(app.buildDatabase());
    // Constructing TestAppDir has put the program-wide state back to its defaults, so the address
    // set in initTestCase must be given again.
    g_strCloudUrl = m_http.baseUrl();
    g_strStadiumId = venue;
    // Starts from 0 so that the row without controllers can show that the type stays unset.
    g_nComType = 0;
    QSqlQuery q(m_db);
    QVERIFY(q.exec("delete from cloud_light_controller"));
    // X9 belongs to venue 6 and must not reach either venue under test.
    QVERIFY(q.exec(
        "insert into cloud_light_controller (stadium_id, device_serial, device_number, device_type, num) "
        "values (5, 3, 'A1', 6, 8), (6, 9, 'X9', 6, 4), (5, 4, 'P1', 7, 0)"));
    // A controller from before the refill: venue 5 must lose it to the new list, venue 7 must keep
    // it.
    QVERIFY(LocalSql::run("insert into sn (sn, count, device_type, device_serial) values ('OLD', 4, 6, 1)"));

    NetworkLights::refillControllers();

    QTEST(LocalSql::column(
              "select sn || ',' || count || ',' || device_type || ',' || device_serial from sn order by id"),
        "stored");
    QTEST(g_nComType, "type");
    // A venue id with SQL behind the number is refused, not answered with the rows of other
    // venues.
    QCOMPARE(m_service->lightControllers("5 or 1=1").value("status").toInt(), 400);
}
