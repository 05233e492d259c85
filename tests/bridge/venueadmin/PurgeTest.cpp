/*
 * Checks the purges of a venue's data: clearData takes everything or the ticked categories,
 * clearDataByTime goes up to a day. Each test starts from a fresh database filled from kSeed, with
 * no consent given; checkRootPwd comes before a purge except where its absence is the point. The
 * cases in purge_data are played by purge, which compares the reply, the rows left, the queued
 * mirror statements and the backup file. The remaining tests cover who may ask, the notices to the
 * chain's other venues and the newest statistics row.
 */
#include "app/state/globals.h"
#include "billing/rights/RootConsent.h"
#include "billing/statements/DailyStatementRow.h"
#include "db/StatementHooks.h"
#include "bridge/initialize/Initialize.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/WebsocketC.h"
#include "support/StandInCloud.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"
#include "support/TestClasses.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

// Gives the first column of the first row, so it also reads a plain value such as a stock figure.
// A statement that fails or finds no row gives -1, which keeps a missing table from passing as a
// count of 0.
int count(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

// The venue as a purge finds it: the owner and a cashier, grants, settings, one statement
// waiting for the cloud, and business rows of every kind, some older than 2023.
const char *const kSeed[] = {
    "insert into stadium (id, name) values (10001, 'venue')",
    "insert into admin (id, account, password, name, role_id) values (1, 'owner', 'root-pw', 'owner', 1)",
    "insert into admin (id, account, password, name, role_id) values (2, 'cashier', 'x', 'cashier', 2)",
    "insert into adminPermission (type, permission_id, r_u_id) values (1, 5, 1)",
    "insert into adminPermission (type, permission_id, r_u_id) values (2, 5, 2)",
    "insert into permission (id, url, name) values (5, 'trade', '营业')",
    "insert into error (value, function, line, time) values ('old', 'x', 1, '2024-01-01 00:00:00')",
    "insert into sql (value) values ('update mirt_sync_poolTable set number = ''A'' where id = 1 and stadium_id = 10001;')",
    "insert into poolTable (id, number) values (1, 'A')",
    "insert into commodity (id, name, repertory) values (1, 'cola', 5)",
    "insert into coupon (id, name) values (1, 'c')",
    "insert into setMeal (id, name) values (1, 's')",
    "insert into assistantUser (id, name) values (1, 'a')",
    "insert into user (id, name, add_time) values (1, 'holder', '2024-01-01 10:00:00')",
    "insert into user (id, name, add_time) values (2, 'spent', '2024-01-01 10:00:00')",
    "insert into userMember (id, user_id, status, balance, buy_time) values (1, 1, 1, 100, '2024-01-01 10:00:00')",
    "insert into userMember (id, user_id, status, balance, buy_time) values (2, 2, 1, 0, '2024-01-01 10:00:00')",
    "insert into userCloud (id, name) values (1, 'chain')",
    "insert into billingRecord (id, type, start, user_id) values (1, 1, '2022-06-01 10:00:00', 0)",
    "insert into billingRecord (id, type, start, user_id) values (2, 1, '2024-01-02 10:00:00', 1)",
    "insert into orders (id, type, status, order_time, user_id) values (1, 2, 1, '2024-01-02 10:00:00', 0)",
    "insert into userBuyRecord (id, buy_time) values (1, '2024-01-02 10:00:00')",
    "insert into payRecord (id, date) values (1, '2024-01-02 10:00:00')",
};

} // namespace

// Purges of business data, by category and up to a day: what goes, what always stays, what the
// cloud is told, and when nothing at all may change.
class PurgeTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void purge_data();
    void purge();
    void onlyTheOwnerAtTheCounter();
    void chainVenuesFetchAgain();
    void statisticsCountedAgain();

private:
    QString backupFiles() const;
    std::unique_ptr<TestAppDir> m_dir;
};

void PurgeTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase());
    // The same id as in the seeded stadium row and the waiting statement; purge looks for it in
    // each mirror statement.
    g_strStadiumId = QStringLiteral("10001");
    g_strIsChain = QStringLiteral("0");
    QSqlQuery q(g_dbLocal);
    // The seeded mirror statement becomes id 1 of the queue, and purge finds it again by that id.
    for (const char *sql : kSeed)
        QVERIFY2(q.exec(QString::fromUtf8(sql)), sql);
    RootConsent::clear();
}

