#include "app/state/globals.h"
#include "bridge/user/User.h"
#include "bridge/wechat/Wechat.h"
#include "services/HttpMgr.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/HttpStandIn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QtTest>

#include <memory>

// Binding members, assistants, coaches and assistant heads to the venue's WeChat official
// account against the stand-in cloud on loopback.
class WechatTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    // QtTest runs a slot ending in _data first, then the slot of the same name once per row, with
    // init and cleanup around each of those runs.
    void scanBinds_data();
    void scanBinds();
    void followerOfAnotherVenue();
    void notYetScanned();
    void cloudUnreachable();
    void callBacks_data();
    void callBacks();
    void unbinding_data();
    void unbinding();
    void pushedBinding();

private:
    // A query without rows gives an empty string, so a missing row and an empty column compare
    // equal here; where the difference matters, ask for a count.
    QString one(const QString &sql) const { return LocalSql::column(sql).value(0); }
    // The stand-in's records since the test function began.
    QStringList calls(const QString &path) const;
    // With nothing recorded since init, the offset equals the list's size and mid gives an empty
    // list.
    QList<QJsonObject> notices() const { return m_cloud->wechatNotices().mid(m_noticesBefore); }

    std::unique_ptr<TestAppDir> m_dir;
    std::unique_ptr<HttpStandIn> m_http;
    std::unique_ptr<CloudService> m_cloud;
    int m_callsBefore = 0;
    int m_noticesBefore = 0;
};

namespace {

// Number 13800000001 is a member's twice (the second row retired) and a coach's.
const QStringList kFixture {
    "insert into user (id,name,tel,status,openid) values (1,'张三','13800000001',1,''),"
    "(2,'张三旧','13800000001',0,'old'),(3,'李四','13800000002',1,'wx-4'),(4,'无号',NULL,1,'')",
    "insert into assistantUser (id,name,tel,type,openid) values (1,'小美','13900000001',0,'')",
    "insert into coach (id,name,tel,openid) values (1,'王教练','13800000001',''),(2,'赵教练','13700000001','wx-c')",
    "insert into assistantheads (id,name,tel,openid) values (1,'领班','13600000001','')",
    "delete from sql",
};

} // namespace

// One stand-in cloud for the whole case: its stop waits for the kept-alive connections of the
// notice threads.
void WechatTest::initTestCase()
{
    m_http = std::make_unique<HttpStandIn>();
    m_cloud = std::make_unique<CloudService>(CloudService::Database {});
    // The handlers go in before the server starts, and init can take the base URL only from a
    // started server.
    m_cloud->install(*m_http);
    QVERIFY(m_http->start());
}

void WechatTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // The binding notice carries the current time, and scanBinds compares it to the second, so the
    // clock must stand still.
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(9, 30)));
    QVERIFY(LocalSql::runAll(kFixture));
    // The cloud is shared by the whole case, so a follower set by an earlier test would still
    // answer here, and notYetScanned or the refused number could find a binding.
    m_cloud->forgetWechatFollowers();
    m_callsBefore = m_cloud->wechatBindCalls().size();
    m_noticesBefore = m_cloud->wechatNotices().size();
    g_strCloudUrl = m_http->baseUrl();
    // This id shows up in the expected requests: after the comma of the QR code's scene and as
    // stadium_id.
    g_strStadiumId = QStringLiteral("7");
    g_strStadiumName = QStringLiteral("星光台球");
    g_httpGetTimeoutMs = 5000;
}

void WechatTest::cleanup()
{
    // The notice jobs end before their database goes.
    QTRY_VERIFY_WITH_TIMEOUT(!g_bMessageNotificationBusy, 30000);
    m_dir.reset();
}

void WechatTest::cleanupTestCase()
{
    HttpMgr::GetThreadNetworkManager()->clearConnectionCache();
    // The server goes before the service installed on it, so the service outlives whatever the
    // server may still be answering.
    m_http.reset();
    m_cloud.reset();
    SystemClock::release();
}

// Gives the form fields of each call to one path as compact JSON text, in the order recorded.
// QJsonObject keeps its keys sorted, so expected strings must list them alphabetically: openid,
// phone, stadium_id.
QStringList WechatTest::calls(const QString &path) const
{
    QStringList out;
    for (const QJsonObject &call : m_cloud->wechatBindCalls().mid(m_callsBefore))
        if (call.value("path").toString() == path)
            out << QString::fromUtf8(QJsonDocument(call.value("fields").toObject()).toJson(QJsonDocument::Compact));
    return out;
}

