#include "app/RemoteCommands.h"
#include "app/StartUp.h"
#include "app/state/globals.h"
#include "billing/board/CostPassHook.h"
#include "billing/kernel/Money.h"
#include "billing/pass/BillingMgr.h"
#include "billing/pass/CouponCalls.h"
#include "billing/pass/DayChangeHook.h"
#include "billing/pass/PassReads.h"
#include "bridge/initialize/Initialize.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/SystemClock.h"
#include "services/notices/NotifyManager.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/BoardPushes.h"
#include "support/CouponHooks.h"
#include "support/RecordedPopup.h"
#include "support/StandInCloud.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <ctime>

namespace {

// The table board's two operations as the pushes run them; each notes whether the pass's
// transaction was still open when it ran.
class BoardStandIn : public QObject
{
    Q_OBJECT

public:
    static QStringList &openWhenRun()
    {
        static QStringList list;
        return list;
    }
    static QStringList &run()
    {
        static QStringList list;
        return list;
    }

public slots:
    QJsonObject selectPoolTableCloud() { return note("selectPoolTableCloud"); }
    QJsonObject selectPoolTable(QJsonObject) { return note("selectPoolTables"); }

private:
    QJsonObject note(const QString &signal)
    {
        run() << signal;
        if (TransactionScope::depth(g_dbLocal.connectionName()) > 0)
            openWhenRun() << signal;
        // Each board differs from the one before (an unchanged board is not pushed again).
        static int boards = 0;
        return { { "status", 200 }, { "board", ++boards } };
    }
};

BillingMgr &engine()
{
    return BillingMgr::GetInstance();
}

bool exec(const QStringList &statements)
{
    for (const QString &sql : statements) {
        QSqlQuery q(g_dbLocal);
        if (!q.exec(sql)) {
            qWarning() << sql << q.lastError().text();
            return false;
        }
    }
    return true;
}

QString value(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    return q.exec(sql) && q.next() ? q.value(0).toString() : QStringLiteral("<none>");
}

// A record's cost columns as decimal text, and its pause columns.
QString costs(int id)
{
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("select price, site_use_fee, buy_fee, comm, timer, stop_billing_second from "
                               "billingRecord where id = %1")
                    .arg(id))
        || !q.next())
        return QStringLiteral("<none>");
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(Money::fixed(q.value(0).toDouble()), Money::fixed(q.value(1).toDouble()),
            Money::fixed(q.value(2).toDouble()), Money::fixed(q.value(3).toDouble()), q.value(4).toString(),
            q.value(5).toString());
}

// Every row the pricing writes, column by column: sessions, bookings and what coupons took.
QStringList pricedRows()
{
    QStringList rows;
    for (const char *table : { "billingRecord", "assistantRecord", "billingCouponRecord" }) {
        QSqlQuery q(g_dbLocal);
        q.exec(QStringLiteral("select * from %1 order by id").arg(table));
        while (q.next()) {
            QStringList row { table };
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i).toString();
            rows << row.join('|');
        }
    }
    return rows;
}

int queued()
{
    return value(QStringLiteral("select count(*) from sql")).toInt();
}

} // namespace

// The cost pass over the local database on a pinned clock: which sessions it prices, what it
// leaves alone, its transaction inside and outside a caller's, its pushes, the quota step and
// the card steps on purchases.
class CostPassTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void fullPassPricesAllAndPushesAfterCommit();
    void wholePassLeavesWhatEachRecordAloneLeaves_data();
    void wholePassLeavesWhatEachRecordAloneLeaves();
    void wholePassOverSharedCardsChainsAndCouponWindows_data();
    void wholePassOverSharedCardsChainsAndCouponWindows();
    void slicedPassLeavesWhatAWholePassLeaves_data();
    void slicedPassLeavesWhatAWholePassLeaves();
    void aCheckoutBetweenSlicesIsNotOverwritten();
    void aCardChangedBetweenSlices_data();
    void aCardChangedBetweenSlices();
    void recordCopyFollowsTheRow_data();
    void recordCopyFollowsTheRow();
    void copyComparesMoneyAsTheRowHoldsIt_data();
    void copyComparesMoneyAsTheRowHoldsIt();
    void cardCopyFollowsTheRow_data();
    void cardCopyFollowsTheRow();
    void couponLinesFollowTheFile_data();
    void couponLinesFollowTheFile();
    void couponLineWrittenOnlyWhenItChanges_data();
    void couponLineWrittenOnlyWhenItChanges();
    void couponLinesReachTheCloud_data();
    void couponLinesReachTheCloud();
    void negativeIdPushesNothing();
    void boardFollowsTheReplyOncePerTurn();
    void stepLinesOnlyAtTheDebugLevel();
    void paidRecordIsNeverPriced();
    void failedCommitLeavesNothingWritten();
    void callerTransaction_data();
    void callerTransaction();
    void countDowns_data();
    void countDowns();
    void quota_data();
    void quota();
    void quotaNoticeOncePerRecord();
    void cardsOnPurchases_data();
    void cardsOnPurchases();
    void cardTableFee_data();
    void cardTableFee();
    void assistantFee_data();
    void assistantFee();
    void assistantDuration_data();
    void assistantDuration();
    void dayChange_data();
    void dayChange();
    void checkoutPricesInsideTheCheckout();
    void periodsOfTheDayFromTheStoredRules_data();
    void periodsOfTheDayFromTheStoredRules();
    void boundCouponsOfThePricedRecords();
    void goodsCouponsTakeTheirShareInBuyOrder_data();
    void goodsCouponsTakeTheirShareInBuyOrder();
    void assistantCoupons_data();
    void assistantCoupons();
    void couponWithTimeCard_data();
    void couponWithTimeCard();
    void startUpWiring();

private:
    TestCertificates m_certificates;
    std::unique_ptr<TestAppDir> m_dir;
    StandInCloud m_cloud;
};

static const QStringList kSessions {
    "delete from billingRecord where id in (1,2,3,4,6)",
    "update poolTable set remark = NULL where id = 5",
    "delete from userBuyRecord where billing_record_id in (1,2,3,4,6)",
    // 1 in play, 2 paused at 10:30, 3 with a start no calendar has, 4 paid, 6 without a charge setting.
    "insert into billingRecord "
    "(id,type,is_charging,charge_id,setting_id,number,poolNumber,order_id,start,timer,"
    "stop_billing_second,price,site_use_fee,buy_fee,comm,\"end\") values "
    "(1,0,0,1,0,1,1,101,'2024-05-01 10:00:00','2024-05-01 10:59:00',0,0,0,0,0,''),"
    "(2,4,0,1,0,2,2,102,'2024-05-01 10:00:00','2024-05-01 10:30:00',0,0,0,0,0,''),"
    "(3,0,0,1,0,3,3,103,'2024-13-01 10:00:00','2024-05-01 10:59:00',0,77.77,7.77,7.00,0,''),"
    "(4,1,0,1,0,4,4,104,'2024-05-01 09:00:00','2024-05-01 10:00:00',0,50.00,40.00,10.00,0,"
    "'2024-05-01 10:00:00'),"
    "(6,0,0,NULL,0,3,3,106,'2024-05-01 10:00:00','2024-05-01 10:59:00',0,66.66,6.66,6.00,0,'')",
    "insert into userBuyRecord (billing_record_id,order_id,commodity_id,number,unit_price,org_unit_price,"
    "buy_unit_price,is_pay,is_refund,set_meal_in_out) values "
    "(1,101,1,2,10,10,10,0,0,0),(1,101,2,1,5,5,5,0,0,0),(2,102,1,1,10,10,10,0,0,0),(3,103,1,3,10,10,10,0,0,0)"
    ","
    "(4,104,1,1,10,10,10,1,0,0),(6,106,1,3,10,10,10,0,0,0)",
};

void CostPassTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    QVERIFY(m_certificates.make());
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    m_dir->setConfig("WEBSOCKET", "caFile", m_certificates.path("ca.pem"));
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(11, 0, 0)));
    g_strStartDate = QStringLiteral("2024-05-01");
    g_strStadiumId = QStringLiteral("7");
    g_bHasRemoteClient = true;

    QVERIFY(exec({
        "insert into poolTableType (id,name) values (1,'中式')",
        "insert into poolTable (id,number,pool_table_type_id,is_virtual) values "
        "(1,1,1,0),(2,2,1,0),(3,3,1,0),"
        "(4,4,1,0),(5,5,1,0)",
        // 1 lets member cards pay the table fee; 2 does not.
        "insert into chargeSetting (id,mode_id,starting_time,serve,member_card_deduct,member_card_discount,"
        "exceed_type,section_type,section_charge_type) values (1,1,0,0,1,1,1,1,1),(2,1,0,0,0,0,1,1,1),"
        "(3,4,0,0,0,0,1,1,1)",
        "insert into chargeRule (id,set_id,start_time,end_time,price) values (11,1,0,24,60),(21,2,0,24,60),"
        "(31,3,0,24,60)",
        // 1 may be paid by member card, 2 not.
        "insert into commodity (id,name,price,allow_mumber_card_pay) values (1,'可乐',10,1),(2,'毛巾',5,0)",
    }));

    RemoteCommands::fill(Remote::CommandTable::instance());
    Remote::CommandTable::instance().addChannel(
        "poolTable", [] { return static_cast<QObject *>(new BoardStandIn); });
    QVERIFY(m_cloud.start(m_certificates.path("server.pem"), m_certificates.path("server.key")));
    g_strWebSocketUrl = m_cloud.url();
    WebsocketC::instance()->openConnection();
    QVERIFY(
        QTest::qWaitFor([&] { return WebsocketC::instance()->isConnected() && !m_cloud.frames.isEmpty(); }));

    NotifyManager::instance()->setPopupFactory([](int) { return new RecordedPopup; });
}

void CostPassTest::init()
{
    QVERIFY(exec(kSessions));
    BoardStandIn::openWhenRun().clear();
}

void CostPassTest::cleanupTestCase()
{
    NotifyManager::instance()->setPopupFactory(nullptr);
    WebsocketC::instance()->closeConnection();
    m_dir.reset();
}

void CostPassTest::fullPassPricesAllAndPushesAfterCommit()
{
    QSignalSpy completed(&engine(), &BillingMgr::billingCompleted);
    const int from = m_cloud.frames.size();
    Initialize::instance().CalculateCost(0, 0);

    // Purchases: member-card payable in buy_fee, the rest in comm; the paused session's time moved
    // into its paused seconds.
    QCOMPARE(
        value(
            "select printf('%.2f', buy_fee) || ' ' || printf('%.2f', comm) from billingRecord where id = 1"),
        QStringLiteral("20.00 5.00"));
    QCOMPARE(value("select printf('%.2f', buy_fee) || ' ' || stop_billing_second || ' ' || timer from "
                   "billingRecord where id = 2"),
        QStringLiteral("10.00 1800 2024-05-01 11:00:00"));
    // Failing the check (a start no calendar has, no charge setting): they keep what they had.
    QCOMPARE(costs(3), QStringLiteral("77.77 7.77 7.00 0.00 2024-05-01 10:59:00 0"));
    QCOMPARE(costs(6), QStringLiteral("66.66 6.66 6.00 0.00 2024-05-01 10:59:00 0"));
    QCOMPARE(completed.size(), 1);
    QCOMPARE(completed.first().value(0).toInt(), 0);

    QCOMPARE(boardPushesUntilMarker(m_cloud, from), (QStringList { "selectPoolTableCloud", "selectPoolTables" }));
    QCOMPARE(BoardStandIn::openWhenRun(), QStringList());
}

