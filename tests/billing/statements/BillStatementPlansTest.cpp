/*
 * Runs the billing statements and exports against a small seeded SQLite database, records the SQL
 * they execute, then asks SQLite how it would carry out each recorded text. A test first creates a
 * Statements recorder, then calls the reports, and finally hands the recorded texts to the plan
 * helpers, which return the offending ones with their plans. The helpers judge the wording of the
 * plan, not elapsed time, so a handful of rows is enough to catch a query that would be slow on
 * years of history. Minimum counts of recorded statements accompany the checks, because an empty
 * recording would otherwise pass them.
 */
#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "billing/pass/Billing.h"
#include "billing/statements/BusinessDashboard.h"
#include "billing/statements/BusinessOverview.h"
#include "billing/statements/CouponStatement.h"
#include "billing/statements/DailyStatementRow.h"
#include "billing/statements/EraseStatement.h"
#include "billing/statements/MemberStatement.h"
#include "billing/statements/PaymentStatement.h"
#include "billing/statements/ServiceChargeStatement.h"
#include "billing/statements/SetMealStatement.h"
#include "billing/statements/ShiftReport.h"
#include "billing/statements/TableCommodityFigures.h"
#include "export/ExportAssistantStatements.h"
#include "export/ExportBusinessReport.h"
#include "export/ExportCommodity.h"
#include "export/ExportCouponStatements.h"
#include "export/ExportEraseStatements.h"
#include "export/ExportFinanceStatements.h"
#include "export/ExportMemberStatements.h"
#include "export/ExportPointsStatements.h"
#include "export/ExportSetMealStatements.h"
#include "export/ExportStaffStatements.h"
#include "export/ExportTableBusiness.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/StatementCount.h"
#include "support/TestAppDir.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

#include <sqlite3.h>

// The bill statements read a period out of years of orders, sessions, coupon lines, verifications
// and lights: every statement that bounds a period must reach its rows through an index on the
// period's column (a range in its plan), never by reading the table or every order of a kind.
class BillStatementPlansTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after each test slot below, so rows or statistics that
    // one test adds do not reach the next.
    void init();
    void cleanup();
    void periodsGoThroughTheirIndexes();
    void overviewAndPaymentsReadByTheirDates();
    void memberRankingReadsBindingsByOrder();

private:
    // Owns the application directory of the running test: created in init, dropped in cleanup.
    std::unique_ptr<TestAppDir> m_dir;
};

static RegisterTestClass<BillStatementPlansTest> registered;

namespace {

// Every statement run on the local connection while it lives, with its values written in.
class Statements
{
public:
    // A null handle leaves the object inert, so the tests check isTracing() before trusting the
    // recording. A connection holds a single trace callback, so two of these alive at once on it
    // would displace each other.
    Statements()
        : m_db(StatementCount::localHandle())
    {
        if (m_db)
            sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &Statements::onRun, this);
    }
    // Turns tracing off. SQLite keeps the raw pointer given at registration, and without this it
    // would call into a destroyed object on the next statement.
    ~Statements()
    {
        if (m_db)
            sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
    }
    // The connection holds the address of this very object, so a copy would never receive
    // statements, and its destructor would end the tracing of the original.
    Statements(const Statements &) = delete;
    Statements &operator=(const Statements &) = delete;

    bool isTracing() const { return m_db != nullptr; }
    // Returned by value: a caller can run more statements while looping over the result, because
    // later recordings do not touch its list.
    QStringList texts() const { return m_texts; }

private:
    // SQLite calls this as a statement starts to run. The second argument is the object passed at
    // registration, the third the prepared statement.
    static int onRun(unsigned, void *self, void *stmt, void *)
    {
        // The expanded text has bound values in place of the placeholders. That matters twice: the
        // period pattern looks for a quoted literal after BETWEEN, and the text can be explained
        // later without binding anything. SQLite returns null when it cannot build the text, and
        // such a statement is left out.
        char *expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(stmt));
        if (expanded) {
            // Collapsing line breaks and runs of spaces lets the patterns below expect a single
            // space, as in "BETWEEN '".
            static_cast<Statements *>(self)->m_texts << QString::fromUtf8(expanded).simplified();
            sqlite3_free(expanded);
        }
        return 0;
    }

    // Borrowed handle, not closed here; null means that nothing is recorded.
    sqlite3 *m_db = nullptr;
    QStringList m_texts;
};

