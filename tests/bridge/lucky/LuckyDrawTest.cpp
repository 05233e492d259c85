/*
 * Runs the activity and prize-draw slots of Xprinter against a real local database and checks both
 * the reply and the rows it leaves. Before each test init() builds a new database, pins the clock
 * to kNow and seeds the venue; the test then adds activity 1 and prize 9 with the builders
 * activity() and prize(), or its own rows. Tests of refusals and failures take a dump of the
 * database after that setup, make the call and expect an identical dump. The clock and the random
 * source are process-wide, so cleanup() gives both back after each test.
 */
#include "app/RemoteCommands.h"
#include "app/ShellChannels.h"
#include "app/state/globals.h"
#include "billing/lucky/PrizeDraw.h"
#include "bridge/xprinter/Xprinter.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCommandTable.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>

// Lucky-draw activities, their lists and the prize draw. Every refusal and every failure half way
// must leave the database exactly as it was.
class LuckyDrawTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around every test function and, for a test with a data
    // table, around every row, so no row sees what another one wrote.
    void init();
    void cleanup();
    void statusTable_data();
    void statusTable();
    void createEditDelete();
    void editRefusalsChangeNothing_data();
    void editRefusalsChangeNothing();
    void failedFullEditKeepsThePrizes();
    void pagingAndNames();
    void drawTable_data();
    void drawTable();
    void dayCounterAcrossMidnight();
    void drawRefusals_data();
    void drawRefusals();
    void awardRefusedHalfWayLeavesNothing_data();
    void awardRefusedHalfWayLeavesNothing();
    void seededMemberPick();
    void notReachedRemotelyNorHiddenSlotByThePage();

private:
    // Replaced by init() and dropped by cleanup(), so its lifetime is one test or one data row.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// The moment the expected texts and dates are worked out from. It lies inside the period of
// activity 1, so a draw is allowed unless a test moves the period or the clock.
const QDateTime kNow(QDate(2026, 12, 14), QTime(15, 0));

// The text goes through UTF-8, the encoding fromJson() reads, which keeps Chinese names whole.
// Text that does not parse gives an empty object, so a typo in a request shows up as missing
// fields.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The first value of the first column; value(0) gives an empty string when there is no row, so the
// comparison fails instead of the access.
QString one(const QString &sql)
{
    return LocalSql::column(sql).value(0);
}

// A status of 1 lists all activities, 2 those not yet started, 3 those running and 4 those that
// have ended or are offline. `extra` is spliced in behind the page object, so it has to begin with
// a comma. It is filled in last, which keeps a percent sign in it from being taken for a place
// marker.
QJsonObject listed(int status, const QString &extra = QString())
{
    return Xprinter().selectActivity(
        json(QString(R"({"activityStatus":%1,"page":{"page":1,"limit":50}%2})").arg(status).arg(extra)));
}

// Walks the keys "0", "1", … by number and stops at the first one missing, so a gap in the
// numbering would cut the list short and fail the comparison.
QStringList names(const QJsonObject &reply)
{
    QStringList out;
    const QJsonObject rows = reply.value("data").toObject();
    for (int i = 0; rows.contains(QString::number(i)); ++i)
        out << rows.value(QString::number(i)).toObject().value("name").toString();
    return out;
}

// The venue: member card 1 (张三, stored value 50) is the only active member; table 5 is in use;
// cola (6) at 12.50 has 10 in area 1, which sells over the counter; card plan 2 is worth 100.
const QStringList kVenue {
    "insert into user (id,name,tel) values (11,'张三','13800000000')",
    "insert into userMember (id,user_id,type,balance,integral,status,name) values (1,11,1,50,0,1,'储值卡')",
    "insert into poolTable (id,use_type) values (4,0),(5,1),(6,1)",
    "insert into commodity (id,name,price,repertory,area_id) values (6,'可乐',12.5,10,1)",
    "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values (3,6,1,10,10,4)",
    "insert into memberCard (id,type,key,price,name) values (2,1,100,100,'百元卡')",
};

