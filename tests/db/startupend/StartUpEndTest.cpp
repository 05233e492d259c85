/*
 * Drives the last start-up steps and the picture sync against a throwaway local database and an
 * HTTP server on loopback. The routes are registered once; before each test, init() builds a new
 * app directory, points the cloud globals at that server and serves a valid empty list. A test
 * then inserts its rows, calls the step under test and reads back tables, files, the `sql` queue
 * and the server's request log. The globals outlive a test, so init() has to set again whatever a
 * test may have changed.
 */
#include "db/StartUpEnd.h"
#include "app/state/globals.h"
#include "db/Database.h"
#include "db/TransactionScope.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <mutex>

namespace {

using LocalSql::run;
using LocalSql::column;

// A short write counts as failure, not just a failed open. The QFile closes when the function
// returns, so the bytes are on disk before the code under test looks at the folder.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// The end of start-up and the official-account pictures, against a loopback stand-in cloud.
class StartUpEndTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() once, then init() and cleanup() around each test, and around
    // each data row of a test that has a matching _data slot.
    void initTestCase();
    void init();
    void cleanup();
    void platformCoupons_data();
    void platformCoupons();
    void ordersOfMergedBills();
    void temporaryOrdersWithAPaymentStay();
    void commitsStartUpAndSkipsVenueStepsWithoutVenue();
    void picturesFollowTheCloudList();
    void pictureListUnchangedWhenTheCloudFails();
    void emptyListRemovesEveryPicture();
    void pictureFileNames_data();
    void pictureFileNames();

private:
    void serveList(int status, const std::string &body);
    int requestsFor(const std::string &path) const;

    HttpStandIn m_http;
    // Guards m_listStatus and m_listBody: the test thread writes them while the list handler reads
    // them on a server thread.
    mutable std::mutex m_mutex;
    int m_listStatus = 200;
    std::string m_listBody;
    // Replaced in init() and dropped in cleanup(), so rows and files of one test cannot reach the
    // next.
    std::unique_ptr<TestAppDir> m_dir;
};

// The list handler reads the members at request time, so serveList() changes the answer without a
// new route. Starting the server comes last, and init() depends on it for the port.
void StartUpEndTest::initTestCase()
{
    m_http.get("/api/get_public_img", [this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(m_mutex);
        res.status = m_listStatus;
        res.set_content(m_listBody, "application/json");
    });
    // The body repeats the requested name, "PNG:b.png" for /pics/b.png, so a test can tell which
    // picture ended up in a file. The name missing.png stands for a download that fails.
    m_http.get(R"(/pics/(.*))", [](const httplib::Request &req, httplib::Response &res) {
        if (req.matches[1] == "missing.png") {
            res.status = 404;
            return;
        }
        res.set_content("PNG:" + std::string(req.matches[1]), "image/png");
    });
    QVERIFY(m_http.start());
}

void StartUpEndTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = QStringLiteral("7");
    // platformCoupons() fills both values; left over, they would change which coupons a later
    // clean-up keeps.
    g_strDouyinAccountId.clear();
    g_strMeituanToken.clear();
    g_jsonEnvProduction.insert("cloudScheme", QStringLiteral("http"));
    // The host carries the port as well, since the server's port is known only once it runs.
    g_jsonEnvProduction.insert("cloudHost", QStringLiteral("127.0.0.1:%1").arg(m_http.port()));
    // Without this, requestsFor() would also count requests made by earlier tests.
    m_http.clearSeen();
    // A successful answer with no pictures is the default; emptyListRemovesEveryPicture() relies
    // on it.
    serveList(200, R"({"status":200,"data":[]})");
}

void StartUpEndTest::cleanup()
{
    m_dir.reset();
}

void StartUpEndTest::serveList(int status, const std::string &body)
{
    // Both values change under one lock, so a request cannot pair the new status with the old
    // body.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listStatus = status;
    m_listBody = body;
}

int StartUpEndTest::requestsFor(const std::string &path) const
{
    int n = 0;
    for (const HttpStandIn::Seen &s : m_http.seen())
        n += s.path == path ? 1 : 0;
    return n;
}

