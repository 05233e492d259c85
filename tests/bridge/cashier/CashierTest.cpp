/*
 * Exercises the counter's staff and venue settings against a small database that is rebuilt before
 * every data row. A test row names a call and a JSON request; the test runs it on a Cashier
 * object, through the remote relay, or directly on the operation beneath. It then checks the
 * outcome in several places: the reply, the stored rows, the statements waiting in table `sql` for
 * the cloud and, for some settings, the program-wide globals. Refused requests get the same
 * treatment, so a half-written edit or a stray queued statement shows up. The expected ids and
 * counts rest on the rows that init() inserts, so a change to that seed data reaches nearly all
 * the tables below.
 */
#include "bridge/cashier/Cashier.h"
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "billing/rights/RolePermissions.h"
#include "billing/staff/CashierAccounts.h"
#include "services/SystemClock.h"
#include "services/notices/TTsMessageClass.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QtTest>

#include <algorithm>

// The staff settings of the counter: accounts, roles and grants, workers, coaches and groups,
// and the venue's settings row with the program-wide copies read from it.
class CashierTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the tests through these private slots and runs them in this order. A slot
    // named like a test plus `_data` supplies its rows and is not run as a test itself, so the two
    // names must stay paired. init() and cleanup() surround each data row, not just each function.
    void initTestCase();
    void init();
    void cleanup();
    void accounts_data();
    void accounts();
    void noReplyOrLogCarriesSecrets();
    void accountsNeedTheirRights_data();
    void accountsNeedTheirRights();
    void roles_data();
    void roles();
    void grantFailureKeepsOldGrants_data();
    void grantFailureKeepsOldGrants();
    void refusedEditKeepsTheAccount_data();
    void refusedEditKeepsTheAccount();
    void permissionTrees();
    void heldAtLogin_data();
    void heldAtLogin();
    void ownerRegisteredUnderAnotherId_data();
    void ownerRegisteredUnderAnotherId();
    void superAdministratorRoleKept_data();
    void superAdministratorRoleKept();
    void staff_data();
    void staff();
    void closingHourAndVoice_data();
    void closingHourAndVoice();
    void venueRowOnly_data();
    void venueRowOnly();
    void receiptPicture_data();
    void receiptPicture();

private:
    // Text that does not parse gives an empty object rather than an error. A typing slip in a
    // request below would therefore reach the call as a request without members, and show up as a
    // refusal for missing parameters.
    static QJsonObject json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
    // Queries passed here select one expression, so several columns are glued together with `||`.
    // In SQLite a NULL in any glued column makes the whole text NULL, which is why the seed rows
    // fill the columns that the tests read.
    static QStringList rows(const QString &sql) { return LocalSql::column(sql); }
    // The statements waiting for the cloud, in the order they were queued. An empty list after a
    // refused call is the proof that the mirror was not told of a change that did not happen.
    static QStringList queued() { return rows("select value from sql order by id"); }
    // Roles, grants and the accounts' roles, as "r<id>:<name>", "g<type>:<permission>:<owner>",
    // "a<id>:<role>".
    static QStringList roleState();
    // A command as a remote terminal sends it, answered through the page's relay.
    QJsonObject remote(const QString &signal, const QJsonObject &data);

    // Replaced by init() and released by cleanup(), so files and rows left by one data row do not
    // reach the next.
    std::unique_ptr<TestAppDir> m_dir;
    // Filled once and used by every remote() call; the client receives its address, so it has to
    // outlive that client.
    Remote::CommandTable m_table;
};

void CashierTest::initTestCase()
{
    // The table does not depend on the seed rows, so it is filled once here and not again in
    // init().
    RemoteCommands::fill(m_table);
}

void CashierTest::init()
{
    // The directory and its database must exist before the first statement below runs. If a check
    // in here fails, Qt Test does not go on to the test function for that row.
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    // Row 7 of `stadium` is this venue. Row 0, seeded below, is a template that the venue tests
    // expect to stay untouched.
    g_strStadiumId = QStringLiteral("7");
    g_bHasRemoteClient = true;
    // How the rows hang together: worker.is_admin holds the id of the admin account the worker
    // belongs to, 0 for none. In adminPermission, type 1 grants to a role and type 2 to an
    // account, with r_u_id as that role's or account's id. Role 2 thus holds 5 and 9, while
    // account 2 itself holds 7. Permission 7 has no row in the catalogue, which lists 5, 9 and 11.
    // The last statement empties the queue, so the tests can count from zero.
    for (const char *sql :
        { "insert into stadium (id,name,openTime,closeTime,regret_day) values "
          "(0,'模板','10','22',0),(7,'一号馆','10','02',0)",
            "insert into admin (id,account,password,name,role_id,id_card,gender,type,\"keys\",eraseMaxLimit) "
            "values "
            "(1,'root','r00t','老板',1,'',1,1,'',0),(2,'13900000002','old','李四',2,'110',2,2,'TEMPLATE2',5)",
            "insert into role (id,name) values (1,'超级管理员'),(2,'收银员')",
            "insert into worker (id,name,tel,divideType,is_admin,is_del) values (1,'老板','root','',1,0),"
            "(2,'李四','13900000002','',2,0),(3,'王五','13700000003','1,3',0,0),(4,'赵六','13600000004','13',"
            "0,1)",
            "insert into adminPermission (type,permission_id,r_u_id) values (1,5,2),(1,9,2),(2,7,2)",
            "insert into permissionType (id,name) values (1,'收银'),(2,'设置')",
            "insert into permission (id,channel,url,name,type) values (5,'cashier','updatePwds','改密',1),"
            "(9,'page','/set','设置页',2),(11,'module','sidebar','侧栏',2)",
            "insert into assistantLevel (id,name) values (1,'初级')",
            "insert into assistantGroup (id,name,worker_id,is_del) values (1,'一组',3,0),(2,'二组',0,0)",
            "insert into assistantUser (id,name,group_id,assistant_level_id,is_del) values (1,'小美',2,1,0)",
            "insert into coach (id,name,tel,is_del) values "
            "(1,'钱教练','13500000005',0),(2,'孙教练','13500000006',0)",
            "delete from sql" })
        QVERIFY(LocalSql::run(sql));
}

void CashierTest::cleanup()
{
    // Undoes the pin set by staff() and receiptPicture(). It stands here rather than in those
    // tests because a failed check returns from the test at once, and the fixed time would then
    // stay for later rows.
    SystemClock::release();
    m_dir.reset();
}

QStringList CashierTest::roleState()
{
    // Grants sort by type, then owner, then permission, so a new role's g1:5:3 comes after g1:9:2.
    // A grant stored twice appears twice in the list, which lets superAdministratorRoleKept()
    // notice duplicates.
    return rows("select 'r' || id || ':' || name from role order by id")
        + rows("select 'g' || type || ':' || permission_id || ':' || r_u_id from adminPermission "
               "order by type, r_u_id, permission_id")
        + rows("select 'a' || id || ':' || role_id from admin order by id");
}

QJsonObject CashierTest::remote(const QString &signal, const QJsonObject &data)
{
    // A new client for each call, so no connection state carries over between calls. The answer
    // comes back as the return value, so a test can compare it straight away.
    WebsocketC client(&m_table);
    return client.fsend("cashier", signal, data, WebsocketC::PageRelay, "", true);
}

// ---- Accounts ----

