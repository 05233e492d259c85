/*
 * Runs the service charge and temporary light statements against one seeded day and compares the
 * replies column by column. Before each test function, and before each row of a data-driven one,
 * init builds a new database, fills the global table maps and pins the clock; cleanup undoes the
 * clock and the maps. Tests may therefore change rows, drop an index or empty a table without
 * affecting one another. Requests are written as JSON text, and numbered reply objects are
 * flattened into string lists for comparison.
 */
#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "billing/statements/ServiceChargeStatement.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

// Service charges with the sessions of their bills, and temporary lights, on one seeded day.
class ServiceChargeStatementTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void charges();
    void chargeSelection_data();
    void chargeSelection();
    void noCharges();
    void temporaryLights_data();
    void temporaryLights();
    void unresolvedPeriod();

private:
    // Owns the directory in which the database of the current run is built; it has to exist before
    // any LocalSql call in init.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Text that does not parse, or is not an object, gives an empty object without an error, so a typo
// in a request shows up only through the reply.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Replies hold rows under the keys "0", "1" and so on. Going by number keeps the row order, since
// QJsonObject sorts its keys as text and would put "10" before "2". A missing key or a null reads
// as "0", so an expected "0" does not prove that the field is there, whereas an expected "" proves
// an empty string.
QStringList column(const QJsonObject &rows, const char *key)
{
    QStringList values;
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonValue v = rows.value(QString::number(i)).toObject().value(key);
        values << (v.isString() ? v.toString() : QString::number(v.toDouble(), 'g', 15));
    }
    return values;
}

// Business day 10:00 to 09:59:59 the next morning (closing at 2).
//  1  charged 10, table 11 (alias VIP), order 100, ended by 王五
//  2  merged into 1: no charge, not paid, no order of its own (shows 100)
//  3  charged 5.5 on a table that no longer exists, no order anywhere in its bill
//  4  charged the day before
//  5, 6  charged 3 and 2, merged with each other, ended by O'Brien and 王五
const QStringList kDay = {
    "insert into poolTable (id, is_alias, alias) values (11, 1, 'VIP'), (12, 0, '')",
    "insert into billingRecord (id, serve_price, is_pay, pay_time, end_admin_id, order_id, number, merge_id, "
    "exchange_id) values "
    "(1, 10, 1, '2024-05-22 12:00:00', '王五', 100, 11, 0, 0), (2, 0, 0, NULL, 'O''Brien', 0, 12, 1, 0), "
    "(3, 5.5, 1, '2024-05-22 13:00:00', '王五', 0, 13, 0, 0), (4, 7, 1, '2024-05-21 12:00:00', '王五', 9, 11, 0, 0), "
    "(5, 3, 1, '2024-05-22 14:00:00', 'O''Brien', 101, 12, 6, 0), (6, 2, 1, '2024-05-22 14:00:00', '王五', 101, 12, 0, 0)",
    "insert into temporaryLight (id, pool_id, type, \"end\", second) values "
    "(1, 11, 1, '2024-05-22 12:00:00', 600), (2, 11, 1, '2024-05-22 13:00:00', 300), "
    "(3, 12, 1, '2024-05-22 14:00:00', 1000), (4, 11, 0, NULL, 50), (5, 12, 1, '2024-05-21 12:00:00', 9)",
};

} // namespace

void ServiceChargeStatementTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime) values (7, '10', '2')"));
    g_strStadiumId = "7";
    // Table 11 is given the number 5, which differs from its id so that the two cannot be
    // confused. Table 12 is left out on purpose of the checks: its lights must show the number 0
    // and an empty alias.
    g_jsonPoolTableNumber = QJsonObject { { "11", 5 } };
    g_jsonPoolTableAlias = QJsonObject { { "11", "VIP" } };
    // 15:00 is past the opening hour, so type 1 means the business day that began on the 22nd at
    // 10:00.
    SystemClock::pin(QDateTime(QDate(2024, 5, 22), QTime(15, 0)));
    QVERIFY(LocalSql::runAll(kDay));
}

void ServiceChargeStatementTest::cleanup()
{
    SystemClock::release();
    // These maps are globals that outlive the test object, so they are emptied for whichever test
    // class runs next.
    g_jsonPoolTableNumber = QJsonObject();
    g_jsonPoolTableAlias = QJsonObject();
    m_dir.reset();
}