void WechatTest::scanBinds_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("tel");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("openids"); // of the table's rows with that number, by id
    QTest::addColumn<QString>("named");   // in the binding notice

    // Every member row of the number is bound, the retired one too; the notice names the active one.
    QTest::newRow("member") << 0 << "13800000001" << "user" << "wx-new,wx-new" << "张三";
    // A type outside 0 to 3 falls back to the member table when binding, whereas relieveWechat
    // refuses the same type 5.
    QTest::newRow("unknown type binds a member") << 5 << "13800000001" << "user" << "wx-new,wx-new" << "张三";
    QTest::newRow("assistant") << 1 << "13900000001" << "assistantUser" << "wx-new" << "小美";
    // The number is the same as in the member row; only the type leads to the coach table.
    QTest::newRow("coach") << 2 << "13800000001" << "coach" << "wx-new" << "王教练";
    QTest::newRow("assistant head") << 3 << "13600000001" << "assistantheads" << "wx-new" << "领班";
}

void WechatTest::scanBinds()
{
    QFETCH(int, type);
    QFETCH(QString, tel);
    QFETCH(QString, table);
    QFETCH(QString, openids);
    QFETCH(QString, named);
    // With true the scan itself reports success; followerOfAnotherVenue passes false and so
    // reaches the direct binding.
    m_cloud->setWechatFollower(tel, "wx-new", true);

    Wechat wechat;
    const QJsonObject code = wechat.wxQrCode(tel);
    QCOMPARE(code.value("status").toInt(), 200);
    QVERIFY(!code.value("data").toObject().value("ticket").toString().isEmpty());
    // The scene joins the number and the venue id with a comma, for example "13800000001,7".
    QCOMPARE(calls("crCode"), QStringList { QString(R"({"scene_str":"%1,7"})").arg(tel) });

    const QJsonObject reply = wechat.wxScanCode(QJsonObject { { "telphone", tel }, { "type", type } });
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("msg").toString(), QStringLiteral("已扫码"));
    QCOMPARE(LocalSql::column("select openid from " + table + " where tel = '" + tel + "' order by id").join(','),
        openids);
    // Only that table changed, and the change is queued for the cloud mirror with the number quoted.
    QCOMPARE(one("select count(*) from coach where openid = 'wx-new'"), table == "coach" ? "1" : "0");
    // The fixture ends by emptying this table, so the count is this binding's alone. Binding both
    // member rows of one number still queues a single statement.
    QCOMPARE(one("select count(*) from sql"), QStringLiteral("1"));
    QVERIFY(one("select value from sql").contains("tel = '" + tel + "'"));

    const QJsonObject notice = QJsonDocument::fromJson(one("select message from wxMessagePush where type = 4").toUtf8()).object();
    QCOMPARE(notice.value("openid").toString(), QStringLiteral("wx-new"));
    QCOMPARE(notice.value("keyword1").toString(), QStringLiteral("星光台球"));
    QCOMPARE(notice.value("keyword2").toString(), QStringLiteral("2026-12-14 09:30:00"));
    QCOMPARE(notice.value("keyword3").toString(), named);
    QCOMPARE(notice.value("tel").toString(), tel);
    QTRY_COMPARE_WITH_TIMEOUT(notices().size(), 1, 10000);
    QCOMPARE(notices().first().value("path").toString(), QStringLiteral("send_member_bind_msg"));
}

void WechatTest::followerOfAnotherVenue()
{
    // The scan says "bound elsewhere" (400): the direct binding runs and its answer is the reply.
    m_cloud->setWechatFollower("13900000001", "wx-a", false);
    Wechat wechat;
    // The type is a string here and a number in scanBinds; both forms must choose the same table.
    const QJsonObject reply = wechat.wxScanCode(QJsonObject { { "telphone", "13900000001" }, { "type", "1" } });
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("msg").toString(), QStringLiteral("绑定成功"));
    QCOMPARE(one("select openid from assistantUser where id = 1"), QStringLiteral("wx-a"));
    QCOMPARE(calls("bindStadium"), QStringList { R"({"stadium_id":"7","telephone":"13900000001"})" });

    // A number the account does not know: refused, the answer kept, nothing bound.
    const QJsonObject refused = wechat.bindingStadium(QJsonObject { { "telphone", "13600000001" }, { "type", 3 } });
    QCOMPARE(refused.value("status").toInt(), 400);
    QCOMPARE(refused.value("message").toString(), QStringLiteral("绑定失败"));
    QCOMPARE(one("select openid from assistantheads where id = 1"), QString());
    QVERIFY(one("select value from error where function = 'Wechat::bindingStadium'").contains("未关注公众号"));
}