void CashierTest::accounts_data()
{
    // `query` is read after the call whether it succeeded or not. For a refused request `expected`
    // is therefore the seeded state, and `queuedCount` is 0.
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("queuedCount");

    // Gives two texts: the login account, then the staff row tied to it through is_admin. `%1`
    // stands in both halves, and arg() replaces both at once. The limit reads back with a decimal
    // part, so a seeded 5 is compared as 5.0.
    const QString account
        = "select account || '|' || password || '|' || name || '|' || role_id || '|' || type || '|' || "
          "\"keys\" || '|' || eraseMaxLimit || '|' || id_card from admin where id = %1 "
          "union all select name || '|' || tel || '|' || is_del from worker where is_admin = %1";
    // Account 2 as init() seeds it, the expected result wherever an edit of it is refused.
    const QStringList second { "13900000002|old|李四|2|2|TEMPLATE2|5.0|110", "李四|13900000002|0" };

    // The new account gets id 3 because 1 and 2 are taken. Its kind, 2, is not in the request, so
    // it is set by the operation itself. The staff row takes its name and telephone from the
    // account's name and login name.
    QTest::newRow("new account with its staff row, fingerprint kept locally")
        << "create"
        << "{\"account\":\"13800000001\",\"password\":\"p1\",\"repPassword\":\"p1\",\"name\":\"张三\",\"role_"
           "id\":2,"
           "\"gender\":1,\"keys\":\"FP3\",\"eraseMaxLimit\":12.5,\"id_card\":\"9\"}"
        << 200 << "添加成功" << account.arg(3)
        << QStringList { "13800000001|p1|张三|2|2|FP3|12.5|9", "张三|13800000001|0" } << 2;
    // The request has two faults, a login name in use and passwords that differ. The message fixes
    // the order in which they are looked at.
    QTest::newRow("existing account wins over differing passwords")
        << "create"
        << "{\"account\":\"13900000002\",\"password\":\"a\",\"repPassword\":\"b\"}" << 400 << "账号已存在"
        << "select count(*) from admin" << QStringList { "2" } << 0;
    // One password is the beginning of the other, so a comparison over the shorter length would
    // let them through.
    QTest::newRow("passwords differ by one character")
        << "create"
        << "{\"account\":\"13800000001\",\"password\":\"ab\",\"repPassword\":\"abc\"}" << 400
        << "两次密码输入的不一致"
        << "select count(*) from admin" << QStringList { "2" } << 0;
    // A name made of one blank counts as empty.
    QTest::newRow("account without a name")
        << "create"
        << "{\"account\":\"13800000001\",\"password\":\"p1\",\"repPassword\":\"p1\",\"name\":\" \"}" << 400
        << "账号、姓名和密码不能为空"
        << "select count(*) from admin" << QStringList { "2" } << 0;
    QTest::newRow("account without a password")
        << "create"
        << "{\"account\":\"13800000001\",\"password\":\"\",\"repPassword\":\"\",\"name\":\"张三\"}" << 400
        << "账号、姓名和密码不能为空"
        << "select count(*) from admin" << QStringList { "2" } << 0;
    // A name that is present but empty is refused, while a name left out is accepted, as the
    // new-password row below shows. Absent means unchanged; empty means an attempt to clear it.
    QTest::newRow("name emptied") << "update"
                                  << "{\"id\":2,\"name\":\"\"}" << 400 << "账号和姓名不能为空"
                                  << account.arg(2) << second << 0;
    QTest::newRow("change without id")
        << "update"
        << "{\"name\":\"x\"}" << 400 << "参数错误" << account.arg(2) << second << 0;
    // The list carries neither password nor fingerprint, so the form returns them empty, and empty
    // means keep for both. `role_name` is tolerated although it belongs to the role, and the sent
    // kind 9 leaves the stored 2 alone. The new name reaches the staff row as well, hence two
    // queued statements.
    QTest::newRow("account sent back as listed keeps password, fingerprint and kind")
        << "update"
        << "{\"id\":2,\"account\":\"13900000002\",\"password\":\"\",\"repPassword\":\"\",\"name\":\"李四改\","
           "\"role_id\":2,"
           "\"role_name\":\"收银员\",\"id_card\":\"220\",\"gender\":1,\"keys\":\"\",\"eraseMaxLimit\":8,"
           "\"type\":9}"
        << 200 << "修改成功" << account.arg(2)
        << QStringList { "13900000002|old|李四改|2|2|TEMPLATE2|8.0|220", "李四改|13900000002|0" } << 2;
    // The super administrator's role is the owner's alone, and he keeps it.
    QTest::newRow("new account with the super administrator's role")
        << "create"
        << "{\"account\":\"13800000001\",\"password\":\"p1\",\"repPassword\":\"p1\",\"name\":\"张三\","
           "\"role_id\":1}"
        << 400 << "超级管理员角色只属于场馆负责人"
        << "select count(*) from admin" << QStringList { "2" } << 0;
    QTest::newRow("an account given the super administrator's role")
        << "update"
        << "{\"id\":2,\"name\":\"李四\",\"role_id\":1}" << 400 << "超级管理员角色只属于场馆负责人"
        << account.arg(2) << second << 0;
    QTest::newRow("the owner given another role")
        << "update"
        << "{\"id\":1,\"name\":\"老板\",\"role_id\":2}" << 400 << "场馆负责人的角色不可修改"
        << "select role_id from admin where id = 1" << QStringList { "1" } << 0;
    // Sending the owner's own role back is no change and is accepted; the row above shows that a
    // different role is refused.
    QTest::newRow("the owner's account sent back as listed")
        << "update"
        << "{\"id\":1,\"account\":\"root\",\"name\":\"老板\",\"role_id\":1,\"role_name\":\"超级管理员\"}"
        << 200 << "修改成功"
        << "select name || '|' || role_id from admin where id = 1" << QStringList { "老板|1" } << 2;
    // The id comes as text here and still finds account 2. Without a name in the request the staff
    // row stays as it was, and one statement is queued instead of two.
    QTest::newRow("new password given twice")
        << "update"
        << "{\"id\":\"2\",\"password\":\"new1\",\"repPassword\":\"new1\"}" << 200 << "修改成功"
        << account.arg(2)
        << QStringList { "13900000002|new1|李四|2|2|TEMPLATE2|5.0|110", "李四|13900000002|0" } << 1;
    // The request also holds a valid new name. It must not be stored: one bad member refuses the
    // whole edit.
    QTest::newRow("new password differs from its repetition")
        << "update"
        << "{\"id\":2,\"password\":\"new1\",\"repPassword\":\"new2\",\"name\":\"改\"}" << 400
        << "两次密码输入的不一致" << account.arg(2) << second << 0;
    QTest::newRow("another account's login name") << "update"
                                                  << "{\"id\":2,\"account\":\"root\",\"name\":\"改\"}" << 400
                                                  << "账号已存在" << account.arg(2) << second << 0;
    // With both members ignored nothing is left to write, and that is reported as a failure rather
    // than as an empty success.
    QTest::newRow("kind and status are not edited")
        << "update"
        << "{\"id\":2,\"type\":9,\"status\":3}" << 400 << "修改失败" << account.arg(2) << second << 0;
    // The same ignored members are harmless once there is something to store. The change is local,
    // so the call succeeds with an empty queue.
    QTest::newRow("a finger enrolled anew replaces the stored one, kept off the mirror")
        << "update"
        << "{\"id\":2,\"keys\":\"FP9\",\"type\":9,\"status\":3}" << 200 << "修改成功" << account.arg(2)
        << QStringList { "13900000002|old|李四|2|2|FP9|5.0|110", "李四|13900000002|0" } << 0;
    QTest::newRow("super administrator stays")
        << "delete"
        << "{\"id\":1}" << 400 << "此角色系统定义为超级管理员角色，不可删除！"
        << "select count(*) from admin where id = 1" << QStringList { "1" } << 0;
    // Role 2 and account 2 share the number 2 in r_u_id, so the grants must be removed by type as
    // well as by id. The account's 2:7:2 goes, the role's 1:5:2 and 1:9:2 stay. The staff row is
    // only marked with is_del = 1, while the account row is really deleted.
    QTest::newRow("account, its own grants and staff row go; role grants stay")
        << "delete"
        << "{\"id\":2}" << 200 << "删除成功"
        << "select count(*) from admin where id = 2 union all select group_concat(type || ':' || "
           "permission_id || ':' || "
           "r_u_id) from adminPermission union all select is_del from worker where is_admin = 2"
        << QStringList { "0", "1:5:2,1:9:2", "1" } << 3;
    const QString password = "select password from admin where id = 2";
    // Members "0" to "3" are the positional arguments of updatePwd(): login name, old password,
    // new password and its repetition.
    QTest::newRow("password twice differs")
        << "password"
        << "{\"0\":\"13900000002\",\"1\":\"old\",\"2\":\"n1\",\"3\":\"n2\"}" << 400 << "两次密码输入的不一致"
        << password << QStringList { "old" } << 0;
    // The login name is the beginning of an existing one; it has to match as a whole.
    QTest::newRow("password of no account")
        << "password"
        << "{\"0\":\"139\",\"1\":\"old\",\"2\":\"n1\",\"3\":\"n1\"}" << 400 << "没有此收银账号" << password
        << QStringList { "old" } << 0;
    // Differs from the stored password in the case of one letter only.
    QTest::newRow("wrong old password") << "password"
                                        << "{\"0\":\"13900000002\",\"1\":\"Old\",\"2\":\"n1\",\"3\":\"n1\"}"
                                        << 400 << "旧密码输入错误" << password << QStringList { "old" } << 0;
    QTest::newRow("password changed") << "password"
                                      << "{\"0\":\"13900000002\",\"1\":\"old\",\"2\":\"n1\",\"3\":\"n1\"}"
                                      << 200 << "修改成功" << password << QStringList { "n1" } << 1;
}

