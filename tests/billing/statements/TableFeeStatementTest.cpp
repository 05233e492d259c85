/*
 * Checks the table-fee statement end to end: a small venue goes into a local database, a request
 * goes in as JSON text, and the reply object is compared field by field. Fresh storage, venue
 * globals and a pinned clock are prepared ahead of each test and each data row, so a test may
 * delete rows or drop tables without touching the next one. The tests fill the database themselves
 * through one shared seed, and the expected figures are worked from those rows. One helper
 * flattens the nested groups of the reply into a short string, so order and membership can be
 * compared at once.
 */
#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "billing/statements/TableFeeStatement.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include "support/BuildPaths.h"

// The table-fee statement on a seeded venue: the whole reply against a kept copy, the sorting
// and narrowing of the tables, an empty period, and the periods that do not resolve.
class TableFeeStatementTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so the rows of
    // one table do not share a database either.
    void init();
    void cleanup();
    void goldenReply();
    void tablesListed_data();
    void tablesListed();
    void emptyPeriod();
    void sessionWithoutEndPlaysNone();
    void unresolvedPeriod_data();
    void unresolvedPeriod();
    void failedStatement();

private:
    static void seed();
    // Owns the database's directory for one test; made in init() and dropped in cleanup().
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Text that is not a JSON object gives an empty object and no error, so a typo in a request shows
// up only as an unexpected reply.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

const QString kGolden = BuildPaths::source(QStringLiteral("tests/billing/statements/poolbusines-golden.json"));

// "typeId:tableId,tableId;typeId:…" of the reply's groups.
QString listing(const QJsonObject &reply)
{
    // The reply keeps groups and tables in objects keyed "0", "1", "2", not in arrays. Looking the
    // keys up by number keeps the reply's order past nine entries, where iterating would put "10"
    // before "2".
    QStringList groups;
    const QJsonObject types = reply.value("data").toObject();
    for (int i = 0; i < types.size(); ++i) {
        const QJsonObject type = types.value(QString::number(i)).toObject();
        const QJsonObject tables = type.value("data").toObject();
        QStringList ids;
        for (int n = 0; n < tables.size(); ++n)
            ids << QString::number(tables.value(QString::number(n)).toObject().value("id").toInt());
        // A type without tables still gives an entry, such as "3:", while a reply without any type
        // gives an empty string.
        groups << QString::number(type.value("id").toInt()) + ":" + ids.join(",");
    }
    return groups.join(";");
}

} // namespace

void TableFeeStatementTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // Open 10 to 2 the next morning; Wednesday 15:00.
    QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime) values (7, '10', '2')"));
    // These globals are process-wide and stay set after a test. They do not replace the stadium
    // row: with the row deleted, the statement is expected to fail although they are still filled.
    g_strStadiumId = "7";
    g_strOpenTime = "10";
    g_strCloseTime = "01";
    g_bCloseNextDay = true;
    // A request of type 1 names no dates, so its period hangs on this clock: 15:00 lies in the
    // business day that opened at 10:00 on May 22nd.
    SystemClock::pin(QDateTime(QDate(2024, 5, 22), QTime(15, 0)));
}

void TableFeeStatementTest::cleanup()
{
    // The pinned time is shared by the whole process and would otherwise reach whatever runs next.
    SystemClock::release();
    m_dir.reset();
}

// Business day 2024-05-22 10:00:00 to the next opening, 2024-05-23 09:59:59. Table 11 played 3 h for 80 less
// 0.5 rounding; table 12 2 h with 10 min paused for 12345.67, and a 10 min session of type 0 for 10; table 13
// played and paid the next day; the virtual table 14 half an hour for 30.
void TableFeeStatementTest::seed()
{
    // billingRecord.number holds the id of the table, not its own number. Record 6 is unpaid and
    // has no end, so it adds nothing to the expected durations. Type 3 has no table, which gives
    // the listing an empty group.
    QVERIFY(LocalSql::runAll({
        "insert into poolTableType (id, name) values (1, '中式'), (2, '斯诺克'), (3, '包厢')",
        "insert into poolTable (id, number, is_virtual, pool_table_type_id) values "
        "(11, 1, 0, 1), (12, 2, 0, 1), (13, 3, 0, 2), (14, 4, 1, 1)",
        "insert into billingRecord (id, order_id, type, is_pay, start, \"end\", pay_time, site_use_fee, "
        "round_amount, stop_billing_second, number) values "
        "(1, 1, 1, 1, '2024-05-22 10:00:00', '2024-05-22 13:00:00', '2024-05-22 13:00:00', 80, 0.5, 0, 11),"
        "(2, 2, 1, 1, '2024-05-22 11:00:00', '2024-05-22 13:00:00', '2024-05-22 13:05:00', 12345.67, 0, 600, "
        "12),"
        "(3, 3, 0, 1, '2024-05-22 14:00:00', '2024-05-22 14:10:00', '2024-05-22 14:10:00', 10, 0, 0, 12),"
        "(4, 4, 1, 1, '2024-05-23 10:00:00', '2024-05-23 10:30:00', '2024-05-23 10:30:00', 50, 0, 0, 13),"
        "(5, 5, 1, 1, '2024-05-22 12:00:00', '2024-05-22 12:30:00', '2024-05-22 12:30:00', 30, 0, 0, 14),"
        "(6, 6, 1, 0, '2024-05-22 14:00:00', '', '', 0, 0, 0, 11)",
        // A platform coupon of face 20 bought for 12.34, a local coupon of 5 the platform pays
        // nothing for, and one of the next day.
        "insert into billingCouponRecord (realCostOfBill, pay_price, billing_pay_time) values "
        "(20, 12.34, '2024-05-22 13:00:00'), (5, 0, '2024-05-22 13:05:00'), (5, 5, '2024-05-23 10:30:00')",
        "insert into income (time, paySite, order_id) values ('2024-05-22 13:00:00', 80, 1), "
        "('2024-05-22 13:05:00', 12345.67, 2), ('2024-05-23 10:30:00', 50, 4)",
        "insert into erase (time, eraseSite) values ('2024-05-22 13:00:00', 3), ('2024-05-23 10:30:00', 9)",
    }));
}