// Explaining a statement plans it without running it, so recorded writes are not repeated. A text
// that SQLite refuses to explain gives an empty list, which unrangedPeriods reports as a missing
// range and historyScans takes as no scan.
QStringList planOf(const QString &sql)
{
    QStringList lines;
    QSqlQuery q(g_dbLocal);
    if (q.exec(QStringLiteral("explain query plan ") + sql)) {
        // Column 3 of the result is the readable detail, such as "SEARCH orders USING INDEX ...
        // (pay_time>? AND pay_time<?)"; the columns before it are ids.
        while (q.next())
            lines << q.value(3).toString();
    }
    return lines;
}

// The statements of `texts` that bound a period ("column BETWEEN 'start' and 'end'") without a
// range on that column in their plan, each with its plan; `bounded` gets every bounded one.
QStringList unrangedPeriods(const QStringList &texts, QStringList *bounded)
{
    // Captures the column name with its table prefix and quotes. A BETWEEN followed by a number is
    // ignored, and only the first match in each statement is examined.
    static const QRegularExpression period(
        QStringLiteral("([\\w.\"`]+) BETWEEN '"), QRegularExpression::CaseInsensitiveOption);
    // The caller's list is appended to, not cleared, and must not be null.
    QStringList unindexed;
    for (const QString &sql : texts) {
        const QRegularExpressionMatch m = period.match(sql);
        if (!m.hasMatch())
            continue;
        // Plan lines give the bare column name, so the prefix and quotes go: b."pay_time" becomes
        // "pay_time" after the last dot, then pay_time.
        QString column = m.captured(1).section(QLatin1Char('.'), -1);
        column.remove(QLatin1Char('"'));
        column.remove(QLatin1Char('`'));
        *bounded << sql;
        const QStringList plan = planOf(sql);
        // Equality columns ahead of the range are accepted: "(type=? AND pay_time>? AND
        // pay_time<?)" passes, while "(type=?)" alone means every row of that type is read and the
        // date filtered afterwards. An empty plan has no matching line and so counts as unranged.
        const bool ranged = std::any_of(plan.begin(), plan.end(), [&column](const QString &line) {
            return line.startsWith(QLatin1String("SEARCH ")) && line.contains(column + QStringLiteral(">?"));
        });
        if (!ranged)
            unindexed
                << QStringLiteral("%1\n    plan: %2").arg(sql.left(300), plan.join(QStringLiteral("; ")));
    }
    return unindexed;
}

// The history tables a statement must never read whole, and the plan lines of `sql` that do,
// under the table's name or one it goes by in the statement.
const QStringList kHistoryTables { "billingRecord", "orders", "payRecord", "userBuyRecord", "income",
    "memberCardUseRecord" };