void PurgeTest::cleanup()
{
    // A failed check leaves the test function at once, so the pinned clock and the opening hour
    // are undone here and not at the end of purge.
    SystemClock::release();
    g_strOpenTime.clear();
}

// Lists the files with "_purge_" in their names, in subfolders too, so other copies in the folder
// do not count. Where db_backup is absent or a plain file, nothing is found and the result is
// empty.
QString PurgeTest::backupFiles() const
{
    QStringList files;
    QDirIterator it(m_dir->filePath("db_backup"), { "*_purge_*" }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files.join(',');
}

void PurgeTest::purge_data()
{
    QTest::addColumn<bool>("byDate");
    QTest::addColumn<QByteArray>("request");
    // A third form, "clock " and a time, pins the clock and sets the opening hour to 10.
    QTest::addColumn<QString>("prepare"); // a statement run first, or "block backup"
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("left"); // counts of rows left, "statement=count;…"
    QTest::addColumn<bool>("mirrored"); // mirror deletes queued behind the waiting statement

    // The rows that outlive every purge here. The error line is counted by its value, so lines
    // added to that table meanwhile do not matter. The text ends with a semicolon, so further
    // checks can follow directly.
    const QString kept = "select count(*) from stadium=1;select count(*) from stadiumSeting=1;"
                         "select count(*) from permission=1;select count(*) from error where value = 'old'=1;";
    // The seeded state as a refused or undone purge must leave it. It has no semicolon at its end,
    // so a row that adds a check starts it with one.
    const QString untouched = kept
        + "select count(*) from admin=2;select count(*) from poolTable=1;select count(*) from user=2;"
          "select count(*) from billingRecord=2;select count(*) from orders=1;select count(*) from userCloud=1";
    // Three sessions: the two seeded ones and the open one that the row's prepare statement puts
    // in.
    const QString withSession = kept + "select count(*) from poolTable=1;select count(*) from billingRecord=3";

    // Mode 0 needs no ticks. Of the two accounts and the two grants one each is left, while the
    // other business tables checked are empty.
    QTest::newRow("everything, with the cloud")
        << false << QByteArray(R"({"mode0":{"mode":0,"isDeleteSynToServer":1}})") << QString() << 200 << "清除成功"
        << kept + "select count(*) from admin=1;select count(*) from adminPermission=1;"
                  "select count(*) from poolTable=0;select count(*) from commodity=0;select count(*) from user=0;"
                  "select count(*) from userMember=0;select count(*) from billingRecord=0;"
                  "select count(*) from orders=0;select count(*) from payRecord=0;select count(*) from userCloud=0;"
                  "select count(*) from coupon=0;select count(*) from setMeal=0;select count(*) from assistantUser=0"
        << true;
    // Mode 1 goes by the ticks: commodity at 1 takes the goods and the order with them, while
    // member at 2 leaves both users. With isDeleteSynToServer at 0 nothing is queued for the
    // cloud.
    QTest::newRow("ticked commodities; a flag of 2 is no tick")
        << false << QByteArray(R"({"mode0":{"mode":1,"commodity":1,"member":2,"isDeleteSynToServer":0}})") << QString()
        << 200 << "清除成功"
        << kept + "select count(*) from commodity=0;select count(*) from orders=0;select count(*) from user=2;"
                  "select count(*) from poolTable=1"
        << false;
    // A request without mode0 succeeds and changes nothing; purge also expects no backup for it.
    QTest::newRow("no categories named") << false << QByteArray("{}") << QString() << 200 << "清除成功" << untouched
                                         << false;
    // Type 0 is a session still open, unlike the seeded ones of type 1. The refusal has to come
    // before any row goes.
    QTest::newRow("a session open") << false << QByteArray(R"({"mode0":{"mode":0}})")
                                    << "insert into billingRecord (id, type, start) values (9, 0, '2024-01-03 10:00:00')"
                                    << 400 << "清除失败，请关闭所有球桌并结清所有挂单" << withSession << false;
    QTest::newRow("an order parked") << false << QByteArray(R"({"mode0":{"mode":0}})")
                                     << "insert into orders (id, type, status, pending, order_time) values (9, 2, 0, 1, "
                                        "'2024-01-03 10:00:00')"
                                     << 400 << "清除失败，请关闭所有球桌并结清所有挂单"
                                     << kept + "select count(*) from poolTable=1;select count(*) from orders=2" << false;
    // A plain file stands where the backup folder should be, so no copy can be written, and
    // without a copy nothing may be deleted.
    QTest::newRow("backup cannot be made") << false << QByteArray(R"({"mode0":{"mode":0}})") << "block backup" << 400
                                           << "清除失败，数据备份失败" << untouched << false;
    // With setMealServe gone, one delete of the series fails. The rows deleted before it must come
    // back, and no mirror delete may stay queued, or the cloud would lose rows the venue still
    // has.
    QTest::newRow("a statement fails half way")
        << false << QByteArray(R"({"mode0":{"mode":0,"isDeleteSynToServer":1}})") << "drop table setMealServe" << 400
        << "清除失败" << untouched << false;

    // The session of 2022-06-01 goes; the one of 2024-01-02 lies a day past the limit and stays.
    // This request names its cloud flag synchronization, where clearData has isDeleteSynToServer.
    QTest::newRow("by day: sessions up to the day, however old")
        << true << QByteArray(R"({"time":"2024-01-01","pool":1,"synchronization":1})") << QString() << 200
        << "清除成功" << kept + "select count(*) from billingRecord=1;select count(*) from billingRecord where id = 2=1"
        << true;
    // The last check reads the stock itself and not a count: cola must still show 5 after its
    // sales records are gone.
    QTest::newRow("by day: sales go, stock stays")
        << true << QByteArray(R"({"time":"2024-01-05","comm":1})") << QString() << 200 << "清除成功"
        << kept + "select count(*) from userBuyRecord=0;select repertory from commodity where id = 1=5" << false;
    // Both users date from 2024-01-01, before the limit. User 1 has 100 on the card and stays with
    // it; user 2 has 0 and goes, card included. The userCloud row goes too, though purge allows no
    // mirror statement for that table.
    QTest::newRow("by day: members holding value stay")
        << true << QByteArray(R"({"time":"2024-01-05","member":1,"synchronization":1})") << QString() << 200
        << "清除成功"
        << kept + "select count(*) from user=1;select count(*) from user where id = 1=1;select count(*) from userMember=1;"
                  "select count(*) from userCloud=0"
        << true;
    // An empty day is no error: the purge succeeds, makes its copy and deletes nothing.
    QTest::newRow("by day: no day, nothing matches")
        << true << QByteArray(R"({"time":"","pool":1,"order":1})") << QString() << 200 << "清除成功" << untouched << false;
    // Type 4 counts as open like type 0, and the session began on the 3rd, before the end of the
    // 5th.
    QTest::newRow("by day: a session open before the day's end")
        << true << QByteArray(R"({"time":"2024-01-05","pool":1})")
        << "insert into billingRecord (id, type, start) values (9, 4, '2024-01-03 10:00:00')" << 400
        << "清除失败，请关闭所有球桌并结清所有挂单" << withSession << false;
    // The open session began two days after the limit, so it does not block the purge. Of three
    // sessions only the one of 2022 goes, which leaves 2.
    QTest::newRow("by day: a session opened after the day")
        << true << QByteArray(R"({"time":"2024-01-01","pool":1})")
        << "insert into billingRecord (id, type, start) values (9, 0, '2024-01-03 10:00:00')" << 200 << "清除成功"
        << kept + "select count(*) from billingRecord=2" << false;
    // The sale must survive together with the sessions, so the categories of one request stand or
    // fall together.
    QTest::newRow("by day: a statement fails half way")
        << true << QByteArray(R"({"time":"2024-01-05","comm":1,"pool":1,"synchronization":1})")
        << "drop table userBuyRecordLine" << 400 << "清除失败" << untouched + ";select count(*) from userBuyRecord=1"
        << false;
    // A member at a table now, or with an order parked, keeps the account and card the bill
    // will be priced and paid with, though both date from before the day.
    QTest::newRow("by day: a member playing after the day stays")
        << true << QByteArray(R"({"time":"2024-01-05","member":1,"synchronization":1})")
        << "insert into billingRecord (id, type, start, user_id) values (9, 0, '2024-01-06 10:00:00', 2)" << 200
        << "清除成功"
        << kept + "select count(*) from user where id = 2=1;select count(*) from userMember where id = 2=1;"
                  "select count(*) from sql where value like 'delete from mirt_sync_user %not in (0,2)%'=1;"
                  "select count(*) from sql where value like 'delete from mirt_sync_userMember %not in (0,2)%'=1"
        << true;
    // User 2 has an empty card and would go, as in the row about members holding value; the parked
    // order alone keeps the account and the card.
    QTest::newRow("by day: a member's parked order after the day")
        << true << QByteArray(R"({"time":"2024-01-05","member":1})")
        << "insert into orders (id, type, status, pending, order_time, user_id) values (9, 2, 0, 1, "
           "'2024-01-06 10:00:00', 2)"
        << 200 << "清除成功"
        << kept + "select count(*) from user where id = 2=1;select count(*) from userMember where id = 2=1" << false;
    // The business day still running (a venue opening at 10 is still in the 5th at 02:00 on the
    // 6th) keeps its statements, payments and the shift not yet handed over.
    QTest::newRow("by day: the day still in business")
        << true << QByteArray(R"({"time":"2024-01-05","statement":1,"order":1})") << "clock 2024-01-05 15:00:00"
        << 400 << "清除失败，只能清除今天之前的数据" << untouched + ";select count(*) from payRecord=1" << false;
    QTest::newRow("by day: the night before opening")
        << true << QByteArray(R"({"time":"2024-01-05","statement":1,"order":1})") << "clock 2024-01-06 02:00:00"
        << 400 << "清除失败，只能清除今天之前的数据" << untouched + ";select count(*) from payRecord=1" << false;
    // At 10:30 the venue has opened on the 6th, so the 5th is over and may be purged. Both seeded
    // sessions are older and go.
    QTest::newRow("by day: the day before, in the morning")
        << true << QByteArray(R"({"time":"2024-01-05","pool":1})") << "clock 2024-01-06 10:30:00" << 200 << "清除成功"
        << kept + "select count(*) from billingRecord=0" << false;
    // The seeded payment and paid order are not handed over yet: the next handover counts them.
    QTest::newRow("by day: the shift not yet handed over keeps its figures")
        << true << QByteArray(R"({"time":"2024-01-05","statement":1,"order":1,"synchronization":1})") << QString()
        << 200 << "清除成功" << kept + "select count(*) from payRecord=1;select count(*) from orders=1" << true;
    // A job_id marks the payment as handed over, so the payment that the row above keeps is
    // deleted here.
    QTest::newRow("by day: a shift handed over goes")
        << true << QByteArray(R"({"time":"2024-01-05","statement":1})") << "update payRecord set job_id = 3" << 200
        << "清除成功" << kept + "select count(*) from payRecord=0" << false;
    // The day has to come as year-month-day, as in "2024-01-05"; another form is refused with a
    // message of its own and not read as no day.
    QTest::newRow("by day: not a day") << true << QByteArray(R"({"time":"05/01/2024","pool":1})") << QString() << 400
                                       << "清除失败，日期格式错误" << untouched << false;
}

void PurgeTest::purge()
{
    QFETCH(bool, byDate);
    QFETCH(QByteArray, request);
    QFETCH(QString, prepare);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, left);
    QFETCH(bool, mirrored);
    if (prepare == "block backup") {
        // Opening the file for writing creates it, and it stays behind as an empty file under the
        // folder's name.
        QVERIFY(QFile(m_dir->filePath("db_backup")).open(QIODevice::WriteOnly));
    } else if (prepare.startsWith("clock ")) {
        // The opening hour decides which business day the pinned time falls in: with 10, 02:00 on
        // the 6th still belongs to the 5th.
        g_strOpenTime = QStringLiteral("10");
        SystemClock::pin(QDateTime::fromString(prepare.mid(6), "yyyy-MM-dd hh:mm:ss"));
    }
    else if (!prepare.isEmpty()) {
        QVERIFY(QSqlQuery(g_dbLocal).exec(prepare));
    }
    // Taken after the preparation and before the purge, so a difference later comes from the purge
    // alone.
    const int queued = count("select count(*) from sql");

    // Without this consent the purge would stop at the password message and never reach the case
    // under test.
    QVERIFY(Initialize::instance().checkRootPwd("root-pw").value("status").toInt() == 200);
    const QJsonObject value = QJsonDocument::fromJson(request).object();
    const QJsonObject reply
        = byDate ? Initialize::instance().clearDataByTime(value) : Initialize::instance().clearData(value);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(reply.value("status").toInt(), status);

    for (const QString &check : left.split(';', Qt::SkipEmptyParts)) {
        // Cut at the last equals sign, because the statement may hold some itself: "... where id =
        // 2=1" runs "... where id = 2" and expects 1.
        const int at = check.lastIndexOf('=');
        QVERIFY2(count(check.left(at)) == check.mid(at + 1).toInt(),
                 qPrintable(check + " found " + QString::number(count(check.left(at)))));
    }
    // The statement that was waiting is still first; the mirror deletes follow it, none for a
    // table the cloud does not keep.
    QCOMPARE(count("select count(*) from sql where id = 1 and value like 'update mirt_sync_poolTable%'"), 1);
    QCOMPARE(count("select count(*) from sql") > queued, mirrored);
    // The comparison above would also pass if the queue had lost statements, so here the count
    // must be the same.
    if (!mirrored)
        QCOMPARE(count("select count(*) from sql"), queued);
    QCOMPARE(count("select count(*) from sql where value like '%mirt_sync_%userCloud%'"), 0);
    // The cloud's tables hold rows of several venues, told apart by stadium_id. A mirror delete
    // without this venue's id would reach the others' rows.
    QCOMPARE(count("select count(*) from sql where value like '%mirt_sync_%' and value not like '%stadium_id%10001%'"), 0);
    // A purge that ran or failed half way left its copy; a refusal before it made none.
    const bool copied = status == 200 ? request != "{}" : message == QStringLiteral("清除失败");
    QCOMPARE(!backupFiles().isEmpty(), copied);
}

