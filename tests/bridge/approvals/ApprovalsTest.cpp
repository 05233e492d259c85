#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "bridge/pooltable/ApprovalAuthCodeMgr.h"
#include "bridge/pooltable/PoolTable.h"
#include "services/HttpMgr.h"
#include "services/SnowflakeGuidMgr.h"
#include "services/SystemClock.h"
#include "services/endpoints/ApiEndpoints.h"
#include "services/remote/RemoteCommandTable.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <map>
#include <mutex>

// The approval codes (static and one-time), requests for review and their reviews, the list of
// approvals, and removing an assistant with a code, a permission or an approved request. The
// approval service is a loopback stand-in that records the form posts.
class ApprovalsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    // Released here, while m_forms and its mutex still exist. Members are destroyed in reverse
    // order of declaration, so without this the forms and the mutex, which the handlers use, would
    // go before the service.
    void cleanupTestCase() { m_service.reset(); }

    void firstStartSeeds_data();
    void firstStartSeeds();
    void shortPoolIsToppedUp_data();
    void shortPoolIsToppedUp();
    void oneTimeCodeIsReplacedOnUse();
    void staticCodeChange_data();
    void staticCodeChange();
    void codeUseRefusals();
    void codeListForAdministratorsOnly();
    void usedCodeListedForAdministratorsOnly_data();
    void usedCodeListedForAdministratorsOnly();

    void requestForReview();
    void clockSetBackRefusesRequests();
    void listFilters_data();
    void listFilters();
    void cancellingOnlyPendingRequests();
    void reviewsMoveOnlyPendingRequests_data();
    void reviewsMoveOnlyPendingRequests();

    void removalAuthorisesFirst_data();
    void removalAuthorisesFirst();
    void removalWithCode();
    void directRemovalFinishesFirst();
    void approvedReviewRemovesServingAssistant();

private:
    static QJsonObject json(const char *text) { return QJsonDocument::fromJson(text).object(); }
    static QStringList rows(const QString &sql) { return LocalSql::column(sql); }
    // One instance for the whole process. It outlives each case's database, so init has to call
    // Start() again after building a new one.
    static ApprovalAuthCodeMgr &codes() { return ApprovalAuthCodeMgr::GetInstance(); }
    // Reads the codes in the manager's memory, in contrast to rows(), which asks the table.
    static QStringList heldCodes();
    static QString oneTimeCode();
    // Waits until the stand-in has seen `count` posts to the path.
    bool postsArrive(const std::string &path, int count);
    using Form = std::multimap<std::string, std::string>;
    // Returns copies, so a caller can look through the forms without holding the mutex.
    std::vector<Form> postsTo(const std::string &path);
    // A session with order "T-100" (billing record 7 on table 3) and the assistant records 21
    // (serving) and 22 (finished), each with commission rows.
    void seedSession();

    // Made in init and dropped in cleanup, so each data row has its own directory and database.
    std::unique_ptr<TestAppDir> m_dir;
    std::unique_ptr<HttpStandIn> m_service;
    // The decoded form fields of each post, in order.
    std::mutex m_formsMutex;
    // Path and fields of each post. Handlers append while a test may be reading, so access goes
    // through m_formsMutex.
    std::vector<std::pair<std::string, std::multimap<std::string, std::string>>> m_forms;
    std::multimap<std::string, std::string> lastForm(const std::string &path)
    {
        std::lock_guard<std::mutex> lock(m_formsMutex);
        for (auto it = m_forms.rbegin(); it != m_forms.rend(); ++it)
            if (it->first == path)
                return it->second;
        return {};
    }
    static QString field(const std::multimap<std::string, std::string> &form, const char *key)
    {
        auto found = form.find(key);
        return found == form.end() ? QStringLiteral("<none>") : QString::fromStdString(found->second);
    }
};

void ApprovalsTest::initTestCase()
{
    // Needed before a test uses DispatchSignalMessage or asks the command table for a route.
    RemoteCommands::install();
    m_service = std::make_unique<HttpStandIn>();
    // The same handler serves the three paths: new codes, used codes and requests for review. It
    // stores the form and answers with code 200.
    for (const char *path : { "/api/qtauht/add_approval_auth_code", "/api/qtauht/up_approval_auth_code",
             "/api/qtauht/add_auth_approval" })
        m_service->postForm(path, [this](const httplib::Request &req, httplib::Response &res) {
            // Handlers do not run on the test's thread, so the lock covers each append.
            std::lock_guard<std::mutex> lock(m_formsMutex);
            m_forms.push_back({ req.path, req.params });
            res.set_content("{\"code\":200}", "application/json");
        });
    QVERIFY(m_service->start());
}

// The order matters: the database, the globals with the venue's id, the endpoints and the clock
// must be in place before Start(), which seeds the codes and reports them to the service with that
// id.
void ApprovalsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    g_strStadiumId = QStringLiteral("12");
    // Reset with the program's state; start-up sets it when the HTTP client is made.
    g_httpTimeoutMs = HttpMgr::kRequestTimeoutMs;
    g_strStadiumName = QStringLiteral("星光台球");
    // Admin 3 with role 1 is the administrator who is logged in by default, matching the row
    // inserted below. Cases that need someone without the permission switch to role 2.
    g_strAdminId = QStringLiteral("3");
    g_strRoleId = QStringLiteral("1");
    g_strOperatorName = QStringLiteral("店长");
    QString base = m_service->baseUrl();
    base.chop(1);
    ApiEndpoints::build("http://127.0.0.1:9", base.toStdString());
    // Half an hour before midnight on a fixed day. Expected texts such as "2024-12-29 23:30:00"
    // rest on this value.
    SystemClock::pin(QDateTime(QDate(2024, 12, 29), QTime(23, 30, 0)));
    QVERIFY(LocalSql::run("insert into admin (id,name,role_id) values (3,'店长',1),(4,'收银小王',2)"));
    codes().Start();
    // One static code and 50 one-time codes.
    QCOMPARE(heldCodes().size(), 51);
    // The first start's reports have arrived before the test begins.
    QVERIFY(postsArrive("/api/qtauht/add_approval_auth_code", 51));
    m_service->clearSeen();
    // Held to the end of the function. std::mutex cannot be locked twice by one thread, so a call
    // to postsTo() or postsArrive() added below this line would hang.
    std::lock_guard<std::mutex> lock(m_formsMutex);
    m_forms.clear();
}

void ApprovalsTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

// The list follows the order of the manager's map. firstStartSeeds compares it with a sorted list
// and so relies on that order being by code.
QStringList ApprovalsTest::heldCodes()
{
    QStringList list;
    for (const auto &held : codes().GetAuthCodeMap())
        list << QString::fromStdString(held.first);
    return list;
}

// Ordering makes the choice repeatable while the pool is unchanged: the lowest code is returned
// until it is used up, then another. Without one-time codes the result is an empty string.
QString ApprovalsTest::oneTimeCode()
{
    return rows("select code from approval_auth_code where type = 2 order by code limit 1").value(0);
}

// Polls for up to 20 seconds and accepts more posts than asked for, since a resent post counts
// again. Tests that need exact contents remove duplicates themselves.
bool ApprovalsTest::postsArrive(const std::string &path, int count)
{
    QDeadlineTimer deadline(20000);
    // qWait keeps the event loop running between checks; a plain sleep would stall work that needs
    // it. The mutex is taken only inside postsTo(), so handlers can add forms meanwhile.
    while (int(postsTo(path).size()) < count && !deadline.hasExpired())
        QTest::qWait(20);
    if (int(postsTo(path).size()) < count)
        qWarning() << "posts" << QString::fromStdString(path) << postsTo(path).size();
    return int(postsTo(path).size()) >= count;
}

std::vector<ApprovalsTest::Form> ApprovalsTest::postsTo(const std::string &path)
{
    std::lock_guard<std::mutex> lock(m_formsMutex);
    std::vector<Form> found;
    for (const auto &form : m_forms)
        if (form.first == path)
            found.push_back(form.second);
    return found;
}

// Record 23 belongs to a second session, bill 8 on table 4, and has status 1. Record 22 has
// commission rows of types 2 and 1, so a test can see that a removal takes only the first kind.
// The sql table is emptied last so that later counts leave out the seeding. QVERIFY here returns
// only from this helper: on failure the test is marked failed but its caller goes on.
void ApprovalsTest::seedSession()
{
    for (const char *sql : { "insert into orders (id,trade_no) values (5,'T-100'),(6,'T-200')",
             "insert into billingRecord (id,order_id,number) values (7,5,3),(8,6,4)",
             "insert into assistantRecord "
             "(id,billing_record_id,assistant_user_id,assistant_user_name,status) values "
             "(21,7,1,'小美',0),(22,7,2,'小丽',2),(23,8,1,'小美',1)",
             "insert into divideRecord (type,parent_id) values (2,21),(2,22),(1,22)", "delete from sql" })
        QVERIFY(LocalSql::run(sql));
}

// ---- Codes ----

void ApprovalsTest::firstStartSeeds_data()
{
    // An invalid QVariant stands for leaving the configuration as it is.
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<QString>("staticCode");
    QTest::newRow("shipped") << QVariant() << "402715";
    QTest::newRow("the venue's own") << QVariant("024680") << "024680";
    // A setting that is not six digits is passed over in favour of the shipped code. The row above
    // it shows that a leading zero is valid and kept, so the code has to be handled as text.
    QTest::newRow("not six digits") << QVariant("12ab56") << "402715";
}

void ApprovalsTest::firstStartSeeds()
{
    QFETCH(QVariant, setting);
    QFETCH(QString, staticCode);
    if (setting.isValid())
        m_dir->setConfig("APPROVAL", "staticCode", setting);
    // init has already seeded the table. Emptying it makes the next Start() a first start again,
    // this time with the row's setting.
    QVERIFY(LocalSql::run("delete from approval_auth_code"));
    codes().Start();

    QCOMPARE(rows("select code || ':' || can_use_num from approval_auth_code where type = 1"),
        QStringList { staticCode + ":-1" });
    const QStringList oneTime
        = rows("select code from approval_auth_code where type = 2 and can_use_num = 1");
    QCOMPARE(oneTime.size(), 50);
    // A set drops repeats, so 50 entries prove that all the codes differ.
    QCOMPARE(QSet<QString>(oneTime.begin(), oneTime.end()).size(), 50);
    // One-time codes use the digits 1 to 9 only. The static codes of these rows contain a zero and
    // can therefore never be among them.
    for (const QString &code : oneTime)
        QVERIFY2(QRegularExpression("^[1-9]{6}$").match(code).hasMatch(), qPrintable(code));
    // Memory and table must agree: the held codes are the 50 one-time codes and the static one,
    // with nothing left from the start in init.
    QStringList held = oneTime;
    held << staticCode;
    held.sort();
    QCOMPARE(heldCodes(), held);
    // One code a post: the static one unlimited, the others with one use each. A post the
    // connection had to send again arrives twice; each code is counted once.
    const QStringList current = heldCodes();
    QStringList told;
    QDeadlineTimer deadline(20000);
    do {
        QTest::qWait(20);
        // Built anew each round from all the posts so far, so a post seen in two rounds is not
        // listed twice.
        told.clear();
        for (const Form &form : postsTo("/api/qtauht/add_approval_auth_code")) {
            // The form carries one field, whose text is a JSON object with the venue's id and a
            // list of codes.
            const QJsonObject added = QJsonDocument::fromJson(field(form, "authapproval").toUtf8()).object();
            const QJsonObject one = added.value("data").toArray().first().toObject();
            // Only codes held now are counted, which keeps out late reports about codes from an
            // earlier start. toString() gives an empty text for a JSON number, so the comparisons
            // also demand that the values are sent as strings.
            if (added.value("stadium_id").toString() == "12" && added.value("data").toArray().size() == 1
                && current.contains(one.value("code").toString()))
                told << one.value("type").toString() + ":" + one.value("can_use_num").toString() + ":"
                        + one.value("code_state").toString() + ":" + one.value("code").toString();
        }
        told.removeDuplicates();
    } while (told.size() < 51 && !deadline.hasExpired());
    QCOMPARE(told.size(), 51);
    // Entries read "type:can_use_num:code_state:code". The static code has -1 uses, the one-time
    // codes 1 each.
    QCOMPARE(told.filter(QRegularExpression("^1:-1:0:")).size(), 1);
    QCOMPARE(told.filter(QRegularExpression("^2:1:0:")).size(), 50);
}