void CashierTest::accounts()
{
    QFETCH(QString, call);
    QFETCH(QString, request);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    QFETCH(int, queuedCount);

    Cashier cashier;
    const QJsonObject value = json(request);
    QJsonObject reply;
    // Any call name other than the first three ends in updatePwd(), so a misspelt name in the
    // table would run as a password change with empty arguments.
    if (call == "create")
        reply = cashier.createAdmin(value);
    else if (call == "update")
        reply = cashier.updateAdmin(value);
    else if (call == "delete")
        reply = cashier.deleteAdmin(value.value("id").toInt());
    else
        reply = cashier.updatePwd(value.value("0").toString(), value.value("1").toString(),
            value.value("2").toString(), value.value("3").toString());
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(rows(query), expected);
    QCOMPARE(queued().size(), queuedCount);
    // The fingerprint never reaches the cloud.
    QVERIFY(!queued().join('\n').contains("FP3"));
    // The one row that deletes successfully removes account 2, so the id is written out here. The
    // reply has to say which account went.
    if (call == "delete" && status == 200)
        QCOMPARE(reply.value("id").toInt(), 2);
}

namespace {

// At file level because a Qt message handler is a plain function pointer and cannot carry a list
// with it.
QStringList s_logged;

// While installed, it takes the place of Qt's own output, so messages are collected here instead
// of printed.
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    s_logged << message;
}

} // namespace

// The counter's account is a role-2 cashier with the rights its login read.
void CashierTest::accountsNeedTheirRights_data()
{
    // Each refused row breaks one condition and meets the other: the first asks for a permitted
    // role without the right, the second has the right but asks for role 1. The third meets both
    // and shows that the right is sufficient for a cashier.
    QTest::addColumn<QStringList>("rights");
    QTest::addColumn<int>("roleId");
    QTest::addColumn<QString>("message");
    QTest::newRow("without setUp") << QStringList { "trade" } << 2 << "您无此操作权限";
    QTest::newRow("the administrator's role")
        << QStringList { "setUp" } << 1 << "超级管理员角色只属于场馆负责人";
    QTest::newRow("a cashier's role, with setUp") << QStringList { "setUp" } << 2 << "添加成功";
}

void CashierTest::accountsNeedTheirRights()
{
    QFETCH(QStringList, rights);
    QFETCH(int, roleId);
    QFETCH(QString, message);
    TestAppDir::logIn(2, 2, rights);
    const QStringList before = rows("select count(*) from admin");
    QJsonObject request = json("{\"account\":\"13800000009\",\"password\":\"p9\",\"repPassword\":\"p9\","
                               "\"name\":\"王九\",\"eraseMaxLimit\":100000}");
    request.insert("role_id", roleId);
    const QJsonObject reply = Cashier().createAdmin(request);
    QCOMPARE(reply.value("message").toString(), message);
    // The accepted row ends here. Sending the same request again through the relay would be
    // refused for a login name in use and say nothing about rights.
    if (reply.value("status").toInt() == 200)
        return;
    QCOMPARE(rows("select count(*) from admin"), before);
    // Nor through the page's relay, which carries the counter's account.
    QCOMPARE(remote("createAdmins", request).value("message").toString(), message);
    QCOMPARE(rows("select count(*) from admin"), before);
}

