#include "app/state/globals.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/pass/BillingMgr.h"
#include "billing/pass/TimedEndActions.h"
#include "bridge/initialize/Initialize.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "services/notices/NotifyManager.h"
#include "services/notices/TTsMessageClass.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <ctime>

namespace {

const QDateTime kNow(QDate(2024, 5, 1), QTime(12, 0, 0));
const QString kFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

QString ago(int seconds)
{
    return kNow.addSecs(-seconds).toString(kFormat);
}

QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Notices as they reach the screen.
class RecordedPopup : public NotifyPopup
{
public:
    static QStringList &shown()
    {
        static QStringList items;
        return items;
    }
    // On screen now; closing them frees the manager's places for the next case.
    static QList<RecordedPopup *> &live()
    {
        static QList<RecordedPopup *> popups;
        return popups;
    }
    static void closeAll()
    {
        while (!live().isEmpty()) {
            RecordedPopup *p = live().takeFirst();
            if (p->disappeared)
                p->disappeared();
        }
    }
    void setItem(const NotifyItem &item) override
    {
        shown() << item.title + "|" + item.content + "|" + item.icon;
    }
    void moveTo(const QPoint &) override { }
    QPoint position() const override { return {}; }
    void slideTo(const QPoint &, int) override { }
    void showAnimated() override { live() << this; }
    void release() override
    {
        live().removeAll(this);
        delete this;
    }
};

BillingMgr &engine()
{
    return BillingMgr::GetInstance();
}

// What the end actions were asked to do, in order: "<action> <request>".
QStringList &asked()
{
    static QStringList list;
    return list;
}

// End actions that carry out nothing but answer as the real ones would when they succeed; they
// show what the engine hands over.
void registerRecordingActions(bool settleAndPark = true)
{
    TimedEndActions::Registry &r = TimedEndActions::actions();
    const auto recorder = [](const QString &name) {
        return [name](const QJsonObject &request, auto...) {
            asked() << name + " " + compact(request);
            return true;
        };
    };
    r.pause = recorder("pause");
    r.moveToOrdinary = recorder("move");
    // The figures a timed end settles or parks by are the real checkout's.
    r.figures = [](const QJsonObject &request) { return CheckoutMgr::GetInstance().calculateCheckout(request); };
    if (settleAndPark) {
        r.settle = recorder("settle");
        r.park = recorder("park");
    }
}

void insertTimedRecord(
    int wayType, int waySecond, int setMeal, int chargeId = 1, const QString &timer = ago(10))
{
    QVERIFY(
        LocalSql::run(QString("insert into billingRecord (id,type,is_charging,charge_id,setting_id,number,"
                              "poolNumber,order_id,start,timer,\"end\",stop_billing_second,way,way_type,"
                              "way_second,set_meal_in_out) values (41,0,0,%1,0,5,8,101,'%2','%3','',0,-1,%4,"
                              "%5,%6)")
                          .arg(chargeId)
                          .arg(ago(3600), timer)
                          .arg(wayType)
                          .arg(waySecond)
                          .arg(setMeal)));
}

QString first(const QString &sql)
{
    return LocalSql::column(sql).value(0);
}

QString column(const QString &name)
{
    return first("select " + name + " from billingRecord where id = 41");
}

} // namespace

// The countdown of a timed session on a pinned clock, the reminder, the overrun and the end
// actions, and the statement-window notice reaching the page's object.
class TimedEndTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void countdown_data();
    void countdown();
    void overrunBookedOncePerRecord();
    void voiceFollowsTheSetting();
    void unreadableTimerSkipsTheCountdown_data();
    void unreadableTimerSkipsTheCountdown();
    void missingActionsAreNotTakenAsDone();
    void automaticSettlement_data();
    void automaticSettlement();
    void costPassSkipsASettledBill();
    void lateCloseIsDecidedByTheBillToItsEnd();
    void noTransactionCarriesOutNothing();
    void statementWindowReachesTheShellObject();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

void TimedEndTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = QStringLiteral("7");
    g_strStartDate = QStringLiteral("2024-05-01");
    QVERIFY(LocalSql::runAll({
        "insert into poolTableType (id,name) values (1,'中式')",
        "insert into poolTable (id,number,pool_table_type_id,is_virtual) values (5,8,1,0)",
        // 1: 60 an hour; 2: free play, so nothing is ever left to pay; 3: 60 an hour by the minute.
        "insert into chargeSetting (id,mode_id,starting_time,serve,member_card_deduct,member_card_discount,"
        "exceed_type,section_type,section_charge_type) values (1,1,0,0,0,0,1,1,1),(2,1,0,0,0,0,1,1,1),"
        "(3,1,0,0,0,0,1,1,1)",
        "insert into chargeRule (id,set_id,start_time,end_time,price,section_time) values (11,1,0,24,60,0),"
        "(21,2,0,24,0,0),(31,3,0,24,60,1)",
    }));
    NotifyManager::instance()->setPopupFactory([](int) { return new RecordedPopup; });
}

void TimedEndTest::init()
{
    SystemClock::pin(kNow);
    QVERIFY(LocalSql::runAll(
        { "delete from billingRecord", "delete from payRecord", "delete from error", "delete from sql" }));
    engine().countdownAdjusted.clear();
    engine().remindedTables.clear();
    engine().countdownTimerErrors.clear();
    g_listTimedCloseTables.clear();
    g_nCountdownVoice = 0;
    TimedEndActions::reset();
    registerRecordingActions();
    asked().clear();
    RecordedPopup::closeAll();
    RecordedPopup::shown().clear();
}

void TimedEndTest::cleanupTestCase()
{
    TimedEndActions::reset();
    RecordedPopup::closeAll();
    NotifyManager::instance()->setPopupFactory(nullptr);
    SystemClock::release();
    m_dir.reset();
}

void TimedEndTest::countdown_data()
{
    QTest::addColumn<int>("wayType");
    QTest::addColumn<int>("setMeal");
    QTest::addColumn<int>("before"); // way_second at the timer, 10 s ago
    QTest::addColumn<bool>("noAction");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("stopSeconds");
    QTest::addColumn<int>("billedSeconds"); // of 3600
    QTest::addColumn<bool>("reminded");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<int>("windows");

    const QString pause
        = "pause {\"billing_id\":41,\"is_assistant_stop\":1,\"stopRecordStatus\":1,\"sysInt\":1,"
          "\"timer_close_lights\":\"timer_close_lights\",\"type\":0}";
    const QString pauseLightOn
        = "pause {\"billing_id\":41,\"is_assistant_stop\":1,\"light\":1,"
          "\"stopRecordStatus\":1,\"sysInt\":1,\"timer_close_lights\":\"timer_close_lights\","
          "\"type\":0}";

    QTest::newRow("301 s left: counted, not reminded")
        << 1 << 0 << 311 << false << 301 << 0 << 3600 << false << QStringList() << 0;
    QTest::newRow("300 s left: reminded")
        << 1 << 0 << 310 << false << 300 << 0 << 3600 << true << QStringList() << 0;
    QTest::newRow("0 s left: action 1 pauses, light off")
        << 1 << 0 << 10 << false << 0 << 0 << 3600 << true << QStringList { pause } << 0;
    QTest::newRow("action 4 at the end: window, billing goes on")
        << 4 << 0 << 10 << false << 0 << 0 << 3600 << true << QStringList() << 1;
    QTest::newRow("action 4 30 s past: window")
        << 4 << 0 << -20 << false << -30 << 0 << 3600 << true << QStringList() << 1;
    QTest::newRow("action 4 31 s past: no window")
        << 4 << 0 << -21 << false << -31 << 0 << 3600 << true << QStringList() << 0;
    QTest::newRow("action 2 found 45 s late: paused, light on, no window")
        << 2 << 0 << -35 << false << -45 << 45 << 3555 << true << QStringList { pauseLightOn } << 0;
    QTest::newRow("action 5 found 45 s late: window all the same")
        << 5 << 0 << -35 << false << -45 << 45 << 3555 << true << QStringList { pause } << 1;
    QTest::newRow("checkout pricing: counts, reminds, bills to the end, fires nothing")
        << 1 << 0 << -35 << true << -45 << 0 << 3555 << true << QStringList() << 0;
    QTest::newRow("action 0 on a set meal: moved to an ordinary session")
        << 0 << 1 << 5 << false << -5 << 0 << 3600 << true
        << QStringList { "move {\"id\":41,\"light\":0,\"number\":8,\"pool_id\":5,\"timer_close_lights\":1}" }
        << 0;
    QTest::newRow("action 0 without a set meal: nothing")
        << 0 << 0 << 5 << false << -5 << 0 << 3600 << true << QStringList() << 0;
}

