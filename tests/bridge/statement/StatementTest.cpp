/*
 * Checks Statement's figures, rankings and replies against a database built anew for every test.
 * init adds the venue, empties the queue of outgoing changes and pins the clock; a test then
 * inserts its rows, calls Statement directly or through a Remote::CommandTable, and compares the
 * JSON reply with values worked out by hand. The tests share the database behind m_dir, the global
 * venue id and the pinned time. Rows meant to count in a period of type 1 must therefore be dated
 * from 2024-05-22 10:00:00 to 2024-05-23 09:59:59. queued() reads back the changes that a call
 * left to be sent.
 */
#include "bridge/statement/Statement.h"
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "db/ReadWorker.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCommandTable.h"
#include "support/AnsweredLater.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QMetaObject>
#include <QtTest>

// The statement bridge as the page and the remote terminals reach it: the survey, the report
// headers, the business statement screen with its rankings, and what it keeps out of reach.
class StatementTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void scalarReadersAreNoOperations();
    void surveyOfAnEmptyVenue();
    void surveyFigures();
    void reportHeaders();
    void headerChangesRefused_data();
    void headerChangesRefused();
    void screenWithRankings();
    void salesStatementsByRemoteName();
    void memberStatementsByRemoteName();

private:
    // Held by pointer because Qt Test runs all functions on one object: cleanup destroys the
    // directory and init can then make a new one for the next run.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Text that does not parse gives an empty object, not a failure, so a typing slip in an expected
// literal shows up as a comparison with {}. Key order does not matter when two QJsonObjects are
// compared.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Ordering by id gives the changes in the order they were queued, which lets a test address them
// by position.
QStringList queued()
{
    return LocalSql::column("select value from sql order by id");
}

} // namespace

// Runs before each test function and, for data-driven ones, before each data row. That is why
// headerChangesRefused can insert id 1 for every row without a clash.
void StatementTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // The closing hour 2 is smaller than the opening hour 10, so the venue's day runs past
    // midnight; the pinned 01:30 below relies on that.
    QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime) values (7, '10', '2')"));
    // Leaves the queue empty after the setup, so the counts and positions taken from queued()
    // belong to the test's own calls.
    QVERIFY(LocalSql::run("delete from sql"));
    // As the program runs: the file in WAL, so a long read goes to the worker.
    QVERIFY(ReadWorker::useWal());
    // Has to match the id of the stadium row inserted above, which holds the opening hours the
    // expected periods are built on.
    g_strStadiumId = "7";
    // 01:30: still the business day that began yesterday at 10:00.
    SystemClock::pin(QDateTime(QDate(2024, 5, 23), QTime(1, 30)));
}

// Undoes what init set up outside the object, so that a pinned time does not reach whatever runs
// next.
void StatementTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

// Looks the readers up in the meta-object, where only signals, slots and invokable methods are
// listed. An index of -1 means that a call by name cannot reach them, while C++ code can still
// call them directly, as the last three checks do.
void StatementTest::scalarReadersAreNoOperations()
{
    // Statement text runs through them; neither the page's channel nor a remote command may.
    const QMetaObject &meta = Statement::staticMetaObject;
    // indexOfMethod expects normalised signatures: no spaces, no const reference, no parameter
    // names. Any other spelling would also give -1 and make the check pass for the wrong reason.
    for (const char *signature : { "getCount(QString)", "getCountX(QString)", "getPrice(QString)" })
        QCOMPARE(meta.indexOfMethod(signature), -1);
    // The counter-check: an exposed method is found with a signature written the same way, so the
    // -1 results above do mean that the readers are absent.
    QVERIFY(meta.indexOfMethod("business(QJsonObject)") >= 0);
    // The three rows give 3, not the 1 that stands in the first row.
    QCOMPARE(Statement::getCountX("select 1 union select 2 union select 3"), 3);
    // A result without the expected column reads as 0: the row holds a 1, but under the name
    // "nothing".
    QCOMPARE(Statement::getCount("select 1 as nothing"), 0);
    QCOMPARE(Statement::getPrice("select 12345.67 as price"), 12345.67);
}

