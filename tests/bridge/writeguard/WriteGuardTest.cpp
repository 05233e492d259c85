/*
 * Runs bridge operations against a freshly built database, first with a transaction already open
 * on the shared connection and then with none. Each data row pairs the SQL that seeds a case with
 * a callable that performs the operation, and one test body compares dumps of the database taken
 * before, during and after. Setup rebuilds the database, resets the globals and pins the clock for
 * every row, so rows don't depend on each other. A separate case exercises TransactionScope and
 * Write directly, without a bridge.
 */
#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/cashier/Cashier.h"
#include "bridge/charge/Charge.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/initialize/Initialize.h"
#include "bridge/orders/Orders.h"
#include "bridge/pooltable/PoolTable.h"
#include "bridge/serialport/MySerialPort.h"
#include "bridge/timeinterval/TimeInterval.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

#include <ctime>
#include <functional>

// An operation whose transaction cannot begin stores nothing and says it failed. Here the
// transaction cannot begin because one is already open on the connection, outside any scope;
// whatever the operation wrote would land in that transaction and be committed with it.
class WriteGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void writesWaitForTheScope();
    void operationStoresNothing_data();
    void operationStoresNothing();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

using Operation = std::function<QJsonObject()>;

// Malformed text gives an empty object rather than an error, so a typo in a row shows up as an
// operation called without its fields.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// Goes straight to the connection, past Write and TransactionScope, which is how a test opens a
// transaction that no scope knows of. Failure is returned, not asserted, so cleanup can ignore it.
bool raw(const QString &statement)
{
    QSqlQuery q(g_dbLocal);
    return q.exec(statement);
}

} // namespace

// addColumn and QFETCH carry the callable through QMetaType, which needs this declaration, placed
// outside any namespace.
Q_DECLARE_METATYPE(Operation)

void WriteGuardTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    // Makes the C library reread TZ, so local times no longer depend on the machine's zone.
    tzset();
}

void WriteGuardTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    g_strStadiumId = "7";
    g_strOperatorName = "店长";
    g_dEraseMaxLimit = 10;
    g_nPayVoice = 0;
    // The seeded assistant record ends at 12:00 on this day, half an hour before the pinned time.
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(12, 30, 0)));
}

void WriteGuardTest::cleanup()
{
    // A failed check returns from the test at once and leaves its BEGIN open; this ends it before
    // the directory goes. With no transaction open the statement fails, and the result is ignored.
    raw("ROLLBACK");
    m_dir.reset();
}

void WriteGuardTest::cleanupTestCase()
{
    SystemClock::release();
}

// The refusal lasts exactly as long as the scope that could not begin.
void WriteGuardTest::writesWaitForTheScope()
{
    const QString insert = "insert into coach (name,tel) values ('周','13500000001')";
    QVERIFY(raw("BEGIN"));
    {
        TransactionScope tx("WriteGuardTest");
        QVERIFY(!tx.isActive());
        QVERIFY(!Write::run(insert, Mirror::Update, "WriteGuardTest", __LINE__));
        QVERIFY(!Write::insert(insert, QStringLiteral("coach"), "WriteGuardTest", __LINE__));
        QCOMPARE(LocalSql::column("select count(*) from coach"), QStringList { "0" });
        // Mirrored statements are kept in the sql table, so a refused write must leave no entry
        // there either.
        QCOMPARE(LocalSql::column("select count(*) from sql"), QStringList { "0" });
    }
    // Succeeds just when the outer transaction is still open, so it also shows that the inactive
    // scope did not end it.
    QVERIFY(raw("ROLLBACK"));
    {
        TransactionScope tx("WriteGuardTest");
        QVERIFY(tx.isActive());
        QVERIFY(Write::run(insert, Mirror::None, "WriteGuardTest", __LINE__));
        QVERIFY(tx.commit());
    }
    QCOMPARE(LocalSql::column("select count(*) from coach"), QStringList { "1" });
}