// Activity 1 runs today 10:00 to tomorrow 22:00, online, redeemed with 小李.
QString activity(int range)
{
    // The counters start at 3 in all and 2 today, with todayDate on the pinned day, so that one
    // draw must leave 4 and 3. In `range`, 1 draws anonymously, 2 among members and 3 among
    // tables.
    return QString("insert into activity (id,name,startTime,endTime,range,raffleStart,raffleEnd,checkPerson,"
                   "foundDate,isOnline,alreadyPrizeAmount,todayPrizeAmount,todayDate) values "
                   "(1,'周年庆','2026-12-14','2026-12-15',%1,'10:00','22:00','小李','2026-12-01 09:00:00',1,3,2,"
                   "'2026-12-14')")
        .arg(range);
}

// Prize 9 of activity 1: 5 left, of kind `type`.
QString prize(int type)
{
    // prizeID points at the row the kind needs: memberCard 2 for a card (2), commodity 6 for a
    // commodity (5), and 0 for the others. The points (30) and the commodity count (2) are filled
    // in for every kind.
    return QString("insert into prize (id,name,img,amount,probability,activityID,prizeType,integral,prizeID,"
                   "commodityAmount,alreadyPrizeAmount) values (9,'奖品','',5,10,1,%1,30,%2,2,0)")
        .arg(type)
        .arg(type == 2 ? 2 : type == 5 ? 6 : 0);
}

// The request carries a prizeID of 7 and 99999 points, which no prize row has. The expected awards
// come from the stored prize, so a draw that believed the request would fail the tests.
QJsonObject draw(int type)
{
    return Xprinter().exchangePrize(
        json(QString(R"({"id":9,"activityID":1,"type":%1,"prize":"奖品","prizeID":7,"integral":99999})").arg(type)));
}

} // namespace

// The order matters: the database must exist before the rows go in. The globals outlive a test, so
// they are set again each time. The table sql is emptied last, so that rows counted there come
// from the call under test and not from the setup.
void LuckyDrawTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = QStringLiteral("7");
    g_strOperatorName = QStringLiteral("收银");
    g_jsonCommodityAreaAlone = QJsonObject { { "1", 1 } };
    SystemClock::pin(kNow);
    QVERIFY(LocalSql::runAll(kVenue));
    LocalSql::run("delete from sql");
}

// Qt Test also calls this after a failed test. The random source has to go then, because the one
// set in seededMemberPick refers to a local variable of that function, and a later draw would call
// into a dead object.
void LuckyDrawTest::cleanup()
{
    PrizeDraw::setRandomSource(nullptr);
    SystemClock::release();
    m_dir.reset();
}

// The clock stands at 2026-12-14 15:00. The state of each row in the list of all agrees with the
// one filter that lists it.
void LuckyDrawTest::statusTable_data()
{
    QTest::addColumn<QString>("values"); // startTime, raffleStart, endTime, raffleEnd, isOnline
    QTest::addColumn<int>("status");
    // The start counts as inside the period and the end as outside: at 15:00 a start of 15:00
    // gives 3, while an end of 15:00 gives 4.
    QTest::newRow("start minute is running") << "'2026-12-14','15:00','2026-12-15','10:00',1" << 3;
    QTest::newRow("a minute before the start") << "'2026-12-14','15:01','2026-12-15','10:00',1" << 2;
    QTest::newRow("a later day") << "'2026-12-20','08:00','2026-12-21','10:00',1" << 2;
    QTest::newRow("end minute has ended") << "'2026-12-10','09:00','2026-12-14','15:00',1" << 4;
    QTest::newRow("a minute before the end") << "'2026-12-10','09:00','2026-12-14','15:01',1" << 3;
    QTest::newRow("ended yesterday") << "'2026-12-10','09:00','2026-12-13','23:59',1" << 4;
    QTest::newRow("offline in its period") << "'2026-12-10','09:00','2026-12-20','10:00',0" << 4;
    // A null switch counts as off, so the result is the same as for 0.
    QTest::newRow("empty online switch in its period") << "'2026-12-10','09:00','2026-12-20','10:00',null" << 4;
    // Both bounds are the current minute, and the end decides.
    QTest::newRow("start equals end") << "'2026-12-14','15:00','2026-12-14','15:00',1" << 4;
    QTest::newRow("empty start time is midnight") << "'2026-12-14','','2026-12-14','15:30',1" << 3;
    // A start still to come is weighed before the online switch: offline gives 4 only once the
    // period has begun.
    QTest::newRow("offline before its start") << "'2026-12-20','09:00','2026-12-21','10:00',0" << 2;
}