// With no rows at all the sums come back as the text "0.00" and the counts as the number 0, not as
// null or missing keys. The page can rely on both the keys and their types.
void StatementTest::surveyOfAnEmptyVenue()
{
    const QJsonObject reply = Statement().survey();
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("type").toInt(), 1);
    // At 01:30 on the 23rd the period still starts on the 22nd, and it ends one second before the
    // next opening, not at the closing hour.
    QCOMPARE(reply.value("sqlStartTime").toString(), "2024-05-22 10:00:00");
    QCOMPARE(reply.value("sqlEndTime").toString(), "2024-05-23 09:59:59");
    QCOMPARE(reply.value("data").toObject(),
        json(R"({"price": "0.00", "newUser": 0, "newMember": 0, "userNumber": 0, "memberNumber": 0,
                 "aggregate": "0.00", "memberDepositAmount": "0.00", "balance": "0.00", "consume": "0.00",
                 "depositCard": "0.00", "tableCrad": "0.00"})"));
}

// Each table gets rows that must count and rows that must not, so a dropped condition changes a
// figure. The price is 120.5 - 20 + 19.9 = 120.40; counting the 09:00 payment would add 99, and
// counting the coupon with ticket_id 0 would add 50.
void StatementTest::surveyFigures()
{
    QVERIFY(LocalSql::runAll({
        // The business day's takings: a payment, a refund line, a platform coupon; one of the day
        // before 10:00 does not count.
        "insert into payRecord (status, money, date) values (0, 120.5, '2024-05-22 18:00:00'),"
        "(1, -20, '2024-05-23 00:30:00'), (0, 99, '2024-05-22 09:00:00')",
        "insert into billingCouponRecord (ticket_id, pay_price, billing_pay_time) values (1000, 19.9, "
        "'2024-05-22 20:00:00'),"
        "(0, 50, '2024-05-22 20:00:00')",
        "insert into user (status, add_time) values (1, '2024-05-22 11:00:00'), (1, '2024-05-20 11:00:00'), "
        "(0, '2024-05-22 11:00:00')",
        "insert into userMember (status, type, balance, buy_time, \"key\") values (1, 1, 300, '2024-05-23 "
        "01:00:00', 0),"
        "(1, 5, 80.5, '2024-05-01 10:00:00', 0), (0, 1, 40, '2024-05-01 10:00:00', 15)",
        "insert into orders (id, status) values (1, 1), (2, 0)",
        // A refill of an unpaid order counts nowhere.
        "insert into memberCardRefillRecord (order_id, top_up, give) values (1, 100, 20), (2, 500, 50)",
        "insert into integralExchangeRecord (status, type, number) values (1, 1, 5)",
    }));
    // The user with status 0 is left out of both user counts, and the one added on the 20th counts
    // in userNumber but not in newUser. The balance is 300 + 80.5 = 380.50 without the 40 of the
    // member with status 0; it splits into depositCard (type 1) and tableCrad (type 5). The figure
    // for consume equals 85.00 - 380.50 = -295.50 and may be negative.
    const QJsonObject data = Statement().survey().value("data").toObject();
    QCOMPARE(
        data, json(R"({"price": "120.40", "newUser": 1, "newMember": 1, "userNumber": 2, "memberNumber": 2,
                 "aggregate": "85.00", "memberDepositAmount": "85.00", "balance": "380.50",
                 "consume": "-295.50", "depositCard": "300.00", "tableCrad": "80.50"})"));
}