void TableFeeStatementTest::goldenReply()
{
    seed();
    const QJsonObject reply = TableFeeStatement::report(json(R"({"type": 1, "descType": 2})"));
    // With this variable set, the kept copy is overwritten by the current reply, so the comparison
    // with it cannot fail in that run. Only the figures worked by hand below still check the
    // reply; read the changed copy before keeping it.
    if (qEnvironmentVariableIsSet("TAV_UPDATE_GOLDEN")) {
        // Closed and flushed at the end of this block, before the same path is opened for reading.
        QFile out(kGolden);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(reply).toJson(QJsonDocument::Indented));
    }
    QFile file(kGolden);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Both sides are parsed objects, so indentation and key order in the kept copy do not matter.
    QCOMPARE(reply, QJsonDocument::fromJson(file.readAll()).object());

    // Worked by hand.
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功");
    QCOMPARE(reply.value("sqlStartTime").toString(), "2024-05-22 10:00:00");
    QCOMPARE(reply.value("sqlEndTime").toString(), "2024-05-23 09:59:59");
    // The type 0 session's 10 is left out of this total, while the virtual table's 30 is in it
    // although that table is not listed.
    QCOMPARE(reply.value("site_use_fee").toString(), "12455.17"); // 79.5 + 12345.67 + 30
    // Table 12 played 7200 s less 600 s paused, so 6600; the 600 s of its type 0 session are not
    // in the total.
    QCOMPARE(reply.value("duration").toInt(), 10800 + 6600 + 1800);
    QCOMPARE(reply.value("couponPrice").toString(), "25.00"); // the face value taken off: 20 + 5
    QCOMPARE(reply.value("paySite").toString(), "12425.17"); // 80 + 12345.67 − 0.5
    // Only the 3 falls within the period; the 9 was written after the next opening.
    QCOMPARE(reply.value("eraseSite").toString(), "3.00");
    const QJsonObject chinese = reply.value("data").toObject().value("0").toObject();
    QCOMPARE(chinese.value("name").toString(), "中式");
    const QJsonObject first = chinese.value("data").toObject().value("0").toObject();
    // Table 12 leads because 12345.67 + 10 is far above the 79.5 of table 11.
    QCOMPARE(first.value("id").toInt(), 12);
    QCOMPARE(first.value("site_use_fee").toString(), "12355.67"); // the type-0 session counts here
    QCOMPARE(first.value("duration").toInt(), 6600 + 600);
    QCOMPARE(listing(reply), "1:12,11;2:13;3:");
}

void TableFeeStatementTest::tablesListed_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected");
    QTest::newRow("by fee") << R"({"type": 1})" << "1:12,11;2:13;3:";
    // By time the order turns round: table 11 has 10800 s, table 12 has 6600 + 600 = 7200 s.
    QTest::newRow("by duration") << R"({"type": 1, "descType": 1})" << "1:11,12;2:13;3:";
    // A type filter removes the other groups altogether, whereas a table filter, as in "one
    // table", keeps each group and only empties those without a match.
    QTest::newRow("one type") << R"({"type": 1, "typeId": 2})" << "2:13";
    QTest::newRow("type 0 is every type") << R"({"type": 1, "typeId": 0})" << "1:12,11;2:13;3:";
    QTest::newRow("no such type") << R"({"type": 1, "typeId": 99})" << "";
    QTest::newRow("one table") << R"({"type": 1, "poolId": 11})" << "1:11;2:;3:";
    QTest::newRow("typeId as text") << R"({"type": 1, "typeId": "1"})" << "1:12,11";
}