// Sessions whose pricing reads links, cards, pauses and quotas: a merged pair, a move that
// carried its time and pauses over, a bound card with a discount, a paused table priced by time
// segments, a quota session on a table with its own discount, an assistant booking.
static const QStringList kLinkedSessions {
    "delete from billingRecord where id between 90 and 99",
    "delete from stopRecord where parent_id between 90 and 99",
    "delete from userBuyRecord where billing_record_id between 90 and 99",
    "delete from memberBindingOrder where order_id between 990 and 999",
    "delete from userMember where id = 991",
    "delete from userMemberLevel where id = 991",
    "delete from assistantRecord where id = 991",
    "delete from poolTable where id = 9",
    "insert into poolTable (id,number,pool_table_type_id,is_virtual,is_discount,discount) values (9,9,1,0,1,0.9)",
    "insert into assistantRecord (id,billing_record_id,order_id,type,status,number,set_meal_in_out,charge_id,"
    "setting_id,assistant_user_id,assistant_level_id,start_time,timer,stop_billing_second) values "
    "(991,92,992,0,0,0,0,1,0,9,3,'2024-05-01 10:00:00','2024-05-01 10:30:00',0)",
    "delete from chargeSetting where id = 9",
    "delete from chargeRule where set_id = 9",
    "insert into chargeSetting (id,mode_id,starting_time,serve,member_card_deduct,member_card_discount,"
    "exceed_type,section_type,section_charge_type) values (9,4,0,0,0,0,1,1,1)",
    "insert into chargeRule (id,set_id,start_time,end_time,price) values (91,9,0,10,60),(92,9,10,24,120)",
    "insert into billingRecord (id,type,is_charging,merge_id,exchange_id,charge_id,setting_id,number,"
    "poolNumber,order_id,start,timer,stop_billing_second,is_quota,quota_pirce,member_time,\"end\") values "
    "(90,0,0,0,0,1,0,1,1,990,'2024-05-01 09:00:00','2024-05-01 10:00:00',0,0,0,0,''),"
    "(91,3,0,92,0,1,0,2,2,992,'2024-05-01 09:30:00','2024-05-01 10:00:00',0,0,0,0,''),"
    "(92,0,0,0,0,1,0,2,2,992,'2024-05-01 10:00:00','2024-05-01 10:30:00',0,0,0,0,''),"
    "(93,2,1,0,94,1,0,3,3,993,'2024-05-01 08:00:00','2024-05-01 09:00:00',600,0,0,0,'2024-05-01 09:00:00'),"
    "(94,0,0,0,94,1,0,4,4,994,'2024-05-01 09:00:00','2024-05-01 10:00:00',0,0,0,0,''),"
    "(95,0,0,0,0,9,0,5,5,995,'2024-05-01 09:40:00','2024-05-01 10:40:00',600,0,0,0,''),"
    "(96,0,0,0,0,1,0,9,9,996,'2024-05-01 10:05:00','2024-05-01 10:50:00',0,1,55.5,0,'')",
    "insert into stopRecord (parent_id,type,status,start,\"end\",second) values "
    "(95,0,1,'2024-05-01 09:45:00','2024-05-01 09:55:00',600),(95,0,0,'2024-05-01 10:30:00',"
    "'2024-05-01 10:35:00',300)",
    "insert into userMember (id,status,balance,level_id) values (991,1,30,991)",
    "insert into userMemberLevel (id,play_status,play_discount) values (991,1,0.8)",
    "insert into memberBindingOrder (id,order_id,member_id,member_type,origin_stadium) values "
    "(991,990,991,1,0)",
    "insert into userBuyRecord (billing_record_id,order_id,commodity_id,number,unit_price,org_unit_price,"
    "buy_unit_price,is_pay,is_refund,set_meal_in_out) values (90,990,1,1,10,10,10,0,0,0),"
    "(92,992,2,2,5,5,5,0,0,0)",
};

void CostPassTest::wholePassLeavesWhatEachRecordAloneLeaves_data()
{
    QTest::addColumn<int>("calculateAll");
    QTest::newRow("open records") << 0;
    QTest::newRow("with the records linked to them") << 1;
}

// The pass over every open record reads what they share once; each record priced on its own reads
// it for itself. Both leave every record as the other does.
void CostPassTest::wholePassLeavesWhatEachRecordAloneLeaves()
{
    QFETCH(int, calculateAll);
    const auto records = [] { return pricedRows(); };
    QVERIFY(exec(kLinkedSessions));
    QVERIFY(engine().CalculateCostHander(0, calculateAll));
    const QStringList whole = records();

    QVERIFY(exec(kSessions));
    QVERIFY(exec(kLinkedSessions));
    QList<int> open;
    for (const QString &id : value("select group_concat(id) from (select id from billingRecord where "
                                   "is_charging = 0 and type in (0,4) order by id desc)")
                                 .split(','))
        open << id.toInt();
    QVERIFY(open.contains(96));
    for (int id : qAsConst(open))
        QVERIFY(engine().CalculateCostHander(id, calculateAll));
    QCOMPARE(records(), whole);
    // What the fixture prices at all: the card, the merged goods, the carried time.
    QVERIFY(value("select price from billingRecord where id = 90").toDouble() > 0);
    QVERIFY(value("select price from billingRecord where id = 94").toDouble() > 60);
    QVERIFY(value("select assistant_origin_money from assistantRecord where id = 991").toDouble() > 0);
    boardPushesUntilMarker(m_cloud, m_cloud.frames.size()); // the passes' pushes are out
}

// Sessions that share what the pass reads once: one member card bound to two tables, a move
// chain of three records, a table coupon valid 09:30-11:00 on a session paused 10:00-10:40 inside
// it, a session merged into that one, and a session timed to pause now.
static const QStringList kSharedSessions {
    "delete from billingRecord where id between 30 and 39",
    "delete from stopRecord where parent_id between 30 and 39",
    "delete from memberBindingOrder where order_id between 930 and 939",
    "delete from userMember where id = 931",
    "delete from userMemberLevel where id = 931",
    "delete from coupon where id = 8",
    "delete from billingCouponRecord where id = 8",
    "delete from poolTable where id = 7", // the eight statements above clear the fixture
    "insert into poolTable (id,number,pool_table_type_id,is_virtual) values (7,7,1,0)",
    "insert into billingRecord (id,type,is_charging,merge_id,exchange_id,charge_id,setting_id,number,"
    "poolNumber,order_id,start,timer,stop_billing_second,member_time,\"end\") values "
    "(30,2,1,0,31,1,0,1,1,930,'2024-05-01 08:00:00','2024-05-01 08:40:00',300,0,'2024-05-01 08:40:00'),"
    "(31,2,1,0,32,1,0,2,2,930,'2024-05-01 08:40:00','2024-05-01 09:20:00',120,0,'2024-05-01 09:20:00'),"
    "(32,0,0,0,0,1,0,3,3,930,'2024-05-01 09:20:00','2024-05-01 10:00:00',0,0,''),"
    "(33,0,0,0,0,1,0,4,4,933,'2024-05-01 09:00:00','2024-05-01 10:00:00',0,0,''),"
    "(34,0,0,0,0,1,0,5,5,934,'2024-05-01 09:30:00','2024-05-01 10:00:00',0,0,''),"
    "(35,0,0,0,0,1,0,1,1,935,'2024-05-01 09:00:00','2024-05-01 10:40:00',2400,0,''),"
    "(36,3,0,35,0,1,0,2,2,935,'2024-05-01 09:00:00','2024-05-01 10:00:00',0,0,''),"
    "(37,0,0,0,0,1,0,7,7,937,'2024-05-01 10:00:00','2024-05-01 10:59:50',0,0,'')",
    "update billingRecord set way = 1, way_type = 1, way_second = 10 where id = 37",
    "insert into stopRecord (parent_id,type,status,start,\"end\",second) values "
    "(35,0,1,'2024-05-01 10:00:00','2024-05-01 10:40:00',2400)",
    "insert into userMember (id,status,balance,level_id) values (931,1,50,931)",
    "insert into userMemberLevel (id,play_status,play_discount) values (931,1,0.8)",
    "insert into memberBindingOrder (id,order_id,member_id,member_type,origin_stadium) values "
    "(931,933,931,1,0),(932,934,931,1,0)",
    "insert into coupon (id,name,conditions,deduct_times) values (8,'台费券',"
    "'{\"table\":{\"state\":1,\"deduct\":1,\"whole\":1,\"deduct_price\":500}}',"
    "'[{\"start_time\":\"09:30\",\"end_time\":\"11:00\"}]')",
    "insert into billingCouponRecord (id,billing_id,coupon_id,page) values (8,35,8,1)",
};

void CostPassTest::wholePassOverSharedCardsChainsAndCouponWindows_data()
{
    QTest::addColumn<int>("calculateAll");
    QTest::newRow("open records") << 0;
    QTest::newRow("with the records linked to them") << 1;
}

// As above, on rows the pass reads once for several records: each record priced alone from the
// same start leaves what the whole pass leaves.
void CostPassTest::wholePassOverSharedCardsChainsAndCouponWindows()
{
    QFETCH(int, calculateAll);
    StartUp::connectEngineHooks();
    CostPassHook::disconnect();
    DayChangeHook::disconnect();
    // The timed session's reminder is not one of the notices the other cases count.
    NotifyManager::instance()->setPopupFactory(nullptr);
    QVERIFY(exec(kSharedSessions));
    QVERIFY(engine().CalculateCostHander(0, calculateAll));
    const QStringList whole = pricedRows();
    // What the fixture prices at all: the coupon's window less the pause, the carried time.
    const QString couponShare = value("select printf('%.2f', table_deduct) from billingCouponRecord where id = 8");
    const double chainFee = value("select price from billingRecord where id = 32").toDouble();

    QVERIFY(exec(kSessions));
    QVERIFY(exec(kSharedSessions));
    QList<int> open;
    for (const QString &id : value("select group_concat(id) from (select id from billingRecord where "
                                   "is_charging = 0 and type in (0,4) order by id desc)")
                                 .split(','))
        open << id.toInt();
    for (int id : qAsConst(open))
        QVERIFY(engine().CalculateCostHander(id, calculateAll));
    const QStringList alone = pricedRows();
    CouponCalls::disconnect();
    NotifyManager::instance()->setPopupFactory([](int) { return new RecordedPopup; });
    QCOMPARE(alone, whole);
    QVERIFY2(couponShare.toDouble() > 0, qPrintable(couponShare));
    QVERIFY2(chainFee > 0, qPrintable(QString::number(chainFee)));
    QCOMPARE(value("select type from billingRecord where id = 37"), QStringLiteral("4"));
    QVERIFY(exec(kSharedSessions.mid(0, 8)));
    boardPushesUntilMarker(m_cloud, m_cloud.frames.size());
}

void CostPassTest::slicedPassLeavesWhatAWholePassLeaves_data()
{
    QTest::addColumn<QStringList>("fixture");
    QTest::addColumn<int>("calculateAll");
    QTest::newRow("merged, moved, carded, quota") << kLinkedSessions << 0;
    QTest::newRow("merged, moved, carded, quota; with linked records") << kLinkedSessions << 1;
    QTest::newRow("shared card, chain of three, coupon window, timed pause") << kSharedSessions << 0;
    QTest::newRow("shared card, chain of three, coupon window, timed pause; with linked records")
        << kSharedSessions << 1;
}