void CashierTest::noReplyOrLogCarriesSecrets()
{
    // The list outlives the test function, so it is emptied before collecting begins.
    s_logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    Cashier cashier;
    // Makes account 2 the logged-in one, with the limit stored for it. The update below then
    // changes the limit of the account that is in use.
    g_strAdminId = "2";
    g_dEraseMaxLimit = 5;
    const QJsonObject create
        = json("{\"account\":\"13800000001\",\"password\":\"p1secret\",\"repPassword\":\"p1secret\","
               "\"name\":\"张三\",\"keys\":\"FP3\"}");
    const QJsonObject update
        = json("{\"id\":2,\"name\":\"李四\",\"password\":\"p2secret\",\"repPassword\":\"p2secret\","
               "\"eraseMaxLimit\":50}");
    // A braced list is evaluated from left to right, so these calls run in the order written:
    // list, create, update, list through the relay, list again. Later checks depend on it: index 2
    // is the update's reply, and the last list shows the state after the changes.
    const QList<QJsonObject> replies { cashier.showAdmin({}), remote("createAdmins", create),
        remote("updateAdmins", update), remote("showAdmins", {}), cashier.showAdmin({}) };
    for (const QJsonObject &reply : replies) {
        QCOMPARE(reply.value("status").toInt(), 200);
        const QString text = QString::fromUtf8(QJsonDocument(reply).toJson());
        // The member names are searched for as well as the values, so a member sent with an empty
        // value would also fail. The seeded password is searched for with its quotes so that it
        // matches a whole JSON value and not part of another word.
        for (const char *secret : { "r00t", "\"old\"", "p1secret", "p2secret", "TEMPLATE2", "FP3", "password",
                 "repPassword", "keys" })
            QVERIFY2(!text.contains(QLatin1String(secret)), secret);
    }
    // The list still tells who is who, with the role's name.
    const QJsonObject first = replies.last().value("data").toObject().value("1").toObject();
    // Lists are objects keyed from "0", so member "1" is the second account, id 2.
    QCOMPARE(first.value("account").toString(), QStringLiteral("13900000002"));
    QCOMPARE(first.value("role_name").toString(), QStringLiteral("收银员"));
    // The logged-in account's new limit is stored for its next login; the session keeps its own.
    QCOMPARE(replies.at(2).value("eraseMaxLimit").toDouble(), 5.0);
    QCOMPARE(g_dEraseMaxLimit, 5.0);
    QCOMPARE(rows("select eraseMaxLimit from admin where id = 2").value(0).toDouble(), 50.0);

    // A password change that fails stores and queues nothing.
    QVERIFY(LocalSql::run("delete from sql"));
    // The trigger makes SQLite abort any statement that writes the password column. The old
    // password given below is the one set by the earlier update, so the call passes its own checks
    // and fails at the write itself.
    QVERIFY(LocalSql::run(
        "create trigger refuse before update of password on admin begin select raise(abort, 'no'); end"));
    QCOMPARE(cashier.updatePwd("13900000002", "p2secret", "n3secret", "n3secret").value("message").toString(),
        QStringLiteral("修改失败，程序错误"));
    // The same trigger reached through the edit form, which answers with its own shorter message.
    QCOMPARE(cashier.updateAdmin(json("{\"id\":2,\"password\":\"n4secret\",\"repPassword\":\"n4secret\"}"))
                 .value("message")
                 .toString(),
        QStringLiteral("修改失败"));
    QCOMPARE(g_dEraseMaxLimit, 5.0);
    QCOMPARE(queued(), QStringList());
    QCOMPARE(rows("select password from admin where id = 2"), QStringList { "p2secret" });

    // Qt's own output is restored before the last checks, so anything they report is printed
    // again.
    qInstallMessageHandler(previous);
    // Without a single logged message the search below would pass while proving nothing.
    QVERIFY(!s_logged.isEmpty());
    const QString log = s_logged.join('\n') + rows("select value from error").join('\n');
    // Two of these passwords were used only in the calls that failed, where a log of the refused
    // statement would be the likely place for them to appear.
    for (const char *secret : { "p1secret", "p2secret", "n3secret", "n4secret", "FP3" })
        QVERIFY2(!log.contains(QLatin1String(secret)), secret);
}

// ---- Roles and grants ----

void CashierTest::roles_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("state");
    QTest::addColumn<int>("queuedCount");

    // The state seeded by init(), expected again after each refused change.
    const QStringList before { "r1:超级管理员", "r2:收银员", "g1:5:2", "g1:9:2", "g2:7:2", "a1:1", "a2:2" };
    // The new role gets id 3, and its grants carry type 1 with that id as owner.
    QTest::newRow("new role with two grants")
        << "createRole"
        << "{\"name\":\"店长\",\"permission\":{\"0\":5,\"1\":9}}" << 200 << "添加成功"
        << QStringList { "r1:超级管理员", "r2:收银员", "r3:店长", "g1:5:2", "g1:9:2", "g1:5:3", "g1:9:3",
               "g2:7:2", "a1:1", "a2:2" }
        << 2;
    QTest::newRow("name taken") << "createRole"
                                << "{\"name\":\"收银员\",\"permission\":{\"0\":5}}" << 400
                                << "角色名已存在，添加失败" << before << 0;
    // No `permission` member means the grants are left alone, so only the rename is queued.
    QTest::newRow("rename keeps grants")
        << "updateRole"
        << "{\"id\":2,\"name\":\"前台\"}" << 200 << "修改成功"
        << QStringList { "r1:超级管理员", "r2:前台", "g1:5:2", "g1:9:2", "g2:7:2", "a1:1", "a2:2" } << 1;
    // The id is text, and the set is replaced, not added to: 5 and 9 go, 11 comes. The account's
    // own g2:7:2 has the same owner number and must survive. The number of queued statements does
    // not follow the size of the set: two here for one grant, and two in the last row for two.
    QTest::newRow("grant set replaced, account grants of the same id stay")
        << "updateRole"
        << "{\"id\":\"2\",\"permission\":{\"0\":11}}" << 200 << "修改成功"
        << QStringList { "r1:超级管理员", "r2:收银员", "g1:11:2", "g2:7:2", "a1:1", "a2:2" } << 2;
    QTest::newRow("change without id") << "updateRole"
                                       << "{\"name\":\"x\"}" << 400 << "修改失败,前端缺少参数" << before << 0;
    QTest::newRow("super administrator's role holds every permission")
        << "updateRole"
        << "{\"id\":1,\"name\":\"店长\",\"permission\":{\"0\":5}}" << 400
        << "超级管理员角色拥有全部权限，不可修改" << before << 0;
    QTest::newRow("super administrator's role stays")
        << "deleteRole"
        << "{\"id\":1}" << 400 << "此角色系统定义为超级管理员角色，不可删除！" << before << 0;
    // Accounts that held the role are kept and fall back to role 0, as a2:0 shows. The grants
    // given to the account itself stay too.
    QTest::newRow("role, its grants and its accounts' role go")
        << "deleteRole"
        << "{\"id\":2}" << 200 << "删除角色成功" << QStringList { "r1:超级管理员", "g2:7:2", "a1:1", "a2:0" }
        << 3;
    // A missing set is a success that writes nothing, not an order to clear the grants.
    QTest::newRow("account grants unchanged without a set")
        << "updateAdminPermission"
        << "{\"id\":2}" << 200 << "修改成功" << before << 0;
    // Permission 5 is now held twice, by the role as g1:5:2 and by the account as g2:5:2. The two
    // are separate rows, and changing one leaves the other.
    QTest::newRow("account grants replaced")
        << "updateAdminPermission"
        << "{\"id\":2,\"permission\":{\"0\":5,\"1\":11}}" << 200 << "修改成功"
        << QStringList { "r1:超级管理员", "r2:收银员", "g1:5:2", "g1:9:2", "g2:5:2", "g2:11:2", "a1:1",
               "a2:2" }
        << 2;
}

void CashierTest::roles()
{
    QFETCH(QString, call);
    QFETCH(QString, request);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QStringList, state);
    QFETCH(int, queuedCount);

    // Through the remote table, as terminals and the page's relay reach them.
    const QJsonObject data = json(request);
    // The remote signals are the method names with an "s" added. deleteRole takes a bare id, which
    // a terminal sends as positional member "0"; the other calls take the request object as it is.
    const bool byId = call == "deleteRole";
    const QJsonObject reply = remote(call + "s", byId ? QJsonObject { { "0", data.value("id") } } : data);
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(roleState(), state);
    QCOMPARE(queued().size(), queuedCount);
    if (byId && status == 200)
        QCOMPARE(reply.value("id").toInt(), 2);
}

void CashierTest::grantFailureKeepsOldGrants_data()
{
    // Each set holds 5 and then 11. The trigger in the test refuses only 11, so the failure comes
    // when part of the new set is already written.
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("request");

    QTest::newRow("new role") << "createRole"
                              << "{\"name\":\"店长\",\"permission\":{\"0\":5,\"1\":11}}";
    QTest::newRow("role's set") << "updateRole"
                                << "{\"id\":2,\"name\":\"前台\",\"permission\":{\"0\":5,\"1\":11}}";
    QTest::newRow("account's set") << "updateAdminPermission"
                                   << "{\"id\":2,\"permission\":{\"0\":5,\"1\":11}}";
}