void LuckyDrawTest::statusTable()
{
    QFETCH(QString, values);
    QFETCH(int, status);
    // `values` is spliced in between the name and foundDate, so its five values must keep the
    // order of the columns named here.
    QVERIFY(LocalSql::run("insert into activity (id,name,startTime,raffleStart,endTime,raffleEnd,isOnline,foundDate) "
                          "values (1,'甲',"
        + values + ",'2026-12-01 09:00:00')"));
    const QJsonObject all = listed(1);
    QCOMPARE(all.value("total").toInt(), 1);
    QCOMPARE(all.value("data").toObject().value("0").toObject().value("activityStatus").toInt(), status);
    // Exactly one of the three filters may list the activity, and total must follow the filter as
    // well.
    for (int filter : { 2, 3, 4 }) {
        const QJsonObject reply = listed(filter);
        QCOMPARE(names(reply), filter == status ? QStringList { "甲" } : QStringList {});
        QCOMPARE(reply.value("total").toInt(), filter == status ? 1 : 0);
    }
}

// Takes one activity through its whole life. Each step builds on the rows the one before it left,
// so the steps cannot be reordered.
void LuckyDrawTest::createEditDelete()
{
    Xprinter x;
    // The first prize has no integral, and the second no prizeID or commodityAmount; all of these
    // must be stored as 0. The quote in the name must arrive unchanged.
    const QString created = R"({"name":"O'Brien 周年庆","startTime":"2026-12-14","endTime":"2026-12-20",
        "range":2,"raffleStart":"10:00","raffleEnd":"22:00","explain":"每人一次","checkPerson":"小李",
        "prize":{"0":{"name":"可乐","img":"a.png","amount":5,"probability":20,"prizeType":5,"prizeID":6,
        "commodityAmount":2},"1":{"name":"积分","img":"","amount":3,"probability":30,"prizeType":4,"integral":30}}})";
    QCOMPARE(x.insertActivity(json(created)).value("message").toString(), QStringLiteral("添加成功"));
    // A new activity starts offline, and foundDate is taken from the pinned clock.
    QCOMPARE(LocalSql::rows("select id,name,range,isOnline,foundDate from activity"),
        QStringList { "1|O'Brien 周年庆|2|0|2026-12-14 15:00:00" });
    QCOMPARE(LocalSql::rows("select name,amount,probability,activityID,prizeType,integral,prizeID,commodityAmount "
                            "from prize order by id"),
        (QStringList { "可乐|5|20|1|5|0|6|2", "积分|3|30|1|4|30|0|0" }));
    // Without this step the activity would count as 4 and the list of running ones below would be
    // empty.
    QCOMPARE(x.updateisOnline(json(R"({"id":1,"isOnline":1})")).value("message").toString(), QStringLiteral("修改成功"));
    // allAmount adds up the prizes: 5 + 3 = 8.
    QCOMPARE(listed(3).value("data").toObject().value("0").toObject().value("allAmount").toInt(), 8);

    // A full edit replaces the prizes (all given the edited activity, whatever an entry says);
    // the counters and unknown keys are not written.
    LocalSql::run("update activity set alreadyPrizeAmount = 4");
    const QString edit = R"({"id":1,"name":"新年","startTime":"2026-12-14","endTime":"2026-12-25","range":1,
        "raffleStart":"09:00","raffleEnd":"21:00","explain":"","checkPerson":"小王","alreadyPrizeAmount":0,
        "server":1,"prize":{"0":{"name":"自定义","img":"","amount":1,"probability":5,"prizeType":1,"activityID":77}}})";
    QCOMPARE(x.updateActivity(json(edit)).value("message").toString(), QStringLiteral("修改成功"));
    // The 4 set by hand outlives the 0 in the request, and isOnline keeps the 1 from the earlier
    // step.
    QCOMPARE(LocalSql::rows("select name,endTime,range,checkPerson,alreadyPrizeAmount,isOnline from activity"),
        QStringList { "新年|2026-12-25|1|小王|4|1" });
    QCOMPARE(LocalSql::rows("select name,activityID from prize"), QStringList { "自定义|1" });
    // A running activity's end day alone.
    QCOMPARE(x.updateActivity(json(R"({"id":1,"endTime":"2026-12-28"})")).value("status").toInt(), 200);
    QCOMPARE(one("select endTime from activity"), QStringLiteral("2026-12-28"));
    // A request without a prize list leaves the stored prizes as they are.
    QCOMPARE(one("select count(*) from prize"), QStringLiteral("1"));

    // A winner's record, added so that the deletion has a row to clear in prizeOrder too.
    LocalSql::run("insert into prizeOrder (username,prizename,prizeID,activityID) values ('a','b',0,1)");
    QCOMPARE(x.deleteActivity(1).value("message").toString(), QStringLiteral("删除成功"));
    // No count can be below 0, so a sum of 0 means that all three tables are empty.
    QCOMPARE(one("select (select count(*) from activity)+(select count(*) from prize)+"
                 "(select count(*) from prizeOrder)"),
        QStringLiteral("0"));
    QCOMPARE(LocalSql::column("select count(*) from sql"), QStringList { "0" }); // never mirrored
}