// One group of linked records a slice, the event loop served between slices: every record ends
// as the pass in one transaction leaves it.
void CostPassTest::slicedPassLeavesWhatAWholePassLeaves()
{
    QFETCH(QStringList, fixture);
    QFETCH(int, calculateAll);
    StartUp::connectEngineHooks();
    CostPassHook::disconnect();
    DayChangeHook::disconnect();
    NotifyManager::instance()->setPopupFactory(nullptr);
    QVERIFY(exec(fixture));
    QVERIFY(engine().CalculateCostHander(0, calculateAll));
    const QStringList whole = pricedRows();

    QVERIFY(exec(kSessions));
    QVERIFY(exec(fixture));
    engine().setSliceBudget(0);
    QSignalSpy completed(&engine(), &BillingMgr::billingCompleted);
    int turnsBetweenSlices = 0;
    QTimer turn;
    turn.setInterval(0);
    connect(&turn, &QTimer::timeout, [&] { turnsBetweenSlices += engine().isPassInSlicesRunning(); });
    turn.start();
    QVERIFY(engine().startPassInSlices(calculateAll));
    QVERIFY(!engine().startPassInSlices(calculateAll)); // one at a time
    const bool ended = QTest::qWaitFor([] { return !engine().isPassInSlicesRunning(); });
    turn.stop();
    engine().setSliceBudget(8);
    CouponCalls::disconnect();
    NotifyManager::instance()->setPopupFactory([](int) { return new RecordedPopup; });
    QVERIFY(ended);
    QVERIFY2(turnsBetweenSlices > 1, qPrintable(QString::number(turnsBetweenSlices)));
    QCOMPARE(completed.size(), 1);
    QCOMPARE(completed.first().value(0).toInt(), 0);
    QCOMPARE(pricedRows(), whole);
    if (fixture == kSharedSessions)
        QVERIFY(exec(kSharedSessions.mid(0, 8)));
    boardPushesUntilMarker(m_cloud, m_cloud.frames.size());
}

// A bill checked out while a pass is under way keeps what the checkout wrote, also when the
// checkout's transaction stays open across turns of the event loop (waiting for the network).
void CostPassTest::aCheckoutBetweenSlicesIsNotOverwritten()
{
    QVERIFY(exec(kLinkedSessions));
    const QString paid = QStringLiteral("44.40 40.00 4.40 0.00 2024-05-01 10:58:00 0");
    QString firstSlice;
    QString duringCheckout;
    bool checkedOut = false;
    engine().setSliceBudget(0);
    QVERIFY(engine().startPassInSlices(0));
    // Runs after the first slice (the newest group: record 96), before the next.
    QTimer::singleShot(0, [&] {
        firstSlice = value("select timer from billingRecord where id = 96") + " / "
            + value("select timer from billingRecord where id = 90");
        TransactionScope checkout("CostPassTest::checkout");
        checkedOut = Write::run(QStringLiteral("update billingRecord set type = 1, is_pay = 1, \"end\" = "
                                               "'2024-05-01 10:58:00', timer = '2024-05-01 10:58:00', price = "
                                               "44.40, site_use_fee = 40.00, buy_fee = 4.40, comm = 0 where id = 90"),
            Mirror::Update, "CostPassTest::checkout", __LINE__);
        QTest::qWait(60);
        duringCheckout = value("select timer from billingRecord where id = 1");
        checkedOut = checkedOut && checkout.commit();
    });
    const bool ended = QTest::qWaitFor([] { return !engine().isPassInSlicesRunning(); });
    engine().setSliceBudget(8);
    QVERIFY(ended);
    QVERIFY(checkedOut);
    QCOMPARE(firstSlice, QStringLiteral("2024-05-01 11:00:00 / 2024-05-01 10:00:00"));
    // No slice ran inside the checkout's transaction.
    QCOMPARE(duringCheckout, QStringLiteral("2024-05-01 10:59:00"));
    QCOMPARE(costs(90), paid);
    QCOMPARE(value("select type || ' ' || is_pay from billingRecord where id = 90"), QStringLiteral("1 1"));
    // The rest of the pass went on.
    QCOMPARE(value("select timer from billingRecord where id = 1"), QStringLiteral("2024-05-01 11:00:00"));
    QCOMPARE(
        value("select printf('%.2f', buy_fee) from billingRecord where id = 1"), QStringLiteral("20.00"));
    boardPushesUntilMarker(m_cloud, m_cloud.frames.size());
}

// The pass's copy of a record stands for the row only while nothing but the pass's own writes
// touched it: a write the row already holds is left out, any other write (by another statement,
// or one rolled back) sends the pass back to the file.
void CostPassTest::aCardChangedBetweenSlices_data()
{
    // Done at the counter or downloaded while a sliced pass runs, after its first slice: card 931
    // (level 931, table at 0.8) is bound to the orders of records 33 and 34, priced later.
    QTest::addColumn<QStringList>("before"); // what the fixture is given first
    QTest::addColumn<QStringList>("change");
    QTest::newRow("its level's discount changed")
        << QStringList() << QStringList { "update userMemberLevel set play_discount = 0.5 where id = 931" };
    QTest::newRow("moved to another level")
        << QStringList()
        << QStringList { "delete from userMemberLevel where id = 932",
               "insert into userMemberLevel (id,play_status,play_discount) "
               "values (932,1,0.6)",
               "update userMember set level_id = 932 where id = 931" };
    QTest::newRow("emptied by a card payment") << QStringList()
                                               << QStringList { "update userMember set balance = 0 where id = 931" };
    QTest::newRow("frozen") << QStringList()
                            << QStringList { "update userMember set status = 0 where id = 931" };
    QTest::newRow("unbound from one order")
        << QStringList() << QStringList { "delete from memberBindingOrder where id = 932" };
    QTest::newRow("bound to one more order")
        << QStringList()
        << QStringList { "delete from memberBindingOrder where id = 933",
               "insert into memberBindingOrder (id,order_id,member_id,member_type,origin_stadium) values "
               "(933,935,931,1,0)" };
    // Record 34's card is venue 9's card 931 instead (level 941 there, table at 0.8).
    const QStringList chain { "delete from userMemberCloud where id = 931",
        "delete from userMemberLevelCloud where id in (941,942)",
        "insert into userMemberLevelCloud (stadium_id,id,play_status,play_discount) values (9,941,1,0.8),"
        "(9,942,1,0.5)",
        "insert into userMemberCloud (id,stadium_id,status,balance,level_id) values (931,9,1,50,941)",
        "update memberBindingOrder set origin_stadium = 9 where id = 932" };
    QTest::newRow("a chain card's row downloaded anew")
        << chain
        << QStringList {
               "delete from userMemberCloud where id = 931",
               "insert into userMemberCloud (id,stadium_id,status,balance,level_id) values (931,9,1,20,942)"
           };
    QTest::newRow("a chain card frozen at its venue")
        << chain << QStringList { "update userMemberCloud set status = 0 where id = 931 and stadium_id = 9" };
}

// The later slices price with the card as it is then: what a whole pass leaves after the change.
void CostPassTest::aCardChangedBetweenSlices()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, change);
    StartUp::connectEngineHooks();
    CostPassHook::disconnect();
    DayChangeHook::disconnect();
    NotifyManager::instance()->setPopupFactory(nullptr);
    const auto fresh = [&](bool changed) {
        return exec(kSessions) && exec(kSharedSessions)
            && exec({ "delete from memberBindingOrder where id = 933" }) && exec(before)
            && (!changed || exec(change));
    };
    QVERIFY(fresh(false));
    QVERIFY(engine().CalculateCostHander(0, 0));
    const QStringList unchanged = pricedRows();
    QVERIFY(fresh(true));
    QVERIFY(engine().CalculateCostHander(0, 0));
    const QStringList whole = pricedRows();
    QVERIFY(whole != unchanged); // the change is one the prices show

    QVERIFY(fresh(false));
    engine().setSliceBudget(0);
    bool changed = false;
    QString firstSlice;
    QTimer::singleShot(0, [&] {
        firstSlice = value("select group_concat(timer) from billingRecord where id in (33,34)");
        changed = exec(change);
    });
    QVERIFY(engine().startPassInSlices(0));
    const bool ended = QTest::qWaitFor([] { return !engine().isPassInSlicesRunning(); });
    engine().setSliceBudget(8);
    CouponCalls::disconnect();
    NotifyManager::instance()->setPopupFactory([](int) { return new RecordedPopup; });
    QVERIFY(ended);
    QVERIFY(changed);
    // Neither carded record was priced before the change.
    QCOMPARE(firstSlice, QStringLiteral("2024-05-01 10:00:00,2024-05-01 10:00:00"));
    QCOMPARE(pricedRows(), whole);
    QVERIFY(exec(kSharedSessions.mid(0, 8)));
    QVERIFY(exec({ "delete from memberBindingOrder where id = 933",
        "delete from userMemberLevel where id = 932", "delete from userMemberCloud where id = 931",
        "delete from userMemberLevelCloud where id in (941,942)" }));
    boardPushesUntilMarker(m_cloud, m_cloud.frames.size());
}

void CostPassTest::recordCopyFollowsTheRow_data()
{
    QTest::addColumn<QString>("meanwhile"); // what happens to record 1's row after the copy is taken
    QTest::addColumn<QString>("amount"); // the list fee the pass then writes
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("givenFromCopy");
    QTest::newRow("nothing, the same amount") << "" << "60.00" << false << true;
    QTest::newRow("nothing, another amount") << "" << "60.01" << true << false;
    QTest::newRow("another statement, the same amount")
        << "update billingRecord set comm = comm where id = 1" << "60.00" << true << false;
    QTest::newRow("a write rolled back") << "rollback" << "60.00" << true << false;
}

void CostPassTest::recordCopyFollowsTheRow()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, amount);
    QFETCH(bool, written);
    QFETCH(bool, givenFromCopy);
    QVERIFY(exec({ "update billingRecord set original_price = 60 where id = 1" }));

    TransactionScope pass("CostPassTest::recordCopyFollowsTheRow");
    PassReads reads({ 1 });
    QSqlQuery stored(g_dbLocal);
    QVERIFY(stored.exec("select original_price from billingRecord where id = 1") && stored.next());
    reads.keep(1, QJsonObject { { "id", 1 } }, { { "original_price", stored.value(0) } });
    stored.finish();
    if (meanwhile == "rollback") {
        TransactionScope undone("CostPassTest::recordCopyFollowsTheRow", TransactionScope::Savepoint);
        QVERIFY(exec({ "update billingRecord set original_price = 1 where id = 1" }));
    } else if (!meanwhile.isEmpty()) {
        QVERIFY(exec({ meanwhile }));
    }

    int writes = 0;
    const auto writeFee = [&] {
        ++writes;
        return Write::run({ "update billingRecord set original_price = ? where id = 1", { amount } }, Mirror::None,
            "CostPassTest", __LINE__);
    };
    QVERIFY(reads.write(1, { "original_price" }, { amount }, writeFee));
    QCOMPARE(writes, written ? 1 : 0);
    QCOMPARE(value("select printf('%.2f', original_price) from billingRecord where id = 1"), amount);
    QJsonObject record;
    QCOMPARE(reads.takeRecord(1, &record), givenFromCopy);
    QVERIFY(!reads.takeRecord(1, &record)); // given once

    // The pass's own write is in the copy: the same amount again goes no further.
    writes = 0;
    QVERIFY(reads.write(1, { "original_price" }, { amount }, writeFee));
    QCOMPARE(writes, meanwhile.isEmpty() ? 0 : 1);
}

// Money is written back as two-decimal text; the copy compares it with the row's number as the
// row would hold that text, sign and all, and keeps the number it wrote.
void CostPassTest::copyComparesMoneyAsTheRowHoldsIt_data()
{
    QTest::addColumn<QString>("stored"); // the row's list fee, as SQL
    QTest::addColumn<QString>("amount"); // the text the pass writes
    QTest::addColumn<bool>("written");
    QTest::newRow("the same amount") << "60"
                                     << "60.00" << false;
    QTest::newRow("a negative amount") << "-12.5"
                                       << "-12.50" << false;
    QTest::newRow("the sign differs") << "-12.5"
                                      << "12.50" << true;
    QTest::newRow("a cent apart") << "0.3"
                                  << "0.31" << true;
    QTest::newRow("0.30 against 0.1 + 0.2") << "0.1 + 0.2"
                                            << "0.30" << true;
    QTest::newRow("a large amount") << "1234567890123.45"
                                    << "1234567890123.45" << false;
    QTest::newRow("three decimals") << "60"
                                    << "60.001" << true;
    QTest::newRow("no decimals") << "60"
                                 << "60" << false;
}