void TimedEndTest::countdown()
{
    QFETCH(int, wayType);
    QFETCH(int, setMeal);
    QFETCH(int, before);
    QFETCH(bool, noAction);
    QFETCH(int, after);
    QFETCH(int, stopSeconds);
    QFETCH(int, billedSeconds);
    QFETCH(bool, reminded);
    QFETCH(QStringList, actions);
    QFETCH(int, windows);

    insertTimedRecord(wayType, before, setMeal);
    QSignalSpy window(&engine(), &BillingMgr::statementWindow);
    QJsonObject record = engine().loadBillingRecord(41);
    BillingDuration duration;
    duration.seconds = 3600;

    engine().processWayCountdown(record, duration, noAction ? PricingFor::Checkout : PricingFor::Pass);

    QCOMPARE(record.value("way_second").toInt(), after);
    QCOMPARE(record.contains("skip_billing"), false);
    QCOMPARE(column("way_second").toInt(), after);
    QCOMPARE(column("stop_billing_second").toInt(), stopSeconds);
    QCOMPARE(duration.seconds, billedSeconds);
    QCOMPARE(RecordedPopup::shown(),
        reminded ? QStringList { "倒计时提醒|8号台5分钟之内定时结束！|://img/message.png" } : QStringList());
    QCOMPARE(asked(), actions);
    QCOMPARE(window.size(), windows);
    if (windows > 0)
        QCOMPARE(window.first().first().toJsonObject(), (QJsonObject { { "number", 5 }, { "id", 41 } }));
    // The countdown is this computer's own.
    QCOMPARE(first("select count(*) from sql").toInt(), 0);
}

void TimedEndTest::overrunBookedOncePerRecord()
{
    // A refused pause leaves the session in play: the action is tried again at each pass, each
    // pass bills up to the end, no overrun is booked into the paused seconds (that would take it
    // off twice), and the reminder is given once.
    TimedEndActions::actions().pause = [](const QJsonObject &request) {
        asked() << "pause " + compact(request);
        return false;
    };
    insertTimedRecord(1, -35, 0);
    QList<int> billed;
    for (int pass = 0; pass < 3; ++pass) {
        QJsonObject record = engine().loadBillingRecord(41);
        BillingDuration duration;
        duration.seconds = 3600 + 10 * pass;
        engine().processWayCountdown(record, duration, PricingFor::Pass);
        billed << duration.seconds;
        LocalSql::run(
            "update billingRecord set timer = '" + SystemClock::now().toString(kFormat) + "' where id = 41");
        SystemClock::advance(10000);
    }
    QCOMPARE(column("way_second").toInt(), -65);
    QCOMPARE(column("stop_billing_second").toInt(), 0);
    QCOMPARE(billed, (QList<int> { 3555, 3555, 3555 }));
    QCOMPARE(asked().size(), 3);
    QCOMPARE(RecordedPopup::shown().size(), 1);

    // Paused at the next pass: the overrun then seen joins the paused seconds, once.
    registerRecordingActions();
    QJsonObject record = engine().loadBillingRecord(41);
    BillingDuration stopped;
    stopped.seconds = 3630;
    engine().processWayCountdown(record, stopped, PricingFor::Pass);
    QCOMPARE(stopped.seconds, 3555);
    QCOMPARE(column("stop_billing_second").toInt(), 75);

    // Another record (action 4 keeps running): no overrun is ever booked.
    LocalSql::run("delete from billingRecord");
    insertTimedRecord(4, -35, 0);
    record = engine().loadBillingRecord(41);
    BillingDuration duration;
    engine().processWayCountdown(record, duration, PricingFor::Pass);
    QCOMPARE(column("stop_billing_second").toInt(), 0);
}

void TimedEndTest::voiceFollowsTheSetting()
{
    QSignalSpy spoken(TTsMessageClass::instance(), &TTsMessageClass::started);
    const QStringList waiting = TTsMessageClass::instance()->waiting();
    g_nCountdownVoice = 1;
    insertTimedRecord(4, 100, 0);
    QJsonObject record = engine().loadBillingRecord(41);
    BillingDuration duration;
    engine().processWayCountdown(record, duration, PricingFor::Pass);

    QStringList texts = TTsMessageClass::instance()->waiting().mid(waiting.size());
    for (const QList<QVariant> &s : spoken)
        texts.prepend(s.first().toString());
    QCOMPARE(texts, QStringList { "倒计时提醒:8号台5分钟之内定时结束" });
}