// Takes the report headers through add, list, change and delete on one database, then checks the
// changes queued on the way. The steps build on each other: the three inserts get the ids 1, 2 and
// 3, which the later calls and checks name.
void StatementTest::reportHeaders()
{
    Statement statement;
    QCOMPARE(statement.statementConfig(), json(R"({"status": 200, "message": "列表查询成功", "data": {}})"));
    QCOMPARE(statement.insertStatementConfig(json(R"({"name": "台费", "sort": 2})")),
        json(R"({"status": 200, "message": "添加成功"})"));
    // The quote in the name must survive both the insert and the listing unchanged; it is compared
    // again in row 1 below.
    const QJsonObject quoted { { "name", QStringLiteral("O\'Neil 的表") }, { "sort", 1 } };
    QCOMPARE(statement.insertStatementConfig(quoted), json(R"({"status": 200, "message": "添加成功"})"));
    QCOMPARE(statement.insertStatementConfig(json(R"({"name": "台费", "sort": "3"})")),
        json(R"({"status": 200, "message": "添加成功"})"));
    // The rows come ordered by sort under the keys "0", "1", "2", not in the order of insertion:
    // id 3 with sort 0, id 2 with sort 1, id 1 with sort 2.
    const QJsonObject rows = statement.statementConfig().value("data").toObject();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.value("0").toObject().value("sort").toInt(), 0); // sort sent as text reads 0
    QCOMPARE(rows.value("1").toObject().value("name").toString(), QStringLiteral("O\'Neil 的表"));
    QCOMPARE(rows.value("2").toObject().value("name").toString(), QStringLiteral("台费"));

    // The name carries a whole statement of its own. It has to end up as plain text in the column,
    // which the select on id 2 proves, since it also needs the table to be still there.
    const QJsonObject change { { "id", 2 }, { "name", "x\'; drop table statementConfig; --" },
        { "sort", 9 } };
    QCOMPARE(statement.updateStatementConfig(change), json(R"({"status": 200, "message": "修改成功"})"));
    QCOMPARE(LocalSql::column("select name || '/' || sort from statementConfig where id = 2"),
        QStringList { "x\'; drop table statementConfig; --/9" });
    // Deleting an id that no row has is answered as a success, and it is queued like any other
    // delete: it accounts for one of the six changes counted below.
    QCOMPARE(statement.deleteStatementConfig(json(R"({"id": 0})")),
        json(R"({"status": 200, "message": "删除成功"})"));
    QCOMPARE(statement.deleteStatementConfig(json(R"({"id": 1})")),
        json(R"({"status": 200, "message": "删除成功"})"));
    // The delete of id 0 touched nothing and the delete of id 1 took one row, so 2 and 3 remain.
    QCOMPARE(LocalSql::column("select id from statementConfig order by id"), (QStringList { "2", "3" }));

    const QStringList sent = queued();
    // Three inserts, one update and two deletes, in the order of the calls: positions 0 to 2, 3,
    // and 4 to 5.
    QCOMPARE(sent.size(), 6);
    QVERIFY2(sent[0].startsWith("insert into mirt_sync_statementConfig"), qPrintable(sent[0]));
    QVERIFY2(sent[3].startsWith("update mirt_sync_statementConfig set"), qPrintable(sent[3]));
    // In the queued statement the quote of the name is doubled, which keeps the text inside its
    // literal wherever the statement is run.
    QVERIFY2(sent[3].contains("\'x\'\'; drop table statementConfig; --\'"), qPrintable(sent[3]));
    QVERIFY2(sent[5].startsWith("delete from mirt_sync_statementConfig where"), qPrintable(sent[5]));
}

// Each request is refused for a different reason. The middle two would be valid without their
// extra key, which shows that one unknown key rejects the whole request instead of being skipped.
void StatementTest::headerChangesRefused_data()
{
    QTest::addColumn<QString>("request");
    QTest::newRow("no id") << R"({"name": "a"})";
    QTest::newRow("a key that is no header's") << R"({"id": 1, "name": "a", "id = 1 or 1": 1})";
    QTest::newRow("another column") << R"({"id": 1, "name": "a", "rowid": 5})";
    QTest::newRow("nothing to change") << R"({"id": 1})";
}

// A refusal has to leave no trace: the row keeps its name and sort, and nothing is queued that
// could carry the change elsewhere.
void StatementTest::headerChangesRefused()
{
    QFETCH(QString, request);
    QVERIFY(LocalSql::run("insert into statementConfig (id, name, sort) values (1, '台费', 1)"));
    QCOMPARE(
        Statement().updateStatementConfig(json(request)), json(R"({"status": 400, "message": "修改失败"})"));
    QCOMPARE(LocalSql::column("select name || '/' || sort from statementConfig"), QStringList { "台费/1" });
    QVERIFY(queued().isEmpty());
}