void CostPassTest::copyComparesMoneyAsTheRowHoldsIt()
{
    QFETCH(QString, stored);
    QFETCH(QString, amount);
    QFETCH(bool, written);
    QVERIFY(exec({ "update billingRecord set original_price = " + stored + " where id = 1" }));

    TransactionScope pass("CostPassTest::copyComparesMoneyAsTheRowHoldsIt");
    PassReads reads({ 1 });
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("select original_price from billingRecord where id = 1") && q.next());
    reads.keep(1, QJsonObject { { "id", 1 } }, { { "original_price", q.value(0) } });
    q.finish();
    int writes = 0;
    const auto writeFee = [&] {
        ++writes;
        return Write::run({ "update billingRecord set original_price = ? where id = 1", { amount } },
            Mirror::None, "CostPassTest", __LINE__);
    };
    QVERIFY(reads.write(1, { "original_price" }, { amount }, writeFee));
    QCOMPARE(writes, written ? 1 : 0);
    // What was written is what the copy holds now: the same text again goes no further.
    QVERIFY(reads.write(1, { "original_price" }, { amount }, writeFee));
    QCOMPARE(writes, written ? 1 : 0);
}

void CostPassTest::cardCopyFollowsTheRow_data()
{
    QTest::addColumn<QString>("meanwhile"); // written after the cards are kept
    QTest::addColumn<bool>("localGiven"); // this venue's card 961
    QTest::addColumn<bool>("cloudGiven"); // venue 9's card 961
    QTest::newRow("nothing") << "" << true << true;
    QTest::newRow("the card's seconds") << "update userMember set second = 5 where id = 961" << false << true;
    QTest::newRow("another card") << "update userMember set second = 5 where id = 962" << true << true;
    QTest::newRow("the other venue's card")
        << "update userMemberCloud set second = 5 where id = 961 and stadium_id = 9" << true << false;
    QTest::newRow("the same id at a third venue")
        << "update userMemberCloud set second = 5 where id = 961 and stadium_id = 8" << true << true;
    QTest::newRow("the other venue's card read twice") << "twice" << true << false;
}

// The member cards a pass keeps are given only while their row has seen no write since.
void CostPassTest::cardCopyFollowsTheRow()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, localGiven);
    QFETCH(bool, cloudGiven);
    QVERIFY(
        exec({ "delete from userMember where id in (961,962)", "delete from userMemberCloud where id = 961",
            "insert into userMember (id,status,balance,second) values (961,1,30,100),(962,1,40,100)",
            "insert into userMemberCloud (id,stadium_id,status,balance,second) values (961,9,1,50,100),"
            "(961,8,1,60,100)" }));

    TransactionScope pass("CostPassTest::cardCopyFollowsTheRow");
    PassReads reads({ 1 });
    const auto keep = [&](const QString &sql, int stadium) {
        QSqlQuery q(g_dbLocal);
        QVERIFY(q.exec(sql));
        while (q.next())
            reads.keepCard(stadium, q.value(1).toInt(), q.value(0).toLongLong(), { q.value(2) });
    };
    keep("select rowid, id, balance from userMember where id in (961,962)", 0);
    keep("select rowid, id, balance from userMemberCloud where id = 961 and stadium_id = 9", 9);
    if (meanwhile == "twice")
        keep("select rowid, id, balance from userMemberCloud where id = 961 and stadium_id = 9", 9);
    else if (!meanwhile.isEmpty())
        QVERIFY(exec({ meanwhile }));

    PassReads::CardColumns columns;
    QCOMPARE(reads.card(0, 961, &columns), localGiven);
    if (localGiven)
        QCOMPARE(columns.value(0).toDouble(), 30.0);
    QCOMPARE(reads.card(9, 961, &columns), cloudGiven);
    if (cloudGiven)
        QCOMPARE(columns.value(0).toDouble(), 50.0);
    QVERIFY(reads.card(0, 962, &columns) == (meanwhile != "update userMember set second = 5 where id = 962"));
    QVERIFY(!reads.card(8, 961, &columns)); // never kept
}

namespace {

// A coupon list as the pricing sees it: line, record, coupon, its table money and the kinds priced.
QString couponList(const QList<CouponDeduct> &coupons)
{
    QStringList lines;
    for (CouponDeduct coupon : coupons)
        lines << QStringLiteral("%1:%2:%3:%4:%5")
                     .arg(coupon.recordId)
                     .arg(coupon.billingId)
                     .arg(coupon.couponId)
                     .arg(coupon.conditions[CouponTable].deduct_price)
                     .arg(coupon.pricedKinds);
    return lines.join(' ');
}

const QStringList kCouponLines {
    "delete from coupon",
    "delete from billingCouponRecord",
    "insert into coupon (id,name,conditions) values "
    "(1,'台费券','{\"table\":{\"state\":1,\"deduct\":1,\"whole\":1,\"deduct_price\":15}}'),"
    "(2,'小台费券','{\"table\":{\"state\":1,\"deduct\":1,\"whole\":1,\"deduct_price\":5}}')",
    "insert into billingCouponRecord (id,billing_id,coupon_id,page,table_deduct,assistant_deduct,realCostOfBill) "
    "values (1,1,1,1,15,7,22),(2,1,2,1,0,0,0)",
};

} // namespace

void CostPassTest::couponLinesFollowTheFile_data()
{
    QTest::addColumn<QString>("meanwhile"); // after the pass has read the lines of records 1 and 2
    QTest::addColumn<QString>("ids"); // the batch then priced
    QTest::newRow("nothing") << "" << "2,1";
    QTest::newRow("nothing, a record without lines") << "" << "2";
    QTest::newRow("a coupon bound to a record that had none")
        << "insert into billingCouponRecord (id,billing_id,coupon_id,page) values (5,2,2,1)" << "2";
    QTest::newRow("a coupon bound beside the others")
        << "insert into billingCouponRecord (id,billing_id,coupon_id,page) values (5,1,1,1)" << "1";
    QTest::newRow("a line taken off") << "delete from billingCouponRecord where id = 1" << "1";
    QTest::newRow("a coupon's terms changed")
        << "update coupon set conditions = '{\"table\":{\"state\":1,\"deduct\":1,\"whole\":1,\"deduct_price\":20}}' "
           "where id = 1"
        << "1";
}

// A batch's coupon lines come from the pass's one read only while nothing else wrote a line or a
// coupon; they are always what the file holds.
void CostPassTest::couponLinesFollowTheFile()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, ids);
    CouponHooks::connect();
    QVERIFY(exec(kCouponLines));

    TransactionScope pass("CostPassTest::couponLinesFollowTheFile");
    PassReads reads({ 1, 2 });
    QCOMPARE(couponList(reads.couponLines("1,2", 0)), QStringLiteral("1:1:1:15:0 2:1:2:5:0"));
    if (!meanwhile.isEmpty())
        QVERIFY(exec({ meanwhile }));

    const CouponKinds table = couponKind(CouponTable);
    QCOMPARE(couponList(reads.couponLines(ids, table)),
        couponList(CouponCalls::loadCouponDeducts(ids, 0, table)));
    CouponCalls::disconnect();
}

void CostPassTest::couponLineWrittenOnlyWhenItChanges_data()
{
    QTest::addColumn<QString>("before"); // before the pass reads the lines
    QTest::addColumn<QString>("meanwhile"); // after it has read them
    QTest::addColumn<double>("table"); // the table money the pricing found for line 1
    QTest::addColumn<int>("sent"); // mirror rows queued by the write-back of the two lines
    QTest::addColumn<int>("sentAgain"); // by the same write-back once more
    QTest::addColumn<QString>("stored"); // table_deduct, assistant_deduct and realCostOfBill afterwards
    QTest::newRow("the same money") << "" << "" << 15.0 << 0 << 0 << "15.00 7.00 22.00";
    QTest::newRow("the same to the cent") << "" << "" << 15.004 << 0 << 0 << "15.00 7.00 22.00";
    QTest::newRow("other money") << "" << "" << 14.5 << 1 << 0 << "14.50 7.00 21.50";
    QTest::newRow("the total was off") << "update billingCouponRecord set realCostOfBill = 15 where id = 1" << ""
                                       << 15.0 << 1 << 0 << "15.00 7.00 22.00";
    QTest::newRow("another statement wrote the line")
        << "" << "update billingCouponRecord set assistant_deduct = 8 where id = 1" << 15.0 << 2 << 2
        << "15.00 8.00 23.00";
}

// The write-back of a pass leaves out a line whose columns hold what it would write, so nothing is
// sent to the cloud for it; the total counts the columns the pricing keeps.
void CostPassTest::couponLineWrittenOnlyWhenItChanges()
{
    QFETCH(QString, before);
    QFETCH(QString, meanwhile);
    QFETCH(double, table);
    QFETCH(int, sent);
    QFETCH(int, sentAgain);
    QFETCH(QString, stored);
    CouponHooks::connect();
    QVERIFY(exec(kCouponLines));
    if (!before.isEmpty())
        QVERIFY(exec({ before }));

    TransactionScope pass("CostPassTest::couponLineWrittenOnlyWhenItChanges");
    PassReads reads({ 1 });
    QList<CouponDeduct> lines = reads.couponLines("1", couponKind(CouponTable));
    QCOMPARE(lines.size(), 2);
    lines[0].table_deduct = table;
    lines[1].table_deduct = 0;
    if (!meanwhile.isEmpty())
        QVERIFY(exec({ meanwhile }));

    const int queuedBefore = queued();
    reads.writeCouponLines(lines);
    QCOMPARE(queued() - queuedBefore, sent);
    QCOMPARE(value("select printf('%.2f %.2f %.2f', table_deduct, assistant_deduct, realCostOfBill) from "
                   "billingCouponRecord where id = 1"),
        stored);
    const int again = queued();
    reads.writeCouponLines(lines);
    QCOMPARE(queued() - again, sentAgain);
    CouponCalls::disconnect();
}

namespace {

// What the coupon lines took, line by line.
QString couponTakes(const QString &table)
{
    QSqlQuery q(g_dbLocal);
    QStringList lines;
    q.exec(QStringLiteral("select id, printf('%.2f %.2f %.2f %.2f %.2f', table_deduct, assistant_deduct, "
                          "rant_deduct, commodity_deduct, realCostOfBill) from %1 order by id")
               .arg(table));
    while (q.next())
        lines << q.value(0).toString() + QLatin1Char(':') + q.value(1).toString();
    return lines.join(QStringLiteral(", "));
}

// The cloud's copy of the coupon lines after the queued statements for it ran, in queue order.
bool replayCouponLines()
{
    QSqlQuery q(g_dbLocal);
    if (!q.exec("select value from sql where value like '%mirt_sync_billingCouponRecord%' order by id"))
        return false;
    QStringList statements;
    while (q.next())
        statements << q.value(0).toString();
    return exec(statements) && exec({ "delete from sql" });
}

} // namespace