QStringList historyScans(const QString &sql)
{
    QStringList scans;
    // A line such as "SCAN orders USING COVERING INDEX ..." matches as well, since walking a whole
    // index still grows with the history.
    static const QRegularExpression scan(QStringLiteral("^SCAN (\\w+)(?: AS (\\w+))?"));
    // Words that can follow a table name without being its alias: in "from orders where ..." the
    // pattern below captures "where", which must not be taken for a name of orders.
    static const QStringList keywords { "where", "on", "set", "join", "left", "inner", "order", "group",
        "limit", "values", "using", "natural", "cross", "union", "as", "indexed", "not" };
    // Names the statement gives the history tables.
    QHash<QString, QString> tableOf;
    for (const QString &table : kHistoryTables) {
        const QRegularExpression alias(
            QStringLiteral("\\b") + table + QStringLiteral("\\s+(?:as\\s+)?([A-Za-z_]\\w*)"),
            QRegularExpression::CaseInsensitiveOption);
        // For "from payRecord as p where p.money < 0" this captures p, so a plan line "SCAN p" is
        // traced back to payRecord. All occurrences are visited, because one statement may use a
        // table several times under different aliases.
        for (auto it = alias.globalMatch(sql); it.hasNext();) {
            const QString name = it.next().captured(1);
            if (!keywords.contains(name.toLower()))
                tableOf.insert(name, table);
        }
    }
    // A table used without an alias appears in the plan under its own name.
    for (const QString &table : kHistoryTables)
        tableOf.insert(table, table);
    for (const QString &line : planOf(sql)) {
        const QRegularExpressionMatch m = scan.match(line);
        if (m.hasMatch() && tableOf.contains(m.captured(1)))
            scans << line;
    }
    return scans;
}

} // namespace

// Builds the database and seeds one business day. Qt Test does not run the test function when a
// check in here fails.
void BillStatementPlansTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(LocalSql::runAll({
        "insert into stadium (id, openTime, closeTime) values (7, '10', '2')",
        "insert into orders (id, type, status, pay_time, order_price, pay_price, erase_price, admin_name, "
        "set_meal_in_out) values (1, 1, 1, '2024-05-22 12:00:00', 100, 90, 10, '王五', 3), "
        "(2, 6, 1, '2024-05-22 13:00:00', 0, 50, 5, '王五', 0)",
        "insert into billingRecord (id, order_id, type, is_pay, number, poolNumber, start, pay_time, "
        "serve_price) "
        "values (10, 1, 1, 1, 4, 4, '2024-05-22 11:00:00', '2024-05-22 12:00:00', 5)",
        "insert into billingCouponRecord (id, billing_id, name, ticket_id, page, time, billing_pay_time) "
        "values "
        "(20, 10, '团购券', 1, 1, '2024-05-22 11:30:00', '2024-05-22 12:00:00')",
        "insert into antiVerifyCoupon (billingCouponRecordId, billing_id, couponId, timestamp, isAntiVerify) "
        "values "
        "(20, 10, 1, '2024-05-22 11:30:00', 1)",
        "insert into poolTable (id, number, pool_table_type_id) values (4, 4, 1)",
        "insert into poolTableType (id, name) values (1, '中式')",
        "insert into temporaryLight (pool_id, type, start, \"end\", second) values "
        "(4, 1, '2024-05-22 20:00:00', '2024-05-22 20:10:00', 600)",
    }));
    // Must equal the id of the stadium row inserted above.
    g_strStadiumId = "7";
    // Fixes the current time on the evening of the seeded day, so the outcome does not depend on
    // the date the tests are run.
    SystemClock::pin(QDateTime(QDate(2024, 5, 22), QTime(22, 0)));
}

// Runs after a failed test too, so the pinned time does not leak into the next one.
void BillStatementPlansTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