void TimedEndTest::unreadableTimerSkipsTheCountdown_data()
{
    QTest::addColumn<QString>("timer");
    QTest::newRow("empty") << QString();
    QTest::newRow("unreadable") << QStringLiteral("2024-05-01 25:00:00");
}

void TimedEndTest::unreadableTimerSkipsTheCountdown()
{
    QFETCH(QString, timer);
    insertTimedRecord(1, 10, 0, 1, timer);
    for (int pass = 0; pass < 2; ++pass) {
        QJsonObject record = engine().loadBillingRecord(41);
        // As stored (the pass's loader puts now in place of an empty one).
        record.insert("timer", timer);
        BillingDuration duration;
        duration.seconds = 3600;
        engine().processWayCountdown(record, duration, PricingFor::Pass);
        QCOMPARE(record.value("way_second").toInt(), 10);
        QCOMPARE(duration.seconds, 3600);
    }
    QCOMPARE(column("way_second").toInt(), 10);
    QCOMPARE(asked(), QStringList());
    QCOMPARE(RecordedPopup::shown(), QStringList());
    // Recorded once for the run, not at every pass.
    QCOMPARE(
        LocalSql::column("select function from error"), QStringList { "BillingMgr::processWayCountdown" });
}

void TimedEndTest::missingActionsAreNotTakenAsDone()
{
    TimedEndActions::reset();
    const QString time = kNow.toString(kFormat);
    QSignalSpy window(&engine(), &BillingMgr::statementWindow);

    insertTimedRecord(1, 0, 0);
    QCOMPARE(engine().timer_close_lights("41", time, 0), -1);
    LocalSql::run("update billingRecord set way_type = 5 where id = 41");
    // The pause is not there: no window at every pass for a session still in play (its card
    // on the board tells of the end).
    QCOMPARE(engine().timer_close_lights("41", time, -50), -1);
    QCOMPARE(window.size(), 0);
    LocalSql::run("update billingRecord set way_type = 0, set_meal_in_out = 1 where id = 41");
    QCOMPARE(engine().timer_close_lights("41", time, 0), -1);

    // Settlement and parking missing: nothing ends, nothing is skipped.
    LocalSql::run("update billingRecord set way_type = 3, set_meal_in_out = 0 where id = 41");
    QJsonObject record = engine().loadBillingRecord(41);
    BillingDuration duration;
    engine().processWayCountdown(record, duration, PricingFor::Pass);
    QVERIFY(!record.contains("skip_billing"));
    QCOMPARE(column("\"end\""), QString());
    QCOMPARE(column("end_admin_id"), QString());
    QCOMPARE(window.size(), 0);
    QCOMPARE(engine().timer_close_lights("99", time, 0), 0);
}

void TimedEndTest::automaticSettlement_data()
{
    QTest::addColumn<int>("chargeId");
    QTest::addColumn<bool>("actionSucceeds");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("ended");

    QTest::newRow("covered bill: settled") << 2 << true << "settle {\"id\":5,\"number\":8}" << true;
    QTest::newRow("60.00 left: parked, never settled unpaid")
        << 1 << true << "park {\"id\":41,\"number\":5,\"poolNumber\":8,\"stillPay\":\"60.00\"}" << true;
    QTest::newRow("parking refused: nothing ends")
        << 1 << false << "park {\"id\":41,\"number\":5,\"poolNumber\":8,\"stillPay\":\"60.00\"}" << false;
}

void TimedEndTest::automaticSettlement()
{
    QFETCH(int, chargeId);
    QFETCH(bool, actionSucceeds);
    QFETCH(QString, action);
    QFETCH(bool, ended);

    TimedEndActions::actions().park
        = [actionSucceeds](const QJsonObject &request) {
              asked() << "park " + compact(request);
              return actionSucceeds;
          };
    insertTimedRecord(3, 10, 0, chargeId);
    engine().remindedTables << "41";
    QSignalSpy window(&engine(), &BillingMgr::statementWindow);
    QJsonObject record = engine().loadBillingRecord(41);
    BillingDuration duration;
    duration.seconds = 3600;

    engine().processWayCountdown(record, duration, PricingFor::Pass);

    QCOMPARE(asked(), QStringList { action });
    QCOMPARE(record.value("skip_billing").toBool(), ended);
    // An end that took place may be reminded again under a new countdown; one that did not stays
    // reminded, so the counter is not told again at every pass.
    QCOMPARE(engine().remindedTables, ended ? QStringList() : QStringList { "41" });
    if (ended) {
        QCOMPARE(column("\"end\"") + "|" + column("endTime") + "|" + column("end_admin_id"),
            "2024-05-01 12:00:00|" + QString::number(kNow.toSecsSinceEpoch()) + "|系统定时");
        QCOMPARE(
            LocalSql::column("select value from sql where value like '%mirt_sync_billingRecord%系统定时%'")
                .size(),
            1);
        QCOMPARE(window.size(), 1);
        // No "credit": a bill with money left is never passed on as settled.
        QCOMPARE(window.first().first().toJsonObject(), (QJsonObject { { "id", 41 }, { "number", 5 } }));
    } else {
        QCOMPARE(column("\"end\""), QString());
        QCOMPARE(
            LocalSql::column("select value from sql where value like '%mirt_sync_billingRecord%系统定时%'")
                .size(),
            0);
        QCOMPARE(window.size(), 0);
        QCOMPARE(record.value("way_second").toInt(), 0);
    }
}

