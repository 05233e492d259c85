#include "app/RemoteCommands.h"
#include "app/StartUp.h"
#include "app/migrations/Migrations.h"
#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "billing/members/CardOrders.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/orders/Orders.h"
#include "bridge/pooltable/PoolTable.h"
#include "bridge/statement/Statement.h"
#include "db/ChargeSnapshot.h"
#include "db/MigrationHooks.h"
#include "db/SchemaDefinition.h"
#include "services/RelayPort.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCommandTable.h"
#include "support/CloudDatabase.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "support/UpgradeFile.h"

#include "CounterDay.h"

#include <QJsonDocument>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

// A venue updated to this version, its file made by the cloud's schema alone (no table, column or
// index of the program's own), holding a paid day and a reversal of it on the next day. Started
// without the cloud, or with a cloud whose schema table does not list the program's own tables:
// the start makes them, a day's money goes through, and the earlier days stay as they were. The
// start runs the data repairs as the program's does; with the configuration file lost they are all
// due again, and a second start finds nothing more to do.
class UpgradeStartTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startMakesTheProgramsOwnTables_data();
    void startMakesTheProgramsOwnTables();
    void repairsFillOnlyWhatTheStartAdded_data();
    void repairsFillOnlyWhatTheStartAdded();

private:
    // On `day`: tables `inCash` and `byCard` opened at 10:00 and closed at 11:00, the first paid
    // 60 in cash, the second by `card`.
    void twoTables(const QString &day, int inCash, int byCard, qint64 card);
    // Reverses the last bill of `table`, its 60 given back in cash.
    static QJsonObject reverse(int table);
    // The ledger rows of the days before the start (with the columns they had then), and every
    // screen's figures of those days.
    static QStringList earlierRows(
        const QHash<QString, QString> &columns, const QHash<QString, QString> &lastRowid);
    static QStringList earlierFigures();

    CounterDay m_day;
    CloudDatabase m_cloud;
};

static RegisterTestClass<UpgradeStartTest> registered;

namespace {

const QStringList kLedgerTables { "income", "erase", "payRecord", "orders", "billingRecord",
    "memberCardUseRecord", "memberCardRefillRecord", "userBuyRecord", "divideRecord" };

} // namespace

void UpgradeStartTest::initTestCase()
{
    QVERIFY(m_day.startBoard());
    QVERIFY2(m_cloud.start(), qPrintable(m_cloud.errorText()));
    RemoteCommands::fill(Remote::CommandTable::instance());
    StartUp::connectEngineHooks();
    MigrationHooks::runSeries = Migrations::runSeries;
}

void UpgradeStartTest::cleanupTestCase()
{
    MigrationHooks::runSeries = nullptr;
    RelayPort::close();
    SystemClock::release();
    m_cloud.stop();
}

void UpgradeStartTest::twoTables(const QString &day, int inCash, int byCard, qint64 card)
{
    CounterDay::at(day + " 10:00:00");
    QVERIFY(CounterDay::ok(m_day.open(inCash)));
    QVERIFY(CounterDay::ok(m_day.open(byCard)));
    QVERIFY(CounterDay::ok(PoolTable().bindingMember(CounterDay::json(
        QString(R"({"id":%1,"user_id":11,"member_id":%2})").arg(CounterDay::session(byCard)).arg(card)))));
    CounterDay::at(day + " 11:00:00");
    QVERIFY(
        CounterDay::ok(m_day.close(inCash, R"("pay":{"0":{"type":3,"money":"60.00","is_online_pay":0}})")));
    QVERIFY(CounterDay::ok(m_day.close(byCard, R"("pay":{})")));
}

QJsonObject UpgradeStartTest::reverse(int table)
{
    const qint64 order = CounterDay::value(
        QString("select order_id from billingRecord where number = %1 order by id desc limit 1").arg(table))
                             .toLongLong();
    return Orders().regret(CounterDay::json(
        QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":60,"type":3,"is_online_pay":0}}})")
            .arg(order)));
}