// Narrowing never touches the totals.
void TableFeeStatementTest::tablesListed()
{
    QFETCH(QString, request);
    QFETCH(QString, expected);
    seed();
    const QJsonObject reply = TableFeeStatement::report(json(request));
    QCOMPARE(listing(reply), expected);
    // Holds even for the row whose listing is empty.
    QCOMPARE(reply.value("site_use_fee").toString(), "12455.17");
    QCOMPARE(reply.value("duration").toInt(), 19200);
}

// A session paid while in play before its end was written played no known time: it counts none,
// and never less than none.
void TableFeeStatementTest::sessionWithoutEndPlaysNone()
{
    seed();
    // Session 7 has no end. Session 8 lasted 600 s with 900 s paused, which would be -300 s;
    // without the floor at zero the total would drop from 19200 to 18900.
    QVERIFY(LocalSql::run("insert into billingRecord (id, order_id, type, is_pay, start, \"end\", pay_time, "
                          "site_use_fee, round_amount, stop_billing_second, number) values "
                          "(7, 7, 1, 1, '2024-05-22 15:00:00', '', '2024-05-22 15:30:00', 0, 0, 0, 11),"
                          "(8, 8, 1, 1, '2024-05-22 16:00:00', '2024-05-22 16:10:00', '2024-05-22 16:10:00', "
                          "0, 0, 900, 11)"));
    const QJsonObject reply = TableFeeStatement::report(json(R"({"type": 1, "descType": 1})"));
    QCOMPARE(reply.value("duration").toInt(), 19200);
    QCOMPARE(listing(reply), "1:11,12;2:13;3:");
}

void TableFeeStatementTest::emptyPeriod()
{
    seed();
    const QJsonObject reply = TableFeeStatement::report(
        json(R"({"type": -1, "startTime": "2024-05-01 00:00:00", "endTime": "2024-05-01 23:59:59"})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    // A period without sessions still lists the tables. With the fees all equal at zero, 11 is
    // expected before 12.
    QCOMPARE(listing(reply), "1:11,12;2:13;3:");
    const QJsonObject table = reply.value("data").toObject().value("0").toObject().value("data").toObject().value("0").toObject();
    QCOMPARE(table.value("site_use_fee").toString(), "0.00");
    // Compared as a JSON value because toInt() would also give 0 for a missing key or a string.
    QCOMPARE(table.value("duration"), QJsonValue(0));
    for (const char *key : { "site_use_fee", "couponPrice", "paySite", "eraseSite" })
        QCOMPARE(reply.value(key).toString(), "0.00");
    QCOMPARE(reply.value("duration"), QJsonValue(0));
}

void TableFeeStatementTest::unresolvedPeriod_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("venue");
    QTest::addColumn<QString>("message");
    QTest::newRow("no venue row") << R"({"type": 1})" << false << "列表查询失败";
    QTest::newRow("injection in a day") << R"({"type": 0, "startTime": "' or 1=1--", "endTime": "2024-05-22"})"
                                        << true << "时间格式错误";
    // Starts with a complete, valid moment, so a check that read only the beginning of the text
    // would let it through.
    QTest::newRow("injection in a moment")
        << R"({"type": -1, "startTime": "2024-05-22 10:00:00' or '1'='1", "endTime": "2024-05-23"})" << true
        << "时间格式错误";
}

// A period that does not resolve is a failure, never a row of zeros; nothing stored changes.
void TableFeeStatementTest::unresolvedPeriod()
{
    QFETCH(QString, request);
    QFETCH(bool, venue);
    QFETCH(QString, message);
    seed();
    if (!venue)
        QVERIFY(LocalSql::run("delete from stadium"));
    const QJsonObject reply = TableFeeStatement::report(json(request));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
    QVERIFY(!reply.contains("data"));
    // The six seeded sessions are still there, so the refused text changed nothing in this table.
    QCOMPARE(LocalSql::column("select count(*) from billingRecord").value(0).toInt(), 6);
}

void TableFeeStatementTest::failedStatement()
{
    seed();
    // The period still resolves and the sessions can still be read; just one source of the totals
    // is gone. The whole reply must fail then, with no partial sums in it.
    QVERIFY(LocalSql::run("drop table erase"));
    const QJsonObject reply = TableFeeStatement::report(json(R"({"type": 1})"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), "查询失败");
    QVERIFY(!reply.contains("site_use_fee"));
}

// There is no main() here: this static object, constructed at program start, is what makes the
// class known to the test program.
static RegisterTestClass<TableFeeStatementTest> registered;
#include "TableFeeStatementTest.moc"