// Each row lists what remains of the five coupons inserted by the test. Ticket 1001 with is_union
// 0 survives only with a Douyin account, ticket 1000 with is_union 0 only with a Meituan token.
// Rows with is_union 1, and the unrelated ticket 5, stay in all four cases.
void StartUpEndTest::platformCoupons_data()
{
    QTest::addColumn<QString>("douyinAccount");
    QTest::addColumn<QString>("meituanToken");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("no platform") << "" << "" << QStringList({"5:0", "1000:1", "1001:1"});
    QTest::newRow("douyin only") << "acc-1" << "" << QStringList({"5:0", "1000:1", "1001:0", "1001:1"});
    QTest::newRow("meituan only") << "" << "tok-1" << QStringList({"5:0", "1000:0", "1000:1", "1001:1"});
    QTest::newRow("both") << "acc-1" << "tok-1" << QStringList({"5:0", "1000:0", "1000:1", "1001:0", "1001:1"});
}

void StartUpEndTest::platformCoupons()
{
    QFETCH(QString, douyinAccount);
    QFETCH(QString, meituanToken);
    QFETCH(QStringList, left);
    QVERIFY(run("insert into coupon (ticket_id,is_union) values (1000,0),(1000,1),(1001,0),(1001,1),(5,0)"));
    g_strDouyinAccountId = douyinAccount;
    g_strMeituanToken = meituanToken;

    StartUpEnd::tidyPlatformCoupons();

    QCOMPARE(column("select ticket_id || ':' || is_union from coupon order by ticket_id, is_union"), left);
    // Each delete that removed rows is queued for the cloud copy.
    QCOMPARE(column("select value from sql").size(), 5 - left.size());
}

// Order 1 has type 1 and a paid billing record of type 3, so it is closed with status 7 and takes
// over the record's payment time. Order 2 differs by being unpaid and order 3 by its own type 2;
// both must keep status 0.
void StartUpEndTest::ordersOfMergedBills()
{
    QVERIFY(run("insert into orders (id,type,status) values (1,1,0),(2,1,0),(3,2,0)"));
    QVERIFY(run("insert into billingRecord (order_id,type,is_pay,payTime,pay_time) values "
                "(1,3,1,1716200000,'2024-05-20 12:00:00'),(2,3,0,0,''),(3,3,1,1716200000,'2024-05-20 12:00:00')"));

    StartUpEnd::closeOrdersOfMergedBills();

    // In SQLite, joining text with NULL gives NULL, so without coalesce an order lacking a
    // pay_time would lose its whole line.
    QCOMPARE(column("select id || ':' || status || ':' || payTime || ':' || coalesce(pay_time,'') from orders order by id"),
             QStringList({"1:7:1716200000:2024-05-20 12:00:00", "2:0:0:", "3:0:0:"}));
    const QStringList queued = column("select value from sql");
    // One order changed, so one statement is queued, and it names the cloud table instead of the
    // local one.
    QCOMPARE(queued.size(), 1);
    QVERIFY2(queued.first().contains("mirt_sync_orders") && queued.first().contains("status = 7"), qPrintable(queued.first()));
}

void StartUpEndTest::temporaryOrdersWithAPaymentStay()
{
    // 1 abandoned; 2 paying, 3 paid online, 5 refunding; 4 whose payment failed; 6 paid; 7 parked.
    QVERIFY(run("insert into orders (id,type,status,is_temporary) values (1,2,0,1),(2,3,0,1),(3,4,0,1),"
                "(4,2,0,1),(5,6,0,1),(6,2,1,1),(7,2,0,0)"));
    // Order 4 gets two failed payments, which checks that several records for one order do not
    // report it twice.
    QVERIFY(run("insert into online_pay_order_record (order_id,orders_tb_id,status) values "
                "('a',2,1),('b',3,8),('c',4,9),('d',5,1017),('e',4,9)"));
    QStringList removed;
    // The callback just notes the order and deletes nothing, so all seven rows are still there for
    // the later count.
    StartUpEnd::connectRemoveTemporaryOrder([&removed](const QJsonObject &order) {
        removed << QString::number(order.value("id").toInt()) + ":" + QString::number(order.value("type").toInt());
    });
    StartUpEnd::removeTemporaryOrders();
    // The callback holds a reference to the local list, so it has to be disconnected before the
    // test returns.
    StartUpEnd::connectRemoveTemporaryOrder(nullptr);
    // Orders 6 and 7 appear neither here nor among the kept ones: 6 already has status 1 and 7 is
    // not marked temporary.
    QCOMPARE(removed, QStringList({ "1:2", "4:2" }));
    // The ones kept for their payment are named for the cashier.
    QCOMPARE(StartUpEnd::keptTemporaryOrders(), QList<qint64>({ 2, 3, 5 }));

    // Not connected: every order stays and the start goes on.
    StartUpEnd::removeTemporaryOrders();
    QCOMPARE(column("select count(*) from orders"), QStringList { "7" });
}