void WechatTest::notYetScanned()
{
    Wechat wechat;
    // The number's "&" and "," reach the cloud as part of the number, not as new fields.
    const QJsonObject reply
        = wechat.wxScanCode(QJsonObject { { "telphone", "138&type=9,1" }, { "type", 0 } });
    // A scan still awaited is no error: the status is 200 as for a finished one, and only the text
    // tells them apart.
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("未绑定"));
    QCOMPARE(calls("scanCode"), QStringList { R"({"scene_str":"138&type=9,1","stadium_id":"7"})" });
    QCOMPARE(one("select count(*) from sql"), QStringLiteral("0"));
    QCOMPARE(one("select count(*) from wxMessagePush"), QStringLiteral("0"));
}

void WechatTest::cloudUnreachable()
{
    // A port that was free a moment ago: nothing answers there.
    HttpStandIn closed;
    QVERIFY(closed.start());
    // Points the shared address at the closed port for this test only, since init sets it again
    // before the next one.
    g_strCloudUrl = closed.baseUrl();
    closed.stop();
    Wechat wechat;
    const QJsonObject code = wechat.wxQrCode("13800000001");
    QCOMPARE(code.value("status").toInt(), 400);
    // toInt gives 0 for a missing or non-numeric value, so a positive result proves that a number
    // stands here.
    QVERIFY(code.value("message").toInt() > 0);
    for (const QJsonObject &reply :
        { wechat.wxScanCode(QJsonObject { { "telphone", "13800000001" }, { "type", 0 } }),
            wechat.bindingStadium(QJsonObject { { "telphone", "13800000001" }, { "type", 0 } }) }) {
        QCOMPARE(reply.value("status").toInt(), 400);
        // These two methods give the failure number under "mes", while wxQrCode gives it under
        // "message".
        QVERIFY(reply.value("mes").toInt() > 0);
    }
    // Row 1 holds an empty string, which group_concat keeps as the part before the comma. A NULL
    // would be skipped and give "old", so this also shows that row 1 was left as it was.
    QCOMPARE(one("select group_concat(openid) from user where tel = '13800000001'"), QStringLiteral(",old"));
    QCOMPARE(one("select count(*) from sql"), QStringLiteral("0"));
}

// Each text is a cloud answer with the number and type added to it, as the callbacks receive it.
// The openids column joins user 1, user 2 and coach 2, so ",old,wx-c" means nothing changed.
void WechatTest::callBacks_data()
{
    QTest::addColumn<bool>("direct"); // bindingStadiumCallBack, else wxScanCodeCallBack
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("openids"); // of user rows 1,2 and coach 2
    QTest::addColumn<int>("notices");

    const QString bound = "wx-p,wx-p,wx-c";
    QTest::newRow("scan handed over")
        << false << R"({"status":200,"data":[{"openid":"wx-p"}],"telphone":"13800000001","type":0})" << 200
        << "绑定成功" << bound << 1;
    // An entry with an empty openid is a real value and overwrites both member rows, even "old".
    // The next case has no entry at all and must leave them alone.
    QTest::newRow("empty openid clears, no notice")
        << false << R"({"status":200,"data":[{"openid":""}],"telphone":"13800000001","type":0})" << 200
        << "绑定成功" << ",,wx-c" << 0;
    QTest::newRow("no openid yet")
        << false << R"({"status":200,"data":[],"telphone":"13800000001","type":0})" << 200 << "未绑定"
        << ",old,wx-c" << 0;
    QTest::newRow("direct binding handed over")
        << true << R"({"status":200,"data":[{"openid":"wx-p"}],"telphone":"13800000001","type":"0"})" << 200
        << "绑定成功" << bound << 1;
    // If the quote ended the SQL literal, the condition would hold for any coach and coach 2 would
    // lose "wx-c".
    QTest::newRow("coach's number quoted")
        << true << R"({"status":200,"data":[{"openid":"x' or '1'='1"}],"telphone":"13700000001' or '1'='1","type":2})"
        << 200 << "绑定成功" << ",old,wx-c" << 0;
    QTest::newRow("direct binding without openid")
        << true << R"({"status":400,"msg":"未关注","telphone":"13800000001","type":0})" << 400 << "绑定失败"
        << ",old,wx-c" << 0;
    QTest::newRow("not JSON") << true << "<html>" << 400 << "绑定失败" << ",old,wx-c" << 0;
    // Without a number nothing may be bound (the rows without one would be).
    QTest::newRow("no number")
        << false << R"({"status":200,"data":[{"openid":"wx-p"}],"type":0})" << 200 << "绑定成功" << ",old,wx-c" << 0;
}