void LuckyDrawTest::editRefusalsChangeNothing_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    QTest::newRow("update without id") << "update" << R"({"name":"x"})" << "参数错误";
    QTest::newRow("online without id") << "online" << R"({"isOnline":0})" << "参数错误";
    QTest::newRow("unknown activity") << "online" << R"({"id":5,"isOnline":0})" << "修改失败，活动不存在";
    // February has no 30th day, so the text has the form of a date but names none.
    QTest::newRow("unreadable day") << "update" << R"({"id":1,"endTime":"2026-2-30"})" << "参数错误";
    QTest::newRow("range outside 1 to 3") << "update" << R"({"id":1,"range":7})" << "参数错误";
    // The entry has no prizeType.
    QTest::newRow("prize of no kind") << "update"
                                      << R"({"id":1,"startTime":"2026-12-14","prize":{"0":{"name":"x","amount":1}}})"
                                      << "奖品参数错误";
    // The list begins at "1"; entries must be numbered from "0" without a gap.
    QTest::newRow("insert with a prize list gap")
        << "insert"
        << R"({"name":"a","startTime":"2026-12-14","endTime":"2026-12-15","range":1,"raffleStart":"10:00",
             "raffleEnd":"11:00","explain":"","checkPerson":"","prize":{"1":{"prizeType":1,"amount":1}}})"
        << "奖品参数错误";
    QTest::newRow("insert with a negative amount")
        << "insert"
        << R"({"name":"a","startTime":"2026-12-14","endTime":"2026-12-15","range":1,"raffleStart":"10:00",
             "raffleEnd":"11:00","explain":"","checkPerson":"","prize":{"0":{"prizeType":1,"amount":-1}}})"
        << "奖品参数错误";
}

// One body for three slots: `slot` picks updateActivity or updateisOnline, and any other value
// means insertActivity. The dump is taken once the activity and prize are in, so it covers what a
// wrongly accepted edit would change.
void LuckyDrawTest::editRefusalsChangeNothing()
{
    QFETCH(QString, slot);
    QFETCH(QString, request);
    QFETCH(QString, message);
    QVERIFY(LocalSql::runAll({ activity(2), prize(1) }));
    const QString before = LocalSql::dump();
    Xprinter x;
    const QJsonObject reply = slot == "update" ? x.updateActivity(json(request))
        : slot == "online"                     ? x.updateisOnline(json(request))
                                               : x.insertActivity(json(request));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(LocalSql::dump(), before);
}