void CashierTest::grantFailureKeepsOldGrants()
{
    QFETCH(QString, call);
    QFETCH(QString, request);

    // The second grant of the set is refused after the old set was cleared.
    QVERIFY(
        LocalSql::run("create trigger refuse before insert on adminPermission when new.permission_id = 11 "
                      "begin select raise(abort, 'refused'); end"));
    // Taken after the trigger is created and before the call, so it is the state that the rollback
    // has to restore.
    const QStringList before = roleState();
    Cashier cashier;
    QJsonObject reply;
    // The method is looked up by name and argument types, and invokeMethod() returns false when
    // none matches. The object lives in this thread, so the call is direct and `reply` is filled
    // when it returns.
    QVERIFY(QMetaObject::invokeMethod(&cashier, call.toLatin1().constData(), Q_RETURN_ARG(QJsonObject, reply),
        Q_ARG(QJsonObject, json(request))));
    QCOMPARE(reply, (QJsonObject { { "status", 400 }, { "message", "权限添加失败" } }));
    // For the role's set this covers the new name as well: the rename in the same request has to
    // be undone along with the grants.
    QCOMPARE(roleState(), before);
    QCOMPARE(queued(), QStringList());
}

void CashierTest::refusedEditKeepsTheAccount_data()
{
    QTest::addColumn<QString>("refusal");

    // Fires only when the name column is among those updated, so writing the fingerprint
    // beforehand gets through and the refusal comes after it.
    QTest::newRow("the account's columns") << "create trigger refuse before update of name on admin "
                                              "begin select raise(abort, 'refused'); end";
    // Refuses one step later: the account's own columns are already written when the staff row
    // fails.
    QTest::newRow("the staff row") << "create trigger refuse before update on worker "
                                      "begin select raise(abort, 'refused'); end";
}

// A finger enrolled anew is written first: an edit refused after it keeps the stored finger too.
void CashierTest::refusedEditKeepsTheAccount()
{
    QFETCH(QString, refusal);

    QVERIFY(LocalSql::run(refusal));
    const QString account = "select name || '|' || \"keys\" || '|' || eraseMaxLimit from admin where id = 2 "
                            "union all select name from worker where is_admin = 2";
    // The operation itself, whoever runs it: the bridge's own transaction would hide a half edit.
    const QJsonObject reply = CashierAccounts::update(
        json("{\"id\":2,\"name\":\"李四改\",\"keys\":\"FP9\",\"eraseMaxLimit\":9}"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), QString("修改失败"));
    // All three account columns and the staff name are back at their seeded values, so the
    // operation undoes its earlier writes by itself.
    QCOMPARE(rows(account), (QStringList { "李四|TEMPLATE2|5.0", "李四" }));
    QCOMPARE(queued(), QStringList());
}

void CashierTest::permissionTrees()
{
    Cashier cashier;
    // Flattens the tree of groups into texts "group:url", ending in "+" or "-" for a permission
    // with a `checked` member and in nothing for one without. Members are fetched by number
    // because QJsonObject sorts its keys as text, where "10" comes before "2". A gap in the
    // numbering would give a blank entry and fail the comparison.
    auto marks = [](const QJsonObject &reply) {
        QStringList found;
        const QJsonObject groups = reply.value("data").toObject();
        for (int g = 0; g < groups.size(); ++g) {
            const QJsonObject group = groups.value(QString::number(g)).toObject();
            const QJsonObject permissions = group.value("permission").toObject();
            for (int p = 0; p < permissions.size(); ++p) {
                const QJsonObject permission = permissions.value(QString::number(p)).toObject();
                found << group.value("name").toString() + ":" + permission.value("url").toString()
                        + (permission.contains("checked") ? (permission.value("checked").toBool() ? "+" : "-")
                                                          : "");
            }
        }
        return found;
    };
    // The plain catalogue: permission 5 under the first type, 9 and 11 under the second, with no
    // `checked` members.
    QCOMPARE(
        marks(cashier.showPermission()), (QStringList { "收银:updatePwds", "设置:/set", "设置:sidebar" }));
    // The members of this request have no effect on the answer; the whole catalogue comes back.
    QCOMPARE(marks(cashier.getPermission(json("{\"account\":\"x\",\"url\":\"y\"}"))),
        marks(cashier.showPermission()));
    // Role 2 holds 5 and 9 but not 11, hence +, + and -.
    QCOMPARE(marks(cashier.showRole(2)), (QStringList { "收银:updatePwds+", "设置:/set+", "设置:sidebar-" }));
    // The owner's role holds every permission without a grant row.
    QCOMPARE(marks(cashier.showRole(1)), (QStringList { "收银:updatePwds+", "设置:/set+", "设置:sidebar+" }));
    // An account is marked by its role's grants, not its own.
    QCOMPARE(marks(cashier.adminPermission(2)), marks(cashier.showRole(2)));
    // An account that does not exist gives the full tree with nothing checked, not an error.
    QCOMPARE(marks(cashier.adminPermission(99)),
        (QStringList { "收银:updatePwds-", "设置:/set-", "设置:sidebar-" }));
    // Compares the whole entry, so an extra member in the role list would fail here.
    QCOMPARE(cashier.role().value("data").toObject().value("1").toObject(),
        (QJsonObject { { "id", 2 }, { "name", "收银员" } }));
}

// Venues registered before the owner had a role of his own: the login puts it in place.
void CashierTest::heldAtLogin_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<qint64>("role");
    QTest::addColumn<qint64>("account");
    QTest::addColumn<QList<qint64>>("held");

    // Role 1 has no grant rows in the seed data, so 5, 9 and 11 can only come from the catalogue.
    QTest::newRow("the owner's role: the whole catalogue")
        << QStringList() << qint64(1) << qint64(1) << QList<qint64> { 5, 9, 11 };
    // The union of the role's 5 and 9 with the account's 7. Permission 7 counts although the
    // catalogue has no row for it.
    QTest::newRow("a role's grants and the account's own")
        << QStringList() << qint64(2) << qint64(2) << QList<qint64> { 5, 7, 9 };
    // An older registration stored the owner's full set under the role the cloud named, 0 at times.
    QTest::newRow("no role: his own only") << QStringList {
        "insert into adminPermission (type,permission_id,r_u_id) values (1,5,0),(1,9,0),(1,11,0)"
    } << qint64(0) << qint64(2) << QList<qint64> { 7 };
}

void CashierTest::heldAtLogin()
{
    QFETCH(QStringList, setup);
    QFETCH(qint64, role);
    QFETCH(qint64, account);
    QFETCH(QList<qint64>, held);
    QVERIFY(LocalSql::runAll(setup));
    // The ids come from a container without a promised order, so they are sorted before the
    // comparison.
    QList<qint64> ids = RolePermissions::heldBy(role, account).values();
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, held);
}