QStringList UpgradeStartTest::earlierRows(
    const QHash<QString, QString> &columns, const QHash<QString, QString> &lastRowid)
{
    QStringList rows;
    for (const QString &table : kLedgerTables) {
        rows << table;
        rows += LocalSql::rows(QString("select %1 from %2 where rowid <= %3 order by rowid")
                                   .arg(columns.value(table), table, lastRowid.value(table)));
    }
    rows << "statement";
    rows += LocalSql::rows("select * from statement where date in ('2026-12-14','2026-12-15') order by date");
    return rows;
}

QStringList UpgradeStartTest::earlierFigures()
{
    QStringList figures;
    for (const QString day : { "2026-12-14", "2026-12-15" }) {
        const QJsonObject period { { "type", 0 }, { "startTime", day }, { "endTime", day } };
        Statement st;
        for (const QJsonObject &screen : { st.business(period), st.newBusiness(period), st.payBusines(period),
                 st.poolBusines(period), st.eraseBusines(period) })
            figures << day + QString::fromUtf8(QJsonDocument(screen).toJson(QJsonDocument::Compact));
    }
    return figures;
}

void UpgradeStartTest::startMakesTheProgramsOwnTables_data()
{
    QTest::addColumn<bool>("offline");
    QTest::addColumn<bool>("configurationLost");
    QTest::addColumn<int>("starts");
    QTest::newRow("the cloud unreachable") << true << false << 1;
    QTest::newRow("a cloud whose schema table lacks the own tables") << false << false << 1;
    QTest::newRow("unreachable, the configuration file lost, started twice") << true << true << 2;
    QTest::newRow("the configuration file lost, started twice") << false << true << 2;
}