// A full edit whose new prizes cannot be written keeps the activity and its old prizes.
void LuckyDrawTest::failedFullEditKeepsThePrizes()
{
    // The trigger is created after the old prize is in, or it would refuse the setup itself. In
    // SQLite raise(abort) undoes just the failing statement, so whatever the edit wrote before the
    // new prize has to be rolled back by the edit.
    QVERIFY(LocalSql::runAll({ activity(2), prize(1),
        "create trigger refuse after insert on prize begin select raise(abort, 'refused'); end" }));
    const QString before = LocalSql::dump();
    const QJsonObject reply = Xprinter().updateActivity(json(R"({"id":1,"name":"改","startTime":"2026-12-14",
        "prize":{"0":{"name":"新","amount":1,"probability":5,"prizeType":1}}})"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump(), before);
}

void LuckyDrawTest::pagingAndNames()
{
    QStringList rows;
    // Activity i is found on day i of December, so id and foundDate rise together and the newest
    // is number 12. In name 3 no digit follows the percent sign, so the next arg() leaves it
    // alone.
    for (int i = 1; i <= 12; ++i)
        rows << QString("(%1,'%2','2026-12-01','00:00','2026-12-30','00:00',1,'2026-12-%3 09:00:00')")
                    .arg(i)
                    .arg(i == 3 ? QStringLiteral("100%_满减") : QStringLiteral("活动%1").arg(i))
                    .arg(i, 2, 10, QLatin1Char('0'));
    QVERIFY(LocalSql::run("insert into activity (id,name,startTime,raffleStart,endTime,raffleEnd,isOnline,foundDate) "
                          "values "
        + rows.join(',')));
    Xprinter x;
    // No limit: a default page of ten, newest first; page 0 is page 1.
    const QJsonObject first = x.selectActivity(json(R"({"activityStatus":1,"page":{"page":0}})"));
    QCOMPARE(first.value("total").toInt(), 12);
    QCOMPARE(names(first).size(), 10);
    QCOMPARE(names(first).first(), QStringLiteral("活动12"));
    // Page 2 skips ten of the twelve and holds the two oldest.
    const QJsonObject second = x.selectActivity(json(R"({"activityStatus":1,"page":{"page":2,"limit":10}})"));
    QCOMPARE(names(second), (QStringList { "活动2", "活动1" }));
    // The name's own "%" and "_" are taken literally; the hidden variant matches whole names.
    QCOMPARE(names(listed(1, R"(,"activityName":"%_")")), QStringList { "100%_满减" });
    QCOMPARE(names(listed(1, R"(,"activityName":"' or 1=1 --")")), QStringList {});
    // A search for part of a name would also find 活动10, 活动11 and 活动12.
    QCOMPARE(names(x.selectActivityById(json(R"({"activityStatus":3,"activityName":"活动1","page":{"limit":5}})"))),
        QStringList { "活动1" });
    // 5 is no known filter; it lists nothing instead of falling back to all.
    QCOMPARE(x.selectActivity(json(R"({"activityStatus":5})")).value("total").toInt(), 0);
}

// Each range with each kind of prize: the reply, the winner label, what the award wrote, and
// the counters of the activity and the prize.
void LuckyDrawTest::drawTable_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("effectSql");
    QTest::addColumn<QStringList>("effect");

    // For awards that must not touch the member card: it still has to show the balance 50 and 0
    // points afterwards.
    const QString card = "select balance,integral from userMember where id = 1";
    const QStringList untouched { "50|0" };
    const QString member = "姓名 张三 手机号 13800000000";
    QTest::newRow("anonymous custom") << 1 << 1 << "兑奖成功,请找小李兑换奖品" << "单人匿名" << card << untouched;
    QTest::newRow("members custom") << 2 << 1 << "兑奖成功,请找小李兑换奖品" << member << card << untouched;
    // The coupon sends the winner to 前台, not to the activity's checkPerson as the custom prize
    // does.
    QTest::newRow("tables coupon") << 3 << 3 << "兑奖成功,请找前台兑换奖品" << "桌台id5" << card << untouched;
    // An anonymous winner or a table has no member card to credit, so the reply names the prize
    // and who hands it over, and the balance stays.
    QTest::newRow("anonymous card at the counter")
        << 1 << 2 << "单人匿名，抽中会员卡面额100元成功，请找小李兑换奖品" << "单人匿名" << card << untouched;
    QTest::newRow("tables card at the counter")
        << 3 << 2 << "已为桌台id5，抽中会员卡面额100元成功，请找小李兑换奖品" << "桌台id5" << card << untouched;
    // 50 + 100 = 150. The 100 is booked as given (give) with nothing topped up or paid, on an
    // order marked free, and neither a payment nor a points record may appear.
    QTest::newRow("members card credited")
        << 2 << 2 << "已为姓名 张三 手机号 13800000000 充值100元成功" << member
        << "select m.balance,m.integral,r.top_up,r.give,o.pay_price,o.erase_price,o.is_free,"
           "(select count(*) from payRecord),(select count(*) from userMemberIntegral) from userMember m,"
           "memberCardRefillRecord r,orders o where m.id = 1 and r.member_id = 1 and o.id = r.order_id"
        << QStringList { "150|0|0|100|0|0|1|0|0" };
    QTest::newRow("anonymous points at the counter")
        << 1 << 4 << "单人匿名，抽中积分30成功，请找小李兑换奖品" << "单人匿名" << card << untouched;
    QTest::newRow("tables points at the counter")
        << 3 << 4 << "已为桌台id5，抽中积分面额30积分成功，请找小李兑换奖品" << "桌台id5" << card << untouched;
    // 0 + 30 = 30 points, with one record of type 7 beside them. The last column expects exactly
    // one entry in the table sql for the change of integral.
    QTest::newRow("members points credited")
        << 2 << 4 << "已为姓名 张三 手机号 13800000000 充值30积分成功" << member
        << "select m.integral,j.integral,j.type,(select count(*) from sql where value like "
           "'%update mirt_sync_userMember set integral%') from userMember m, userMemberIntegral j where m.id = 1 and "
           "j.member_id = 1"
        << QStringList { "30|30|7|1" };
    // Two colas go out free: the unit price stays 12.50 but the order's pay_price is 0. The stock
    // falls from 10 to 8 both in the commodity and in its inventory record.
    QTest::newRow("tables commodity given")
        << 3 << 5 << "兑奖成功,请找小李兑换奖品" << "桌台id5"
        << "select b.commodity_id,b.number,printf('%.2f',b.unit_price),o.is_free,o.status,o.pay_price,"
           "c.repertory,(select surplus from commodityInventoryRecord where id = 3) from userBuyRecord b, "
           "orders o, commodity c where o.id = b.order_id and c.id = 6"
        << QStringList { "6|2|12.50|1|1|0|8|8" };
}

void LuckyDrawTest::drawTable()
{
    QFETCH(int, range);
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(QString, label);
    QFETCH(QString, effectSql);
    QFETCH(QStringList, effect);
    QVERIFY(LocalSql::runAll({ activity(range), prize(type) }));
    const QJsonObject reply = draw(type);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(reply.value("status").toInt(), 200);
    // The winner's record holds the prizeID of the stored prize (2, 6 or 0), not the 7 sent with
    // the request.
    QCOMPARE(LocalSql::rows("select datetime,username,prizename,prizeID,activityID from prizeOrder"),
        QStringList { QString("2026-12-14 15:00:00|%1|奖品|%2|1").arg(label).arg(type == 2 ? 2 : type == 5 ? 6 : 0) });
    QCOMPARE(LocalSql::rows(effectSql), effect);
    // From 3 and 2 before the draw; the day is unchanged, so today's counter goes on.
    QCOMPARE(LocalSql::rows("select alreadyPrizeAmount,todayPrizeAmount,todayDate from activity"),
        QStringList { "4|3|2026-12-14" });
    // One prize moves from the 5 left to those already drawn.
    QCOMPARE(LocalSql::rows("select amount,alreadyPrizeAmount from prize"), QStringList { "4|1" });
}

void LuckyDrawTest::dayCounterAcrossMidnight()
{
    QVERIFY(LocalSql::runAll({ activity(1), prize(1) }));
    // Yesterday's 7 must not be carried over: the first draw today gives 1, not 8.
    LocalSql::run("update activity set todayDate = '2026-12-13', todayPrizeAmount = 7");
    QCOMPARE(draw(1).value("status").toInt(), 200);
    QCOMPARE(LocalSql::rows("select todayPrizeAmount,todayDate from activity"), QStringList { "1|2026-12-14" });
    QCOMPARE(draw(1).value("status").toInt(), 200);
    QCOMPARE(LocalSql::rows("select todayPrizeAmount,todayDate from activity"), QStringList { "2|2026-12-14" });
    // raffleStart is 10:00, yet a draw at 00:01 on the second day succeeds: the hour belongs to
    // the first day and is no daily opening time. The day counter starts again at 1, while the
    // total goes on to 3 + 3 = 6.
    SystemClock::pin(QDateTime(QDate(2026, 12, 15), QTime(0, 1)));
    QCOMPARE(draw(1).value("status").toInt(), 200);
    QCOMPARE(LocalSql::rows("select alreadyPrizeAmount,todayPrizeAmount,todayDate from activity"),
        QStringList { "6|1|2026-12-15" });
}

void LuckyDrawTest::drawRefusals_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    // A request that would win as things stand, so in the rows using it the setup alone causes the
    // refusal.
    const QString good = R"({"id":9,"activityID":1,"type":1,"prize":"奖品"})";
    QTest::newRow("none left") << "update prize set amount = 0" << good << "奖品数量不足";
    // The end is moved to the pinned minute itself, which already counts as over.
    QTest::newRow("ended") << "update activity set endTime = '2026-12-14', raffleEnd = '15:00'" << good
                           << "活动不在进行中，不能抽奖";
    QTest::newRow("offline") << "update activity set isOnline = 0" << good << "活动不在进行中，不能抽奖";
    // The kind must be a JSON number; the text "1" is refused although prize 9 is of kind 1.
    QTest::newRow("kind as text") << "" << R"({"id":9,"activityID":1,"type":"1"})" << "参数错误";
    QTest::newRow("kind not the prize's") << "" << R"({"id":9,"activityID":1,"type":4})" << "参数错误";
    // Prize 9 exists but belongs to activity 1, so its id alone is not enough.
    QTest::newRow("prize of another activity") << "" << R"({"id":9,"activityID":2,"type":1})" << "奖品不存在";
    // The venue has commodity 6 but no 60. The kinds agree here, so the draw gets as far as
    // looking for the commodity.
    QTest::newRow("commodity gone") << "update prize set prizeType = 5, prizeID = 60"
                                    << R"({"id":9,"activityID":1,"type":5})" << "奖品商品不存在";
}

void LuckyDrawTest::drawRefusals()
{
    QFETCH(QString, setup);
    QFETCH(QString, request);
    QFETCH(QString, message);
    QVERIFY(LocalSql::runAll({ activity(2), prize(1) }));
    // Some rows need no setup, and their empty text is not run as a statement. The dump below
    // comes after the setup, so that change is not taken for one made by the draw.
    if (!setup.isEmpty())
        QVERIFY(LocalSql::run(setup));
    const QString before = LocalSql::dump();
    const QJsonObject reply = Xprinter().exchangePrize(json(request));
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump(), before);
}