// The registration stores the owner under the id the cloud names (57, or 0 when it names none);
// the accounts made later follow it.
void CashierTest::ownerRegisteredUnderAnotherId_data()
{
    // `accounts` lists every account with its role after the call, so a role that moved to the
    // wrong account is seen too.
    QTest::addColumn<int>("owner");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("accounts");

    QTest::newRow("owner 57: his form sent back as listed")
        << 57 << "update"
        << "{\"id\":57,\"account\":\"root\",\"name\":\"老板\",\"role_id\":1}" << 200 << "修改成功"
        << QStringList { "a57:1", "a58:2" };
    QTest::newRow("owner 57: he is not deleted")
        << 57 << "delete"
        << "{\"id\":57}" << 400 << "此角色系统定义为超级管理员角色，不可删除！"
        << QStringList { "a57:1", "a58:2" };
    // Role 1 is refused to account 58, whose number directly follows the owner's.
    QTest::newRow("owner 57: the cashier is not given role 1")
        << 57 << "update"
        << "{\"id\":58,\"role_id\":1}" << 400 << "超级管理员角色只属于场馆负责人"
        << QStringList { "a57:1", "a58:2" };
    // Here a cashier carries id 1, the number the owner has in the seed data. Recognising the
    // owner by id 1 would hand this cashier the owner's role.
    QTest::newRow("owner 0: the cashier numbered 1 is not given role 1")
        << 0 << "update"
        << "{\"id\":1,\"role_id\":1}" << 400 << "超级管理员角色只属于场馆负责人"
        << QStringList { "a0:1", "a1:2" };
    // The request has no name either, yet the answer is about the role: the role is looked at
    // before the empty fields.
    QTest::newRow("owner 0: nor is a new account")
        << 0 << "create"
        << "{\"account\":\"13800000001\",\"password\":\"p1\",\"repPassword\":\"p1\",\"role_id\":1}" << 400
        << "超级管理员角色只属于场馆负责人" << QStringList { "a0:1", "a1:2" };
    // Id 0 is a real account here and must not be taken for a missing id.
    QTest::newRow("owner 0: he keeps his role")
        << 0 << "update"
        << "{\"id\":0,\"role_id\":2}" << 400 << "场馆负责人的角色不可修改" << QStringList { "a0:1", "a1:2" };
}

void CashierTest::ownerRegisteredUnderAnotherId()
{
    QFETCH(int, owner);
    QFETCH(QString, call);
    QFETCH(QString, request);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QStringList, accounts);

    // Moves both accounts by the same distance: for owner 57 the shift is 56, giving 57 and 58;
    // for owner 0 it is -1, giving 0 and 1. Staff rows and account grants keep their old numbers,
    // which is why the test looks at the accounts alone.
    QVERIFY(LocalSql::run(QStringLiteral("update admin set id = id + %1").arg(owner - 1)));
    Cashier cashier;
    const QJsonObject value = json(request);
    const QJsonObject reply = call == "create" ? cashier.createAdmin(value)
        : call == "update"                     ? cashier.updateAdmin(value)
                                               : cashier.deleteAdmin(value.value("id").toInt());
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(rows("select 'a' || id || ':' || role_id from admin order by id"), accounts);
    // Ties the queue to the outcome both ways: a success must queue something, a refusal nothing.
    QCOMPARE(queued().isEmpty(), status != 200);
}

void CashierTest::superAdministratorRoleKept_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("state");

    const QStringList before { "r1:超级管理员", "r2:收银员", "g1:5:2", "g1:9:2", "g2:7:2", "a1:1", "a2:2" };
    // Builds a venue where role 1 is an ordinary cashier's role and both accounts are on it. The
    // rows using it add grants under role 1. When they hold the full set plus a second 9, the
    // repeated 9 is the ordinary role's own grant: that role moves to id 3 with 9, its cashier
    // follows, and the owner's role keeps 5, 9 and 11 once each.
    const QStringList takenId { "delete from role", "delete from adminPermission where type = 1",
        "insert into role (id,name) values (1,'收银员')", "update admin set role_id = 1" };
    QTest::newRow("in place: nothing written") << QStringList() << before;
    // The role row is missing while its grants and the owner's role_id are there. The row is put
    // back and the stored grants are kept as they are.
    QTest::newRow("registered without a role row")
        << QStringList { "delete from role where id = 1",
               "insert into adminPermission (type,permission_id,r_u_id) values (1,5,1),(1,9,1),(1,11,1)" }
        << QStringList { "r1:超级管理员", "r2:收银员", "g1:5:1", "g1:9:1", "g1:11:1", "g1:5:2", "g1:9:2",
               "g2:7:2", "a1:1", "a2:2" };
    // The role's grant went in beside the full set stored for the owner.
    QTest::newRow("a role made later took id 1")
        << takenId
            + QStringList { "insert into adminPermission (type,permission_id,r_u_id) values "
                            "(1,5,1),(1,9,1),(1,11,1),(1,9,1)" }
        << QStringList { "r1:超级管理员", "r3:收银员", "g1:5:1", "g1:9:1", "g1:11:1", "g1:9:3", "g2:7:2",
               "a1:1", "a2:3" };
    // No grant is repeated and the set is incomplete, so it is taken as the ordinary role's own. 9
    // and 11 move to role 3, and the owner's role is given the whole catalogue again.
    QTest::newRow("that role's set replaced since")
        << takenId
            + QStringList { "insert into adminPermission (type,permission_id,r_u_id) values "
                            "(1,9,1),(1,11,1)" }
        << QStringList { "r1:超级管理员", "r3:收银员", "g1:5:1", "g1:9:1", "g1:11:1", "g1:9:3", "g1:11:3",
               "g2:7:2", "a1:1", "a2:3" };
    // The expected end is the seeded state, but the test starts from a1:2, so this row does write
    // and must queue something.
    QTest::newRow("the owner moved to another role")
        << QStringList { "update admin set role_id = 2 where id = 1" } << before;
    // The registration stores the owner under the id the cloud names; later accounts follow it.
    QTest::newRow("owner registered as 57, a role made later took id 1")
        << QStringList { "update admin set id = id + 56" } + takenId
            + QStringList { "insert into adminPermission (type,permission_id,r_u_id) values "
                            "(1,5,1),(1,9,1),(1,11,1),(1,9,1)" }
        << QStringList { "r1:超级管理员", "r3:收银员", "g1:5:1", "g1:9:1", "g1:11:1", "g1:9:3", "g2:7:2",
               "a57:1", "a58:3" };
    // Nothing has to change: the owner is account 0 on role 1, and the cashier numbered 1 keeps
    // role 2.
    QTest::newRow("owner registered as 0, the first account made took id 1")
        << QStringList { "update admin set id = id - 1" }
        << QStringList { "r1:超级管理员", "r2:收银员", "g1:5:2", "g1:9:2", "g2:7:2", "a0:1", "a1:2" };
    // An account left on role 1 by an older program is not made the owner's equal.
    QTest::newRow("no role row, a cashier on role 1")
        << QStringList { "delete from role where id = 1", "update admin set role_id = 1" }
        << QStringList { "r1:超级管理员", "r2:收银员", "g1:5:2", "g1:9:2", "g2:7:2", "a1:1", "a2:0" };
    // The cashier ends with no role, a2:0, because role 1 is really the owner's here and nothing
    // tells which role he should have. Where role 1 was an ordinary role, he moves along with it
    // instead.
    QTest::newRow("in place, a cashier on role 1")
        << QStringList { "update admin set role_id = 1" }
        << QStringList { "r1:超级管理员", "r2:收银员", "g1:5:2", "g1:9:2", "g2:7:2", "a1:1", "a2:0" };
}