void WriteGuardTest::operationStoresNothing_data()
{
    // One operation of each bridge that opens a transaction (the upload of the stadium bridge
    // needs the cloud and is left out), with the rows it needs; each stores something when its
    // transaction begins.
    QTest::addColumn<QStringList>("rows");
    // A callable delays the work until the test body has seeded the rows, and lets it run twice.
    // Each call builds a new bridge object, so no member state passes from the refused run to the
    // second.
    QTest::addColumn<Operation>("operation");

    QTest::newRow("billingRecord: reminder") << QStringList {
        "insert into billingRecord (id,type,number,poolNumber,order_id) values (41,0,1,1,141)"
    } << Operation([] {
        return BillingRecord().regularlyRemind(json(R"({"id":41,"type":2,"price":12.5,"time":"21:30"})"));
    });
    QTest::newRow("cashier: new worker")
        << QStringList {}
        << Operation([] { return Cashier().createWorker(json(R"({"name":"新","tel":"13600000009"})")); });
    QTest::newRow("charge: new setting") << QStringList {} << Operation([] {
        return Charge().chargeInsert(json(
            R"({"set":{"name":"标准","mode_id":1},"rule":{"0":{"start_time":0,"end_time":0,"price":30}}})"));
    });
    QTest::newRow("commodity: area renamed")
        << QStringList { "insert into commodityArea (id,name) values (5,'吧台')" }
        << Operation([] { return Commodity().updateArea(json(R"({"id":5,"name":"前台"})")); });
    QTest::newRow("initialize: ended assistants priced") << QStringList {
        "insert into chargeSetting (id,mode_id,exceed_type,section_type,section_charge_type) values "
        "(5,1,1,1,1)",
        "insert into chargeRule (id,set_id,start_time,end_time,price) values (11,5,0,24,60)",
        "insert into billingRecord (id,type,number,poolNumber,order_id) values (9,7,1,1,109)",
        "insert into assistantRecord (id,billing_record_id,type,status,set_meal_in_out,number,charge_id,"
        "start_time,end_time) values (7,9,0,2,0,0,5,'2024-05-01 10:00:00','2024-05-01 12:00:00')"
    } << Operation([] {
        // This operation's result is not used; the empty object tells the test body to judge the
        // row by the dumps alone.
        Initialize().CalculateCostAssistantRecord("9");
        return QJsonObject();
    });
    QTest::newRow("orders: goods paid") << QStringList { "insert into orders (id,type,status) values (5,2,0)",
        "insert into userBuyRecord (order_id,commodity_id,number,total_price,is_pay,is_refund) values "
        "(5,1,1,12.5,0,0)",
        "insert into commodityInventoryRecord (commodity_id,area_id,number,surplus) values (1,0,3,3)" }
        << Operation([] {
        return Orders().payTheBill(json(R"({"id":5,"type":2,"pay":{"0":{"type":3,"money":12.5}}})"));
    });
    QTest::newRow("poolTable: assistant limit")
        << QStringList {}
        << Operation([] { return PoolTable().setPoolTableAssitantsNums(json(R"({"numbers":3})")); });
    // The table is emptied first so that id 2 is free whatever the built database holds.
    QTest::newRow("serialPort: relay channel bound")
        << QStringList { "delete from serialPort", "insert into serialPort (id,number) values (2,4)" }
        << Operation([] { return MySerialPort(nullptr, 0).bindPoolTable(json(R"({"id":2,"number":5})")); });
    QTest::newRow("timeInterval: new interval")
        << QStringList {}
        << Operation([] { return TimeInterval().addTimeInterval(3, 18, 22, 12.5, "夜场"); });
}

void WriteGuardTest::operationStoresNothing()
{
    QFETCH(QStringList, rows);
    QFETCH(Operation, operation);
    QVERIFY(LocalSql::runAll(rows));
    // Clears what is in the mirror table after seeding, so new entries in a later dump come from
    // the operation.
    QVERIFY(LocalSql::run("delete from sql"));

    const QString before = LocalSql::dump();
    QVERIFY(raw("BEGIN"));
    const QJsonObject refused = operation();
    // Read inside the transaction held open: whatever the operation wrote would show here.
    QCOMPARE(LocalSql::dump(), before);
    if (!refused.isEmpty())
        QVERIFY(refused.value("status").toInt() != 200);
    QVERIFY(raw("ROLLBACK"));

    // With nothing in the way the same operation stores its work.
    const QJsonObject stored = operation();
    // An empty reply would read as status 0 and fail the comparison, so it is skipped.
    if (!stored.isEmpty())
        QCOMPARE(stored.value("status").toInt(), 200);
    // Keeps the first half meaningful: an operation that writes nothing at all would pass the
    // refusal checks but fails here.
    QVERIFY(LocalSql::dump() != before);
}

static RegisterTestClass<WriteGuardTest> registered;

#include "WriteGuardTest.moc"