void StartUpEndTest::commitsStartUpAndSkipsVenueStepsWithoutVenue()
{
    // An empty venue id is the condition under test: the commit must still happen, while the cloud
    // database stays closed and no picture list is requested.
    g_strStadiumId.clear();
    {
        TransactionScope startUp("start-up");
        QVERIFY(run("insert into orders (id,type,status) values (9,1,0)"));
        StartUpEnd::run(startUp);
    }
    // The row is in the file for any other reader: the start-up transaction was committed.
    {
        // A second connection does not see uncommitted rows of the first, so finding order 9 here
        // proves the commit. The block ends before removeDatabase() because Qt wants no query or
        // handle of that connection alive by then.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other-reader");
        other.setDatabaseName(g_dbLocal.databaseName());
        QVERIFY(other.open());
        QSqlQuery q(other);
        QVERIFY(q.exec("select count(*) from orders where id = 9") && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
    }
    QSqlDatabase::removeDatabase("other-reader");
    QVERIFY(!g_dbCloud.isOpen());
    QCOMPARE(requestsFor("/api/get_public_img"), 0);
}

void StartUpEndTest::picturesFollowTheCloudList()
{
    const QString img = m_dir->filePath("img");
    QVERIFY(QDir().mkpath(img));
    QVERIFY(writeFile(img + "/a.png", "kept"));
    QVERIFY(writeFile(img + "/z.png", "old"));
    QVERIFY(writeFile(m_dir->filePath("keep-me.txt"), "outside"));
    // Three starting cases: 'a' is still in the cloud list, 'z' is gone from it with its file
    // inside the folder, and 'y' is gone from it with a file outside the folder. The two-argument
    // arg() replaces both places in one pass, so a percent sign in the first path is not expanded
    // again.
    QVERIFY(run(QStringLiteral("insert into official_qr_code (id,md5,imgurl,title,sort) values "
                               "(1,'a','%1/a.png','公众号',1),(2,'z','%1/z.png','旧',2),(3,'y','%2','外',3)")
                    .arg(img, m_dir->filePath("keep-me.txt"))));
    const std::string base = "http://127.0.0.1:" + std::to_string(m_http.port()) + "/pics/";
    // The list holds a known digest, a new picture, one whose download gives 404, and one whose
    // last part contains encoded backslashes (%5C) and parent steps.
    serveList(200, R"({"status":200,"data":[)"
                   R"({"md5":"a","imgurl":")" + base + R"(a.png","type":"1","info":"i","title":"公众号","sort":1},)"
                   R"({"md5":"b","imgurl":")" + base + R"(b.png","type":"2","info":"扫码关注","title":"视频号","sort":2},)"
                   R"({"md5":"c","imgurl":")" + base + R"(missing.png","type":"2","info":"","title":"丢失","sort":3},)"
                   R"({"md5":"d","imgurl":")" + base + R"(..%5C..%5Cevil.png","type":"2","info":"","title":"怪名","sort":4}]})");

    Database::officialQRCode();

    // Entry 'c' with sort 3 is missing because its download failed; the failure does not stop 'd'
    // after it.
    QCOMPARE(column("select md5 from official_qr_code order by sort"), QStringList({"a", "b", "d"}));
    QCOMPARE(requestsFor("/pics/a.png"), 0); // known by its digest
    QCOMPARE(column("select title || '|' || info || '|' || type from official_qr_code where md5 = 'b'"),
             QStringList({QStringLiteral("视频号|扫码关注|2")}));
    const QString bPath = column("select imgurl from official_qr_code where md5 = 'b'").value(0);
    QCOMPARE(bPath, img + "/b.png");
    QFile b(bPath);
    QVERIFY(b.open(QIODevice::ReadOnly));
    QCOMPARE(b.readAll(), QByteArray("PNG:b.png"));
    // The odd address is stored under a plain name inside the folder.
    const QString dPath = column("select imgurl from official_qr_code where md5 = 'd'").value(0);
    QCOMPARE(QFileInfo(dPath).absolutePath(), QFileInfo(img).absoluteFilePath());
    QVERIFY(QFile::exists(dPath));
    // No row and no file for a failed download; it is tried again next time.
    QVERIFY(!QFile::exists(img + "/missing.png"));
    QCOMPARE(requestsFor("/pics/missing.png"), 1);
    // Dropped pictures go with their files, but nothing outside the folder is removed.
    QVERIFY(QFile::exists(img + "/a.png"));
    QVERIFY(!QFile::exists(img + "/z.png"));
    QVERIFY(QFile::exists(m_dir->filePath("keep-me.txt")));
    QCOMPARE(column("select value from sql").size(), 0); // local only
}

// Two kinds of failure are tried: HTTP status 500, and HTTP 200 with status 400 inside the JSON.
// The second also carries an empty data array, which under an inner status of 200 would clear the
// table, so the inner status has to be checked before the list is applied.
void StartUpEndTest::pictureListUnchangedWhenTheCloudFails()
{
    const QString img = m_dir->filePath("img");
    QVERIFY(QDir().mkpath(img));
    QVERIFY(writeFile(img + "/a.png", "kept"));
    QVERIFY(run(QStringLiteral("insert into official_qr_code (id,md5,imgurl) values (1,'a','%1/a.png')").arg(img)));
    serveList(500, "{}");
    Database::officialQRCode();
    serveList(200, R"({"status":400,"data":[]})");
    Database::officialQRCode();
    QCOMPARE(column("select md5 from official_qr_code"), QStringList({"a"}));
    QVERIFY(QFile::exists(img + "/a.png"));
}

void StartUpEndTest::emptyListRemovesEveryPicture()
{
    const QString img = m_dir->filePath("img");
    QVERIFY(QDir().mkpath(img));
    QVERIFY(writeFile(img + "/a.png", "a"));
    QVERIFY(writeFile(img + "/b.png", "b"));
    QVERIFY(run(QStringLiteral("insert into official_qr_code (md5,imgurl) values ('a','%1/a.png'),('b','%1/b.png')").arg(img)));
    Database::officialQRCode();
    QCOMPARE(column("select count(*) from official_qr_code"), QStringList({"0"}));
    QVERIFY(!QFile::exists(img + "/a.png"));
    QVERIFY(!QFile::exists(img + "/b.png"));
}

// A name is kept when the last part of the address is plain, or when the address has no slash at
// all. A parent step, backslashes, a query or an empty last part lead to a derived name.
void StartUpEndTest::pictureFileNames_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name"); // empty: a derived name
    QTest::newRow("plain") << "https://cdn.example/qr/wx_01.png" << "wx_01.png";
    QTest::newRow("no slash") << "wx.jpg" << "wx.jpg";
    QTest::newRow("parent") << "https://cdn.example/qr/.." << "";
    QTest::newRow("backslashes") << "https://cdn.example/..\\..\\evil.png" << "";
    QTest::newRow("query") << "https://cdn.example/a.png?x=1" << "";
    QTest::newRow("empty last part") << "https://cdn.example/qr/" << "";
}

void StartUpEndTest::pictureFileNames()
{
    QFETCH(QString, address);
    QFETCH(QString, name);
    const QString path = Database::pictureFilePath(address);
    const QFileInfo info(path);
    // Holds for each address, odd or plain: the file lies directly in the img folder. Paths are
    // compared as text, so the folder need not exist.
    QCOMPARE(info.absolutePath(), QFileInfo(m_dir->filePath("img")).absoluteFilePath());
    if (!name.isEmpty())
        QCOMPARE(info.fileName(), name);
    else
        QVERIFY2(QRegularExpression("^[0-9a-f]{32}\\.[a-z0-9]{1,5}$").match(info.fileName()).hasMatch(), qPrintable(path));
    QCOMPARE(Database::pictureFilePath(address), path); // the same address, the same file
}

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(StartUpEndTest)
#include "StartUpEndTest.moc"