// The counts include the static code. With 50 left, the static one and 49 others, the pool is not
// refilled, although a full one has 51; with 30 or 1 left it is filled up to 51.
void ApprovalsTest::shortPoolIsToppedUp_data()
{
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("afterwards");
    QTest::newRow("30") << 30 << 51;
    QTest::newRow("50") << 50 << 50;
    QTest::newRow("1") << 1 << 51;
}

void ApprovalsTest::shortPoolIsToppedUp()
{
    QFETCH(int, kept);
    QFETCH(int, afterwards);
    // Sorting by type puts the static code first, so it survives even when a single row is kept.
    QVERIFY(
        LocalSql::run(QStringLiteral("delete from approval_auth_code where rowid not in "
                                     "(select rowid from approval_auth_code order by type, code limit %1)")
                          .arg(kept)));
    codes().Start();
    QCOMPARE(heldCodes().size(), afterwards);
    QCOMPARE(rows("select count(*) from approval_auth_code").value(0).toInt(), afterwards);
    // Topping up adds one-time codes only; a second static row would be a mistake the total alone
    // does not show.
    QCOMPARE(rows("select count(*) from approval_auth_code where type = 1").value(0), QStringLiteral("1"));
}

// Follows one code through its use: it leaves memory and table, a new one takes its place, the use
// is stored as an approved entry and the service is told. A second use is refused, while the
// static code can be used again and again.
void ApprovalsTest::oneTimeCodeIsReplacedOnUse()
{
    seedSession();
    PoolTable table;
    const QString code = oneTimeCode();
    const QJsonObject request { { "code", code }, { "assistant_id", 22 }, { "remarks", "客人投诉" } };
    QCOMPARE(
        table.useAssistantAuthCode(request), json(R"({"status":200,"message":"使用授权码成功","data":{}})"));
    // The code is gone but the total is still 51, so a replacement was made in the same call.
    QVERIFY(!heldCodes().contains(code));
    QCOMPARE(heldCodes().size(), 51);
    QCOMPARE(rows("select count(*) from approval_auth_code where type = 2").value(0), QStringLiteral("50"));
    QVERIFY(rows("select code from approval_auth_code where code = '" + code + "'").isEmpty());
    // The clock is pinned, so the stored approval and review times must equal this value to the
    // second.
    const QString now = QString::number(SystemClock::currentSecsSinceEpoch());
    // The leading "21" is state 2 followed by auth_type 1. T-100 and 7 are not in the request;
    // they are found from record 22 through its billing record 7 to order 5.
    QCOMPARE(
        rows("select state || auth_type || '|' || auth_code || '|' || approval_time || '|' || review_time || "
             "'|' "
             "|| order_id || '|' || billing_record_id || '|' || approval_role_name || '|' || approval_reason "
             "from auth_approval_list"),
        QStringList { "21|" + code + "|" + now + "|" + now + "|T-100|7|店长|客人投诉" });
    // The use is reported once the row is stored: the used code, and the use itself.
    QVERIFY(postsArrive("/api/qtauht/up_approval_auth_code", 2));
    // The replacement code is reported to the service as a new one.
    QVERIFY(postsArrive("/api/qtauht/add_approval_auth_code", 1));
    {
        // The block ends the lock before the next calls. Those use more codes, and the handlers
        // need the mutex to store the posts.
        std::lock_guard<std::mutex> lock(m_formsMutex);
        QStringList told;
        for (const auto &form : m_forms)
            if (form.first == "/api/qtauht/up_approval_auth_code")
                told << field(form.second, "code") + "|" + field(form.second, "can_use_num") + "|"
                        + field(form.second, "reason");
        // The used-up code without its uses, and the use with the remarks.
        told.sort();
        // A post may be sent twice after a broken connection, so repeats are dropped before the
        // comparison.
        told.removeDuplicates();
        QCOMPARE(told, QStringList({ code + "|<none>|<none>", code + "|<none>|客人投诉" }));
    }

    // The same request again fails because the code is no longer held, and the entry count below
    // stays at 1.
    QCOMPARE(table.useAssistantAuthCode(request),
        json(R"({"status":400,"message":"该注册码已被使用","data":{}})"));
    QCOMPARE(rows("select count(*) from auth_approval_list").value(0), QStringLiteral("1"));

    // The static code serves any number of times and stays.
    for (int i = 0; i < 2; ++i)
        QCOMPARE(table.useAssistantAuthCode({ { "code", "402715" }, { "assistant_id", 22 } })
                     .value("status")
                     .toInt(),
            200);
    QVERIFY(heldCodes().contains("402715"));
    QCOMPARE(rows("select can_use_num from approval_auth_code where code = '402715'"), QStringList { "-1" });
}