void CostPassTest::couponLinesReachTheCloud_data()
{
    QTest::addColumn<int>("calculateAll");
    QTest::addColumn<bool>("slices");
    // Run on the venue's lines and on the cloud's copy between the first two slices, before
    // the records they touch are priced (for each record alone: before any pricing).
    QTest::addColumn<QStringList>("meanwhile");
    QTest::newRow("open records") << 0 << false << QStringList();
    QTest::newRow("with the records linked to them") << 1 << false << QStringList();
    QTest::newRow("in slices") << 0 << true << QStringList();
    QStringList meanwhile;
    for (const QString table : { "billingCouponRecord", "mirt_sync_billingCouponRecord" })
        meanwhile << QStringLiteral("insert into %1 (id,billing_id,coupon_id,page,realCostOfBill%2) values "
                                    "(16,90,12,1,0%3)")
                         .arg(table, table.startsWith("mirt") ? ",stadium_id" : "",
                             table.startsWith("mirt") ? ",7" : "")
                  << QStringLiteral("delete from %1 where id = 14").arg(table);
    meanwhile << "update coupon set conditions = "
                 "'{\"table\":{\"state\":1,\"deduct\":1,\"whole\":1,\"deduct_price\":20}}' where id = 11";
    QTest::newRow("in slices, a coupon bound, a line taken off, a coupon's terms changed between them")
        << 0 << true << meanwhile;
    QStringList checkout { "update billingRecord set type = 1, is_pay = 1, \"end\" = '2024-05-01 10:58:00' "
                           "where id = 90" };
    for (const QString table : { "billingCouponRecord", "mirt_sync_billingCouponRecord" })
        checkout << QStringLiteral("update %1 set realCostOfBill = 12.5, billing_pay_time = '2024-05-01 10:58:00' "
                                   "where billing_id = 90")
                        .arg(table);
    QTest::newRow("in slices, a bill checked out between them") << 0 << true << checkout;
}

// Coupons on merged tables, on a session with an assistant booked and on one alone, priced by
// passes an hour apart and once more at the same moment: the cloud's copy of every line, built
// from the queued statements alone, holds what the venue's holds, and the pass leaves what
// pricing each record alone leaves.
void CostPassTest::couponLinesReachTheCloud()
{
    QFETCH(int, calculateAll);
    QFETCH(bool, slices);
    QFETCH(QStringList, meanwhile);
    StartUp::connectEngineHooks();
    CostPassHook::disconnect();
    DayChangeHook::disconnect();
    const QStringList coupons {
        "delete from coupon",
        "delete from billingCouponRecord",
        "insert into coupon (id,name,conditions) values "
        "(11,'台费券','{\"table\":{\"state\":1,\"deduct\":1,\"whole\":1,\"deduct_price\":15}}'),"
        "(12,'助教券','{\"assistant\":{\"state\":1,\"deduct\":1,\"whole\":1,\"deduct_price\":30}}'),"
        "(13,'小台费券','{\"table\":{\"state\":1,\"deduct\":1,\"whole\":1,\"deduct_price\":500}}'),"
        "(14,'毛巾券','{\"commodity\":{\"state\":1,\"deduct\":1,\"items\":[{\"id\":2,\"deduct_price\":1,"
        "\"number\":1}]}}')",
        "insert into billingCouponRecord (id,billing_id,coupon_id,page,realCostOfBill) values "
        "(11,90,11,1,0),(12,92,12,1,0),(13,91,13,1,0),(14,92,14,1,0),(15,92,11,1,0),(17,93,11,1,0),(18,95,11,1,0),(19,96,13,1,0)",
        "delete from sql",
        "drop table if exists mirt_sync_billingCouponRecord",
        "create table mirt_sync_billingCouponRecord as select *, 7 as stadium_id from billingCouponRecord",
    };
    const auto pass = [&] {
        if (!slices)
            return engine().CalculateCostHander(0, calculateAll);
        engine().setSliceBudget(0);
        QTimer turn;
        turn.setInterval(0);
        connect(&turn, &QTimer::timeout, [&] {
            if (engine().isPassInSlicesRunning() && exec(meanwhile))
                meanwhile.clear();
        });
        const bool started = engine().startPassInSlices(calculateAll);
        turn.start();
        const bool ended = QTest::qWaitFor([] { return !engine().isPassInSlicesRunning(); });
        engine().setSliceBudget(8);
        return started && ended;
    };
    const QStringList edits = meanwhile;
    QVERIFY(exec(kLinkedSessions));
    QVERIFY(exec(coupons));
    QStringList venue, cloud;
    int sentAgain = -1;
    for (const QTime &at : { QTime(11, 0), QTime(12, 0), QTime(12, 0) }) {
        SystemClock::pin(QDateTime(QDate(2024, 5, 1), at));
        QVERIFY(pass());
        sentAgain = value("select count(*) from sql where value like '%mirt_sync_billingCouponRecord%'").toInt();
        QVERIFY(replayCouponLines());
        venue << couponTakes("billingCouponRecord");
        cloud << couponTakes("mirt_sync_billingCouponRecord");
    }
    const QStringList whole = pricedRows();

    // Each record alone, from the same start.
    QVERIFY(exec(kSessions));
    QVERIFY(exec(kLinkedSessions));
    QVERIFY(exec(coupons));
    QVERIFY(exec(edits.filter(QRegularExpression("^(?!.*mirt_sync)"))));
    for (const QTime &at : { QTime(11, 0), QTime(12, 0), QTime(12, 0) }) {
        SystemClock::pin(QDateTime(QDate(2024, 5, 1), at));
        for (const QString &id : value("select group_concat(id) from (select id from billingRecord where "
                                       "is_charging = 0 and type in (0,4) order by id desc)")
                                     .split(','))
            QVERIFY(engine().CalculateCostHander(id.toInt(), calculateAll));
    }
    const QStringList alone = pricedRows();
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(11, 0, 0)));
    CouponCalls::disconnect();
    QVERIFY(exec({ "delete from sql", "drop table mirt_sync_billingCouponRecord", "delete from coupon",
        "delete from billingCouponRecord" }));
    boardPushesUntilMarker(m_cloud, m_cloud.frames.size());

    QCOMPARE(cloud, venue);
    QVERIFY2(venue.first() != venue.at(1), qPrintable(venue.join(" / "))); // an hour later, other money
    QCOMPARE(sentAgain, 0);
    QVERIFY(meanwhile.isEmpty());
    QCOMPARE(alone, whole);
}

void CostPassTest::negativeIdPushesNothing()
{
    const int from = m_cloud.frames.size();
    Initialize::instance().CalculateCost(-5, 0);
    QCOMPARE(
        value("select printf('%.2f', buy_fee) from billingRecord where id = 1"), QStringLiteral("20.00"));
    QCOMPARE(boardPushesUntilMarker(m_cloud, from), QStringList());
}

void CostPassTest::boardFollowsTheReplyOncePerTurn()
{
    const int from = m_cloud.frames.size();
    BoardStandIn::run().clear();
    // The boards come from the stand-in's commands, built whole (not the board room's pieces,
    // which the start-up wiring of an earlier case connected).
    WebsocketC::setBoardBuilds(nullptr);
    // Two passes asked for in one turn: each returns before any board is built.
    Initialize::instance().CalculateCost(0, 0);
    Initialize::instance().CalculateCost(0, 0);
    QCOMPARE(BoardStandIn::run(), QStringList());
    QVERIFY(WebsocketC::instance()->isTableBoardDue());

    // One push follows, for both.
    QVERIFY(QTest::qWaitFor([] { return !WebsocketC::instance()->isTableBoardDue(); }));
    QCOMPARE(BoardStandIn::run(), (QStringList { "selectPoolTableCloud", "selectPoolTables" }));
    QCOMPARE(boardPushesUntilMarker(m_cloud, from), (QStringList { "selectPoolTableCloud", "selectPoolTables" }));
}

namespace {

QStringList &passLines()
{
    static QStringList lines;
    return lines;
}

// Debug lines written without a category of their own, which no rule can turn off.
QStringList &plainLines()
{
    static QStringList lines;
    return lines;
}

void collectPassLines(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtDebugMsg && qstrcmp(context.category, "tav.pass") == 0)
        passLines() << text;
    if (type == QtDebugMsg && qstrcmp(context.category, "default") == 0)
        plainLines() << text;
}

} // namespace

void CostPassTest::stepLinesOnlyAtTheDebugLevel()
{
    Initialize &initialize = Initialize::instance(); // made (and logged) before the lines are taken
    passLines().clear();
    plainLines().clear();
    const QtMessageHandler before = qInstallMessageHandler(collectPassLines);
    initialize.CalculateCost(0, 0);
    const int quiet = passLines().size();
    const QStringList plain = plainLines();
    QLoggingCategory::setFilterRules(QStringLiteral("tav.pass.debug=true"));
    initialize.CalculateCost(0, 0);
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(before);

    QCOMPARE(quiet, 0);
    QCOMPARE(plain.join("\n"), QString());
    QVERIFY2(passLines().size() > 20, qPrintable(QString::number(passLines().size())));
    // The passes' board pushes have arrived before the next test counts.
    boardPushesUntilMarker(m_cloud, m_cloud.frames.size());
}

void CostPassTest::paidRecordIsNeverPriced()
{
    const QString before = costs(4);
    const int statements = queued();
    Initialize::instance().CalculateCost(4, 0);
    QCOMPARE(costs(4), before);
    QCOMPARE(value("select printf('%.2f', buy_unit_price) from userBuyRecord where billing_record_id = 4"),
        QStringLiteral("10.00"));
    QCOMPARE(queued(), statements);
}

void CostPassTest::failedCommitLeavesNothingWritten()
{
    // A deferred foreign key broken by the write-back of record 1 makes the commit fail.
    QVERIFY(exec({ "PRAGMA foreign_keys = ON", "create table fk_parent (id integer primary key)",
        "create table fk_child (pid integer references fk_parent(id) deferrable initially deferred)",
        "create trigger break_commit after update on billingRecord when new.id = 1 begin "
        "insert into fk_child values (999); end" }));
    const QString one = costs(1);
    const QString two = costs(2);
    const int statements = queued();
    QSignalSpy completed(&engine(), &BillingMgr::billingCompleted);
    const int from = m_cloud.frames.size();

    Initialize::instance().CalculateCost(0, 0);
    // A refresh asked for from the page is not reported as done.
    QCOMPARE(
        Initialize::instance().countDowns(1), (QJsonObject { { "status", 400 }, { "message", "计费失败" } }));

    QVERIFY(exec({ "drop trigger break_commit", "drop table fk_child", "drop table fk_parent",
        "PRAGMA foreign_keys = OFF" }));
    QCOMPARE(costs(1), one);
    QCOMPARE(costs(2), two);
    QCOMPARE(queued(), statements);
    QCOMPARE(completed.size(), 0);
    QCOMPARE(boardPushesUntilMarker(m_cloud, from), QStringList());
    QCOMPARE(TransactionScope::depth(g_dbLocal.connectionName()), 0);
}

void CostPassTest::callerTransaction_data()
{
    QTest::addColumn<bool>("callerCommits");
    QTest::newRow("caller commits: both stored") << true;
    QTest::newRow("caller fails after the pass: nothing stored") << false;
}

void CostPassTest::callerTransaction()
{
    QFETCH(bool, callerCommits);
    const QString one = costs(1);
    const QString two = costs(2);
    const int statements = queued();
    {
        TransactionScope caller("CostPassTest::callerTransaction");
        QVERIFY(Write::run(QStringLiteral("update poolTable set remark = 'A1' where id = 5"), Mirror::Update,
            "CostPassTest::callerTransaction", __LINE__));
        Initialize::instance().CalculateCost(-1, 0);
        // The pass neither ended nor committed the caller's transaction.
        QCOMPARE(TransactionScope::depth(g_dbLocal.connectionName()), 1);
        if (callerCommits)
            QVERIFY(caller.commit());
    }
    if (callerCommits) {
        QCOMPARE(value("select remark from poolTable where id = 5"), QStringLiteral("A1"));
        QCOMPARE(
            value("select printf('%.2f', buy_fee) from billingRecord where id = 1"), QStringLiteral("20.00"));
        QCOMPARE(value("select stop_billing_second from billingRecord where id = 2"), QStringLiteral("1800"));
        QVERIFY(queued() > statements);
    } else {
        QCOMPARE(value("select remark from poolTable where id = 5"), QString());
        QCOMPARE(costs(1), one);
        QCOMPARE(costs(2), two);
        QCOMPARE(queued(), statements);
    }
}