// The record refused after the award: no sale, no credit, no counter moved.
void LuckyDrawTest::awardRefusedHalfWayLeavesNothing_data()
{
    // The kinds whose award writes rows of its own: with range 2 the card and the points are
    // credited to the member, and the commodity is sold out of stock.
    QTest::addColumn<int>("type");
    QTest::newRow("card") << 2;
    QTest::newRow("points") << 4;
    QTest::newRow("commodity") << 5;
}

void LuckyDrawTest::awardRefusedHalfWayLeavesNothing()
{
    QFETCH(int, type);
    // The trigger stops the insert of the winner's record. The draw must then take back the award
    // as well, and the dump below would show a leftover credit, sale or counter.
    QVERIFY(LocalSql::runAll({ activity(2), prize(type),
        "create trigger refuse before insert on prizeOrder begin select raise(abort, 'refused'); end" }));
    const QString before = LocalSql::dump();
    const QJsonObject reply = draw(type);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("抽奖失败"));
    QCOMPARE(LocalSql::dump(), before);
}

void LuckyDrawTest::seededMemberPick()
{
    // pick() spreads a 32-bit value evenly over the places by value × count / 2^32, rounded down.
    // The largest value times 5 stays just below 5 and gives 4, so the result cannot run past the
    // end. With two places the border is 0x80000000, which gives 1, and the value below it gives
    // 0.
    QCOMPARE(PrizeDraw::pick(0, 5), 0);
    QCOMPARE(PrizeDraw::pick(0xFFFFFFFFu, 5), 4);
    QCOMPARE(PrizeDraw::pick(0x80000000u, 2), 1);
    QCOMPARE(PrizeDraw::pick(0x7FFFFFFFu, 2), 0);

    // Five active cards (and a retired one, never drawn); the seeded generator's values pick.
    QVERIFY(LocalSql::runAll({ activity(2), prize(1),
        "insert into user (id,name,tel) values (12,'乙','2'),(13,'丙','3'),(14,'丁','4'),(15,'戊','5'),(16,'己','6')",
        "insert into userMember (id,user_id,type,status) values (2,12,1,1),(3,13,2,1),(4,14,1,0),(5,15,1,1),"
        "(6,16,4,1)", "update prize set amount = 10" }));
    // The active cards by rising id: 1, 2, 3, 5 and 6. 丁 has the retired card 4 and takes no
    // place, so the count is 5.
    const QStringList order { "张三", "乙", "丙", "戊", "己" };
    // Two generators with one seed: the first feeds the draws, the second foretells them. They
    // stay in step only if each draw takes exactly one value.
    QRandomGenerator seeded(20261214);
    QRandomGenerator expected(20261214);
    // The lambda holds `seeded` by reference, so it may be used only until this function returns;
    // cleanup() removes it.
    PrizeDraw::setRandomSource([&] { return seeded.generate(); });
    QStringList drawn, wanted;
    // Six draws need more than the 5 prizes that prize() gives, hence the amount of 10 set above.
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(draw(1).value("status").toInt(), 200);
        // Widened to 64 bits first, as a 32-bit product would lose the high half that holds the
        // place.
        wanted << order.at(int((quint64(expected.generate()) * 5) >> 32));
    }
    // A label reads "姓名 乙 手机号 2", so the second word is the name.
    for (const QString &label : LocalSql::column("select username from prizeOrder order by id"))
        drawn << label.section(' ', 1, 1);
    QCOMPARE(drawn, wanted);
}