// A change is accepted for exactly six digits, a leading zero included. In "twice" the second
// change must replace the first, not stand beside it.
void ApprovalsTest::staticCodeChange_data()
{
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QString>("staticCode");
    QTest::newRow("five digits") << QStringList { "12345" } << QList<int> { 400 } << "402715";
    QTest::newRow("seven digits") << QStringList { "1234567" } << QList<int> { 400 } << "402715";
    QTest::newRow("a letter") << QStringList { "12a456" } << QList<int> { 400 } << "402715";
    QTest::newRow("leading zero") << QStringList { "012345" } << QList<int> { 200 } << "012345";
    QTest::newRow("twice") << QStringList { "111111", "222222" } << QList<int> { 200, 200 } << "222222";
}

void ApprovalsTest::staticCodeChange()
{
    QFETCH(QStringList, changes);
    QFETCH(QList<int>, statuses);
    QFETCH(QString, staticCode);
    PoolTable table;
    for (int i = 0; i < changes.size(); ++i) {
        const QJsonObject reply = table.changeLibraryCode({ { "code", changes[i] } });
        QCOMPARE(reply.value("status").toInt(), statuses[i]);
        QCOMPARE(reply.value("message").toString(),
            statuses[i] == 200 ? QStringLiteral("修改静态授权码成功") : QStringLiteral("修改静态授权码失败"));
    }
    QCOMPARE(rows("select code || ':' || can_use_num from approval_auth_code where type = 1"),
        QStringList { staticCode + ":-1" });
    // Goes through the tried codes and the original one; only the code expected to be static may
    // be held. For "five digits" that is 402715 and not 12345, for "twice" 222222 and neither
    // 111111 nor 402715.
    for (const QString &gone : changes + QStringList { "402715" })
        QCOMPARE(heldCodes().contains(gone), gone == staticCode);
    // The new code takes the old one's place, so the total does not grow.
    QCOMPARE(heldCodes().size(), 51);

    // A one-time code cannot become the static code.
    QCOMPARE(table.changeLibraryCode({ { "code", oneTimeCode() } }).value("status").toInt(), 400);
    // Remote terminals reach the change by its command name.
    QJsonObject result;
    QVERIFY(table.DispatchSignalMessage("changeLibraryCodes", { { "code", "975310" } }, result));
    QCOMPARE(result.value("status").toInt(), 200);
    QCOMPARE(rows("select code from approval_auth_code where type = 1"), QStringList { "975310" });
}

// Each refusal must leave the code usable, because a one-time code spent on a failed request would
// be lost to the user.
void ApprovalsTest::codeUseRefusals()
{
    seedSession();
    PoolTable table;
    const QString code = oneTimeCode();
    QCOMPARE(table.useAssistantAuthCode({ { "code", code }, { "assistant_id", 99 } }),
        json(R"({"status":400,"message":"获取助教信息失败","data":{}})"));
    // A number sent as text reads as no record.
    QCOMPARE(table.useAssistantAuthCode({ { "code", code }, { "assistant_id", "22" } })
                 .value("message")
                 .toString(),
        QStringLiteral("获取助教信息失败"));
    // Puts a pending request for record 21 on bill 7.
    QCOMPARE(table
                 .assistantRemoveApproval(
                     { { "assistant_id", 21 }, { "billing_record_id", 7 }, { "reason", "r" } })
                 .value("status")
                 .toInt(),
        200);
    // The code is meant for record 22, while the pending request is for record 21. Both belong to
    // bill 7, so a pending request blocks the use of a code for the whole session.
    QCOMPARE(table.useAssistantAuthCode({ { "code", code }, { "assistant_id", 22 } }),
        json(R"({"status":400,"message":"已经提交过申请","data":{}})"));
    // Still held in memory and, by the next check, still in the table with its one use.
    QVERIFY(heldCodes().contains(code));
    QCOMPARE(rows("select count(*) from approval_auth_code where code = '" + code + "' and can_use_num = 1"),
        QStringList { "1" });
    QCOMPARE(rows("select count(*) from auth_approval_list"), QStringList { "1" });
}

void ApprovalsTest::codeListForAdministratorsOnly()
{
    PoolTable table;
    const QJsonObject reply = table.getAllAuthCode();
    QCOMPARE(reply.value("message").toString(), QStringLiteral("获取授权码成功"));
    QStringList listed;
    for (const QJsonValue &code : reply.value("data").toArray())
        listed << code.toString();
    QCOMPARE(listed.size(), 51);
    // The reply is compared with a sorted copy of itself, so the codes must be listed in ascending
    // order.
    QStringList sorted = listed;
    sorted.sort();
    QCOMPARE(listed, sorted);

    // Role 2 belongs to admin 4, the cashier seeded in init.
    g_strRoleId = QStringLiteral("2");
    g_strAdminId = QStringLiteral("4");
    const QJsonObject refused = table.getAllAuthCode();
    QCOMPARE(refused.value("status").toInt(), 400);
    QVERIFY(!refused.contains("data") || refused.value("data").toObject().isEmpty());
    // Never a remote command.
    QVERIFY(!Remote::CommandTable::instance().route("poolTable", "getAllAuthCodes"));
}