void PurgeTest::onlyTheOwnerAtTheCounter()
{
    const QJsonObject everything = QJsonDocument::fromJson(R"({"mode0":{"mode":0}})").object();
    // No password typed yet.
    QCOMPARE(Initialize::instance().clearData(everything).value("message").toString(), QStringLiteral("请先验证超级管理员密码"));
    // A terminal of the venue cannot ask, even with a consent waiting at the counter.
    QVERIFY(Initialize::instance().checkRootPwd("root-pw").value("status").toInt() == 200);
    {
        // Calls made while this object lives count as coming from the app, and the braces end that
        // before the cashier's turn. The request's content plays no part, since the caller is
        // refused first.
        RemoteCaller::Serving app(RemoteCaller::kApp, QStringLiteral("c1"));
        QCOMPARE(Initialize::instance().clearDataByTime(everything).value("message").toString(),
                 QStringLiteral("该操作只能在收银台电脑上进行"));
    }
    // A cashier without the import screen's right.
    TestAppDir::logIn(2, 2, { "trade" });
    // The password is right again, so the refusal below comes from the rights of the cashier
    // logged in: the consent does not replace them.
    QVERIFY(Initialize::instance().checkRootPwd("root-pw").value("status").toInt() == 200);
    QCOMPARE(Initialize::instance().clearData(everything).value("message").toString(), QStringLiteral("您无此操作权限"));
    // Checked once after all three refusals: the table and both accounts are still there.
    QCOMPARE(count("select count(*) from poolTable"), 1);
    QCOMPARE(count("select count(*) from admin"), 2);
}