void CashierTest::superAdministratorRoleKept()
{
    QFETCH(QStringList, setup);
    QFETCH(QStringList, state);
    for (const QString &sql : setup)
        QVERIFY2(LocalSql::run(sql), qPrintable(sql));
    // Taken after the setup statements, so it is not the seeded state that the data function calls
    // `before`.
    const QStringList before = roleState();
    QVERIFY(RolePermissions::keepSuperAdministratorRole("test"));
    QCOMPARE(roleState(), state);
    // The queue stays empty exactly when the expected state equals the starting one; any repair
    // has to be mirrored.
    QCOMPARE(queued().isEmpty(), state == before);
    // Put in place, it stays as it is.
    const QStringList mirrored = queued();
    // A second run must find nothing to do. Otherwise each repetition would move roles again or
    // queue the same statements once more.
    QVERIFY(RolePermissions::keepSuperAdministratorRole("test"));
    QCOMPARE(roleState(), state);
    QCOMPARE(queued(), mirrored);
}

// ---- Workers, coaches and groups ----

void CashierTest::staff_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");

    // Deleted workers are listed with their mark, so a removed row and a marked one can be told
    // apart.
    const QString workers = "select name || ':' || is_del from worker order by id";
    // The deleted worker's row stays with its mark and a new row is added beside it, so the same
    // telephone is then stored twice. Only a worker who is not deleted blocks a number.
    QTest::newRow("telephone of a deleted worker is free again")
        << "createWorker"
        << "{\"name\":\"新\",\"tel\":\"13600000004\",\"divideType\":\"2\"}" << 200 << "添加成功" << workers
        << QStringList { "老板:0", "李四:0", "王五:0", "赵六:1", "新:0" };
    QTest::newRow("telephone of a live worker")
        << "createWorker"
        << "{\"name\":\"新\",\"tel\":\"13700000003\"}" << 400 << "添加失败，手机号已存在" << workers
        << QStringList { "老板:0", "李四:0", "王五:0", "赵六:1" };
    // `roleName` and `groupName` come back from the list for display and must not make the update
    // fail.
    QTest::newRow("worker changed as listed")
        << "updateWorker"
        << "{\"id\":3,\"name\":\"王五改\",\"roleName\":\"分销员\",\"groupName\":\"组长\"}" << 200
        << "修改成功" << workers << QStringList { "老板:0", "李四:0", "王五改:0", "赵六:1" };
    QTest::newRow("coach telephone taken")
        << "createCoach"
        << "{\"name\":\"新\",\"tel\":\"13500000005\"}" << 400 << "手机号已存在"
        << "select count(*) from coach" << QStringList { "2" };
    // add_time is the time pinned in staff(), which is what makes an exact comparison possible.
    QTest::newRow("coach added at the clock's time")
        << "createCoach"
        << "{\"name\":\"周教练\",\"tel\":\"13500000007\",\"gender\":2}" << 200 << "添加成功"
        << "select name || ':' || gender || ':' || add_time from coach where id = 3"
        << QStringList { "周教练:2:2024-01-02 03:04:05" };
    // The one seeded assistant belongs to group 2, so this group is refused and group 1, in the
    // next row, can go.
    QTest::newRow("group that still has assistants")
        << "deleteGroup"
        << "{\"id\":2}" << 400 << "组内还有助教，禁止删除"
        << "select is_del from assistantGroup" << QStringList { "0", "0" };
    QTest::newRow("group without assistants")
        << "deleteGroup"
        << "{\"id\":1}" << 200 << "删除成功"
        << "select is_del from assistantGroup" << QStringList { "1", "0" };
    // The nested `assistantGroup` member is part of the listed entry and is ignored; the name is
    // the one thing changed.
    QTest::newRow("group changed as listed")
        << "updateGroup"
        << "{\"id\":1,\"name\":\"甲组\",\"assistantGroup\":{\"0\":{\"id\":1}}}" << 200 << "修改成功"
        << "select name from assistantGroup order by id" << QStringList { "甲组", "二组" };
}

void CashierTest::staff()
{
    QFETCH(QString, call);
    QFETCH(QString, request);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);

    SystemClock::pin(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    Cashier cashier;
    const QJsonObject value = json(request);
    QJsonObject reply;
    // Methods starting with "delete" take an id, the others the request object. invokeMethod()
    // needs the exact argument type, so one call form cannot serve both.
    if (call.startsWith("delete"))
        QVERIFY(QMetaObject::invokeMethod(&cashier, call.toLatin1().constData(),
            Q_RETURN_ARG(QJsonObject, reply), Q_ARG(int, value.value("id").toInt())));
    else
        QVERIFY(QMetaObject::invokeMethod(&cashier, call.toLatin1().constData(),
            Q_RETURN_ARG(QJsonObject, reply), Q_ARG(QJsonObject, value)));
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(rows(query), expected);
    // In this table a successful call queues one statement and a refused one queues none.
    QCOMPARE(queued().size(), status == 200 ? 1 : 0);
}

// ---- Venue settings ----

void CashierTest::closingHourAndVoice_data()
{
    // The closing hour is kept as the last hour that is still open, one less than the hour given
    // and written with two digits. `nextDay` says whether that hour falls on the date after
    // opening.
    QTest::addColumn<QString>("closeTime");
    QTest::addColumn<QString>("lastHour");
    QTest::addColumn<bool>("nextDay");

    // 24 and 00 both mean the end of the opening day: the last hour is 23 and the flag stays off,
    // although 00 is smaller than the opening hour.
    QTest::newRow("24: midnight") << "24"
                                  << "23" << false;
    QTest::newRow("00: midnight") << "00"
                                  << "23" << false;
    // Closing at the opening hour, 8, is a full round of the clock: the last hour is 07 of the
    // next day.
    QTest::newRow("08 next day") << "08"
                                 << "07" << true;
    // A single digit is accepted; one hour less than 1 becomes "00", still on the next day.
    QTest::newRow("1 next day") << "1"
                                << "00" << true;
}

void CashierTest::closingHourAndVoice()
{
    QFETCH(QString, closeTime);
    QFETCH(QString, lastHour);
    QFETCH(bool, nextDay);

    // The day ended on the next date before; the change must set the flag afresh.
    g_bCloseNextDay = true;
    Cashier cashier;
    const QJsonObject reply = cashier.upStadium(
        { { "name", "二号馆" }, { "openTime", "8" }, { "closeTime", closeTime }, { "locale", 2 },
            { "voice", 3 }, { "voiceSpeed", 0.5 }, { "voiceSize", 0.75 }, { "roundNumbers", 2 } });
    QCOMPARE(reply, (QJsonObject { { "status", 200 }, { "message", "修改成功" } }));
    QCOMPARE(g_strCloseTime, lastHour);
    QCOMPARE(g_bCloseNextDay, nextDay);
    // The copy in memory is padded to two digits, while the row keeps the text as it was sent.
    QCOMPARE(g_strOpenTime, QStringLiteral("08"));
    QCOMPARE(rows("select openTime from stadium where id = 7"), QStringList { "8" });
    QCOMPARE(g_strStadiumName, QStringLiteral("二号馆"));
    QCOMPARE(g_nRoundNumbers, 2);
    // The voice settings go to the shared speech object, so they are read back from there and not
    // from the database.
    const TTsMessageClass::VoiceParams voice = TTsMessageClass::instance()->voiceParams();
    QCOMPARE(voice.localeIndex, 2);
    QCOMPARE(voice.voiceIndex, 3);
    QCOMPARE(voice.rate, 0.5);
    QCOMPARE(voice.volume, 0.75);
    // Not every member of the cloud's own venue record came: it is not queued.
    QCOMPARE(queued().size(), 1);
}