// ---- Requests, the list and reviews ----

void ApprovalsTest::requestForReview()
{
    seedSession();
    PoolTable table;
    const QJsonObject request { { "assistant_id", 21 }, { "billing_record_id", 7 }, { "reason", "点错了" } };
    QCOMPARE(table.assistantRemoveApproval(request),
        json(R"({"status":200,"message":"移除助教申请成功","data":{}})"));
    // The same request a second time is refused as long as the first is pending.
    QCOMPARE(table.assistantRemoveApproval(request),
        json(R"({"status":400,"message":"已经提交过该审批","data":{}})"));
    // Bill 70 does not exist. The billing record is looked up for its order number, so the request
    // cannot be stored without it.
    QCOMPARE(table.assistantRemoveApproval({ { "assistant_id", 21 }, { "billing_record_id", 70 } })
                 .value("message")
                 .toString(),
        QStringLiteral("获取付费记录失败"));
    // "12" is state 1, pending, and auth_type 2, a request in place of a code. The gap between the
    // bars is the review time, which stays empty until a review comes.
    QCOMPARE(rows("select state || auth_type || '|' || assistant_id || '|' || order_id || '|' || review_time "
                  "|| '|' "
                  "|| approval_reason from auth_approval_list"),
        QStringList { "12|21|T-100||点错了" });
    // The record is untouched until the review.
    QCOMPARE(rows("select status from assistantRecord where id = 21"), QStringList { "0" });
    // Exactly one entry for this table waits in sql. seedSession emptied that table, so the entry
    // comes from the accepted request; the two refused ones added none.
    QCOMPARE(rows("select count(*) from sql where value like '%mirt_sync_auth_approval_list%'"),
        QStringList { "1" });

    // The report is sent apart from the reply, so the test has to wait for it before reading the
    // form.
    QVERIFY(postsArrive("/api/qtauht/add_auth_approval", 1));
    const QJsonObject body
        = QJsonDocument::fromJson(field(lastForm("/api/qtauht/add_auth_approval"), "authapproval").toUtf8())
              .object();
    QCOMPARE(body.value("stadium_id").toString(), QStringLiteral("12"));
    const QJsonObject item = body.value("data").toArray().first().toObject();
    QCOMPARE(item.value("stadium_name").toString(), QStringLiteral("星光台球"));
    QCOMPARE(item.value("order_id").toString(), QStringLiteral("T-100"));
    // State and ids are expected as strings; a JSON number would read as empty here.
    QCOMPARE(item.value("state").toString(), QStringLiteral("1"));
    QCOMPARE(item.value("assistant_id").toString(), QStringLiteral("21"));
}

// Set back by a second, the clock gives no approval id: both requests are refused, nothing is
// stored, and they go through once the clock has caught up.
void ApprovalsTest::clockSetBackRefusesRequests()
{
    seedSession();
    const QDateTime now = SystemClock::now();
    // Makes the generator hand out an id at the pinned time, so that the step back is surely
    // behind its last one.
    SnowflakeGuidMgr::GetInstance().nextId();
    SystemClock::pin(now.addSecs(-1));
    PoolTable table;
    const QJsonObject request { { "assistant_id", 21 }, { "billing_record_id", 7 }, { "reason", "点错了" } };
    const QString refusal = QString::fromUtf8(SnowflakeGuidMgr::kClockBackMessage);
    const QJsonObject refused = table.assistantRemoveApproval(request);
    QCOMPARE(refused.value("status").toInt(), 400);
    QCOMPARE(refused.value("message").toString(), refusal);
    // Using a code also stores an approval entry and so needs an id; it must be refused with the
    // same message as the request.
    const QJsonObject withCode
        = table.useAssistantAuthCode({ { "assistant_id", 21 }, { "code", oneTimeCode() }, { "remarks", "x" } });
    QCOMPARE(withCode.value("status").toInt(), 400);
    QCOMPARE(withCode.value("message").toString(), refusal);
    QCOMPARE(rows("select count(*) from auth_approval_list"), QStringList { "0" });
    // The earlier time itself is enough for ids to be given again; the clock need not move past
    // it.
    SystemClock::pin(now);
    QCOMPARE(table.assistantRemoveApproval(request).value("status").toInt(), 200);
}

void ApprovalsTest::listFilters_data()
{
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QStringList>("reasons");
    QTest::addColumn<int>("total");
    // Status "0" filters nothing: entries in state 2 and in state 1 are both listed.
    QTest::newRow("all") << json(R"({"page":1,"limit":10,"status":"0"})") << QStringList { "a", "b", "c" }
                         << 3;
    // Three entries at two a page leave "c" for page 2. The total is 3, the number of matching
    // entries, although the field is called total_page_num.
    QTest::newRow("page 2 of 2") << json(R"({"page":2,"limit":2,"status":"0"})") << QStringList { "c" } << 3;
    // Without a limit the list is empty and the total is 0, not the full list.
    QTest::newRow("no limit") << json(R"({"page":1})") << QStringList {} << 0;
    QTest::newRow("pending") << json(R"({"page":1,"limit":10,"status":"1"})") << QStringList { "b", "c" }
                             << 2;
    // staffId is matched with the role id stored on the request; only "c" was made by 4.
    QTest::newRow("by staff") << json(R"({"page":1,"limit":10,"staffId":4})") << QStringList { "c" } << 1;
    // The end date counts to its last second: "b" at 23:59:59 is in, "c" two seconds later is out.
    QTest::newRow("last day whole") << json(R"({"page":1,"limit":10,"date":["2024-11-11","2024-12-29"]})")
                                    << QStringList { "a", "b" } << 2;
    // The limit cuts the list to one entry while the total still counts all three.
    QTest::newRow("type 1") << json(R"({"page":1,"limit":1,"type":1})") << QStringList { "a" } << 3;
}

