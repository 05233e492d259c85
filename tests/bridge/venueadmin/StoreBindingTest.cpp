#include "app/state/globals.h"
#include "billing/admin/StoreBindMgr.h"
#include "bridge/stadium/Stadium.h"
#include "services/endpoints/ApiEndpoints.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

// Only the first column is read, so queries that need several join them in SQL, as in "1:张总:1".
QString rows(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    QStringList out;
    if (q.exec(sql))
        while (q.next())
            out << q.value(0).toString();
    return out.join(',');
}

} // namespace

// Binding this PC to a store of the approval service, and the relays of the venue's bridge that
// store what the cloud sends.
class StoreBindingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void bindOncePerRun();
    void bindableStores();
    void accountRecords();
    void officialCodesInOrder();
    void meituanTokensStoredBeforeUse();

private:
    HttpStandIn m_approval;
    std::unique_ptr<TestAppDir> m_dir;
    // Atomic because httplib runs its handlers on threads of its own while the test reads the
    // count.
    std::atomic<int> m_binds { 0 };
    // Guards m_lastBind, which a handler writes and the test thread reads.
    std::mutex m_mutex;
    QJsonObject m_lastBind;
};

void StoreBindingTest::initTestCase()
{
    m_approval.post("/api/stadium/device", [this](const httplib::Request &req, httplib::Response &res) {
        ++m_binds;
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        {
            // Held just for the copy; the answer is put together from the handler's own body.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lastBind = body;
        }
        // toInt() gives 0 for anything but a number, so an id sent as text is unknown as well.
        // Both answers travel with HTTP status 200; the refusal is only in the code field of the
        // JSON.
        const bool known = body.value("stadium_id").toInt() == 10001;
        res.set_content(known ? R"({"code":200})" : R"({"code":404,"message":"门店不存在"})", "application/json");
    });
    m_approval.get("/storebindinfo", [](const httplib::Request &req, httplib::Response &res) {
        // Success is code 0 on this route, unlike the 200 of the device route.
        res.set_content(req.get_param_value("phone") == "13800000001"
                            ? R"({"code":0,"data":[{"stadium_id":10001,"name":"一号馆"}]})"
                            : R"({"code":1,"message":"no"})",
                        "application/json");
    });
    QVERIFY(m_approval.start());
}

void StoreBindingTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase());
    g_strStadiumId = QStringLiteral("10001");
    g_httpTimeoutMs = 5000;
    const std::string base = m_approval.baseUrl().chopped(1).toStdString();
    ApiEndpoints::build(base, base);
}

void StoreBindingTest::cleanupTestCase()
{
    m_approval.stop();
    // init() replaces the directory of each earlier test, so only the last one is left to remove
    // here.
    m_dir.reset();
}

// The order of the calls matters: the refusals have to come before the successful bind, since
// after it every further attempt is answered with "already bound".
void StoreBindingTest::bindOncePerRun()
{
    Stadium stadium;
    QCOMPARE(stadium.bindStore({ { "type", 1 } }).value("message").toString(), QStringLiteral("绑定门店id为空"));
    // A venue id sent as text is no venue: the service refuses 0.
    QJsonObject reply = stadium.bindStore({ { "stadium_id", "10001" }, { "type", 1 } });
    // The service's 404 reaches the caller as 400, with the service's own message passed on in
    // msg.
    QCOMPARE(reply.value("code").toInt(), 400);
    QCOMPARE(reply.value("msg").toString(), QStringLiteral("门店不存在"));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QCOMPARE(m_lastBind.value("stadium_id").toInt(), 0);
        QCOMPARE(m_lastBind.value("version").toString(), QString::number(g_nAppVersion));
        // Read from the same StoreBindMgr instance, so the check holds on whatever machine runs
        // the test.
        QCOMPARE(m_lastBind.value("device_id").toString(),
                 QString::fromStdString(StoreBindMgr::GetInstance().systemInfo().macAddress));
    }
    reply = stadium.bindStore({ { "stadium_id", 10001 }, { "type", 1 } });
    QCOMPARE(reply.value("msg").toString(), QStringLiteral("绑定门店成功"));
    // The count after the successful bind. The next attempt, though for a different store, must be
    // turned down without a request, so the count may not move.
    const int sent = m_binds;
    QCOMPARE(stadium.bindStore({ { "stadium_id", 10002 } }).value("message").toString(), QStringLiteral("已经绑定门店"));
    QCOMPARE(int(m_binds), sent);
}