void ServiceChargeStatementTest::charges()
{
    const QJsonObject reply = ServiceChargeStatement::charges(json(R"({"type": 1})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功！");
    const QJsonObject data = reply.value("data").toObject();
    // Latest payment first; sessions 5 and 6 share 14:00 and the higher id leads. Session 2 has no
    // payment time and stands after session 1, the bill it was merged into.
    QCOMPARE(column(data, "id"), QStringList({ "6", "5", "3", "1", "2" }));
    QCOMPARE(column(data, "order_id"), QStringList({ "101", "101", "0", "100", "100" }));
    QCOMPARE(column(data, "alias"), QStringList({ "", "", "", "VIP", "" }));
    QCOMPARE(column(data, "is_alias"), QStringList({ "0", "0", "0", "1", "0" }));
    QCOMPARE(reply.value("total").toInt(), 5);
    // 10 + 5.5 + 3 + 2. Session 2 is listed but adds 0, and the 7 of the day before stays out.
    QCOMPARE(reply.value("price").toDouble(), 20.5);
    QCOMPARE(reply.value("sqlStartTime").toString(), "2024-05-22 10:00:00");
}

void ServiceChargeStatementTest::chargeSelection_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("total");
    QTest::addColumn<double>("price");
    // The name is matched per session, not per bill: session 2 is missing here although it belongs
    // to session 1, which 王五 ended. The sum is 10 + 5.5 + 2 = 17.5.
    QTest::newRow("one operator") << R"({"name": "王五"})" << QStringList { "6", "3", "1" } << 3 << 17.5;
    // Sessions 5 and 2 give 3 + 0. The second is found although the charged session of its bill
    // was ended by someone else.
    QTest::newRow("an apostrophe in the name") << R"({"name": "O'Brien"})" << QStringList { "5", "2" } << 2 << 3.0;
    QTest::newRow("every operator") << R"({"name": ""})" << QStringList { "6", "5", "3", "1", "2" } << 5 << 20.5;
    // Page 2 of 2 rows skips 6 and 5. The total and the price still cover the whole selection, not
    // the page.
    QTest::newRow("second page") << R"({"page": {"page": 2, "limit": 2}})" << QStringList { "3", "1" } << 5 << 20.5;
}

void ServiceChargeStatementTest::chargeSelection()
{
    QFETCH(QString, request);
    QFETCH(QStringList, ids);
    QFETCH(int, total);
    QFETCH(double, price);
    QJsonObject r = json(request);
    r.insert("type", 1);
    const QJsonObject reply = ServiceChargeStatement::charges(r);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(column(reply.value("data").toObject(), "id"), ids);
    QCOMPARE(reply.value("total").toInt(), total);
    QCOMPARE(reply.value("price").toDouble(), price);
}

void ServiceChargeStatementTest::noCharges()
{
    // With no charge left in any bill the uncharged sessions vanish too; session 2 was listed
    // before only because its bill had a charge. The reply is still a success with empty data, not
    // an error.
    QVERIFY(LocalSql::run("update billingRecord set serve_price = 0"));
    const QJsonObject reply = ServiceChargeStatement::charges(json(R"({"type": 1})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("data").toObject(), QJsonObject());
    QCOMPARE(reply.value("total").toInt(), 0);
    QCOMPARE(reply.value("price").toDouble(), 0.0);
    QCOMPARE(reply.value("sqlEndTime").toString(), "2024-05-23 09:59:59");
}

void ServiceChargeStatementTest::temporaryLights_data()
{
    QTest::addColumn<bool>("withoutIndex");
    QTest::newRow("through the index of their end") << false;
    // A file whose schema lacks the index still answers, read without it.
    QTest::newRow("on a file without that index") << true;
}

void ServiceChargeStatementTest::temporaryLights()
{
    QFETCH(bool, withoutIndex);
    // init builds a new database for the next row, so the index need not be put back.
    if (withoutIndex)
        QVERIFY(LocalSql::run("drop index idx_temporaryLight_end"));
    const QJsonObject reply = ServiceChargeStatement::temporaryLights(json(R"({"type": 1})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功");
    const QJsonObject data = reply.value("data").toObject();
    // Light 4 has not ended and light 5 ended the day before, so neither is listed.
    QCOMPARE(column(data, "id"), QStringList({ "3", "2", "1" }));
    QCOMPARE(column(data, "poolNumber"), QStringList({ "0", "5", "5" }));
    QCOMPARE(column(data, "poolAlias"), QStringList({ "", "VIP", "VIP" }));
    QCOMPARE(reply.value("total").toInt(), 3);
    const QJsonObject desc = reply.value("desc").toObject();
    QCOMPARE(column(desc, "pool_id"), QStringList({ "12", "11" }));
    // The ranking adds up the seconds per table, longest first: 1000 for table 12, then 600 + 300
    // = 900 for table 11. Counting light 4 would make it 950, counting light 5 would make table 12
    // show 1009.
    QCOMPARE(column(desc, "second"), QStringList({ "1000", "900" }));
    QCOMPARE(column(desc, "poolNumber"), QStringList({ "0", "5" }));

    // "size" pages before "limit".
    const QJsonObject page
        = ServiceChargeStatement::temporaryLights(json(R"({"type": 1, "page": {"page": 1, "limit": 1, "size": 2}})"));
    QCOMPARE(column(page.value("data").toObject(), "id"), QStringList({ "3", "2" }));
    // The total counts the lights of the period, not the two on the page.
    QCOMPARE(page.value("total").toInt(), 3);
}

void ServiceChargeStatementTest::unresolvedPeriod()
{
    // Without the venue row there are no opening hours to derive the business day from, so both
    // statements must answer 400 instead of guessing a period.
    QVERIFY(LocalSql::run("delete from stadium"));
    QCOMPARE(ServiceChargeStatement::charges(json(R"({"type": 1})")).value("status").toInt(), 400);
    QCOMPARE(ServiceChargeStatement::temporaryLights(json(R"({"type": 1})")).value("status").toInt(), 400);
}

static RegisterTestClass<ServiceChargeStatementTest> registered;
#include "ServiceChargeStatementTest.moc"