// After a purge each other venue of the chain is told to fetch the chain's data again; a refused
// purge tells no one.
void PurgeTest::chainVenuesFetchAgain()
{
    TestCertificates certificates;
    QVERIFY(certificates.make());
    m_dir->setConfig("WEBSOCKET", "caFile", certificates.path("ca.pem"));
    StandInCloud cloud;
    QVERIFY(cloud.start(certificates.path("server.pem"), certificates.path("server.key")));
    g_strWebSocketUrl = cloud.url();
    WebsocketC::instance()->openConnection();
    // Waits for a first frame as well as the connection, so the client's opening message is
    // through before the purges start. notices() passes over it because its signal differs.
    QVERIFY(QTest::qWaitFor([&] { return WebsocketC::instance()->isConnected() && !cloud.frames.isEmpty(); }));
    g_strIsChain = QStringLiteral("2");
    g_listChainVenue = QStringList { "20", "30" };
    // Filters the frames anew on each call, so it can be polled while more arrive.
    auto notices = [&] {
        QList<QJsonObject> sent;
        for (const QJsonObject &frame : cloud.frames)
            if (frame.value("signal") == QLatin1String("getChainDatas"))
                sent << frame;
        return sent;
    };

    // An open session makes the first purge fail, and the row is deleted again before the second
    // one.
    QVERIFY(QSqlQuery(g_dbLocal).exec("insert into billingRecord (id, type, start) values (9, 0, '2024-01-03 10:00:00')"));
    QVERIFY(Initialize::instance().checkRootPwd("root-pw").value("status").toInt() == 200);
    QCOMPARE(Initialize::instance().clearData(QJsonDocument::fromJson(R"({"mode0":{"mode":0}})").object())
                 .value("status").toInt(), 400);
    QVERIFY(QSqlQuery(g_dbLocal).exec("delete from billingRecord where id = 9"));

    QVERIFY(Initialize::instance().checkRootPwd("root-pw").value("status").toInt() == 200);
    QCOMPARE(Initialize::instance().clearDataByTime(QJsonDocument::fromJson(R"({"time":"2024-01-05","order":1})").object())
                 .value("status").toInt(), 200);
    // One notice for each id in g_listChainVenue. They arrive through the event loop, so the test
    // has to wait for them.
    QVERIFY(QTest::qWaitFor([&] { return notices().size() == 2; }));
    // The ids are kept as text in the list but go out as numbers, in the list's order.
    QCOMPARE(notices().at(0), (QJsonObject { { "channel", "stadium" }, { "signal", "getChainDatas" }, { "stadium_id", 20 }, { "server", 4 } }));
    QCOMPARE(notices().at(1).value("stadium_id").toInt(), 30);
    WebsocketC::instance()->closeConnection();
}