void CostPassTest::countDowns_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QString>("buyFee");
    QTest::newRow("in play: priced") << 1 << QJsonObject { { "status", 200 }, { "message", "计费成功" } }
                                     << "20.00";
    QTest::newRow("paused: no pass") << 2 << QJsonObject { { "status", 400 }, { "message", "球桌已暂停" } }
                                     << "0.00";
    QTest::newRow("paid: no pass") << 4 << QJsonObject { { "status", 400 }, { "message", "球桌已暂停" } }
                                   << "10.00";
}

void CostPassTest::countDowns()
{
    QFETCH(int, id);
    QFETCH(QJsonObject, reply);
    QFETCH(QString, buyFee);
    QCOMPARE(Initialize::instance().countDowns(id), reply);
    QCOMPARE(value(QStringLiteral("select printf('%.2f', buy_fee) from billingRecord where id = %1").arg(id)),
        buyFee);
}

void CostPassTest::quota_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<double>("remaining");
    QTest::addColumn<double>("tableFee");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("notices");
    // Quota 100 on each record; merged 25 finds it through the record it was merged into.
    QTest::newRow("2.50 over: forgiven") << 21 << 102.50 << 60.0 << "57.50" << 0;
    QTest::newRow("3 over: kept") << 22 << 103.0 << 60.0 << "60.00" << 0;
    QTest::newRow("at the quota") << 23 << 100.0 << 60.0 << "60.00" << 0;
    QTest::newRow("table fee within 5: notice") << 24 << 97.0 << 95.5 << "95.50" << 1;
    QTest::newRow("table fee 10 below: none") << 26 << 97.0 << 90.0 << "90.00" << 0;
    QTest::newRow("merged: quota of the root") << 25 << 101.0 << 60.0 << "59.00" << 0;
    QTest::newRow("not a quota session") << 27 << 101.0 << 60.0 << "60.00" << 0;
}

void CostPassTest::quota()
{
    QFETCH(int, id);
    QFETCH(double, remaining);
    QFETCH(double, tableFee);
    QFETCH(QString, after);
    QFETCH(int, notices);
    QVERIFY(exec({ "delete from billingRecord where id between 21 and 27",
        "insert into billingRecord (id,type,is_quota,quota_pirce,poolNumber,setting_id,merge_id) values "
        "(21,0,1,100,1,0,0),(22,0,1,100,2,0,0),(23,0,1,100,3,0,0),(24,0,1,100,4,0,0),(26,0,1,100,5,0,0),"
        "(25,3,0,0,5,0,24),(27,0,0,100,5,0,0)" }));
    const int before = RecordedPopup::shown().size();
    QJsonObject record { { "id", id }, { "poolNumber", id - 20 }, { "setting_id", 0 } };
    double fee = tableFee;
    engine().adjustQuotaFee(record, fee, remaining);
    QCOMPARE(Money::fixed(fee), after);
    QCOMPARE(RecordedPopup::shown().size() - before, notices);
    if (notices) {
        QCOMPARE(RecordedPopup::shown().last().title, QStringLiteral("定额提醒"));
        QCOMPARE(RecordedPopup::shown().last().content, QStringLiteral("4号台实际费用与定额费用相差不足5元"));
    }
}

void CostPassTest::quotaNoticeOncePerRecord()
{
    // Both priced from the live setting (setting_id 0): each gets its own notice, once.
    QVERIFY(exec({ "delete from billingRecord where id in (31,32)",
        "insert into billingRecord (id,type,is_quota,quota_pirce,poolNumber,setting_id) values "
        "(31,0,1,100,1,0),(32,0,1,100,2,0)" }));
    const int before = RecordedPopup::shown().size();
    for (int id : { 31, 31, 32, 32 }) {
        double fee = 98;
        engine().adjustQuotaFee(
            QJsonObject { { "id", id }, { "poolNumber", id - 30 }, { "setting_id", 0 } }, fee, 98);
        QCOMPARE(Money::fixed(fee), QStringLiteral("98.00"));
    }
    QCOMPARE(RecordedPopup::shown().size() - before, 2);
    QCOMPARE(RecordedPopup::shown().last().content, QStringLiteral("2号台实际费用与定额费用相差不足5元"));
}

void CostPassTest::cardsOnPurchases_data()
{
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<QString>("buyFeeAndComm");
    // Purchases: 50.00 member cards may pay, 10.00 they may not. Cards bound in this order.
    // Two stored-value cards: the first (20.00 at half price) pays 40.00 of it; only the second,
    // the last, gives its zero-balance rate 0.8 to the remaining 10.00. The other purchases get the
    // rate of the first card with money left after the cards paid (none: the last card's, 0.8).
    QTest::newRow("two stored-value cards")
        << QStringList { "1,20,1,0.5,0,1", "1,0,0,1,1,0.8" } << "28.00 8.00";
    // A discount card with money, commodity rate 0.8: 50.00 drops by 10.00; the other purchases
    // get its rate too.
    QTest::newRow("comm_fee_partial") << QStringList { "6,100,1,0.8,0,1" } << "40.00 8.00";
}

void CostPassTest::cardsOnPurchases()
{
    QFETCH(QStringList, cards);
    QFETCH(QString, buyFeeAndComm);
    QVERIFY(exec({ "delete from billingRecord where id = 41",
        "delete from userBuyRecord where billing_record_id = 41",
        "delete from memberBindingOrder where order_id = 141",
        "delete from userMember where id between 541 and 549",
        "delete from userMemberLevel where id between 51 and 59",
        "insert into billingRecord "
        "(id,type,is_charging,charge_id,setting_id,number,poolNumber,order_id,start,"
        "timer,\"end\") values (41,0,0,2,0,5,5,141,'2024-05-01 10:00:00','2024-05-01 10:59:00','')",
        "insert into userBuyRecord (billing_record_id,order_id,commodity_id,number,unit_price,org_unit_price,"
        "buy_unit_price,is_pay,is_refund,set_meal_in_out) values (41,141,1,5,10,10,10,0,0,0),"
        "(41,141,2,2,5,5,5,0,0,0)" }));
    for (int i = 0; i < cards.size(); ++i) {
        // kind, balance, comm_status, comm_discount, zero_comm_status, zero_comm_discount
        const QStringList c = cards[i].split(',');
        QVERIFY(exec(
            { QStringLiteral("insert into userMemberLevel (id,comm_status,comm_discount,zero_comm_status,"
                             "zero_comm_discount) values (%1,%2,%3,%4,%5)")
                    .arg(51 + i)
                    .arg(c[2], c[3], c[4], c[5]),
                QStringLiteral("insert into userMember (id,status,balance,level_id) values (%1,1,%2,%3)")
                    .arg(541 + i)
                    .arg(c[1])
                    .arg(51 + i),
                QStringLiteral(
                    "insert into memberBindingOrder (id,order_id,member_id,member_type,origin_stadium) "
                    "values (%1,141,%2,%3,0)")
                    .arg(441 + i)
                    .arg(541 + i)
                    .arg(c[0]) }));
    }
    Initialize::instance().CalculateCost(41, 0);
    QCOMPARE(
        value(
            "select printf('%.2f', buy_fee) || ' ' || printf('%.2f', comm) from billingRecord where id = 41"),
        buyFeeAndComm);
}

void CostPassTest::cardTableFee_data()
{
    QTest::addColumn<int>("chargeId");
    QTest::addColumn<int>("memberTime");
    QTest::addColumn<QString>("left");
    // An hours card on a session of one hour at 60 an hour: given 100 less what the card leaves
    // to pay, by charge rules and by time segments alike.
    QTest::newRow("rules, card without hours") << 1 << 0 << "40.00";
    QTest::newRow("segments, card without hours") << 3 << 0 << "40.00";
    QTest::newRow("rules, card covers the hour") << 1 << 1 << "100.00";
    QTest::newRow("segments, card covers the hour") << 3 << 1 << "100.00";
}

void CostPassTest::cardTableFee()
{
    QFETCH(int, chargeId);
    QFETCH(int, memberTime);
    QFETCH(QString, left);
    QVERIFY(exec({ "delete from billingRecord where id = 51",
        QStringLiteral(
            "insert into billingRecord (id,type,is_charging,charge_id,setting_id,number,poolNumber,"
            "order_id,start,timer,member_time,\"end\") values (51,0,0,%1,0,5,5,151,'2024-05-01 10:00:00',"
            "'2024-05-01 11:00:00',%2,'')")
            .arg(chargeId)
            .arg(memberTime) }));
    const QPair<QJsonObject, QJsonObject> charge = engine().getChargeSettingAndRules(chargeId, 0);
    BillingMemberCard card;
    card.member_type = 3;
    QCOMPARE(
        Money::fixed(engine().calculateCardTableFee(51, card, charge.second, charge.first, 100, 0)), left);
    QCOMPARE(card.second, memberTime * 3600);
}

void CostPassTest::assistantFee_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("hourPrice");
    QTest::addColumn<QString>("booking"); // status, timer, stop_billing_second, set_meal_in_out
    QTest::addColumn<QString>("card"); // member_type, balance, play_with_status, play_with_discount,
                                       // zero_play_with_status, zero_play_with_discount; empty: none
    QTest::addColumn<QString>("written"); // original, payable, timer, paused seconds
    // Booked at 10:00, priced at 11:00 (the pass prices one second ahead: 60 min 1 s, an hour).
    QTest::newRow("level price for an hour") << 1 << 123.45 << "0,,0,0"
                                             << ""
                                             << "123.45 123.45 2024-05-01 11:00:01 0";
    QTest::newRow("large amount to the cent") << 1 << 12345.67 << "0,,0,0"
                                              << ""
                                              << "12345.67 12345.67 2024-05-01 11:00:01 0";
    QTest::newRow("stored-value card, assistant rate 0.8") << 1 << 120.0 << "0,,0,0"
                                                           << "1,1000,1,0.8,0,1"
                                                           << "120.00 96.00 2024-05-01 11:00:01 0";
    QTest::newRow("discount card without money, zero-balance rate 0.5")
        << 1 << 120.0 << "0,,0,0"
        << "6,0,1,0.8,1,0.5"
        << "120.00 60.00 2024-05-01 11:00:01 0";
    // Paused since 10:30: the half hour to now joins its paused seconds and is not billed.
    QTest::newRow("paused since half past") << 1 << 120.0 << "3,2024-05-01 10:30:00,0,0"
                                            << ""
                                            << "60.00 60.00 2024-05-01 11:00:01 1801";
    // A pause of 10 minutes already booked, running again: 50 minutes.
    QTest::newRow("earlier pause") << 1 << 120.0 << "0,2024-05-01 10:40:00,600,0"
                                   << ""
                                   << "100.00 100.00 2024-05-01 11:00:01 600";
    // Part of a set meal: the pass leaves it alone.
    QTest::newRow("inside a set meal") << 1 << 120.0 << "0,2024-05-01 10:40:00,0,1"
                                       << ""
                                       << "0.00 0.00 2024-05-01 10:40:00 0";
    // Charged by time of day: the segment manager prices the booking.
    QTest::newRow("time of day, level price") << 4 << 120.0 << "0,,0,0"
                                              << ""
                                              << "120.00 120.00 2024-05-01 11:00:01 0";
}