void ApprovalsTest::listFilters()
{
    QFETCH(QJsonObject, request);
    QFETCH(QStringList, reasons);
    QFETCH(int, total);
    // a: 2024-12-29 08:00 approved by code; b: 23:59:59 the same day, pending; c: the next day by
    // another cashier, pending.
    const qint64 a = QDateTime(QDate(2024, 12, 29), QTime(8, 0)).toSecsSinceEpoch();
    // The last second of the day, placed to test the upper edge of the date filter. The times are
    // made from local time, as the expected texts are, so the test does not depend on the time
    // zone.
    const qint64 b = QDateTime(QDate(2024, 12, 29), QTime(23, 59, 59)).toSecsSinceEpoch();
    const qint64 c = QDateTime(QDate(2024, 12, 30), QTime(0, 0, 1)).toSecsSinceEpoch();
    QVERIFY(LocalSql::run(
        QStringLiteral("insert into auth_approval_list (approval_id,approval_time,approval_role_id,type,"
                       "state,auth_type,review_time,approval_reason,order_id) values "
                       "('1',%1,3,1,2,1,'%1','a','T-1'),('2',%2,3,1,1,2,'','b','T-2'),"
                       "('3',%3,4,1,1,2,'','c','T-3')")
            .arg(a)
            .arg(b)
            .arg(c)));
    PoolTable table;
    const QJsonObject reply = table.getApprovalRecordList(request);
    QStringList listed;
    for (const QJsonValue &row : reply.value("data").toArray())
        listed << row.toObject().value("approval_reason").toString();
    QCOMPARE(listed, reasons);
    QCOMPARE(reply.value("total_page_num").toInt(), total);
    QCOMPARE(reply.value("message").toString(),
        reasons.isEmpty() ? QStringLiteral("没有数据") : QStringLiteral("查询成功"));
    if (reasons.value(0) == "a") {
        const QJsonObject first = reply.value("data").toArray().first().toObject();
        // Times are stored as seconds and listed as text.
        QCOMPARE(first.value("approval_time").toString(), QStringLiteral("2024-12-29 08:00:00"));
        QCOMPARE(first.value("review_time").toString(), QStringLiteral("2024-12-29 08:00:00"));
    }
    // A pending entry has no review time and must show an empty text, not a date worked out from
    // zero.
    if (reasons.value(0) == "b")
        QCOMPARE(reply.value("data").toArray().first().toObject().value("review_time").toString(), QString());
}

// The entry is the same in both rows. Only the role of the person asking decides whether the code
// in it is shown or left empty.
void ApprovalsTest::usedCodeListedForAdministratorsOnly_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("shown");
    QTest::newRow("cashier") << "3" << "";
    QTest::newRow("super administrator") << "1" << "402715";
}

void ApprovalsTest::usedCodeListedForAdministratorsOnly()
{
    QFETCH(QString, role);
    // A removal approved with the static code, which never runs out.
    QVERIFY(LocalSql::run("insert into auth_approval_list (approval_id,approval_time,approval_role_id,type,"
                          "state,auth_type,auth_code,approval_reason) values ('1',1735430400,3,1,2,1,'402715','a')"));
    const QString before = g_strRoleId;
    g_strRoleId = role;
    const QJsonObject reply = PoolTable().getApprovalRecordList(json(R"({"page":1,"limit":10})"));
    // Put back before the comparison, because a failing QTEST leaves the function at once.
    g_strRoleId = before;
    QTEST(reply.value("data").toArray().first().toObject().value("auth_code").toString(), "shown");
}

void ApprovalsTest::cancellingOnlyPendingRequests()
{
    seedSession();
    PoolTable table;
    QCOMPARE(table.assistantRemoveApproval({ { "assistant_id", 21 }, { "billing_record_id", 7 } })
                 .value("status")
                 .toInt(),
        200);
    // The id is made by the program, so the test has to read it back; the new database holds just
    // this one entry.
    const QString id = rows("select approval_id from auth_approval_list").value(0);
    QCOMPARE(table.updateApprovalState({ { "approval_id", id }, { "remarks", "不用了" } }),
        json(R"({"status":200,"message":"取消审批申请成功","data":{}})"));
    QCOMPARE(
        rows("select state || '|' || review_reason from auth_approval_list"), QStringList { "4|不用了" });
    // The entry is now in state 4 and no longer pending. The second call must not overwrite the
    // first reason, which the check after the unknown id "404" confirms.
    QCOMPARE(
        table.updateApprovalState({ { "approval_id", id }, { "remarks", "again" } }).value("status").toInt(),
        400);
    QCOMPARE(table.updateApprovalState({ { "approval_id", "404" } }).value("status").toInt(), 400);
    QCOMPARE(
        rows("select state || '|' || review_reason from auth_approval_list"), QStringList { "4|不用了" });
    // A review arriving after the cancellation changes nothing.
    QCOMPARE(
        table.updateApprovalsDb({ { "approval_id", id }, { "state", "2" } }).value("status").toInt(), 400);
    // The late approval was refused, so the assistant record still has the status it was seeded
    // with.
    QCOMPARE(rows("select status from assistantRecord where id = 21"), QStringList { "0" });
}

