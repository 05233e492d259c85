/*
 * Calls User's member functions against a database built anew before a test or data row, then
 * compares the reply with the rows left behind. init builds the database, pins the clock and loads
 * kFixture, whose last statement empties the table `sql`, so whatever a case finds there
 * afterwards was queued by the call it made. A case with a _data partner runs once per row of that
 * table. The unbinding case adds a local HTTP server to play the cloud, and the account case lends
 * the global printer pointer a printer of its own.
 */
#include "app/state/globals.h"
#include "bridge/user/User.h"
#include "bridge/xprinter/Xprinter.h"
#include "services/PasswordHash.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include "services/PasswordHash.h"
#include <QScopeGuard>

#include <QtTest>

#include <memory>
#include <mutex>

// Editing members, their billing records, the marks of numbers registered with the cloud and the
// balances sent to the cloud mirror again.
class MemberRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void edit_data();
    void edit();
    void newPaymentPasswordStoredHashed();
    void editKeepsNumbersUnique_data();
    void editKeepsNumbersUnique();
    void unbindingTellsTheCloud();
    void billingRecords();
    void registrationMarks_data();
    void registrationMarks();
    void balancesQueuedAgain_data();
    void balancesQueuedAgain();
    void switchingTheAccountRestoresFingerprintLogin();

private:
    // Owned here and replaced by init; assigning the new directory destroys the one the case
    // before it used.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Member 5 has status 0, so his number 1380 is free for another member to take. Of the cards, 3
// (type 2) and 5 (status 0) are there to be passed over when balances are queued; 1, 2 and 4
// count. Clearing `sql` has to stay last, or statements queued by the inserts could upset the
// counts.
const QStringList kFixture {
    "insert into user (id,name,tel,status,pay_pwd,openid,sync_type) values "
    "(3,'张三','13800000003',1,'hash','wx-3',0),(4,'李四','13800000004',1,'',NULL,0),(5,'王五','1380',0,'',''"
    ",0)",
    "insert into userMember (id,user_id,status,type,balance) values "
    "(1,3,1,1,12345.67),(2,3,1,5,10),(3,3,1,2,0),"
    "(4,4,1,1,20.5),(5,4,0,1,99)",
    "insert into billingRecord (id,user_id,number,type,is_pay,price,site_use_fee,round_amount,buy_fee,"
    "already_pay_price) values (11,3,1,1,1,30,30,0.5,0,0),(12,3,2,4,0,20,20,0,5,0),(13,3,3,5,0,10,10,0,0,0)",
    "delete from sql",
};

// Takes the first value of the column. No row at all reads as an empty string, so an expected
// empty value does not tell a missing row from an empty field.
QString one(const QString &sql)
{
    return LocalSql::column(sql).value(0);
}

} // namespace

void MemberRecordsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    // A check that fails inside init makes QtTest skip the case, so nothing runs on a half-built
    // database.
    QVERIFY(m_dir->buildDatabase(false));
    SystemClock::pin(QDateTime(QDate(2024, 3, 1), QTime(10, 15)));
    QVERIFY(LocalSql::runAll(kFixture));
}

// Ends the pin that init set, so the fixed date does not outlive this class.
void MemberRecordsTest::cleanupTestCase()
{
    m_dir.reset();
    SystemClock::release();
}