void CostPassTest::assistantFee()
{
    QFETCH(int, mode);
    QFETCH(double, hourPrice);
    QFETCH(QString, booking);
    QFETCH(QString, card);
    QFETCH(QString, written);
    const QStringList b = booking.split(',');
    QVERIFY(exec({ "delete from billingRecord where id = 61", "delete from assistantRecord where id = 71",
        "delete from memberBindingOrder where order_id = 161", "delete from userMember where id = 561",
        "delete from userMemberLevel where id = 61", "delete from chargeSetting where id = 6",
        "delete from chargeRule where set_id = 6",
        // The assistant's level is charged by the hour from 5 minutes on, by the minute within the
        // first hour; member cards may pay it.
        QStringLiteral(
            "insert into chargeSetting (id,mode_id,starting_time,serve,member_card_deduct,"
            "member_card_discount,exceed_type,section_type,section_charge_type) values (6,%1,5,0,1,1,1,1,1)")
            .arg(mode),
        QStringLiteral("insert into chargeRule (id,set_id,start_time,end_time,price,section_time) values "
                       "(61,6,0,24,%1,1)")
            .arg(hourPrice, 0, 'f', 2),
        "insert into billingRecord "
        "(id,type,is_charging,charge_id,setting_id,number,poolNumber,order_id,start,"
        "timer,\"end\") values (61,0,0,2,0,5,5,161,'2024-05-01 10:00:00','2024-05-01 10:59:00','')",
        QStringLiteral("insert into assistantRecord (id,billing_record_id,order_id,type,status,number,"
                       "set_meal_in_out,charge_id,setting_id,assistant_user_id,assistant_level_id,start_time,"
                       "timer,stop_billing_second) values (71,61,161,0,%1,0,%4,6,0,9,3,'2024-05-01 10:00:00',"
                       "'%2',%3)")
            .arg(b[0], b[1], b[2], b[3]) }));
    if (!card.isEmpty()) {
        const QStringList c = card.split(',');
        QVERIFY(
            exec({ QStringLiteral("insert into userMemberLevel (id,play_with_status,play_with_discount,"
                                  "zero_play_with_status,zero_play_with_discount) values (61,%1,%2,%3,%4)")
                       .arg(c[2], c[3], c[4], c[5]),
                QStringLiteral("insert into userMember (id,status,balance,level_id) values (561,1,%1,61)")
                    .arg(c[1]),
                QStringLiteral(
                    "insert into memberBindingOrder (id,order_id,member_id,member_type,origin_stadium) "
                    "values (461,161,561,%1,0)")
                    .arg(c[0]) }));
    }

    Initialize::instance().CalculateCost(61, 0);
    // Written with two decimals: 12345.67 stays 12345.67 (printed with six digits it would be 12345.7).
    QCOMPARE(value("select printf('%.2f', assistant_origin_money) || ' ' || printf('%.2f', assistant_money) "
                   "|| ' ' || timer || ' ' || stop_billing_second from assistantRecord where id = 71"),
        written);
}

void CostPassTest::assistantDuration_data()
{
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("minutes");
    // Starting time 5 minutes: below it the exact seconds count; from it on whole minutes, a rest
    // over 30 seconds rounding up.
    QTest::newRow("4 min 50 s, below the starting time") << 290 << 290 << 4;
    QTest::newRow("10 min 31 s") << 631 << 660 << 11;
    QTest::newRow("10 min 30 s") << 630 << 600 << 10;
    QTest::newRow("paused longer than booked") << -5 << 0 << 0;
}

void CostPassTest::assistantDuration()
{
    QFETCH(int, elapsed);
    QFETCH(int, seconds);
    QFETCH(int, minutes);
    QVERIFY(exec({ "delete from chargeSetting where id = 6",
        "insert into chargeSetting (id,mode_id,starting_time) values (6,1,5)" }));
    AssistantRecordInfo info;
    info.id = 71;
    info.charge_id = 6;
    info.start_time = QStringLiteral("2024-05-01 10:00:00");
    info.stop_billing_second = elapsed < 0 ? 100 : 0;
    const QString now = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0))
                            .addSecs(std::max(elapsed, 95))
                            .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const AssistantDuration d = engine().calculateAssistantDuration(info, now, 0);
    QCOMPARE(d.seconds, seconds);
    QCOMPARE(d.minutes, minutes);
    QCOMPARE(d.end, now);
}

void CostPassTest::dayChange_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("businessDate");
    QTest::addColumn<int>("logins");
    QTest::addColumn<QString>("dateAfter");
    QTest::newRow("new day, logged in: one re-login") << "13800000001"
                                                      << "2024-04-30" << 1 << "2024-05-01";
    QTest::newRow("same day") << "13800000001"
                              << "2024-05-01" << 0 << "2024-05-01";
    QTest::newRow("nobody logged in: date kept") << ""
                                                 << "2024-04-30" << 0 << "2024-04-30";
}

void CostPassTest::dayChange()
{
    QFETCH(QString, account);
    QFETCH(QString, businessDate);
    QFETCH(int, logins);
    QFETCH(QString, dateAfter);
    int calls = 0;
    DayChangeHook::connect([&] { ++calls; });
    g_strLoginAccount = account;
    g_strStartDate = businessDate;
    Initialize::instance().CalculateCost(-1, 0);
    Initialize::instance().CalculateCost(-1, 0);
    DayChangeHook::disconnect();
    g_strLoginAccount.clear();
    const QString after = g_strStartDate;
    g_strStartDate = QStringLiteral("2024-05-01");
    QCOMPARE(calls, logins);
    QCOMPARE(after, dateAfter);
}

void CostPassTest::checkoutPricesInsideTheCheckout()
{
    // The checkout's own transaction holds the re-pricing: the paused time is settled first, and
    // nothing is pushed or signalled.
    QSignalSpy completed(&engine(), &BillingMgr::billingCompleted);
    const int from = m_cloud.frames.size();
    {
        TransactionScope checkout("CostPassTest::checkoutPricesInsideTheCheckout");
        engine().CalculateCostForCheckout(2, 1.0, 0);
        QCOMPARE(TransactionScope::depth(g_dbLocal.connectionName()), 1);
        QVERIFY(checkout.commit());
    }
    QCOMPARE(
        value("select printf('%.2f', buy_fee) || ' ' || stop_billing_second from billingRecord where id = 2"),
        QStringLiteral("10.00 1800"));
    QCOMPARE(completed.size(), 0);
    QCOMPARE(boardPushesUntilMarker(m_cloud, from), QStringList());
}

void CostPassTest::periodsOfTheDayFromTheStoredRules_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("fee");
    // 13: 8-12 at 40, 12-18 at 60, 18-24 at 50, the periods walked past the first; 14 and 15:
    // 10-22 at 30, 22-2 at 80, what lies beyond the period by the minute (14) or banded (15).
    QTest::newRow("inside the evening") << 13 << "2024-05-01 19:00:00" << "2024-05-01 21:00:00" << "50.00";
    QTest::newRow("afternoon into the evening") << 13 << "2024-05-01 13:00:00" << "2024-05-01 20:00:00"
                                                << "110.00";
    QTest::newRow("evening past midnight to the morning")
        << 13 << "2024-05-01 19:00:00" << "2024-05-02 03:00:00" << "90.00";
    QTest::newRow("the night period, by the minute beyond it")
        << 14 << "2024-05-01 23:00:00" << "2024-05-02 04:10:00" << "150.00";
    QTest::newRow("the night period, banded beyond it")
        << 15 << "2024-05-01 23:00:00" << "2024-05-02 04:25:00" << "92.00";
    QTest::newRow("started in the small hours") << 15 << "2024-05-02 01:00:00" << "2024-05-02 02:00:00"
                                                << "80.00";
}

// A venue's periods of the day as stored (an evening ending at 24, a night running past midnight):
// the pass and the checkout both charge the session's own period and what lies beyond it.
void CostPassTest::periodsOfTheDayFromTheStoredRules()
{
    QFETCH(int, setting);
    QFETCH(QString, start);
    QFETCH(QString, now);
    QFETCH(QString, fee);
    DayChangeHook::disconnect();
    const QStringList session {
        "delete from billingRecord where id = 80",
        QStringLiteral("insert into billingRecord (id,type,is_charging,charge_id,setting_id,number,poolNumber,"
                       "order_id,start,timer,stop_billing_second,price,site_use_fee,buy_fee,comm,\"end\") values "
                       "(80,0,0,%1,0,5,5,180,'%2','%2',0,0,0,0,0,'')")
            .arg(setting)
            .arg(start),
    };
    QVERIFY(exec({
        "delete from chargeSetting where id between 13 and 15",
        "delete from chargeRule where set_id between 13 and 15",
        "insert into chargeSetting (id,mode_id,starting_time,serve,member_card_deduct,member_card_discount,"
        "exceed_type,exceed_min_1,exceed_min_2,exceed_min_3,exceed_price,section_type,section_charge_type) "
        "values (13,3,0,0,0,0,6,30,0,0,0,1,1),(14,3,0,0,0,0,7,0,0,0,60,1,1),(15,3,0,0,0,0,8,10,20,30,12,1,1)",
        "insert into chargeRule (id,set_id,start_time,end_time,price) values (131,13,8,12,40),(132,13,12,18,60),"
        "(133,13,18,24,50),(141,14,10,22,30),(142,14,22,2,80),(151,15,10,22,30),(152,15,22,2,80)",
    }));
    QVERIFY(exec(session));
    SystemClock::pin(QDateTime::fromString(now, "yyyy-MM-dd HH:mm:ss"));
    const QString day = g_strStartDate;
    const bool passed = engine().CalculateCostHander(80, 0);
    const QString byThePass = value("select printf('%.2f', original_price) from billingRecord where id = 80");
    QVERIFY(exec(session));
    {
        TransactionScope checkout("CostPassTest::periodsOfTheDayFromTheStoredRules");
        engine().CalculateCostForCheckout(80, 1.0, 0);
        QVERIFY(checkout.commit());
    }
    const QString atCheckout = value("select printf('%.2f', original_price) from billingRecord where id = 80");
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(11, 0, 0)));
    g_strStartDate = day;
    QVERIFY(exec({ "delete from billingRecord where id = 80" }));
    boardPushesUntilMarker(m_cloud, m_cloud.frames.size());
    QVERIFY(passed);
    QCOMPARE(byThePass, fee);
    QCOMPARE(atCheckout, fee);
}