void ApprovalsTest::reviewsMoveOnlyPendingRequests_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("recordStatus");
    // Number of assistantRecordLine rows expected for the record: 1 after a removal, otherwise 0.
    QTest::addColumn<int>("lines");
    QTest::newRow("approved") << "2" << 200 << "2"
                              << "4" << 1;
    QTest::newRow("rejected") << "3" << 200 << "3"
                              << "2" << 0;
    // State 1 is what the entry already has and is not a review result, so it is refused, just
    // like an empty state.
    QTest::newRow("pending again") << "1" << 400 << "1"
                                   << "2" << 0;
    QTest::newRow("no state") << "" << 400 << "1"
                              << "2" << 0;
}

void ApprovalsTest::reviewsMoveOnlyPendingRequests()
{
    QFETCH(QString, state);
    QFETCH(int, status);
    QFETCH(QString, stored);
    QFETCH(QString, recordStatus);
    QFETCH(int, lines);
    seedSession();
    PoolTable table;
    // A request for the finished record 22.
    QCOMPARE(table.assistantRemoveApproval({ { "assistant_id", 22 }, { "billing_record_id", 7 } })
                 .value("status")
                 .toInt(),
        200);
    const QString id = rows("select approval_id from auth_approval_list").value(0);
    // Moves the clock on after the request, so that a stored implement_time can be told from the
    // time the request was made.
    SystemClock::advance(60000);
    // The review carries its own review_time, which differs from the pinned clock. implement_time
    // must come from the local clock all the same.
    const QJsonObject review { { "approval_id", id }, { "state", state }, { "review_role_id", "88" },
        { "review_role_name", "区域经理" }, { "review_time", "1735490000" }, { "review_reason", "同意" } };
    // The service's review arrives as a remote command.
    QJsonObject reply;
    QVERIFY(table.DispatchSignalMessage("updateApprovalsDbs", review, reply));
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(rows("select state from auth_approval_list"), QStringList { stored });
    QCOMPARE(rows("select status from assistantRecord where id = 22"), QStringList { recordStatus });
    QCOMPARE(rows("select count(*) from assistantRecordLine where record_id = 22").value(0).toInt(), lines);
    // An approval deletes the commission row of type 2, so 1 - 1 leaves 0; in the other rows it
    // stays and the count is 1.
    QCOMPARE(rows("select count(*) from divideRecord where parent_id = 22 and type = 2").value(0).toInt(),
        1 - lines);
    // The row of type 1 belongs to the same record and must survive an approval.
    QCOMPARE(
        rows("select count(*) from divideRecord where parent_id = 22 and type = 1"), QStringList { "1" });
    if (status == 200) {
        QCOMPARE(rows("select review_role_name || '|' || review_reason || '|' || implement_time from "
                      "auth_approval_list"),
            QStringList { "区域经理|同意|" + QString::number(SystemClock::currentSecsSinceEpoch()) });
        // Reviewed once: a second review is refused.
        QCOMPARE(table.updateApprovalsDb(review).value("status").toInt(), 400);
    }
}

// ---- Removing assistants ----

void ApprovalsTest::removalAuthorisesFirst_data()
{
    QTest::addColumn<QString>("roleId");
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QString>("message");
    QTest::newRow("no permission") << "2" << json(R"({"assistant_id":22})") << "您无此操作权限";
    // Contains zeros, which one-time codes never do, and is not the static code, so it cannot be
    // valid by chance.
    QTest::newRow("unknown code") << "2" << json(R"({"assistant_id":21,"code":"000000"})")
                                  << "授权码不可以使用";
    // Record 23 has status 1. Even the administrator's permission does not remove it.
    QTest::newRow("paid record") << "1" << json(R"({"assistant_id":23})") << "移除失败";
    QTest::newRow("unknown record") << "1" << json(R"({"assistant_id":99})") << "移除失败";
    QTest::newRow("code, pending request")
        << "2" << json(R"({"assistant_id":22,"code":"402715","pending":true})") << "已经提交过申请";
}

void ApprovalsTest::removalAuthorisesFirst()
{
    QFETCH(QString, roleId);
    QFETCH(QJsonObject, request);
    QFETCH(QString, message);
    seedSession();
    PoolTable table;
    // "pending" is a mark for this test: it asks for a request on record 21 first. The removal
    // then concerns record 22 on the same bill and is blocked by it.
    if (request.value("pending").toBool())
        QCOMPARE(table.assistantRemoveApproval({ { "assistant_id", 21 }, { "billing_record_id", 7 } })
                     .value("status")
                     .toInt(),
            200);
    // Set after the preparing request, which is made as the administrator.
    g_strRoleId = roleId;
    if (request.value("onetime").toBool())
        request.insert("code", oneTimeCode());
    // Memory is compared as a whole list, so a code that was used and replaced would show even
    // though the number stays 51.
    const QStringList before = heldCodes();
    const QStringList records = rows("select id || ':' || status from assistantRecord order by id");
    const QJsonObject reply = table.cancellationAssistant(request);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(rows("select id || ':' || status from assistantRecord order by id"), records);
    QCOMPARE(heldCodes(), before);
    QCOMPARE(rows("select count(*) from assistantRecordLine"), QStringList { "0" });
    // The three rows put in by seedSession.
    QCOMPARE(rows("select count(*) from divideRecord"), QStringList { "3" });
    // A pending request has auth_type 2, so only an entry written for the use of a code would
    // count here.
    QCOMPARE(rows("select count(*) from auth_approval_list where auth_type = 1"), QStringList { "0" });
}