void MemberRecordsTest::edit_data()
{
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<int>("status");
    // The member row afterwards: name|tel|serialNumber|pay_pwd|status|sync_type|keys.
    QTest::addColumn<QString>("row");

    // Member 3 as kFixture inserts him: the empty places are serialNumber and `keys`, which the
    // insert leaves out. The refused rows expect exactly this.
    const QString unchanged = "张三|13800000003||hash|1|0|";
    // Six asterisks mean the password was left alone, so `hash` stays in the row. The quote in the
    // name has to come back as typed; birthday and remark are accepted but not compared.
    QTest::newRow("page's edit") << QJsonObject { { "id", 3 }, { "name", "张'三" }, { "tel", "13900000000" },
        { "pay_pwd", "******" }, { "birthday", "1990-01-01" }, { "serialNumber", "A1" }, { "keys", "fp" },
        { "remark", "备注" } } << 200
                                 << "张'三|13900000000|A1|hash|1|0|fp";
    QTest::newRow("registration mark")
        << QJsonObject { { "id", 3 }, { "sync_type", 1 } } << 200 << "张三|13800000003||hash|1|1|";
    QTest::newRow("status refused") << QJsonObject { { "id", 3 }, { "status", 0 } } << 400 << unchanged;
    // A new openid is refused on this path, while an empty one unbinds, as unbindingTellsTheCloud
    // checks.
    QTest::newRow("binding refused") << QJsonObject { { "id", 3 }, { "openid", "wx-9" } } << 400 << unchanged;
    // Here the key, not the value, carries SQL; it must not end up as a column name in the update.
    QTest::newRow("unknown key refused")
        << QJsonObject { { "id", 3 }, { "name=name;--", "x" } } << 400 << unchanged;
    // The row compared is still member 3's, which shows that an edit for an absent id did not land
    // on somebody else.
    QTest::newRow("unknown member refused")
        << QJsonObject { { "id", 99 }, { "name", "x" } } << 400 << unchanged;
}

void MemberRecordsTest::edit()
{
    QFETCH(QJsonObject, request);
    QFETCH(int, status);
    QFETCH(QString, row);
    User user;
    const QJsonObject reply = user.upUser(request);
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(),
        status == 200 ? QStringLiteral("修改成功") : QStringLiteral("修改失败"));
    // In SQL a NULL operand makes the whole `||` chain NULL, hence coalesce around the two columns
    // the fixture leaves unset.
    QCOMPARE(
        one("select name||'|'||tel||'|'||coalesce(serialNumber,'')||'|'||pay_pwd||'|'||status||'|'||sync_type"
            "||'|'||coalesce(`keys`,'') from user where id = 3"),
        row);
    // The fingerprint never leaves this PC.
    QCOMPARE(one("select count(*) from sql where value like '%fp%'"), QStringLiteral("0"));
    // A refused edit must leave the mirror queue empty too, or the cloud would get a change this
    // PC did not make.
    if (status == 400)
        QCOMPARE(one("select count(*) from sql"), QStringLiteral("0"));
}

// A payment password typed on the edit replaces the stored one, hashed as when the member was
// added: neither the row nor the mirror's statement holds it in the clear.
void MemberRecordsTest::newPaymentPasswordStoredHashed()
{
    User user;
    const QJsonObject reply
        = user.upUser(QJsonObject { { "id", 3 }, { "name", "张三" }, { "pay_pwd", "246810" } });
    QCOMPARE(reply.value("status").toInt(), 200);
    const QString stored = one("select pay_pwd from user where id = 3");
    // Both checks are needed: isHashed shows the stored form, and the near miss 246811 shows that
    // verify does not accept just anything.
    QVERIFY(PasswordHash::isHashed(stored));
    QVERIFY(PasswordHash::verify(stored, QStringLiteral("246810")));
    QVERIFY(!PasswordHash::verify(stored, QStringLiteral("246811")));
    QCOMPARE(one("select count(*) from sql where value like '%246810%'"), QStringLiteral("0"));
    // Exactly one queued statement names the column, so the mirror does receive the new password,
    // in its hashed form.
    QCOMPARE(one("select count(*) from sql where value like '%pay_pwd%'"), QStringLiteral("1"));
}

void MemberRecordsTest::editKeepsNumbersUnique_data()
{
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QString>("message");
    // Member 3 afterwards: tel|serialNumber.
    QTest::addColumn<QString>("row");

    // A member is found by telephone number (sales by number, balances, the WeChat binding) and
    // by member number: two active members never share one.
    QTest::newRow("another member's tel")
        << QJsonObject { { "id", 3 }, { "tel", "13800000004" } } << "会员手机号已存在" << "13800000003|";
    // B4 is given to member 4 by the test body before the edit, not by kFixture.
    QTest::newRow("another member's number")
        << QJsonObject { { "id", 3 }, { "serialNumber", "B4" } } << "会员编号已存在" << "13800000003|";
    QTest::newRow("an inactive member's tel")
        << QJsonObject { { "id", 3 }, { "tel", "1380" } } << "修改成功" << "1380|";
    // The search for a duplicate has to leave out the member being edited, or saving a form
    // without changing the number would be refused.
    QTest::newRow("own tel and number kept")
        << QJsonObject { { "id", 3 }, { "tel", "13800000003" }, { "serialNumber", "A3" }, { "name", "张三" } }
        << "修改成功" << "13800000003|A3";
}