// The newest statistics row is counted again over what the purge left: a stale figure goes.
void PurgeTest::statisticsCountedAgain()
{
    // The hook is shared by the whole program. The guard puts the old one back even when a failed
    // check leaves the function early.
    const auto hook = StatementHooks::recompute;
    StatementHooks::recompute = DailyStatementRow::recompute;
    const auto restore = qScopeGuard([hook] { StatementHooks::recompute = hook; });
    g_strOpenTime = QStringLiteral("00");
    g_strCloseTime = QStringLiteral("23");
    // No seeded row is as late as this date, so 99 cannot be a true count. The row also lies past
    // the purge's limit, so it has to be counted again and not deleted.
    QVERIFY(QSqlQuery(g_dbLocal).exec("insert into statement (date, coupon) values ('2026-12-14', 99)"));
    QVERIFY(Initialize::instance().checkRootPwd("root-pw").value("status").toInt() == 200);
    QCOMPARE(Initialize::instance().clearDataByTime(QJsonDocument::fromJson(R"({"time":"2024-01-05","order":1})").object())
                 .value("status").toInt(), 200);
    // A result of 1 proves both that the row is still there and that its coupon figure is now 0.
    QCOMPARE(count("select count(*) from statement where date = '2026-12-14' and coupon = 0"), 1);
}

// The file has no main of its own; this object, built at program start, enters the class for the
// shared test program.
static RegisterTestClass<PurgeTest> registered;
#include "PurgeTest.moc"