void BillStatementPlansTest::periodsGoThroughTheirIndexes()
{
    const QJsonObject today { { "type", 1 }, { "page", QJsonObject { { "page", 1 }, { "limit", 10 } } } };
    // Recording starts after the seeding in init. The replies below are dropped, since only the
    // SQL behind them is examined.
    Statements run;
    QVERIFY(run.isTracing());
    SetMealStatement::journal(today);
    for (int timeType : { 0, 1 }) {
        QJsonObject request = today;
        request.insert(QStringLiteral("timeType"), timeType);
        CouponStatement::journal(request, 0);
        CouponStatement::ranking(request, 0);
    }
    CouponStatement::verifications(today, 0);
    // The name is the admin_name of both seeded orders, whose types are 1 and 6.
    for (int kind : { 1, 2, 6 }) {
        QJsonObject request = today;
        request.insert(QStringLiteral("orderType"), kind);
        request.insert(QStringLiteral("name"), QStringLiteral("王五"));
        EraseStatement::report(request);
    }
    ServiceChargeStatement::charges(today);
    ServiceChargeStatement::temporaryLights(today);
    const QJsonObject day { { "startTime", "2024-05-22 00:00:00" }, { "endTime", "2024-05-22 23:59:59" } };
    for (int table : { 0, 4 }) {
        QJsonObject request = day;
        // In these requests "type" carries the table, not a kind of period as in the requests
        // above; 4 is the seeded table, and the period is given by explicit times.
        request.insert(QStringLiteral("type"), table);
        TableCommodityFigures::byNumberAndPrice(request);
        TableCommodityFigures::byTable(request);
        TableCommodityFigures::byTableType(request);
    }

    // The minimum on bounded shows that the reports did run period queries and that the pattern
    // recognised them; without it an empty recording would leave unindexed empty and pass.
    QStringList bounded;
    const QStringList unindexed = unrangedPeriods(run.texts(), &bounded);
    // Set meals, coupons (both times), verifications, erase, service charges, lights, table figures.
    QVERIFY2(bounded.size() >= 12, qPrintable(QString::number(bounded.size())));
    QVERIFY2(unindexed.isEmpty(), qPrintable(unindexed.join(QLatin1Char('\n'))));
}