void LuckyDrawTest::notReachedRemotelyNorHiddenSlotByThePage()
{
    // The table is filled first, as looking for commands in an empty one would prove nothing.
    RemoteCommands::fill(Remote::CommandTable::instance());
    for (const char *command : { "insertActivitys", "updateActivitys", "updateisOnlines", "deleteActivitys",
             "selectActivitys", "selectActivityByIds", "insertPrizes", "deletePrizes", "selectPrizes",
             "exchangePrizes" })
        QVERIFY2(!Remote::CommandTable::instance().route("xprinter", QString::fromLatin1(command)), command);
    for (const ShellChannels::Channel &c : ShellChannels::channels()) {
        if (c.id != QLatin1String("xprinter"))
            continue;
        QStringList reached;
        for (const ShellChannels::Operation &op : ShellChannels::operations(c))
            reached << op.slot;
        // These two show that the list of operations is filled, so the absence checked below means
        // something.
        QVERIFY(reached.contains("exchangePrize"));
        QVERIFY(reached.contains("selectActivity"));
        // The slot can be called from C++, as pagingAndNames does, but the page must not be
        // offered it.
        QVERIFY(!reached.contains("selectActivityById"));
    }
}

// Supplies main(), which creates the application object and runs the class, so this test is a
// program of its own. The moc include belongs after the class definition, which the generated code
// needs in full.
QTEST_MAIN(LuckyDrawTest)
#include "LuckyDrawTest.moc"