// Coupons bound to the session in play and to a paid one, as start-up connects the deduction:
// the pass takes the table coupon's money and the goods coupon's units off the session in play
// and stores all it priced; once the goods are refunded their share falls back to 0.00. The
// paid bill keeps what its coupon was booked at.
void CostPassTest::boundCouponsOfThePricedRecords()
{
    StartUp::connectEngineHooks();
    CostPassHook::disconnect();
    DayChangeHook::disconnect();
    QVERIFY(exec({
        "delete from coupon",
        "delete from billingCouponRecord",
        "insert into coupon (id,name,conditions) values "
        "(1,'台费券','{\"table\":{\"state\":1,\"deduct\":1,\"whole\":1,\"deduct_price\":15}}'),"
        "(2,'可乐券','{\"commodity\":{\"state\":1,\"deduct\":1,\"items\":[{\"id\":1,\"deduct_price\":2.5,"
        "\"number\":2}]}}')",
        // What an earlier pass stored, and a paid bill's booking.
        "insert into billingCouponRecord (id,billing_id,coupon_id,page,assistant_deduct,commodity_deduct,"
        "realCostOfBill,billing_pay_time) values (1,1,1,1,7,0,7,NULL),(2,1,2,1,0,9,9,NULL),"
        "(3,4,1,1,0,0,30,'2024-05-01 10:00:00')",
    }));
    const QString coupons = QStringLiteral(
        "select group_concat(printf('%.2f/%.2f/%.2f=%.2f', table_deduct, commodity_deduct, assistant_deduct, "
        "realCostOfBill), ' ') from (select * from billingCouponRecord order by id)");

    Initialize::instance().CalculateCost(0, 0);
    QCOMPARE(
        value(coupons), QStringLiteral("15.00/0.00/0.00=15.00 0.00/5.00/0.00=5.00 0.00/0.00/0.00=30.00"));
    QCOMPARE(
        value("select printf('%.2f %.2f %.2f', site_use_fee, buy_fee, comm) from billingRecord where id = 1"),
        QStringLiteral("45.00 15.00 5.00"));

    QVERIFY(
        exec({ "update userBuyRecord set is_refund = 1 where billing_record_id = 1 and commodity_id = 1" }));
    Initialize::instance().CalculateCost(0, 0);
    QCOMPARE(
        value(coupons), QStringLiteral("15.00/0.00/0.00=15.00 0.00/0.00/0.00=0.00 0.00/0.00/0.00=30.00"));
    QVERIFY(exec({ "delete from coupon", "delete from billingCouponRecord" }));
    CouponCalls::disconnect();
}

void CostPassTest::goodsCouponsTakeTheirShareInBuyOrder_data()
{
    QTest::addColumn<int>("record");
    QTest::newRow("the whole pass") << 0;
    QTest::newRow("the record alone") << 1;
}

// A record's goods are offered to its coupons in the order they were bought, whether the whole
// pass prices the record from what it read for all records or the record is priced alone: a
// towel of 4 bought first, then a cola of 10 (stored before it). The coupon for any goods up to 6
// takes the towel's 4 and 2 of the cola; the towel's own coupon finds nothing left. In the order
// the rows were stored it would be 6 and 4.
void CostPassTest::goodsCouponsTakeTheirShareInBuyOrder()
{
    QFETCH(int, record);
    StartUp::connectEngineHooks();
    CostPassHook::disconnect();
    DayChangeHook::disconnect();
    QVERIFY(exec({
        "delete from coupon",
        "delete from billingCouponRecord",
        "delete from userBuyRecord where billing_record_id = 1",
        "delete from commodity where id = 3",
        "insert into commodity (id,name,price,allow_mumber_card_pay) values (3,'毛巾',4,1)",
        "insert into userBuyRecord (id,billing_record_id,order_id,commodity_id,number,unit_price,org_unit_price,"
        "buy_unit_price,is_pay,is_refund,set_meal_in_out,buy_time) values "
        "(501,1,101,1,1,10,10,10,0,0,0,'2024-05-01 10:30:00'),(502,1,101,3,1,4,4,4,0,0,0,'2024-05-01 10:10:00')",
        "insert into coupon (id,name,conditions) values "
        "(1,'商品券','{\"commodity\":{\"state\":1,\"deduct\":2,\"whole\":1,\"deduct_price\":6}}'),"
        "(2,'毛巾券','{\"commodity\":{\"state\":1,\"deduct\":1,\"items\":[{\"id\":3,\"deduct_price\":4,"
        "\"number\":1}]}}')",
        "insert into billingCouponRecord (id,billing_id,coupon_id,page) values (1,1,1,1),(2,1,2,1)",
    }));
    QVERIFY(engine().CalculateCostHander(record, 0));
    QCOMPARE(value("select group_concat(printf('%.2f', commodity_deduct), ' ') from (select * from "
                   "billingCouponRecord order by id)"),
        QStringLiteral("6.00 0.00"));
    QCOMPARE(value("select printf('%.2f %.2f', buy_fee, origin_buy_fee) from billingRecord where id = 1"),
        QStringLiteral("8.00 14.00"));
    QVERIFY(exec({ "delete from coupon", "delete from billingCouponRecord", "delete from commodity where id = 3",
        "delete from userBuyRecord where billing_record_id = 1" }));
    CouponCalls::disconnect();
    boardPushesUntilMarker(m_cloud, m_cloud.frames.size());
}

void CostPassTest::assistantCoupons_data()
{
    QTest::addColumn<QString>("conditions");
    QTest::addColumn<QString>("written"); // the booking's original and payable, the coupon's share
    QTest::addColumn<bool>("periods"); // priced by periods of the day: 100 for 08-18
    QTest::addColumn<QString>("deductTimes"); // the coupon's own windows ("": none, any hour)

    // An hour at 120.00, booked at 10:00 and priced at 11:00.
    QTest::newRow("money off assistant time")
        << R"({"assistant":{"state":1,"deduct":1,"whole":1,"deduct_price":30}})"
        << "120.00 90.00 30.00" << false << "";
    QTest::newRow("free minutes") << R"({"assistant":{"state":1,"deduct":2,"whole":1,"deduct_minute":20}})"
                                  << "120.00 80.00 40.00" << false << "";
    QTest::newRow("a lease coupon") << R"({"rant":{"state":1,"deduct":1,"whole":1,"deduct_price":30}})"
                                    << "120.00 120.00 0.00" << false << "";
    QTest::newRow("free minutes inside a period")
        << R"({"assistant":{"state":1,"deduct":2,"whole":1,"deduct_minute":20}})"
        << "100.00 100.00 0.00" << true << "";
}

// A coupon bound to the session takes its share of the assistant booked on it, and pricing the
// coupon's part of the time leaves the seconds the booking's fee covers as the whole time's.
void CostPassTest::assistantCoupons()
{
    QFETCH(QString, conditions);
    QFETCH(bool, periods);
    const QStringList booking {
        "delete from billingRecord where id = 61",
        "delete from assistantRecord where id = 71",
        "delete from chargeSetting where id = 6",
        "delete from chargeRule where set_id = 6",
        periods
            ? "insert into chargeSetting (id,mode_id,starting_time,starting_fare,serve,member_card_deduct,"
              "member_card_discount,exceed_type,exceed_price) values (6,3,0,0,0,1,1,7,60)"
            : "insert into chargeSetting (id,mode_id,starting_time,starting_fare,serve,member_card_deduct,"
              "member_card_discount,exceed_type,section_type,section_charge_type) values "
              "(6,1,15,10,0,1,1,1,1,1)",
        periods ? "insert into chargeRule (id,set_id,start_time,end_time,price) values (61,6,8,18,100),"
                  "(62,6,18,24,150)"
                : "insert into chargeRule (id,set_id,start_time,end_time,price,section_time) values "
                  "(61,6,0,24,120,1)",
        "insert into billingRecord "
        "(id,type,is_charging,charge_id,setting_id,number,poolNumber,order_id,start,"
        "timer,\"end\") values (61,0,0,2,0,5,5,161,'2024-05-01 10:00:00','2024-05-01 10:59:00','')",
        "insert into assistantRecord (id,billing_record_id,order_id,type,status,number,set_meal_in_out,"
        "charge_id,setting_id,assistant_user_id,assistant_level_id,start_time,timer,stop_billing_second) "
        "values (71,61,161,0,0,0,0,6,0,9,3,'2024-05-01 10:00:00','',0)",
    };
    const QString covered = QStringLiteral("select billing_second from assistantRecord where id = 71");
    QVERIFY(exec(booking));
    Initialize::instance().CalculateCost(61, 0);
    const QString wholeTime = value(covered);

    StartUp::connectEngineHooks();
    CostPassHook::disconnect();
    DayChangeHook::disconnect();
    QVERIFY(exec(booking));
    QSqlQuery bind(g_dbLocal);
    QFETCH(QString, deductTimes);
    bind.prepare("insert into coupon (id,name,conditions,deduct_times) values (3,'助教券',?,?)");
    bind.addBindValue(conditions);
    bind.addBindValue(deductTimes);
    QVERIFY(exec({ "delete from coupon", "delete from billingCouponRecord" }) && bind.exec());
    QVERIFY(exec({ "insert into billingCouponRecord (id,billing_id,coupon_id,page) values (1,61,3,1)" }));
    Initialize::instance().CalculateCost(61, 0);
    CouponCalls::disconnect();

    QTEST(value("select printf('%.2f %.2f', assistant_origin_money, assistant_money) from assistantRecord "
                "where id = 71")
            + value("select printf(' %.2f', assistant_deduct) from billingCouponRecord"),
        "written");
    QCOMPARE(value(covered), wholeTime);
    QVERIFY(exec({ "delete from coupon", "delete from billingCouponRecord" }));
}

void CostPassTest::couponWithTimeCard_data()
{
    QTest::addColumn<int>("cardHours");
    // The table fee (the card's part included), the coupon's table share.
    QTest::addColumn<QString>("written");

    // An hour at 60.00 with a 30.00 coupon bound, an hours card bound to the session.
    QTest::newRow("card without hours: the coupon takes its 30.00 of the rest") << 0 << "30.00 30.00";
    QTest::newRow("card pays the hour: the coupon takes nothing") << 1 << "60.00 0.00";
}

// A time card prices the table fee again for the time it leaves; the coupon comes off that rest
// once, and books only what it took off.
void CostPassTest::couponWithTimeCard()
{
    QFETCH(int, cardHours);
    StartUp::connectEngineHooks();
    CostPassHook::disconnect();
    DayChangeHook::disconnect();
    QVERIFY(exec({
        "delete from billingRecord where id = 81",
        "delete from memberBindingOrder where order_id = 181",
        "delete from coupon",
        "delete from billingCouponRecord",
        QStringLiteral(
            "insert into billingRecord (id,type,is_charging,charge_id,setting_id,number,poolNumber,"
            "order_id,start,timer,member_time,\"end\") values (81,0,0,1,0,5,5,181,"
            "'2024-05-01 10:00:00','2024-05-01 10:59:00',%1,'')")
            .arg(cardHours),
        "insert into memberBindingOrder "
        "(id,member_id,user_id,order_id,member_type,order_type,origin_stadium) "
        "values (91,9,9,181,3,0,0)",
        "insert into coupon (id,name,conditions) values "
        "(1,'台费券','{\"table\":{\"state\":1,\"deduct\":1,\"whole\":1,\"deduct_price\":30}}')",
        "insert into billingCouponRecord (id,billing_id,coupon_id,page) values (1,81,1,1)",
    }));
    Initialize::instance().CalculateCost(81, 0);
    CouponCalls::disconnect();

    QTEST(value("select printf('%.2f', site_use_fee) from billingRecord where id = 81")
            + value("select printf(' %.2f', table_deduct) from billingCouponRecord where id = 1"),
        "written");
    QVERIFY(exec({ "delete from coupon", "delete from billingCouponRecord",
        "delete from memberBindingOrder where order_id = 181", "delete from billingRecord where id = 81" }));
}

void CostPassTest::startUpWiring()
{
    // The table views re-price a session through the pass once the program has connected it.
    StartUp::connectEngineHooks();
    CostPassHook::calculateCost(1);
    CostPassHook::disconnect();
    DayChangeHook::disconnect();
    QCOMPARE(
        value("select printf('%.2f', buy_fee) from billingRecord where id = 1"), QStringLiteral("20.00"));

    // The shell's object runs a full pass when it is made (and then on its timer).
    QCOMPARE(value("select printf('%.2f', buy_fee) from billingRecord where id = 2"), QStringLiteral("0.00"));
    Initialize shell(nullptr, 1);
    QCOMPARE(
        value("select printf('%.2f', buy_fee) from billingRecord where id = 2"), QStringLiteral("10.00"));
}

QTEST_MAIN(CostPassTest)

#include "CostPassTest.moc"