// Compares the whole business screen read on workers with the same screen read in place. The rows
// are chosen so that each list has something to leave out or cut off, which makes the sizes
// checked below meaningful.
void StatementTest::screenWithRankings()
{
    QVERIFY(LocalSql::runAll({
        "insert into user (id, name, tel, status) values (1, '甲', '130', 1), (2, '乙', '131', 1)",
        "insert into userMember (user_id, integral, status) values (1, 50, 1), (2, 900, 1), (1, 10, 1)",
        "insert into commodity (name, repertory, price, is_del) values ('可乐', 2, 5, 0), ('雪碧', 9, 5, 0)",
        "insert into billingRecord (type, poolNumber, start, \"end\", price) values "
        "(1, 3, '2024-05-22 11:00:00', '2024-05-22 12:00:00', 30)",
        "insert into userBuyRecord (commodity_id, commodity_name, number, total_price, is_pay, is_refund, pay_time) "
        "values (1, '可乐', 2, 10, 1, 0, '2024-05-22 11:30:00')",
        "insert into assistantRecord (type, status, assistant_user_id, assistant_user_name, start_time, end_time, "
        "pay_time, assistant_money) values "
        "(0, 1, 5, '小红', '2024-05-22 11:00:00', '2024-05-22 12:00:00', '2024-05-22 12:00:00', 88), "
        "(1, 1, 21, '球杆', '2024-05-22 11:00:00', '2024-05-22 12:00:00', '2024-05-22 12:00:00', 12), "
        "(1, 1, 22, '手套', '2024-05-22 11:00:00', '2024-05-22 11:30:00', '2024-05-22 12:00:00', 3), "
        "(1, 1, 23, '球盒', '2024-05-22 11:00:00', '2024-05-22 11:10:00', '2024-05-22 12:00:00', 1)",
    }));
    // Read on workers: the page is answered {"answerLater": n} at once, the screen later.
    Statement statement;
    // Page 3 with a limit of 10 would be empty for these few rows. Rankings that still hold
    // entries therefore do not follow the page, while "number" limits the points and lease
    // rankings to 2.
    const QJsonObject request = json(
        R"({"type": 1, "startTime": "", "endTime": "", "number": 2, "page": {"page": 3, "limit": 10}})");
    const QJsonObject reply = answeredLater(
        &statement, &Statement::doBusinesAnswered, [&] { return statement.doBusines(request); }, 30000);
    QVERIFY2(!reply.contains("fault"), qPrintable(QJsonDocument(reply).toJson()));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("查询成功"));
    const QJsonObject data = reply.value("data").toObject();
    const QJsonObject points = data.value("memberIntegralDesc").toObject().value("data").toObject();
    // Three memberships hold 900, 50 and 10 points; the first two stay, so 乙 leads and 甲's second
    // membership drops out.
    QCOMPARE(points.size(), 2);
    QCOMPARE(points.value("0").toObject().value("userName").toString(), QStringLiteral("乙"));
    QCOMPARE(points.value("1").toObject().value("integral").toInt(), 50);
    const QJsonObject low = data.value("commodityRepertoryAsc").toObject().value("data").toObject();
    // One row although "number" allows two: the commodity with 9 in stock is not low enough to be
    // listed, the one with 2 is.
    QCOMPARE(low.size(), 1);
    QCOMPARE(low.value("0").toObject().value("name").toString(), QStringLiteral("可乐"));
    QCOMPARE(data.value("poolTableDesc").toObject().value("data").toObject().size(), 1);
    QCOMPARE(data.value("brokenLine").toObject().size(), 15);
    QCOMPARE(data.value("busines").toObject().value("sqlStartTime").toString(), "2024-05-22 10:00:00");
    // The commodity sales with the screen's period: rankings and totals whole, no list.
    const QJsonObject sales = data.value("commidityBusines").toObject();
    QCOMPARE(sales.value("status").toInt(), 200);
    QCOMPARE(sales.value("data").toObject().size(), 0);
    QCOMPARE(sales.value("sqlStartTime").toString(), "2024-05-22 10:00:00");
    QCOMPARE(sales.value("total").toInt(), 1);
    QCOMPARE(sales.value("commidityNumberDesc").toObject().size(), 1);
    // The assistant ranking whatever the screen's page; the leases to the screen's "number".
    const QJsonObject assistants = data.value("assistant").toObject();
    QCOMPARE(assistants.value("message").toString(), QStringLiteral("查询成功"));
    QCOMPARE(assistants.value("data").toObject().value("durationDesc").toObject().size(), 1);
    // The assistant and lease figures come from the same table and are told apart by its type, 0
    // and 1, so the 88 must not appear among the leases.
    QCOMPARE(assistants.value("assistantMoney").toString(), "88.00");
    const QJsonObject leases = data.value("lease").toObject();
    QCOMPARE(leases.value("data").toObject().value("durationDesc").toObject().size(), 2);
    // The total covers all three leases, 12 + 3 + 1 = 16, although the ranking above shows just
    // two of them.
    QCOMPARE(leases.value("assistantMoney").toString(), "16.00");
    // The set-meal rankings of the same period.
    const QJsonObject setMeals = data.value("setMealDesc").toObject();
    QCOMPARE(setMeals.value("status").toInt(), 200);
    QCOMPARE(setMeals.value("sqlStartTime").toString(), "2024-05-22 10:00:00");
    QVERIFY(setMeals.value("data").toObject().contains("countDesc"));
    QVERIFY(setMeals.value("data").toObject().contains("priceDesc"));
    // The member rankings of the same period.
    const QJsonObject members = data.value("memberBusines").toObject();
    QCOMPARE(members.value("status").toInt(), 200);
    QCOMPARE(members.value("sqlStartTime").toString(), "2024-05-22 10:00:00");
    QVERIFY(members.value("data").toObject().contains("expenseDesc"));
    QVERIFY(members.value("data").toObject().contains("durationDesc"));

    // Read in place (a transaction open keeps every read here), the screen is the same.
    TransactionScope open("StatementTest::screenWithRankings");
    // The transaction is opened after the first call on purpose, since an open one would have kept
    // that call off the workers too. With reads in place doBusines returns the full screen itself.
    // Because the clock is pinned, the two replies can be compared as a whole, times included.
    QCOMPARE(statement.doBusines(request), reply);
}