void TimedEndTest::costPassSkipsASettledBill()
{
    // Through the periodic pass: the bill's figures come from the checkout's calculation, which
    // prices without firing the end again.
    insertTimedRecord(3, 10, 0, 2);
    QVERIFY(engine().CalculateCostHander(41, 0));
    QCOMPARE(asked(), QStringList { "settle {\"id\":5,\"number\":8}" });
    QCOMPARE(column("end_admin_id"), QStringLiteral("系统定时"));
}

// A close found ten minutes late: the session is billed to its timed end, so a prepayment that
// covers that bill settles it; the minutes past the end must not make it look unpaid.
void TimedEndTest::lateCloseIsDecidedByTheBillToItsEnd()
{
    insertTimedRecord(3, -590, 0, 3);
    QVERIFY(LocalSql::runAll({ "update billingRecord set already_pay_price = 50 where id = 41",
        "insert into payRecord (billing_record_id,pay_type,money,type,status,is_pay) values (41,3,50,1,0,0)" }));
    QVERIFY(engine().CalculateCostHander(41, 0));
    QCOMPARE(asked(), QStringList { "settle {\"id\":5,\"number\":8}" });
}

// A transaction left open on the connection: the end's own cannot begin, so nothing is settled
// (and no light follows) outside one.
void TimedEndTest::noTransactionCarriesOutNothing()
{
    insertTimedRecord(3, 10, 0, 2);
    QSqlQuery outside(g_dbLocal);
    QVERIFY(outside.exec("BEGIN"));
    const int direct = engine().timer_close_lights("41", kNow.toString(kFormat), -100);
    const int shell = Initialize::instance().timer_close_lights("41", kNow.toString(kFormat), -100);
    QVERIFY(outside.exec("ROLLBACK"));
    QCOMPARE(direct, -1);
    QCOMPARE(shell, -1);
    QCOMPARE(asked(), QStringList {});
    QCOMPARE(column("end_admin_id"), QString());
}

void TimedEndTest::statementWindowReachesTheShellObject()
{
    Initialize shell(nullptr, 1);
    QSignalSpy page(&shell, &Initialize::statementWindow);
    const QJsonObject notice { { "number", 5 }, { "id", 41 } };

    emit engine().statementWindow(notice);
    insertTimedRecord(5, 0, 0);
    g_listTimedCloseTables = QStringList { "41", "7" };
    // The program-wide object's form: its own reminder list, its signal, relayed to the shell's.
    QCOMPARE(Initialize::instance().timer_close_lights("41", kNow.toString(kFormat), -100), 5);
    QCOMPARE(g_listTimedCloseTables, QStringList { "7" });

    QCOMPARE(page.size(), 2);
    QCOMPARE(page.at(0).first().toJsonObject(), notice);
    QCOMPARE(page.at(1).first().toJsonObject(), notice);

    // Inside a caller's transaction the cashier hears of the end only once the caller's work is
    // stored: never when it is rolled back.
    for (const bool stored : { false, true }) {
        TransactionScope caller(Q_FUNC_INFO);
        QCOMPARE(Initialize::instance().timer_close_lights("41", kNow.toString(kFormat), -100), 5);
        QCOMPARE(page.size(), 2);
        if (stored)
            QVERIFY(caller.commit());
        else
            caller.rollback();
    }
    QCOMPARE(page.size(), 3);
    QCOMPARE(page.at(2).first().toJsonObject(), notice);
}

QTEST_MAIN(TimedEndTest)
#include "TimedEndTest.moc"