void CashierTest::venueRowOnly_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("queuedStatements");

    // The exact statement for the cloud's copy: the table carries a prefix, columns are in
    // backquotes, and the row is bound to the venue twice, by id and by stadium_id.
    const QString venueUpdate
        = "update mirt_sync_stadium set `regret_day` = 3 where ( id = 7) and stadium_id = 7;";
    QTest::newRow("without id: the venue's row only")
        << "{\"regret_day\":3}" << 200 << QStringList { "0:0:模板", "7:3:一号馆" }
        << QStringList { venueUpdate };
    QTest::newRow("the venue's id as text")
        << "{\"id\":\"7\",\"regret_day\":3}" << 200 << QStringList { "0:0:模板", "7:3:一号馆" }
        << QStringList { venueUpdate };
    // A request naming the template row is refused, not redirected to the venue's own row.
    QTest::newRow("another row") << "{\"id\":0,\"regret_day\":3}" << 400
                                 << QStringList { "0:0:模板", "7:0:一号馆" } << QStringList();
    // An unknown column fails the whole request; it is not dropped silently.
    QTest::newRow("misspelt column") << "{\"regret_dya\":3}" << 400
                                     << QStringList { "0:0:模板", "7:0:一号馆" } << QStringList();
    // These five members together make up the cloud's own venue record, so a second statement
    // follows. Quotes inside texts are doubled, O'Neil becoming 'O''Neil'. The hours 8 and 02 are
    // joined as 08:00|02:00. The columns of the first statement stand in alphabetical order
    // because QJsonObject keeps its keys sorted, whatever order the request had.
    QTest::newRow("cloud's own venue record, texts quoted")
        << "{\"linkMan\":\"O'Neil\",\"name\":\"台球'馆\",\"tel\":\"1\",\"openTime\":\"8\",\"closeTime\":"
           "\"02\"}"
        << 200 << QStringList { "0:0:模板", "7:0:台球'馆" }
        << QStringList {
               "update mirt_sync_stadium set `closeTime` = '02',`linkMan` = 'O''Neil',`name` = '台球''馆',"
               "`openTime` = '8',`tel` = '1' where ( id = 7) and stadium_id = 7;",
               "update mirt_sync_alone_cloud_stadium set business_hours='08:00|02:00',linkMan = 'O''Neil',"
               "name = '台球''馆',tel = '1' where id = 7;"
           };
}

void CashierTest::venueRowOnly()
{
    QFETCH(QString, request);
    QFETCH(int, status);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, queuedStatements);

    // Whatever the outcome, the program-wide copies are read again from the stored row.
    g_strStadiumName = "旧名";
    Cashier cashier;
    const QJsonObject reply = cashier.upStadium(json(request));
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), QString(status == 200 ? "修改成功" : "修改失败"));
    QCOMPARE(rows("select id || ':' || regret_day || ':' || name from stadium order by id"), stored);
    QCOMPARE(queued(), queuedStatements);
    // The last stored text is the venue's row, such as "7:3:一号馆", and its third part is the name.
    // The stale name set above must be gone even after a refused call.
    QCOMPARE(g_strStadiumName, stored.last().section(':', 2));

    // A value that the venue's row does not supply, so finding 66 in the reply shows it comes from
    // the session.
    g_dEraseMaxLimit = 66;
    // The tokens are really stored first; with empty columns their absence from the reply would
    // prove less.
    QVERIFY(LocalSql::run("update stadium set token = 'MT-SECRET', refresh_token = 'MT-REFRESH' where id = 7"));
    const QJsonObject shown = cashier.stadium().value("data").toObject();
    QCOMPARE(shown.value("id").toInt(), 7);
    QCOMPARE(shown.value("eraseMaxLimit").toDouble(), 66.0);
    // The platform tokens never leave the program.
    QVERIFY(!shown.contains("token") && !shown.contains("refresh_token"));
}

void CashierTest::receiptPicture_data()
{
    QTest::addColumn<QString>("chosen"); // "picked": a picture file of this computer
    QTest::addColumn<bool>("byRemote");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("files");

    // No file may appear in the program's picture folder for these rows.
    const QStringList none;
    // The copy is named by the pinned clock, 2024-01-02 03:04:05, and the column holds its path
    // below the program's directory, not where the picture was picked.
    QTest::newRow("picked picture copied, named by the clock")
        << "picked" << false << 200 << "/img/IMG_20240102030405.png"
        << QStringList { "IMG_20240102030405.png" };
    // The value equals what is stored, so it is accepted as unchanged. It is not looked up as a
    // file: none of that name exists in this test.
    QTest::newRow("stored picture sent back is kept")
        << "/img/IMG_old.png" << false << 200 << "/img/IMG_old.png" << none;
    QTest::newRow("empty clears") << "" << false << 200 << "" << none;
    // The file's name ends in .png but it holds text, so the content decides, not the ending.
    QTest::newRow("not a picture") << "text" << false << 400 << "/img/IMG_old.png" << none;
    QTest::newRow("relative path") << "pics/code.png" << false << 400 << "/img/IMG_old.png" << none;
    QTest::newRow("no such file") << "/nonexistent/code.png" << false << 400 << "/img/IMG_old.png" << none;
    // The same picture that the counter may pick is refused when its path arrives through the
    // relay, since a path sent by a terminal would otherwise read files of this computer.
    QTest::newRow("a remote terminal names a file here")
        << "picked" << true << 400 << "/img/IMG_old.png" << none;
}

void CashierTest::receiptPicture()
{
    QFETCH(QString, chosen);
    QFETCH(bool, byRemote);
    QFETCH(int, status);
    QFETCH(QString, column);
    QFETCH(QStringList, files);

    SystemClock::pin(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    // A picture is already set, so a refused row can show that the old value is kept, and the
    // clearing row has something to clear.
    QVERIFY(LocalSql::run("update stadium set xprinter_qrcoed = '/img/IMG_old.png' where id = 7"));
    // Lies outside the program's directory and is removed when the function ends, like a picture
    // on a removable disk; the setting can last only if the file was copied.
    QTemporaryDir outside;
    QString path = chosen;
    if (chosen == "picked") {
        // A real image is written, with the format taken from the file's ending, so that it can be
        // loaded again as a picture.
        path = outside.filePath("code.png");
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::black);
        QVERIFY(picture.save(path));
    } else if (chosen == "text") {
        path = outside.filePath("notes.png");
        QFile text(path);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
    }
    // The description goes along in every row. When the picture is refused the queue stays empty,
    // so the description is not mirrored either.
    const QJsonObject request { { "xprinter_qrcoed", path }, { "qrcoed_describe", "扫码" } };
    const QJsonObject reply = byRemote ? remote("upStadiums", request) : Cashier().upStadium(request);
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(rows("select xprinter_qrcoed from stadium where id = 7"), QStringList { column });
    // The program-wide copy must agree with the column after a refusal as well as after a change.
    QCOMPARE(g_strQrCodeUrl, column);
    QCOMPARE(QDir(m_dir->filePath("img")).entryList(QDir::Files), files);
    QCOMPARE(queued().size(), status == 200 ? 1 : 0);
}

QTEST_MAIN(CashierTest)
#include "CashierTest.moc"