// The macro can stand before the remaining definitions because the class declaration above already
// lists their slots.
QTEST_MAIN(StatementTest)
// A remote terminal's signal reaches the sales statement of its row, with the row's authority.
void StatementTest::salesStatementsByRemoteName()
{
    Remote::CommandTable table;
    RemoteCommands::fill(table);
    QVERIFY(table.unknownAuthority().isEmpty());
    Statement statement;
    // Each signal is paired with the message of the statement it must reach. Several messages
    // differ just by the closing "！", so they have to be kept exactly as they are.
    const std::pair<const char *, const char *> rows[] = { { "poolBusiness", "查询成功" },
        { "payBusiness", "列表查询成功" }, { "commidityBusiness", "查询成功！" },
        { "poolCommidityBusiness", "查询成功！" }, { "areaBusiness", "查询成功" }, { "commodityProfits", "查询成功！" },
        { "assistants", "查询成功" }, { "assistantBusiness", "查询成功！" }, { "coachs", "查询成功" },
        { "coachBusiness", "查询成功！" }, { "leases", "查询成功" }, { "leaseBusiness", "查询成功！" },
        { "assistantConfluences", "查询成功！" }, { "assistantViewAllStatements", "查询成功" },
        { "superAssistants", "查询成功！" },
        { "setMeals", "查询成功！" }, { "setMealDescs", "查询成功" }, { "eraseBusiness", "查询成功！" },
        { "couponStatements", "查询成功" }, { "couponRankingStatements", "查询成功" } };
    // These three are asked with type 0 and checked by message alone, apart from the table above,
    // whose replies must also carry the start of the business day.
    for (const char *signal : { "commidityByNumAndPrices", "commidityByTables", "commidityByTableTypes" }) {
        const Remote::Route *route = table.route(QStringLiteral("statement"), QLatin1String(signal));
        // The two checks cover different steps: the route shows that the table knows the signal,
        // and outcome.found that invoke found the method on Statement. A misspelt method name in
        // the table would pass the first and fail the second.
        QVERIFY2(route, signal);
        const Remote::Outcome outcome = Remote::CommandTable::invoke(&statement, *route, QJsonObject { { "type", 0 } });
        QVERIFY2(outcome.found, signal);
        QCOMPARE(outcome.result.toJsonObject().value("message").toString(), QStringLiteral("列表查询成功"));
    }
    for (const auto &[signal, message] : rows) {
        const Remote::Route *route = table.route(QStringLiteral("statement"), QLatin1String(signal));
        QVERIFY2(route, signal);
        const Remote::Outcome outcome
            = Remote::CommandTable::invoke(&statement, *route, QJsonObject { { "type", 1 } });
        QVERIFY2(outcome.found, signal);
        const QJsonObject reply = outcome.result.toJsonObject();
        QCOMPARE(reply.value("message").toString(), QString::fromUtf8(message));
        QCOMPARE(reply.value("sqlStartTime").toString(), "2024-05-22 10:00:00");
    }
    const Remote::Route *names = table.route(QStringLiteral("statement"), QStringLiteral("getNamesByEraseBusiness"));
    QVERIFY(names);
    const Remote::Outcome outcome = Remote::CommandTable::invoke(&statement, *names, QJsonObject());
    QVERIFY(outcome.found);
    QCOMPARE(outcome.result.toJsonObject().value("status").toInt(), 200);
}