void BillStatementPlansTest::overviewAndPaymentsReadByTheirDates()
{
    // A grown file as the start-up's sampled statistics describe it: a flag or kind matches a
    // few hundred rows where it matches most of the history, so an index that leads with one
    // looks narrower than the period's date.
    QVERIFY(LocalSql::runAll({
        "insert into payRecord (id, billing_record_id, pay_type, type, status, money, date) values "
        "(1, 10, 3, 1, 0, 90, '2024-05-22 12:00:00'), (2, 2, 1, 2, 0, 50, '2024-05-22 13:00:00')",
        "insert into userBuyRecord (id, order_id, billing_record_id, is_pay, is_refund, total_price, "
        "pay_time) "
        "values (1, 2, 0, 1, 0, 50, '2024-05-22 13:00:00')",
        "insert into income (id, order_id, paySite, time) values (1, 1, 80, '2024-05-22 12:00:00')",
        "insert into memberCardUseRecord (id, billing_id, is_our, type, status, value, date) values "
        "(1, 2, 1, 1, 1, 20, '2024-05-22 13:00:00')",
        "analyze",
    }));
    // Each figure is the row count followed by the average number of rows sharing the first one,
    // two or more index columns. An index whose column list opens with a date, seen as "(pay_time"
    // in its SQL, gets 10 rows per value; the others get 501. An index on (status, pay_time) falls
    // in the second group, because the parenthesis is followed by status. The preceding "analyze"
    // has to come first, as it creates sqlite_stat1. Automatic indexes have no SQL and are
    // skipped.
    QVERIFY(LocalSql::run(QStringLiteral(
        "insert or replace into sqlite_stat1 (tbl, idx, stat) select tbl_name, name, "
        "case when sql like '%(pay_time%' or sql like '%(date%' or sql like '%(time%' or sql like '%(start%' "
        "or sql like '%(\"end\"%' or sql like '%(order_time%' or sql like '%(buy_time%' or sql like "
        "'%(billing_pay_time%' or sql like '%(add_time%' then '300000 10 10 10' else '300000 501 501 501 "
        "501' end "
        "from sqlite_schema where type = 'index' and sql is not null and tbl_name in ('billingRecord', "
        "'orders', "
        "'payRecord', 'userBuyRecord', 'income', 'memberCardUseRecord', 'assistantRecord', "
        "'billingCouponRecord', 'memberCardUseRecordCloud', 'userMember', 'erase', 'commodityProfit')")));
    QVERIFY(LocalSql::run(QStringLiteral("analyze sqlite_schema"))); // the planner reads them again

    // The checks see a planted scan and a period read by a flag.
    QVERIFY(
        !historyScans(QStringLiteral("select sum(money) from payRecord as p where p.money < 0")).isEmpty());
    // Covers the unaliased case, where the plan names orders itself; the query before it covers
    // the alias.
    QVERIFY(
        !historyScans(QStringLiteral("select id from orders where is_free = 1 or order_price = 0")).isEmpty());
    // The unary plus bars SQLite from using an index on pay_time, while the pattern still captures
    // the name behind it. The statement is thus recognised as bounded but has no range, which is
    // what must be reported.
    QStringList planted;
    QVERIFY(!unrangedPeriods(
        { QStringLiteral("select count() from orders where type = 2 and status = 1 and "
                         "+pay_time BETWEEN '2024-05-22 10:00:00' and '2024-05-23 01:59:59'") },
        &planted)
                 .isEmpty());

    // Created only now, so that the planted queries and the statistics are not among the recorded
    // texts.
    Statements run;
    QVERIFY(run.isTracing());
    for (int type : { 1, 7 }) {
        const QJsonObject period { { "type", type }, { "startTime", "" }, { "endTime", "" } };
        QCOMPARE(BusinessOverview::business(period).value("status").toInt(), 200);
        // The callback below holds this object by reference, so it has to outlive the report call.
        Bill::Billing billing;
        QCOMPARE(PaymentStatement::report(
                     period, [&billing](const QList<qint64> &ids) { return billing.relatedBillTotals(ids); })
                     .value("status")
                     .toInt(),
            200);
        QCOMPARE(BusinessDashboard::figures(period).value("status").toInt(), 200);
        QVERIFY(!ExportCommodity::gather(period).data.isEmpty());
        QVERIFY(TableBusinessRows::gather(period).refusal.isEmpty());
        // The other exports of a period, each as the page asks for it.
        const QList<QPair<const char *, ExportOperation::Reader>> exports {
            { "overview", &ExportStatement::gather },
            { "coupons", &ExportStatementCoupon::gather },
            { "coupon ranking", &ExportCouponRankingStatement::gather },
            { "member statement", &ExportMemberStatement::gather },
            { "card statement", &ExportMemberCardStatement::gather },
            { "card cancels", &ExportMemberCardCancelStatement::gather },
            { "points ranking", &ExportIntegralRankingStatement::gather },
            { "points", &ExportUserMemberIntegralStatement::gather },
            { "service charge", &ExportServiceChargeBusines::gather },
            { "super assistants", &ExportSuperAssistant::gather },
            { "assistant overview", &ExportAssistantViewAllStatement::gather },
            { "divide", &ExportDivideStatement::gather },
            { "assistant workers", &ExportAssistantWorkerStatement::gather },
            { "table erase", [](QJsonObject r) { return EraseRows::gather(r, true); } },
            { "goods erase", [](QJsonObject r) { return EraseRows::gather(r, false); } },
            { "running tab", &ExportStatementRunningTab::gather },
            { "running tab rows", &ExportRunningTabStatement::gather },
            { "order report", &ExportOrderStatement::gather },
            { "order list", &ExportOrder::gather },
            { "member payments",
                [](QJsonObject r) {
                    // The request arrives by value, so the added member id stays out of the period
                    // that the other exports receive.
                    r.insert(QStringLiteral("member_id"), 5);
                    return ExportPayRecordStatement::gather(r);
                } },
            { "goods bought",
                [](QJsonObject r) {
                    r.insert(QStringLiteral("member_id"), 5);
                    return ExportUserBuyRecordStatement::gather(r);
                } },
            { "lights", &ExportTemporaryLightBusines::gather },
            { "assistants", &ExportStatementAssistant::gather },
            { "set-meal journal", &SetMealRows::journal },
            { "set-meal ranking", [](QJsonObject r) { return SetMealRows::ranking(r, "countDesc"); } },
        };
        // The label is the failure message, telling which export refused the request.
        for (const auto &e : exports)
            QVERIFY2(e.second(period).refusal.isEmpty(), e.first);
        // The finance workbook is asked for with the period the overview showed.
        const QJsonObject shown = BusinessOverview::business(period);
        QVERIFY(ExportStatementCaiwu::gather({ { "type", 0 }, { "startTime", shown.value("sqlStartTime") },
                                                 { "endTime", shown.value("sqlEndTime") } })
                    .refusal.isEmpty());
    }
    // The stadium opens at 10 and closes at 2, so its day runs past midnight: from 10:00:00 to
    // 01:59:59 on the next date.
    QVERIFY(
        !DailyStatementRow::figures(QJsonObject(), "2024-05-22 10:00:00", "2024-05-23 01:59:59").isEmpty());
    QVERIFY(!ShiftReport::open().isEmpty());

    QStringList bounded;
    // Both kinds of fault go into one list, so a failing run shows them together. A statement can
    // appear twice, once for its period and once for a scan.
    QStringList faults = unrangedPeriods(run.texts(), &bounded);
    for (const QString &sql : run.texts()) {
        const QStringList scans = historyScans(sql);
        if (!scans.isEmpty())
            faults << QStringLiteral("%1\n    plan: %2").arg(sql.left(300), scans.join(QStringLiteral("; ")));
    }
    // The floor counts both passes of the loop above as well as the two calls after it.
    QVERIFY2(bounded.size() >= 60, qPrintable(QString::number(bounded.size())));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// The member ranking's play time reads the period's sessions by their payment time and each
// order's first binding by its order: never every binding of the history, nor every session.
void BillStatementPlansTest::memberRankingReadsBindingsByOrder()
{
    // Order 1 gets two bindings, the first to user 30 with type 1 and the second to user 40 with
    // type 2, so the choice between them shows in the reply. The update gives session 10 an end,
    // making it one hour long.
    QVERIFY(LocalSql::runAll({
        "insert into memberBindingOrder (id, member_id, user_id, order_id, member_type, origin_stadium) "
        "values (1, 3, 30, 1, 1, 0), (2, 4, 40, 1, 2, 0)",
        "insert into user (id, name) values (30, '甲'), (40, '乙')",
        "insert into userMember (id, user_id, type, status) values (3, 30, 1, 1), (4, 40, 2, 1)",
        "update billingRecord set start = '2024-05-22 11:00:00', \"end\" = '2024-05-22 12:00:00' "
        "where id = 10",
    }));
    Statements run;
    QVERIFY(run.isTracing());
    // Kinds 0 and 1 must settle on binding 1 and so on user 30; kind 2 passes over it and takes
    // binding 2, user 40.
    for (int kind : { 0, 1, 2 }) {
        const QJsonObject request { { "type", 1 }, { "membercardType", kind } };
        const QJsonObject reply = MemberStatement::business(request);
        QCOMPARE(reply.value("status").toInt(), 200);
        // The order's first binding of the kind asked for: 甲 for every kind but 2.
        const QJsonObject played = reply.value("data").toObject().value("durationDesc").toObject();
        // A single entry is expected although the order has two bindings: the session must not be
        // credited to both users.
        QCOMPARE(played.size(), 1);
        QCOMPARE(played.value("0").toObject().value("user_id").toInt(), kind == 2 ? 40 : 30);
    }
    int bindings = 0;
    for (const QString &sql : run.texts()) {
        if (!sql.contains(QLatin1String("memberBindingOrder")))
            continue;
        ++bindings;
        // The comparison is by prefix, so a scan that walks an index is refused along with a scan
        // of the table.
        for (const QString &line : planOf(sql)) {
            QVERIFY2(!line.startsWith(QLatin1String("SCAN memberBindingOrder"))
                    && !line.startsWith(QLatin1String("SCAN earliest"))
                    && !line.startsWith(QLatin1String("SCAN billingRecord")),
                qPrintable(sql.left(400) + QStringLiteral("\n    ") + line));
        }
    }
    // At least one statement for each of the three kinds must have named the binding table;
    // otherwise the loop would skip everything and prove nothing.
    QVERIFY(bindings >= 3);
}

#include "BillStatementPlansTest.moc"