void MemberRecordsTest::editKeepsNumbersUnique()
{
    QFETCH(QJsonObject, request);
    QFETCH(QString, message);
    QFETCH(QString, row);
    // The queue is emptied after the two updates, so that only the edit's statements can be in it.
    QVERIFY(LocalSql::runAll({ "update user set serialNumber = 'A3' where id = 3",
        "update user set serialNumber = 'B4' where id = 4", "delete from sql" }));
    // A row ending in a bar means the number stays the A3 set just above: `1380|` becomes
    // `1380|A3`.
    if (row.endsWith('|'))
        row += QStringLiteral("A3");
    // The table named is left out of the dump, so a refused edit may write to the log and still
    // compare equal.
    const QString before = LocalSql::dump({ "log" });
    User user;
    const QJsonObject reply = user.upUser(request);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(one("select tel||'|'||coalesce(serialNumber,'') from user where id = 3"), row);
    if (reply.value("status").toInt() != 200)
        QCOMPARE(LocalSql::dump({ "log" }), before);
}

void MemberRecordsTest::unbindingTellsTheCloud()
{
    HttpStandIn cloud;
    // The handler runs on a thread of the HTTP server while the test waits in upUser, so both
    // sides lock before touching `asked`.
    std::mutex mutex;
    std::vector<std::string> asked;
    cloud.get("/api/cancelCode", [&](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(mutex);
        asked.push_back(req.get_param_value("stadium_id") + "|" + req.get_param_value("scene_str"));
        // The refusal sits in the JSON body; the HTTP answer itself is an ordinary success.
        res.set_content(R"({"status":400,"msg":"解绑失败"})", "application/json");
    });
    QVERIFY(cloud.start());
    g_strCloudUrl = cloud.baseUrl();
    // The stadium id and the telephone number hold characters with a meaning in a query string.
    // Sent unescaped, `7&x=1` would arrive as stadium_id 7 plus a parameter x of 1.
    g_strStadiumId = QStringLiteral("7&x=1");
    QVERIFY(LocalSql::run("update user set tel = '138 0&1' where id = 3"));

    User user;
    const QJsonObject reply = user.upUser(QJsonObject { { "id", 3 }, { "openid", "" } });
    // The local unbinding stands, queued for the mirror; the cloud's refusal is told.
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("解绑失败"));
    QCOMPARE(one("select openid from user where id = 3"), QString());
    QVERIFY(one("select count(*) from sql where value like '%openid%'") != QStringLiteral("0"));
    std::lock_guard<std::mutex> lock(mutex);
    // The size is checked first because front() on an empty vector is undefined; a failed QCOMPARE
    // returns before reaching it.
    QCOMPARE(asked.size(), size_t(1));
    QCOMPARE(QString::fromStdString(asked.front()), QStringLiteral("7&x=1|138 0&1"));
}

void MemberRecordsTest::billingRecords()
{
    User user;
    const QJsonObject data = user.show(3).value("data").toObject();
    QCOMPARE(data.size(), 3);
    // The rows come as values of an object, so the texts are sorted before comparing and the test
    // does not depend on their keys. Record 11 shows its 30 less the rounding of 0.5, which is
    // 29.5; the buy_fee of 5 on record 12 does not change its 20.
    QStringList shown;
    for (const QJsonValue &row : data)
        shown << row.toObject().value("type").toString() + "/"
                + QString::number(row.toObject().value("site_use_fee").toDouble());
    shown.sort();
    // Paused and parked records are not paid.
    QCOMPARE(shown, (QStringList { "已支付/29.5", "未支付/10", "未支付/20" }));
}