// The member, points, card and chain-store statements that remote terminals ask for reach their
// slots through the program's command table, each with its authority row.
void StatementTest::memberStatementsByRemoteName()
{
    Remote::CommandTable table;
    RemoteCommands::fill(table);
    QVERIFY(table.unknownAuthority().isEmpty());
    // One card use of 12.5 and one cancellation of 3, both dated within the pinned day and tied to
    // membership 11; they are what the totals at the end are made of.
    QVERIFY(LocalSql::runAll({ "insert into user (id, name) values (1, '甲')",
        "insert into userMember (id, user_id, type, status) values (11, 1, 1, 1)",
        "insert into memberCardUseRecord (member_id, value, status, type, date, is_our) values "
        "(11, 12.5, 1, 1, '2024-05-22 12:00:00', 1)",
        "insert into memberCardCancelStatement (card_id, cancelmoney, canceltime) values "
        "(11, 3, '2024-05-22 12:00:00')" }));
    Statement statement;
    const std::pair<const char *, const char *> rows[] = { { "memberBusiness", "查询成功" },
        { "memberIntegralBusiness", "查询成功" }, { "integralExchangeDescs", "查询成功" },
        { "memberCardCancelStatements", "查询成功" }, { "membercardDeductionPayStatements", "查询成功" },
        { "memberCardUseRecordClouds", "查询成功" }, { "memberCardUseRecordCloudDescs", "查询成功" },
        { "goneStores", "查询成功！" }, { "comeStores", "查询成功！" } };
    for (const auto &[signal, message] : rows) {
        const Remote::Route *route = table.route(QStringLiteral("statement"), QLatin1String(signal));
        QVERIFY2(route, signal);
        const Remote::Outcome outcome = Remote::CommandTable::invoke(&statement, *route, QJsonObject { { "type", 1 } });
        QVERIFY2(outcome.found, signal);
        const QJsonObject reply = outcome.result.toJsonObject();
        QCOMPARE(reply.value("status").toInt(), 200);
        QCOMPARE(reply.value("message").toString(), QString::fromUtf8(message));
        // The start time shows that the request's type reached the statement: without it the reply
        // could be well formed and still cover another period.
        QCOMPARE(reply.value("sqlStartTime").toString(), "2024-05-22 10:00:00");
    }
    // Remote terminals page the lists as the page does: without a limit, every row.
    const Remote::Route *route = table.route(QStringLiteral("statement"), QStringLiteral("memberCardCancelStatements"));
    // Routing alone would also succeed with an empty list, so these last checks compare real rows
    // and sums, formatted as text with two decimals.
    const QJsonObject cancelled
        = Remote::CommandTable::invoke(&statement, *route, QJsonObject { { "type", 1 } }).result.toJsonObject();
    QCOMPARE(cancelled.value("data").toObject().size(), 1);
    QCOMPARE(cancelled.value("logOff").toString(), "3.00");
    route = table.route(QStringLiteral("statement"), QStringLiteral("membercardDeductionPayStatements"));
    const QJsonObject deducted
        = Remote::CommandTable::invoke(&statement, *route, QJsonObject { { "type", 1 } }).result.toJsonObject();
    QCOMPARE(deducted.value("totalMoney").toString(), "12.50");
}

#include "StatementTest.moc"