void ApprovalsTest::removalWithCode()
{
    seedSession();
    PoolTable table;
    // Role 2 lacks the permission, so the removal rests on the code alone.
    g_strRoleId = QStringLiteral("2");
    const QString code = oneTimeCode();
    // Record 22 has ended; removing it needs no finish.
    QCOMPARE(table.cancellationAssistant({ { "assistant_id", 22 }, { "code", code }, { "remarks", "误点" } }),
        json(R"({"status":200,"message":"移除成功"})"));
    QCOMPARE(rows("select status from assistantRecord where id = 22"), QStringList { "4" });
    // The table number 3 comes from billing record 7; the administrator's name and id are those of
    // the person logged in, taken from the globals set in init.
    QCOMPARE(rows("select billing_record_id || '|' || pool_id || '|' || admin_name || '|' || admin_id || '|' "
                  "|| time || "
                  "'|' || assistant_user_id || '|' || assistant_user_name from assistantRecordLine where "
                  "record_id = 22"),
        QStringList { "7|3|店长|3|2024-12-29 23:30:00|2|小丽" });
    // The type 2 row is deleted and the type 1 row is kept, the same as after an approved review.
    QCOMPARE(rows("select type from divideRecord where parent_id = 22"), QStringList { "1" });
    QVERIFY(!heldCodes().contains(code));
    QCOMPARE(heldCodes().size(), 51);
    QCOMPARE(
        rows("select state || auth_type || auth_code from auth_approval_list"), QStringList { "21" + code });
    // One code, one removal.
    QVERIFY(LocalSql::run("update assistantRecord set status = 2 where id = 22"));
    // The record was just set back to status 2, so it could be removed again; the refusal can only
    // be due to the spent code.
    QCOMPARE(
        table.cancellationAssistant({ { "assistant_id", 22 }, { "code", code } }).value("message").toString(),
        QStringLiteral("授权码不可以使用"));
    QCOMPARE(rows("select status from assistantRecord where id = 22"), QStringList { "2" });
}

// Record 21 is still serving when the administrator removes it without a code. The service has to
// be finished first, at the pinned time, so that it gets an end and the assistant is set free;
// only then does the record become removed.
void ApprovalsTest::directRemovalFinishesFirst()
{
    seedSession();
    QVERIFY(LocalSql::run(
        "insert into assistantUser (id,name,type,status) values (1,'小美',0,1),(2,'小丽',0,0)"));
    // Starts the service one hour before the pinned time, as seedSession leaves these fields unset
    // and the finish needs a start to count from.
    QVERIFY(LocalSql::run("update assistantRecord set start_time = '2024-12-29 22:30:00', add_time = "
                          "'2024-12-29 22:30:00', timer = '2024-12-29 22:30:00' where id = 21"));
    PoolTable table;
    // The administrator holds the permission.
    const QJsonObject reply = table.cancellationAssistant({ { "assistant_id", 21 } });
    QCOMPARE(reply.value("message").toString(), QStringLiteral("移除成功"));
    // Status 4 with an end time shows both steps: finished at 23:30 and then removed.
    QCOMPARE(rows("select status || '|' || end_time from assistantRecord where id = 21"),
        QStringList { "4|2024-12-29 23:30:00" });
    // Its last service ended: the assistant is free again.
    QCOMPARE(rows("select status from assistantUser where id = 1"), QStringList { "0" });
    QCOMPARE(rows("select pool_id || '|' || admin_name from assistantRecordLine where record_id = 21"),
        QStringList { "3|店长" });
    QCOMPARE(rows("select count(*) from divideRecord where parent_id = 21"), QStringList { "0" });
    // A removal by permission leaves no entry in the approval list; entries are made for codes and
    // requests.
    QCOMPARE(rows("select count(*) from auth_approval_list"), QStringList { "0" });
}

// The same removal of a serving assistant, reached through a request and its approval. It must end
// with the same rows as the direct one, apart from the entry in the approval list.
void ApprovalsTest::approvedReviewRemovesServingAssistant()
{
    seedSession();
    QVERIFY(LocalSql::run("insert into assistantUser (id,name,type,status) values (1,'小美',0,1)"));
    QVERIFY(LocalSql::run("update assistantRecord set start_time = '2024-12-29 22:30:00', add_time = "
                          "'2024-12-29 22:30:00', timer = '2024-12-29 22:30:00' where id = 21"));
    PoolTable table;
    QCOMPARE(table.assistantRemoveApproval({ { "assistant_id", 21 }, { "billing_record_id", 7 } })
                 .value("status")
                 .toInt(),
        200);
    const QString id = rows("select approval_id from auth_approval_list").value(0);
    // Calls the handler directly; reviewsMoveOnlyPendingRequests covers the way in by the remote
    // command.
    const QJsonObject reply = table.updateApprovalsDb({ { "approval_id", id }, { "state", "2" } });
    QCOMPARE(reply.value("message").toString(), QStringLiteral("更新审批申请成功"));
    QCOMPARE(rows("select status || '|' || end_time from assistantRecord where id = 21"),
        QStringList { "4|2024-12-29 23:30:00" });
    // The assistant is free although record 23 with status 1 still names the same person, so that
    // status does not count as serving.
    QCOMPARE(rows("select status from assistantUser where id = 1"), QStringList { "0" });
    QCOMPARE(rows("select count(*) from assistantRecordLine where record_id = 21"), QStringList { "1" });
    QCOMPARE(rows("select state from auth_approval_list"), QStringList { "2" });
}

// Supplies main(); the moc include below is needed for the Q_OBJECT class defined in this .cpp.
QTEST_MAIN(ApprovalsTest)
#include "ApprovalsTest.moc"