void UpgradeStartTest::startMakesTheProgramsOwnTables()
{
    QFETCH(bool, offline);
    QFETCH(bool, configurationLost);
    QFETCH(int, starts);
    TestAppDir dir;
    QVERIFY(dir.buildDatabase(false));
    QVERIFY(m_day.useBoard(dir));
    // A venue that has worked here before: its id is recorded, the permission reset is behind it.
    dir.setConfig("SURPLUS", "stadiumId", 7);
    dir.setConfig("SURPLUS", "deleteFromPermission", 1);
    CounterDay::venueState();
    QVERIFY(LocalSql::runAll(CounterDay::venueRows(3)));
    // Its charge settings copied when it first started, as every start since has kept them: the
    // sessions it opened point at their copy.
    QVERIFY(ChargeSnapshot::copyEverySetting(true, "UpgradeStartTest"));
    dir.setConfig("SURPLUS", "chargeSettingCopy", 1);
    dir.setConfig("SURPLUS", "chargeSettingCopyFix", 1);
    // And the coupon platforms' ticket kinds its first start made.
    QVERIFY(LocalSql::run("insert into thirdPartyTicket (id,name,is_record_cost,type) values "
                          "(1000,'线上美团',1,1),(1001,'线上抖音',1,2)"));

    // ---- the earlier version's days ----
    // Day 1: a card sold, table 1 paid in cash, table 2 by the card; day 2: table 1's bill reversed.
    CounterDay::at("2026-12-14 10:00:00");
    const QJsonObject sale
        = CardOrders::salePending(QJsonObject { { "user_id", 11 }, { "card_id", 3 }, { "level_id", 1 } });
    QVERIFY(CounterDay::ok(sale));
    QVERIFY(CounterDay::ok(CardOrders::salePay(QJsonObject {
        { "id", sale.value("order_id") }, { "data", CounterDay::cash(3, 100) }, { "erase_price", 0 } })));
    const qint64 card = CounterDay::value("select id from userMember where user_id = 11").toLongLong();
    QVERIFY(card > 0);
    twoTables("2026-12-14", 1, 2, card);
    CounterDay::at("2026-12-15 11:00:00");
    QVERIFY(CounterDay::ok(reverse(1)));
    const QStringList figuresBefore = earlierFigures();

    // ---- the file as the cloud's schema alone leaves it ----
    QString error;
    QVERIFY2(UpgradeFile::toCloudContract(g_dbLocal, &error), qPrintable(error));
    QCOMPARE(
        CounterDay::value("select count(*) from sqlite_master where name = 'incomeRounding'"), QString("0"));
    QHash<QString, QString> columns, lastRowid;
    for (const QString &table : kLedgerTables) {
        columns.insert(
            table, LocalSql::column("select name from pragma_table_info('" + table + "')").join(','));
        lastRowid.insert(table, CounterDay::value("select ifnull(max(rowid), 0) from " + table));
    }
    QVERIFY(!columns.value("memberCardUseRecord").contains("request_key"));
    const QStringList rowsBefore = earlierRows(columns, lastRowid);
    // The venue's own settings: the owner's erase limit above the venue row's, an assistant level
    // without a super award beside one with its own. And a goods order paid a month before by a
    // version that wrote no paid mark (kind 2, unmarked), past the rows compared above.
    QVERIFY(LocalSql::runAll({ "update stadium set eraseMaxLimit = 0",
        "insert into admin (id,account,name,role_id,eraseMaxLimit) values (1,'13800000001','店长',1,5),"
        "(2,'13800000002','收银',2,0)",
        "insert into assistantLevel (id,name,single_assistant_price,super_award_type,super_award_value,"
        "super_award_total) values (1,'初级',40,0,0,0),(2,'高级',60,1,30,45)",
        "insert into payRecord (id,billing_record_id,pay_type,money,date,dateTime,status,type,is_pay) values "
        "(9000,9000,3,12,'2026-11-20 10:00:00',1795140000,0,2,0)" }));
    const QStringList settings { "select id, printf('%.2f', eraseMaxLimit) from admin order by id",
        "select id, super_award_type, printf('%.2f', super_award_value), printf('%.2f', super_award_total) "
        "from assistantLevel order by id" };
    QStringList settingsBefore;
    for (const QString &sql : settings)
        settingsBefore += LocalSql::rows(sql);

    // ---- the start ----
    if (configurationLost)
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("ini/pelk.ini"))));
    for (int i = 0; i < starts; ++i) {
        if (offline)
            UpgradeFile::startOffline(dir);
        else
            UpgradeFile::startWithCloud(dir, m_cloud.port());
        QCOMPARE(earlierRows(columns, lastRowid), rowsBefore);
        QStringList settingsNow;
        for (const QString &sql : settings)
            settingsNow += LocalSql::rows(sql);
        QCOMPARE(settingsNow, settingsBefore);
    }
    // The file kept no record of the repairs: the paid-mark repair marks the old goods payment.
    QCOMPARE(CounterDay::value("select is_pay from payRecord where id = 9000"), QString("1"));
    // The day rows' rebuild, a few rows a turn once the start is stored, has run over the earlier days.
    QTRY_COMPARE_WITH_TIMEOUT(Ini::EasyIni(Ini::EasyIni::configPath(), 0)
                                  .value(QStringLiteral("sync"), QStringLiteral("statement"))
                                  .toInt(),
        1, 10000);
    QCOMPARE(earlierRows(columns, lastRowid), rowsBefore);
    QCOMPARE(g_bCloudDbOpen, !offline);
    QVERIFY(g_dbLocal.isOpen());
    // Every table, column and index of the program's own set is there.
    QStringList missing;
    const SchemaDefinition own = SchemaDefinition::ownAdditions();
    for (const SchemaDefinition::TableDef &table : own.tables()) {
        const QStringList present
            = LocalSql::column("select name from pragma_table_info('" + table.name + "')");
        if (present.isEmpty())
            missing << table.name;
        for (const SchemaDefinition::Item &column : table.columns)
            if (!present.contains(column.key))
                missing << table.name + "." + column.key;
        for (const SchemaDefinition::Item &index : table.indexes)
            if (CounterDay::value("select count(*) from sqlite_master where name = '" + index.key + "'")
                != "1")
                missing << index.key;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));

    // ---- day 3: a day's money ----
    CounterDay::venueState();
    twoTables("2026-12-16", 1, 3, card);
    // Goods over the counter, a refill of the card, and table 1's bill reversed.
    CounterDay::at("2026-12-16 11:10:00");
    QVERIFY(CounterDay::ok(Commodity().buyRecord(CounterDay::json(
        R"({"billing_record_id":0,"is_pay":1,"data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐",)"
        R"("number":2,"unit_price":10}},"pay":{"0":{"money":20,"type":3,"is_online_pay":0}}})"))));
    // The plan's refill terms were columns of the file already: the start left them as the venue
    // had them (none), so this refill of 50.00 is taken.
    QCOMPARE(
        CounterDay::value("select minRechargeAmount || '|' || maxGiveAmount from memberCard where id = 3"),
        QString("0.0|0.0"));
    const QJsonObject refill
        = CardOrders::refillPending(QJsonObject { { "user_id", 11 }, { "member_id", card }, { "status", 0 },
            { "balance", 50 }, { "presenter_balance", 0 }, { "order_price", 50 } });
    QVERIFY(CounterDay::ok(refill));
    QVERIFY(
        CounterDay::ok(CardOrders::refillPay(QJsonObject { { "id", refill.value("order_id") },
                                                 { "data", CounterDay::cash(3, 50) }, { "erase_price", 0 } },
            nullptr)));
    CounterDay::at("2026-12-16 11:30:00");
    QVERIFY(CounterDay::ok(reverse(1)));
    // The day's table payments left their rounding records, the card's use its journal row.
    QVERIFY(CounterDay::value("select count(*) from incomeRounding") != "0");
    QCOMPARE(CounterDay::value("select count(*) from memberCardUseRecord where date like '2026-12-16%'"),
        QString("1"));

    // ---- the earlier days as they were ----
    QCOMPARE(earlierRows(columns, lastRowid), rowsBefore);
    QCOMPARE(earlierFigures(), figuresBefore);
}