void StoreBindingTest::bindableStores()
{
    Stadium stadium;
    QJsonObject reply = stadium.getCanBindStoreInfo({ { "phone", "13800000001" } });
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("data").toArray().first().toObject().value("name").toString(), QStringLiteral("一号馆"));
    reply = stadium.getCanBindStoreInfo({ { "phone", "139" } });
    QCOMPARE(reply.value("message").toString(), QStringLiteral("获取可绑定的门店信息失败"));
    // An absent field would also read as an empty array; what counts is that no store is offered
    // after a refusal.
    QCOMPARE(reply.value("data").toArray().size(), 0);
}

void StoreBindingTest::accountRecords()
{
    QVERIFY(QSqlQuery(g_dbLocal).exec("insert into admin (id, account, name, role_id) values (1, 'owner', '老张', 1)"));
    Stadium stadium;
    // One record for an account that exists and one for a new account. The first carries no
    // role_id.
    QCOMPARE(stadium.updateAccountInfo(QJsonDocument::fromJson(R"({"data":[{"id":1,"name":"张总"},
                                          {"id":7,"account":"13800000007","name":"小李","role_id":2}]})")
                                           .object()),
             QJsonObject());
    // Account 1 takes the new name and keeps role 1, so fields that were not sent are left alone;
    // account 7 is added with role 2.
    QCOMPARE(rows("select id || ':' || name || ':' || role_id from admin order by id"), QStringLiteral("1:张总:1,7:小李:2"));
    // Data of the wrong type gets the same empty reply as a good list, so only the row count shows
    // that nothing was stored.
    QCOMPARE(stadium.updateAccountInfo({ { "data", "not a list" } }), QJsonObject());
    QCOMPARE(rows("select count(*) from admin"), QStringLiteral("2"));
}

void StoreBindingTest::officialCodesInOrder()
{
    Stadium stadium;
    QJsonObject reply = stadium.officialQRCode({});
    QCOMPARE(reply.value("status").toInt(), 200);
    // An empty table is no error: the status is 200 and data is an empty object.
    QCOMPARE(reply.value("data").toObject(), QJsonObject());
    QSqlQuery q(g_dbLocal);
    // The sort values run against the ids, so reading the rows by id would put "b" first.
    QVERIFY(q.exec("insert into official_qr_code (id, title, sort) values (1, 'b', 2), (2, 'a', 1)"));
    reply = stadium.officialQRCode({});
    QCOMPARE(reply.value("message").toString(), QStringLiteral("查询成功！"));
    // data is an object keyed by position, so "0" is the code with the lowest sort value, here id
    // 2.
    QCOMPARE(reply.value("data").toObject().value("0").toObject().value("title").toString(), QStringLiteral("a"));
}

void StoreBindingTest::meituanTokensStoredBeforeUse()
{
    // The tokens are kept in columns of the venue's own row, so that row has to exist before they
    // can be stored.
    QVERIFY(QSqlQuery(g_dbLocal).exec("insert into stadium (id, name) values (10001, 'venue')"));
    Stadium stadium;
    const QJsonObject request { { "token", "tk-1" }, { "bid", "b1" }, { "refresh_token", "rt-1" },
        { "timeoutDate", "2027-01-01" }, { "remain_refresh_count", 5 } };
    QCOMPARE(stadium.refreshMeituanToken(request).value("message").toString(), QStringLiteral("设置成功"));
    QCOMPARE(rows("select token || ',' || remain_refresh_count from stadium"), QStringLiteral("tk-1,5"));
    QCOMPARE(g_strMeituanToken, QStringLiteral("tk-1"));
    // Nothing of the tokens goes to the queue.
    QCOMPARE(rows("select count(*) from sql where value like '%tk-1%'"), QStringLiteral("0"));

    // Makes every update of table stadium fail, as if the database refused the write.
    QVERIFY(QSqlQuery(g_dbLocal).exec("create trigger busy before update on stadium begin select raise(abort, 'locked'); end"));
    QJsonObject next = request;
    next.insert("token", "tk-2");
    QCOMPARE(stadium.refreshMeituanToken(next).value("message").toString(), QStringLiteral("设置失败"));
    // The global still holds the token that the table holds; it may change only after the write
    // has succeeded.
    QCOMPARE(g_strMeituanToken, QStringLiteral("tk-1"));
    // The failed write may be logged, but not with the token in the text.
    QCOMPARE(rows("select count(*) from error where value like '%tk-2%'"), QStringLiteral("0"));
}

static RegisterTestClass<StoreBindingTest> registered;
#include "StoreBindingTest.moc"