void WechatTest::callBacks()
{
    QFETCH(bool, direct);
    QFETCH(QString, text);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, openids);
    QFETCH(int, notices);
    Wechat wechat;
    const QJsonObject reply = direct ? wechat.bindingStadiumCallBack(text) : wechat.wxScanCodeCallBack(text);
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), message);
    // The coalesce makes a NULL openid read as empty, so the joined text keeps one place for each
    // row.
    QCOMPARE(LocalSql::column("select coalesce(openid,'') from user where id in (1,2) union all "
                              "select openid from coach where id = 2")
                 .join(','),
        openids);
    // User 4 has a NULL number. An update that treated a missing number as a match would bind this
    // row.
    QCOMPARE(one("select count(*) from user where id = 4 and openid = ''"), QStringLiteral("1"));
    QCOMPARE(one("select count(*) from wxMessagePush").toInt(), notices);
    // Both rows expecting 400 go through the direct callback, so one function name is enough; the
    // received text must be stored unchanged, even when it is not JSON.
    if (status == 400)
        QCOMPARE(one("select value from error where function = 'Wechat::bindingStadiumCallBack'"), text);
}

void WechatTest::unbinding_data()
{
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("coachOpenid");

    QTest::newRow("coach") << QJsonObject { { "type", 2 }, { "telphone", "13700000001" } } << 200 << "解绑成功！"
                           << "";
    QTest::newRow("no number") << QJsonObject { { "type", 2 }, { "telphone", "" } } << 400 << "参数错误！"
                               << "wx-c";
    QTest::newRow("unknown type") << QJsonObject { { "type", 5 }, { "telphone", "13700000001" } } << 400
                                  << "参数错误！" << "wx-c";
    // The number is taken as plain text and matches no coach, so nothing is cleared, yet the reply
    // is still a success and the statement is queued and reported like a real unbinding.
    QTest::newRow("quote in number") << QJsonObject { { "type", 2 }, { "telphone", "x' or '1'='1" } } << 200
                                     << "解绑成功！" << "wx-c";
}

void WechatTest::unbinding()
{
    QFETCH(QJsonObject, request);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, coachOpenid);
    Wechat wechat;
    const QJsonObject reply = wechat.relieveWechat(request);
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(one("select openid from coach where id = 2"), coachOpenid);
    // A done unbinding is queued for the mirror and told to the cloud.
    QCOMPARE(one("select count(*) from sql"), status == 200 ? "1" : "0");
    // A refused request must stop before both the local change and the call to the cloud.
    QCOMPARE(calls("cancelCode").size(), status == 200 ? 1 : 0);
}

void WechatTest::pushedBinding()
{
    // One number of a member and a coach: both rows bound, each told back to the cloud.
    User user;
    user.userBindNotice("wx-push", "13800000001");
    QCOMPARE(one("select openid from user where id = 1"), QStringLiteral("wx-push"));
    // Unlike a scan, which binds the retired row of the number too, a pushed binding leaves it
    // with its old openid.
    QCOMPARE(one("select openid from user where id = 2"), QStringLiteral("old"));
    QCOMPARE(one("select openid from coach where id = 1"), QStringLiteral("wx-push"));
    // One queued statement for the user table and one for the coach table.
    QCOMPARE(one("select count(*) from sql"), QStringLiteral("2"));
    // The calls back to the cloud may arrive after userBindNotice has returned, so their count is
    // awaited before the first is read.
    QTRY_COMPARE_WITH_TIMEOUT(calls("qt_bind_notice").size(), 2, 10000);
    QCOMPARE(calls("qt_bind_notice").first(),
        QStringLiteral(R"({"openid":"wx-push","phone":"13800000001","stadium_id":"7"})"));

    // A quote in the pushed values stays a character.
    user.userBindNotice("wx'1", "13600000001");
    QCOMPARE(one("select openid from assistantheads where id = 1"), QStringLiteral("wx'1"));
    // Were the quote to end the literal, the condition would be true for any row and members would
    // receive "wx-2".
    user.userBindNotice("wx-2", "x' or '1'='1");
    QCOMPARE(one("select count(*) from user where openid = 'wx-2'"), QStringLiteral("0"));
}

// Constructing this static object registers the class, which has no main of its own here.
static RegisterTestClass<WechatTest> registered;
#include "WechatTest.moc"