void UpgradeStartTest::repairsFillOnlyWhatTheStartAdded_data()
{
    QTest::addColumn<bool>("withoutColumns");
    // Its repairs ran under the previous version, their flags lost with the configuration file.
    QTest::newRow("a file that has the columns") << false;
    QTest::newRow("a file of a version before the columns") << true;
}

// The venue forbade every account to erase, gave every assistant level no super award, a card
// plan no refill terms, and a table is open with its prepayment (the bill's member, the line's
// none). The configuration file is lost at every start. A file that had the columns keeps every
// value; one without them gets them filled once, in the start that adds them, and keeps what the
// venue sets afterwards.
void UpgradeStartTest::repairsFillOnlyWhatTheStartAdded()
{
    QFETCH(bool, withoutColumns);
    TestAppDir dir;
    QVERIFY(dir.buildDatabase(false));
    QVERIFY(m_day.useBoard(dir));
    CounterDay::venueState();
    QVERIFY(LocalSql::runAll(CounterDay::venueRows(1)
        + QStringList { "update stadium set eraseMaxLimit = 50",
            "insert into admin (id,account,name,role_id,eraseMaxLimit) values (1,'13800000001','店长',1,0),"
            "(2,'13800000002','收银',2,0)",
            "insert into assistantLevel (id,name,single_assistant_price,super_award_type,super_award_value,"
            "super_award_total) values (1,'初级',40,0,0,0),(2,'高级',60,0,0,0)",
            "update memberCard set minRechargeAmount = 0, maxGiveAmount = 0",
            "insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,start,timer,user_id) "
            "values (1,0,1,1,1,101,'2026-12-14 10:00:00','2026-12-14 10:00:00',2)",
            "insert into orders (id,type,status,order_time,user_id) values (101,1,0,'2026-12-14 10:00:00',2)",
            "insert into payRecord (id,billing_record_id,pay_type,money,date,dateTime,status,type,is_pay,"
            "user_id) values (1,1,3,30,'2026-12-14 10:00:00',1797213600,0,1,0,0)" }));
    QSqlDatabase cloud = m_cloud.open(QStringLiteral("UpgradeStartTestCloud"));
    const auto dropCloudRows = qScopeGuard([&cloud] {
        QSqlQuery(cloud).exec("delete from mirt_sync_alone_cloud_tables where id >= 90100");
        cloud = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("UpgradeStartTestCloud"));
    });
    if (withoutColumns) {
        // The cloud's schema table lists the columns as added after their tables.
        int id = 90100;
        for (const QString &column :
            { "admin|eraseMaxLimit real DEFAULT 0", "assistantLevel|super_award_type integer DEFAULT 0",
                "assistantLevel|super_award_value real DEFAULT 0",
                "assistantLevel|super_award_total real DEFAULT 0",
                "memberCard|minRechargeAmount real DEFAULT 0", "memberCard|maxGiveAmount real DEFAULT 0",
                "payRecord|user_id integer DEFAULT 0" }) {
            const QString table = column.section('|', 0, 0);
            const QString definition = column.section('|', 1);
            QSqlQuery q(cloud);
            q.prepare(
                "insert into mirt_sync_alone_cloud_tables (id, type, parent_id, `key`, `value`) select ?, 1, "
                "id, ?, ? from mirt_sync_alone_cloud_tables where type = 0 and `key` = ?");
            q.addBindValue(id++);
            q.addBindValue(definition.section(' ', 0, 0));
            q.addBindValue("ALTER TABLE " + table + " ADD " + definition);
            q.addBindValue(table);
            QVERIFY2(q.exec() && q.numRowsAffected() == 1, qPrintable(q.lastError().text()));
        }
        QString error;
        QVERIFY2(UpgradeFile::toCloudContract(g_dbLocal, &error), qPrintable(error));
        QVERIFY(LocalSql::runAll({ "alter table admin drop column eraseMaxLimit",
            "alter table assistantLevel drop column super_award_type",
            "alter table assistantLevel drop column super_award_value",
            "alter table assistantLevel drop column super_award_total",
            "alter table memberCard drop column minRechargeAmount",
            "alter table memberCard drop column maxGiveAmount",
            "alter table payRecord drop column user_id" }));
    }
    const QStringList settings { "select id, printf('%.2f', eraseMaxLimit) from admin order by id",
        "select id, super_award_type, printf('%.2f', super_award_total) from assistantLevel order by id",
        "select id, printf('%.2f', minRechargeAmount), printf('%.2f', maxGiveAmount) from memberCard",
        "select id, user_id, printf('%.2f', money), is_pay from payRecord order by id" };
    const auto read = [&settings] {
        QStringList now;
        for (const QString &sql : settings)
            now += LocalSql::rows(sql);
        return now;
    };
    const QStringList before = withoutColumns ? QStringList() : read();
    const auto startWithoutConfiguration = [&dir, this] {
        QFile::remove(dir.filePath(QStringLiteral("ini/pelk.ini")));
        dir.setConfig("SURPLUS", "stadiumId", 7);
        dir.setConfig("SURPLUS", "deleteFromPermission", 1);
        UpgradeFile::startWithCloud(dir, m_cloud.port());
    };

    startWithoutConfiguration();
    if (withoutColumns) {
        // Filled from the venue's limit, the levels' prices, the plan's own amounts, the bill's member.
        QCOMPARE(read(),
            (QStringList {
                "1|50.00", "2|50.00", "1|2|40.00", "2|2|60.00", "3|100.00|20.00", "1|2|30.00|0" }));
        // The venue then forbids erasing again and takes the awards and terms off.
        QVERIFY(LocalSql::runAll({ "update admin set eraseMaxLimit = 0",
            "update assistantLevel set super_award_type = 0, super_award_value = 0, super_award_total = 0",
            "update memberCard set minRechargeAmount = 0, maxGiveAmount = 0" }));
    } else {
        QCOMPARE(read(), before);
    }
    const QStringList set = read();
    startWithoutConfiguration();
    QCOMPARE(read(), set);
    QCOMPARE(LocalSql::column("select count(*) from addedColumn"), QStringList { "0" });
}

#include "UpgradeStartTest.moc"