void MemberRecordsTest::registrationMarks_data()
{
    QTest::addColumn<QJsonValue>("ids");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("marked");
    QTest::newRow("two members") << QJsonValue("3,4") << "同步成功"
                                 << "3,4";
    // A bare number is answered like a missing parameter: the ids have to come as text, separated
    // by commas.
    QTest::newRow("a number is no list") << QJsonValue(3) << "参数为空！"
                                         << "";
    // Placed as it stands in an `in (...)` list, this text would read `in (3) or (1=1)` and mark
    // everybody. No mark may be set.
    QTest::newRow("a statement is no list") << QJsonValue("3) or (1=1") << "同步错误"
                                            << "";
}

void MemberRecordsTest::registrationMarks()
{
    QFETCH(QJsonValue, ids);
    QFETCH(QString, message);
    QFETCH(QString, marked);
    User user;
    QCOMPARE(user.syncUser(QJsonObject { { "id", ids } }).value("message").toString(), message);
    QCOMPARE(LocalSql::column("select id from user where sync_type = 1 order by id").join(','), marked);
    // The list the page registers with the cloud holds the members not marked.
    const QJsonObject unsynced = user.notSyncUser();
    QCOMPARE(unsynced.value("status").toInt(), 200);
    // Going through QVariant accepts an id sent as a number or as text. Member 5 is listed in
    // spite of his status 0, so with 3 and 4 marked he alone remains.
    QStringList listed;
    for (const QJsonValue &row : unsynced.value("data").toObject())
        listed << row.toObject().value("id").toVariant().toString() + ":" + row.toObject().value("tel").toString();
    QCOMPARE(listed.join(','), marked.isEmpty() ? "3:13800000003,4:13800000004,5:1380" : "5:1380");
}

void MemberRecordsTest::balancesQueuedAgain_data()
{
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<int>("queued");
    // The three are cards 1, 2 and 4. Member 3 owns two of them, which gives the 2 of the next
    // row.
    QTest::newRow("every member") << QJsonObject {} << 3;
    QTest::newRow("one member") << QJsonObject { { "tel", "13800000003" } } << 2;
    // Spliced between quotes, this number would turn the condition into one that is true for all
    // members and queue 3 instead of 0.
    QTest::newRow("a quote in the number") << QJsonObject { { "tel", "1' or '1'='1" } } << 0;
}

void MemberRecordsTest::balancesQueuedAgain()
{
    QFETCH(QJsonObject, request);
    QFETCH(int, queued);
    // The queue is meant to grow and the log may, so both are left out; the cards and members have
    // to stay as they were.
    const QString before = LocalSql::dump({ "sql", "log" });
    User user;
    QVERIFY(user.syncMemeberBalance(request).isEmpty());
    QCOMPARE(one("select count(*) from sql"), QString::number(queued));
    // The balance must go out to the cent. QString::number with its default six digits would write
    // 12345.7, which this pattern does not match.
    if (queued == 3)
        QVERIFY(one("select count(*) from sql where value like '%12345.67%'") == QStringLiteral("1"));
    QCOMPARE(LocalSql::dump({ "sql", "log" }), before);
}

// Being static, the name stays private to this file, so another test file can use the same name
// for its own registration.
static RegisterTestClass<MemberRecordsTest> registered;
// After a fingerprint logged a staff member in, the reader serves attendance; switching the
// account makes the next staff fingerprint log its owner in again.
void MemberRecordsTest::switchingTheAccountRestoresFingerprintLogin()
{
    Xprinter printer;
    // Runs on an early return from a failed check too. Declared after `printer`, it is destroyed
    // first, so the global pointer never refers to a printer that is already gone.
    const auto restore = qScopeGuard([before = g_pXprinter] { g_pXprinter = before; });
    g_pXprinter = &printer;
    // Set beforehand, so that finding it false at the end can only be the work of switchAccount.
    printer.setStaffLoginDone(true);
    const QJsonObject reply = User().switchAccount();
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("切换成功"));
    QVERIFY(!printer.staffLoginDone());
}

#include "MemberRecordsTest.moc"
