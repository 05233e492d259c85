/*
 * Checks the bill's money handling and its record lists by running BillingRecord against a local
 * test database. A typical test takes one data row, seeds billingRecord and payRecord, makes the
 * call directly or through WebsocketC as a remote terminal, and compares the reply with what the
 * tables then hold. Requests that must be refused are checked by comparing a database dump from
 * before the call with one from after it. The database is built once and emptied before every row,
 * so rows share no bills. The pinned clock, the scripted cashier answer and the log of questions
 * asked are shared by all tests and set back at the same point.
 */
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/PrepaymentRefund.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "services/CashierQuestion.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/PageRefunds.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <cmath>

namespace {

// Expected values repeat this moment as plain text ("2026-03-18 15:20:00" in the pay rows) and the
// business-day rows of lists() are built around it, so moving it means changing those too.
const QDateTime kNow(QDate(2026, 3, 18), QTime(15, 20, 0));
// Given back for every question until changed; init() sets it to the confirming answer, and
// payBalance() replaces it with its row's own.
QString s_answer;
// Holds the text of each question in turn, so a test can prove that nothing was asked as well as
// that something was.
QStringList s_asked;

// Takes the place of the cashier's dialog through CashierQuestion::show. The first and third
// arguments are ignored: the scripted answer comes back whatever choices were offered.
QString answer(const QString &, const QString &text, const QStringList &)
{
    s_asked << text;
    return s_answer;
}

// Text that is not a valid JSON object gives an empty object, so a typing slip in a row's request
// shows up as an unexpected reply and not as a parse error.
QJsonObject json(const char *text)
{
    // QByteArray takes the text as it stands, so the Chinese characters in requests must already
    // be UTF-8.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// QJsonObject keeps its keys sorted, so the text is stable and can be compared with a literal
// whose keys are in alphabetical order.
QString compact(const QJsonValue &value)
{
    // Arrays need their own branch: toObject() on an array yields an empty object, which would
    // print as "{}" whatever the array held.
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

// A missing key gives "-" while a zero gives "0.00", which lets payShow() tell "no deduction
// offered" from "a deduction of nothing".
QString cents(const QJsonValue &value)
{
    return value.isUndefined() ? QStringLiteral("-") : Money::fixed(value.toDouble());
}

QString value(const QString &sql)
{
    // Further rows are ignored, so queries that look for the newest pay row need their own "order
    // by id desc".
    const QStringList v = LocalSql::column(sql);
    return v.isEmpty() ? QString() : v.first();
}

// The reply's "status" and "message" alone.
QString head(const QJsonObject &reply)
{
    // toInt() gives 0 for a status that is missing or not a number, so such a reply reads "0 ..."
    // and matches no expected text.
    return QString::number(reply.value("status").toInt()) + ' ' + reply.value("message").toString();
}

} // namespace

// Record lists and the payment view of a bill; prepayments, payouts and refunds on a running
// bill, with the cashier's questions answered here and a pinned clock.
class BalancesTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: initTestCase runs once at the start, init before every
    // data row, cleanupTestCase once at the end. A slot ending in _data fills the table for the
    // slot of the same name without the ending.
    void initTestCase();
    void init();
    void cleanupTestCase();

    void payShow_data();
    void payShow();
    void lists_data();
    void lists();
    void listRowForms();
    void chargeInfo();

    void payBalance_data();
    void payBalance();
    void failingPayRowKeepsThePrepaidTotal();
    void settledRecordTakesNoMoney_data();
    void settledRecordTakesNoMoney();
    void returnPayBalance_data();
    void returnPayBalance();
    void returnBalance_data();
    void returnBalance();
    void givingBackOnce_data();
    void givingBackOnce();
    void refundSpread_data();
    void refundSpread();

private:
    // Kept out of the slots section, because Qt Test would otherwise treat it as a test.
    QJsonObject remote(const QString &signal, const QJsonObject &data);
    // Owned from initTestCase() to cleanupTestCase(); the tests in between work on the database
    // built through it.
    std::unique_ptr<TestAppDir> m_dir;
};

// Sets up what lasts for the whole class. A failed QVERIFY here makes Qt Test skip the test
// functions, so none of them runs without a database.
void BalancesTest::initTestCase()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    // The same id as the stadium row that init() inserts; the two have to be changed together.
    g_strStadiumId = QStringLiteral("7");
    g_bHasRemoteClient = true;
    // The command table is a single shared instance and must be filled before remote() sends its
    // first command.
    RemoteCommands::fill(Remote::CommandTable::instance());
    // From here on a question goes to answer() and no dialog has to be clicked while the tests
    // run.
    CashierQuestion::show = answer;
}

// Brings the tables and the shared state back to a known start before each data row, so a row may
// reuse ids such as 41 and its outcome does not depend on the rows before it.
void BalancesTest::init()
{
    SystemClock::pin(kNow);
    // Confirming is the default, so tests that make payouts without setting an answer, such as
    // givingBackOnce(), get past the question.
    s_answer = QStringLiteral("确定");
    s_asked.clear();
    // The trigger goes first: failingPayRowKeepsThePrepaidTotal() leaves it behind, and it would
    // abort every later insert into payRecord. The stadium row is deleted before it is inserted
    // again with the same id. Clearing the sql table lets tests count what a single booking adds
    // to it.
    QVERIFY(LocalSql::runAll({ "drop trigger if exists refuse", "delete from billingRecord",
        "delete from payRecord", "delete from userBuyRecord", "delete from userMember",
        "delete from userMemberLevel", "delete from chargeSetting", "delete from chargeRule",
        "delete from online_pay_order_record", "delete from stadium",
        "insert into stadium (id,name,openTime,closeTime) values (7,'测试球房','10','0')", "delete from sql",
        "delete from error" }));
}

// The question hook and the clock belong to the whole process, so they are handed back here;
// otherwise a test class run later in the same program would still get this one's answers and its
// fixed time.
void BalancesTest::cleanupTestCase()
{
    CashierQuestion::show = nullptr;
    SystemClock::release();
    m_dir.reset();
}

// Sends a command along the path a remote terminal uses, where the tests otherwise call
// BillingRecord directly. The session is opened again on each call, so a test needs no login step
// of its own.
QJsonObject BalancesTest::remote(const QString &signal, const QJsonObject &data)
{
    // The venue's app, logged in as the owner.
    RemoteCaller::openSession("app-1", RemoteCaller::Account { 1, 1, 0, true, {} });
    // The id "app-1" has to be the one the session was opened under, since it is what ties the
    // command to that account.
    const QJsonObject reply
        = WebsocketC::instance()->fsend("billingRecord", signal, data, WebsocketC::App, "app-1", true);
    // Just the two fields that head() reads are passed on; a test that needs the reply's data
    // cannot get it from here.
    return QJsonObject { { "status", reply.value("status") }, { "message", reply.value("message") } };
}

// Where a member pays, the expected figures satisfy stillPay = total - paid - deduction. For the
// first row that is 80 - 0 - 50 = 30; for the second 80 - 10 - 50 = 20. A row for a refused
// request puts the status and message in the expected column instead.
void BalancesTest::payShow_data()
{
    QTest::addColumn<int>("balance"); // -1: no member
    QTest::addColumn<QString>("levelFlags"); // play,serve,comm
    QTest::addColumn<QString>("fees"); // site,serve,buy[,comm: purchases booked outside the price]
    QTest::addColumn<double>("paid");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected"); // stillPay deduction total

    QTest::newRow("balance 50 of 80") << 50 << "1,1,1"
                                      << "80,0,0" << 0.0 << R"({"id":41})"
                                      << "30.00 50.00 80.00";
    QTest::newRow("10 paid in advance") << 50 << "1,1,1"
                                        << "80,0,0" << 10.0 << R"({"id":41})"
                                        << "20.00 50.00 80.00";
    // The deduction stops at what is still owed: of a balance of 100 just 80 - 10 = 70 is used,
    // and 30 stays on the card.
    QTest::newRow("balance covers the rest") << 100 << "1,1,1"
                                             << "80,0,0" << 10.0 << R"({"id":41})"
                                             << "0.00 70.00 80.00";
    // The third flag is 0, so the card may pay the table fee of 60 but not the purchases of 20.
    // With 10 paid in advance, 80 - 10 - 60 leaves 10 to pay although the balance would have
    // covered it.
    QTest::newRow("purchases not on the card") << 100 << "1,1,0"
                                               << "60,0,20" << 10.0 << R"({"id":41})"
                                               << "10.00 60.00 80.00";
    // The discount applies to the table fee and not to the service fee: 80 * 0.8 + 10 = 74, which
    // the balance covers in full.
    QTest::newRow("discounted table fee") << 100 << "1,1,1"
                                          << "80,10,0" << 0.0 << R"({"id":41,"discount_id":3,"discount":0.8})"
                                          << "0.00 74.00 74.00";
    // More was paid in advance than the bill comes to, so stillPay goes below zero (80 - 90 = -10)
    // and is not cut off at 0, while nothing is deducted from the card.
    QTest::newRow("paid in advance beyond the bill") << 100 << "1,1,1"
                                                     << "80,0,0" << 90.0 << R"({"id":41})"
                                                     << "-10.00 0.00 80.00";
    // Purchases in the fourth part count towards the total but the card does not pay them, even
    // with all three flags set: 60 is deducted and 20 stays to pay.
    QTest::newRow("purchases outside the price") << 100 << "1,1,1"
                                                 << "60,0,0,20" << 0.0 << R"({"id":41})"
                                                 << "20.00 60.00 80.00";
    // Two limits meet here. The flags let the card pay the table fee of 50, but the balance is 40,
    // so 40 is deducted and 80 - 40 = 40 is left.
    QTest::newRow("purchases outside the price, balance short") << 40 << "1,1,0"
                                                               << "50,0,10,20" << 0.0 << R"({"id":41})"
                                                               << "40.00 40.00 80.00";
    // Without a member there is no deduction at all, hence "-", and what is left is 60 + 5 + 20 -
    // 10 = 75.
    QTest::newRow("no member, purchases outside the price") << -1 << ""
                                                            << "60,0,5,20" << 10.0 << R"({"id":41})"
                                                            << "75.00 - 85.00";
    QTest::newRow("no member") << -1 << ""
                               << "80,0,0" << 10.0 << R"({"id":41})"
                               << "70.00 - 80.00";
    // The discount arrives as text and still counts: 80 * 0.8 + 5 - 10 = 59. Without a member the
    // total stays at the undiscounted 85, unlike the member's row above, whose total is the
    // discounted 74.
    QTest::newRow("no member, discounted")
        << -1 << ""
        << "80,5,0" << 10.0 << R"({"id":41,"discount_id":3,"discount":"0.8"})"
        << "59.00 - 85.00";
    // The seeded record is always 41, so asking for 42 finds nothing.
    QTest::newRow("no such record") << -1 << ""
                                    << "80,0,0" << 0.0 << R"({"id":42})"
                                    << "400 查询失败";
}

// Seeds one record, with a member only when the row gives a balance, then compares the three
// figures of the payment view in a single string.
void BalancesTest::payShow()
{
    QFETCH(int, balance);
    QFETCH(QString, levelFlags);
    QFETCH(QString, fees);
    QFETCH(double, paid);
    QFETCH(QString, request);
    QFETCH(QString, expected);

    const QStringList fee = fees.split(',');
    // Rows with three fee parts have no fourth element; value() with a default reads it as "0",
    // where fee[3] would be out of range.
    const QString comm = fee.value(3, QStringLiteral("0"));
    // As the cost pass books it: the price leaves out the purchases in `comm`.
    const double price = fee[0].toDouble() + fee[1].toDouble() + fee[2].toDouble();
    // The order of the arg() calls matters: each one fills the lowest markers still open, so the
    // call with four strings takes %3 to %6 and paid takes %7. Member id 5 leads to the userMember
    // row inserted below, which leads to level 2; id 0 means no member.
    QVERIFY(
        LocalSql::run(QString("insert into billingRecord (id,type,member_id,price,site_use_fee,serve_price,"
                              "buy_fee,comm,already_pay_price) values (41,0,%1,%2,%3,%4,%5,%6,%7)")
                          .arg(balance < 0 ? 0 : 5)
                          .arg(price)
                          .arg(fee[0], fee[1], fee[2], comm)
                          .arg(paid)));
    if (balance >= 0) {
        const QStringList flags = levelFlags.split(',');
        QVERIFY(LocalSql::runAll(
            { QString("insert into userMemberLevel (id,play_status,serve_status,comm_status) "
                      "values (2,%1,%2,%3)")
                    .arg(flags[0], flags[1], flags[2]),
                QString("insert into userMember (id,level_id,balance) values (5,2,%1)").arg(balance) }));
    }
    const QJsonObject reply = BillingRecord().billingRecordPayShow(json(request.toUtf8().constData()));
    // A row meant to succeed cannot slip through here: its expected text holds three amounts and
    // never equals a status and message.
    if (reply.value("status").toInt() != 200) {
        QCOMPARE(head(reply), expected);
        return;
    }
    QCOMPARE(reply.value("message").toString(), QString("查询成功"));
    const QJsonObject data = reply.value("data").toObject();
    QCOMPARE(cents(data.value("stillPay")) + ' ' + cents(data.value("deduction")) + ' '
            + cents(data.value("total")),
        expected);
    QCOMPARE(cents(data.value("already_pay_price")), Money::fixed(paid));
    // The view reports purchases inside and outside the price as one figure; for "60,0,5,20" that
    // is 5 + 20 = 25.
    QCOMPARE(cents(data.value("buy_fee")), Money::fixed(fee[2].toDouble() + comm.toDouble()));
}

// The type column has two meanings. For the two period lists 9 asks for everything, -1 for the
// given start and end, and 1 for the current business day; for userBuyRecord it is the id of the
// record whose purchases are wanted.
void BalancesTest::lists_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("ids");

    QTest::newRow("all records") << "billingRecordList" << 9 << ""
                                 << ""
                                 << "1,2,3,4";
    // Both ends matter: record 3 starts at exactly 10:00:00 on the 18th, the end of the window,
    // and is still listed. Record 1, of the 10th, lies before the window.
    QTest::newRow("records of given times") << "billingRecordList" << -1 << "2026-03-17 00:00:00"
                                            << "2026-03-18 10:00:00"
                                            << "2,3";
    // The stadium opens at 10 and the clock stands at 15:20, so the day begins at 10:00 on the
    // 18th. Record 3 starts on that very second and counts; record 2, from the evening before,
    // does not.
    QTest::newRow("records of today's business day") << "billingRecordList" << 1 << ""
                                                     << ""
                                                     << "3,4";
    // An empty result is a success with no entries, not an error.
    QTest::newRow("records of an empty window") << "billingRecordList" << -1 << "2020-01-01 00:00:00"
                                                << "2020-01-02 00:00:00"
                                                << "";
    // Walk-in purchases are those with billing_record_id 0. Purchase 12 is one of them but is
    // marked refunded, so 11 and 13 remain.
    QTest::newRow("walk-in purchases, refunded left out") << "visitorBuyRecord" << 9 << ""
                                                          << ""
                                                          << "11,13";
    QTest::newRow("walk-in purchases of given times") << "visitorBuyRecord" << -1 << "2026-03-18 00:00:00"
                                                      << "2026-03-18 23:59:59"
                                                      << "13";
    // Purchase 22 is refunded and still listed, since this list keeps refunds where the walk-in
    // list drops them.
    QTest::newRow("purchases of a record, refunded kept") << "userBuyRecord" << 2 << ""
                                                          << ""
                                                          << "21,22";
    QTest::newRow("purchases of a record without any") << "userBuyRecord" << 4 << ""
                                                       << ""
                                                       << "";
}

// One fixed set of records and purchases serves every row; the operation column picks the method
// to call, and the ids are compared in the order they are returned.
void BalancesTest::lists()
{
    QFETCH(QString, operation);
    QFETCH(int, type);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, ids);

    QVERIFY(LocalSql::runAll({
        "insert into billingRecord (id,start) values (1,'2026-03-10 12:00:00'),(2,'2026-03-17 20:00:00'),"
        "(3,'2026-03-18 10:00:00'),(4,'2026-03-18 15:00:00')",
        "insert into userBuyRecord (id,billing_record_id,is_refund,buy_time) values "
        "(11,0,0,'2026-03-16 11:00:00'),(12,0,1,'2026-03-18 11:00:00'),(13,0,0,'2026-03-18 12:00:00'),"
        "(21,2,0,'2026-03-17 21:00:00'),(22,2,1,'2026-03-17 21:30:00'),(23,3,0,'2026-03-18 11:00:00')",
    }));
    BillingRecord record;
    const QJsonObject reply = operation == "billingRecordList" ? record.billingRecordList(type, start, end)
        : operation == "visitorBuyRecord"                      ? record.visitorBuyRecord(type, start, end)
                                                               : record.userBuyRecord(type);
    QCOMPARE(head(reply), QString("200 查询成功！"));
    const QJsonObject data = reply.value("data").toObject();
    QStringList got;
    // The entries sit under the keys "0", "1" and so on, so they are fetched by number; a gap in
    // the numbering would show as an empty id. Going through QVariant matters because the id is a
    // number in some lists and text in others, and toString() on a numeric QJsonValue gives an
    // empty string.
    for (int i = 0; i < data.size(); ++i)
        got << data.value(QString::number(i)).toObject().value("id").toVariant().toString();
    QCOMPARE(got.join(','), ids);
}

// Pins the exact JSON of one entry per list, including whether a value is a number or text, which
// the id comparison in lists() does not notice.
void BalancesTest::listRowForms()
{
    QVERIFY(LocalSql::runAll({
        "insert into billingRecord "
        "(id,number,type,start,\"end\",start_admin_id,price,site_use_fee,round_amount,"
        "buy_fee,already_pay_price) values (1,8,0,'2026-03-18 10:00:00','', '小王',58.3,50.5,0.5,8,20),"
        "(2,9,7,'2026-03-18 11:00:00','2026-03-18 12:00:00','小王',0,0,0,0,0)",
        "insert into userBuyRecord (id,billing_record_id,commodity_name,number,unit_price,total_price,is_pay,"
        "buy_time) values (5,1,'可乐',2,12.5,25,0,'2026-03-18 10:10:00'),(6,0,'矿泉水',1,100,100,1,"
        "'2026-03-18 10:20:00')",
    }));
    BillingRecord record;
    const QJsonObject records = record.billingRecordList(9, "", "").value("data").toObject();
    // The table fee is shown without the rounding amount: 50.5 - 0.5 = 50. The price stays at
    // 58.3. Type 0 is shown as the unpaid label and, in the next check, type 7 as the paid one.
    QCOMPARE(compact(records.value("0")),
        QString(R"({"already_pay_price":20,"buy_fee":8,"end":"","end_admin_id":"","id":1,"number":8,)"
                R"("price":58.3,"site_use_fee":50,"start":"2026-03-18 10:00:00","start_admin_id":"小王",)"
                R"("type":"未支付"})"));
    QCOMPARE(records.value("1").toObject().value("type").toString(), QString("已支付"));
    // In a record's own purchase list every value is text, even the number and the prices.
    QCOMPARE(compact(record.userBuyRecord(1).value("data").toObject().value("0")),
        QString(R"({"buy_time":"2026-03-18 10:10:00","commodity_name":"可乐","id":"5","is_pay":"未支付",)"
                R"("number":"2","total_price":"25","unit_price":"12.5"})"));
    // The walk-in list gives id, number and prices as JSON numbers instead, so the two purchase
    // lists cannot share one expected form.
    QCOMPARE(compact(record.visitorBuyRecord(9, "", "").value("data").toObject().value("0")),
        QString(R"({"buy_time":"2026-03-18 10:20:00","commodity_name":"矿泉水","id":6,"is_pay":"已支付",)"
                R"("number":1,"total_price":100,"unit_price":100})"));
    QCOMPARE(head(record.payType()), QString("200 查询成功！"));
    QCOMPARE(record.payType().value("data").toObject().size(), 6);
}

// Records lead to charge settings through charge_id, and the text describes the settings. Records
// 1 and 4 share setting A, 2 uses B and 3 uses C.
void BalancesTest::chargeInfo()
{
    QVERIFY(LocalSql::runAll({
        "insert into chargeSetting (id,name,section_type,exceed_type,exceed_min_1,exceed_min_2,starting_time,"
        "starting_fare) values (1,'A',1,1,0,0,10,5),(2,'B',1,2,5,30,0,0),(3,'C',2,1,0,0,0,0)",
        "insert into chargeRule (set_id,section_time,price) values (1,0,30),(1,1,99),(2,1,12.5)",
        "insert into billingRecord (id,charge_id) values (1,1),(2,2),(3,3),(4,1)",
    }));
    BillingRecord record;
    // Two records with the same setting give one description, not two. Setting A has rules at 30
    // and 99, and the text quotes the 30.
    QCOMPARE(record.chargeInfo("1,4"),
        QString("按小时计费:A;首个小时按小时计费;一小时/"
                "30元消费超出1小时，按实际分钟数计费;开单后10分钟之内按5元计费;"));
    // Setting C has section type 2 and adds nothing, so the text is B's alone. Its exceed type 2
    // brings in both limits, 5 and 30 minutes, where A's type 1 names none.
    QCOMPARE(record.chargeInfo("2,3"),
        QString("按小时计费:B;首个小时按分钟计费;一小时/"
                "12.5元消费超出1小时，按超出分钟数区间计费，5分钟之内免费，"
                "超过5分钟至30分钟按30分钟计费，超过30分钟按60分钟计费;开单后0分钟之内按0元计费;"));
    QCOMPARE(record.chargeInfo("3"), QString());
    // An id list that is not made of plain numbers gives an empty text, and not the descriptions
    // that its always-true condition would select.
    QCOMPARE(record.chargeInfo("1) or (1=1"), QString());
}

// Each row acts on record 41, which holds 30 in advance and belongs to order 501. An empty prepaid
// column marks a request that must leave the database as it was, whatever its reply status says.
void BalancesTest::payBalance_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("fromRemote");
    QTest::addColumn<QString>("cashier"); // the answer to a question, "-" when none may be asked
    QTest::addColumn<QString>("prepaid"); // already_pay_price after; empty when nothing is written
    QTest::addColumn<QString>("row"); // pay_type|money|type|status|is_online_pay|source

    // The amount may come as text: 30 + 20.50 = 50.50. In the pay row a prepayment has status 0
    // and a payout status 1, while both have type 1.
    QTest::newRow("prepayment") << R"({"id":41,"price":"20.50","type":3})"
                                << "200 请求成功！" << false << "-"
                                << "50.50"
                                << "3|20.5|1|0|0|0";
    // Qt writes a double with six significant digits unless told otherwise, which would make this
    // 987654. The row fails if the cents are lost on the way into either table.
    QTest::newRow("large prepayment keeps its cents") << R"({"id":41,"price":987654.32,"type":3})"
                                                      << "200 请求成功！" << false << "-"
                                                      << "987684.32"
                                                      << "3|987654.32|1|0|0|0";
    QTest::newRow("prepayment above 1,000,000") << R"({"id":41,"price":1000000.01,"type":3})"
                                                << "400 请求失败！" << false << "-"
                                                << ""
                                                << "";
    // An amount finer than a cent is refused as it stands and not rounded to one.
    QTest::newRow("prepayment of three decimals") << R"({"id":41,"price":50.005,"type":3})"
                                                  << "400 请求失败！" << false << "-"
                                                  << ""
                                                  << "";
    // A negative price is a payout: the cashier is asked once, 30 - 10 = 20 stays on the record,
    // and the pay row keeps the minus sign.
    QTest::newRow("payout confirmed") << R"({"id":41,"price":-10,"type":3})"
                                      << "200 请求成功！" << false << "确定"
                                      << "20.00"
                                      << "3|-10.0|1|1|0|0";
    // The limit is inclusive, so exactly what was prepaid can be paid out.
    QTest::newRow("payout of all prepaid") << R"({"id":41,"price":-30,"type":1})"
                                           << "200 请求成功！" << false << "确定"
                                           << "0.00"
                                           << "1|-30.0|1|1|0|0";
    // The venue's fixed code is money taken and given back by hand, as 微信 by hand.
    QTest::newRow("payout by the fixed code") << R"({"id":41,"price":-10,"type":6})"
                                              << "200 请求成功！" << false << "确定"
                                              << "20.00"
                                              << "6|-10.0|1|1|0|0";
    // Declining is answered with status 200 as well, so the status alone does not tell a caller
    // that money has moved.
    QTest::newRow("payout refused at the question") << R"({"id":41,"price":-10,"type":3})"
                                                    << "200 已取消" << false << "取消"
                                                    << ""
                                                    << "";
    // The refusal comes without a question; no dialog may open at the counter for a command sent
    // from elsewhere.
    QTest::newRow("payout from a remote terminal") << R"({"id":41,"price":-10,"type":3})"
                                                   << "400 该操作只能在收银台电脑上进行" << true << "-"
                                                   << ""
                                                   << "";
    QTest::newRow("prepayment from a remote terminal") << R"({"id":41,"price":5,"type":3})"
                                                       << "200 请求成功！" << true << "-"
                                                       << "35.00"
                                                       << "3|5.0|1|0|0|0";
    // One cent above the 30 held is refused before the cashier is asked.
    QTest::newRow("payout beyond the prepaid total") << R"({"id":41,"price":-30.01,"type":3})"
                                                     << "400 退费金额不能大于预付金额" << false << "-"
                                                     << ""
                                                     << "";
    // Here the question does come first: the confirming answer is set, one question is expected,
    // and the request is then turned down with status 200 and an error text.
    QTest::newRow("return with a negative amount")
        << R"({"id":41,"price":-5,"type":3,"is_return":1})"
        << "200 请求失败，参数错误，错误代码web266" << false << "确定"
        << ""
        << "";
    // Money the smart screen took itself is its own sender's word alone.
    QTest::newRow("smart-screen payment claimed at the counter")
        << R"({"id":41,"price":8,"type":3,"source":1,"order_id":"N1"})"
        << "400 您无此操作权限" << false << "-"
        << ""
        << "";
    // Paid by the customer's payment code: the transaction is this bill's order's, paid, for
    // what is booked, and booked once.
    QTest::newRow("by payment code") << R"({"id":41,"price":20,"type":5,"is_online_pay":1,"online_id":70001})"
                                     << "200 请求成功！" << false << "-"
                                     << "50.00"
                                     << "5|20.0|1|0|1|0";
    // The online payment was for 20.00, and a difference of one cent is enough to refuse it.
    QTest::newRow("by payment code, another amount")
        << R"({"id":41,"price":19.99,"type":5,"is_online_pay":1,"online_id":70001})"
        << "400 在线支付金额与实付金额不符" << false << "-"
        << ""
        << "";
    // Transaction 70002 is paid but belongs to order 777, while record 41 belongs to 501.
    QTest::newRow("by payment code, another order's payment")
        << R"({"id":41,"price":20,"type":5,"is_online_pay":1,"online_id":70002})"
        << "400 在线支付不属于该订单" << false << "-"
        << ""
        << "";
    // Transaction 70003 has the right order and amount but its status is 1, where the accepted one
    // has 8.
    QTest::newRow("by payment code, not paid yet")
        << R"({"id":41,"price":20,"type":5,"is_online_pay":1,"online_id":70003})"
        << "400 在线支付未成功，请刷新支付状态" << false << "-"
        << ""
        << "";
    // An id with no online payment at all gets the same reply as one that is not paid yet.
    QTest::newRow("by payment code, unknown transaction")
        << R"({"id":41,"price":20,"type":5,"is_online_pay":1,"online_id":79999})"
        << "400 在线支付未成功，请刷新支付状态" << false << "-"
        << ""
        << "";
    // Transaction 70004 would match in order, amount and status, but the seeded pay row of record
    // 40 already carries it.
    QTest::newRow("by payment code, booked before")
        << R"({"id":41,"price":20,"type":5,"is_online_pay":1,"online_id":70004})"
        << "400 该在线支付已入账，勿重复收款" << false << "-"
        << ""
        << "";
    QTest::newRow("pay type 0") << R"({"id":41,"price":5,"type":0})"
                                << "400 请求失败！" << false << "-"
                                << ""
                                << "";
    // Text that merely starts with a number is refused; it is not read as 5.
    QTest::newRow("unreadable amount") << R"({"id":41,"price":"5元","type":3})"
                                       << "400 请求失败！" << false << "-"
                                       << ""
                                       << "";
    QTest::newRow("no such record") << R"({"id":42,"price":5,"type":3})"
                                    << "400 请求失败！" << false << "-"
                                    << ""
                                    << "";
}

// Runs one request, directly or as a terminal, and checks the reply, the number of questions and
// then either an unchanged database or the new total and pay row.
void BalancesTest::payBalance()
{
    QFETCH(QString, request);
    QFETCH(QString, reply);
    QFETCH(bool, fromRemote);
    QFETCH(QString, cashier);
    QFETCH(QString, prepaid);
    QFETCH(QString, row);

    // The four online payments differ from one another in one respect each, so every refusal has
    // one cause: 70001 fits, 70002 has another order, 70003 another status, and 70004 is already
    // used by a pay row.
    QVERIFY(LocalSql::runAll({
        "insert into billingRecord (id,type,already_pay_price,order_id) values (41,0,30,501)",
        "insert into online_pay_order_record (id,order_id,orders_tb_id,status,pay_amt,refund_amt,source,"
        "ready_pay) values (70001,'P1',501,8,20,0,0,1),(70002,'P2',777,8,20,0,0,1),(70003,'P3',501,1,20,0,0,1),"
        "(70004,'P4',501,8,20,0,0,1)",
        "insert into payRecord (billing_record_id,type,pay_type,money,is_online_pay,online_id) values "
        "(40,1,5,20,1,70004)",
    }));
    // A payment by code still in progress is money in flight: a terminal's command waits at its door.
    // The terminals' rows are of a bill with none.
    if (fromRemote)
        QVERIFY(LocalSql::run("update online_pay_order_record set status = 9 where id = 70003"));
    s_answer = cashier;
    // Taken after the last seed statement; taken earlier, the seeds themselves would count as a
    // change.
    const QString before = LocalSql::dump();
    const QJsonObject data = json(request.toUtf8().constData());
    // The command sent by a terminal is "payBalances", while the method called directly is
    // payBalance().
    QCOMPARE(head(fromRemote ? remote("payBalances", data) : BillingRecord().payBalance(data)), reply);
    // Exactly one question or none; asking twice about the same payout fails too.
    QCOMPARE(s_asked.size(), cashier == "-" ? 0 : 1);
    if (prepaid.isEmpty()) {
        QCOMPARE(LocalSql::dump(), before);
        return;
    }
    QCOMPARE(
        Money::fixed(value("select already_pay_price from billingRecord where id = 41").toDouble()), prepaid);
    // The pay row keeps its time twice, as text and as seconds since the epoch. The seconds are
    // computed from kNow, so the check holds in whatever time zone the tests run.
    QCOMPARE(
        value("select pay_type||'|'||money||'|'||type||'|'||status||'|'||is_online_pay||'|'||source||'|'||"
              "date||'|'||dateTime from payRecord where billing_record_id = 41"),
        row + "|2026-03-18 15:20:00|" + QString::number(kNow.toSecsSinceEpoch()));
    // The bill, the pay row and, for money the smart screen took, its online payment record.
    QCOMPARE(value("select count(*) from sql"), QString(row.endsWith("|1") ? "3" : "2"));
}

// A booking changes the record's total and adds a pay row. The trigger makes the second step fail,
// and the total must then read 30 again and not 20: both are written or neither is.
void BalancesTest::failingPayRowKeepsThePrepaidTotal()
{
    QVERIFY(LocalSql::runAll({ "insert into billingRecord (id,type,already_pay_price) values (41,0,30)",
        "create trigger refuse before insert on payRecord begin select raise(abort, 'refused'); end" }));
    // Dumped after the trigger exists, since the trigger is part of the setup.
    const QString before = LocalSql::dump();
    QCOMPARE(head(BillingRecord().payBalance(json(R"({"id":41,"price":-10,"type":3})"))),
        QString("400 请求失败！"));
    QCOMPARE(LocalSql::dump(), before);
    QCOMPARE(Money::fixed(value("select already_pay_price from billingRecord where id = 41").toDouble()),
        QString("30.00"));
}

// A settled record (paid, or closed) takes neither a prepayment nor a payout, asked or not.
void BalancesTest::settledRecordTakesNoMoney_data()
{
    // The two values are type and is_pay, pasted as they are into the insert. The rows cover each
    // of them alone as well as both, because either one is enough to settle a record.
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("request");

    QTest::newRow("prepayment on a paid record") << "0,1" << R"({"id":41,"price":20,"type":3})";
    QTest::newRow("prepayment on a closed record") << "1,0" << R"({"id":41,"price":20,"type":3})";
    QTest::newRow("payout on a closed record") << "1,1" << R"({"id":41,"price":-10,"type":3})";
}

void BalancesTest::settledRecordTakesNoMoney()
{
    QFETCH(QString, record);
    QFETCH(QString, request);

    QVERIFY(LocalSql::run(
        "insert into billingRecord (id,type,is_pay,already_pay_price) values (41," + record + ",30)"));
    const QString before = LocalSql::dump();
    QCOMPARE(head(BillingRecord().payBalance(json(request.toUtf8().constData()))), QString("400 账单已支付"));
    // For the payout row this fixes the order of the checks: the record's state is looked at
    // before the cashier is asked.
    QVERIFY(s_asked.isEmpty());
    QCOMPARE(LocalSql::dump(), before);
}

// Record 41 holds 50 and record 40, moved to 41, holds 5; the two count as one bill. Pay row 1
// (30) and row 2 (20) belong to 41, row 5 (5) to 40, row 3 to another bill, and row 4 is a payout.
void BalancesTest::returnPayBalance_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("earlier"); // money of an earlier refund of row 1, empty for none
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("prepaid"); // of records 40|41 after; empty when nothing is written
    QTest::addColumn<QString>("change"); // run on the bill before the refund, empty for none

    // The refund lowers the record that the row was paid on: 50 - 10 = 40, and record 40 keeps its
    // 5.
    QTest::newRow("part of a row") << R"({"id":41,"price":10,"type":3,"return_pay_id":1})"
                                   << ""
                                   << "200 退款成功！"
                                   << "5.00|40.00" << "";
    QTest::newRow("the whole row, as text") << R"({"id":41,"price":"30","type":3,"return_pay_id":1})"
                                            << ""
                                            << "200 退款成功！"
                                            << "5.00|20.00" << "";
    // Asked on 41, but row 5 was paid on 40, so the money leaves 40 and 41 keeps its 50.
    QTest::newRow("row of a moved record of the bill") << R"({"id":41,"price":5,"type":3,"return_pay_id":5})"
                                                       << ""
                                                       << "200 退款成功！"
                                                       << "0.00|50.00" << "";
    // The other way round: asked on 40, the 30 of row 1 still leaves 41, so it does not matter
    // which of the two records the request names.
    QTest::newRow("row of the bill asked on its moved record")
        << R"({"id":40,"price":30,"type":3,"return_pay_id":1})"
        << ""
        << "200 退款成功！"
        << "5.00|20.00" << "";
    QTest::newRow("above the row") << R"({"id":41,"price":30.01,"type":3,"return_pay_id":1})"
                                   << ""
                                   << "400 请求错误"
                                   << "" << "";
    // Of the 30 in row 1 an earlier refund took 20, so 10 is left and 10.01 is too much, although
    // the record itself still holds 50.
    QTest::newRow("above what earlier refunds left")
        << R"({"id":41,"price":10.01,"type":3,"return_pay_id":1})"
        << "-20"
        << "400 请求错误"
        << "" << "";
    // The seeded earlier refund leaves the record's total alone, so the result is 50 - 10 = 40 and
    // not 20.
    QTest::newRow("what earlier refunds left") << R"({"id":41,"price":10,"type":3,"return_pay_id":1})"
                                               << "-20"
                                               << "200 退款成功！"
                                               << "5.00|40.00" << "";
    QTest::newRow("missing row") << R"({"id":41,"price":10,"type":3,"return_pay_id":77})"
                                 << ""
                                 << "400 请求错误"
                                 << "" << "";
    QTest::newRow("row of another bill") << R"({"id":41,"price":5,"type":3,"return_pay_id":3})"
                                         << ""
                                         << "400 请求错误"
                                         << "" << "";
    // Row 4 is money that already went out; it cannot be given back a second time.
    QTest::newRow("a payout row") << R"({"id":41,"price":5,"type":3,"return_pay_id":4})"
                                  << ""
                                  << "400 请求错误"
                                  << "" << "";
    QTest::newRow("price 0") << R"({"id":41,"price":0,"type":3,"return_pay_id":1})"
                             << ""
                             << "400 请求错误"
                             << "" << "";
    QTest::newRow("unreadable price") << R"({"id":41,"price":"十","type":3,"return_pay_id":1})"
                                      << ""
                                      << "400 请求错误"
                                      << "" << "";
    QTest::newRow("no such record") << R"({"id":49,"price":5,"type":3,"return_pay_id":1})"
                                    << ""
                                    << "400 请求错误"
                                    << "" << "";
    QTest::newRow("the fixed code's row, by hand")
        << R"({"id":41,"price":12,"type":6,"return_pay_id":8})"
        << ""
        << "200 退款成功！"
        << "5.00|38.00" << "insert into payRecord (id,billing_record_id,type,status,money,pay_type) values "
                           "(8,41,1,0,12,6)";
    // The transaction named does belong to this bill's order, and the refund is refused all the
    // same: a row paid by the fixed code goes back by hand, with no transaction attached.
    QTest::newRow("the fixed code's row, claiming a transaction")
        << R"({"id":41,"price":12,"type":6,"return_pay_id":8,"is_online_pay":1,"online_id":9001})"
        << ""
        << "400 请求错误"
        << "" << "insert into payRecord (id,billing_record_id,type,status,money,pay_type) values "
                 "(8,41,1,0,12,6)";
    // The failed online refund leaves neither a refund row nor a lower total behind.
    QTest::newRow("aggregate payment, no payment service")
        << R"({"id":41,"price":10,"type":5,"return_pay_id":1})"
        << ""
        << "400 退款失败！"
        << "" << "";
    // A settled bill took its prepayments into its checkout: neither they nor the checkout's
    // own pay line (row 7, settled) can be given back any more.
    const QString settled = "update billingRecord set type = 1, is_pay = 1 where id in (40,41)";
    QTest::newRow("prepayment of a settled bill") << R"({"id":41,"price":10,"type":3,"return_pay_id":1})"
                                                  << ""
                                                  << "400 账单已支付"
                                                  << "" << settled;
    // The bill is still running here, so it is the row's own is_pay mark that stops the refund.
    QTest::newRow("the checkout's own pay line")
        << R"({"id":41,"price":10,"type":3,"return_pay_id":7})"
        << ""
        << "400 请求错误"
        << "" << "insert into payRecord (id,billing_record_id,type,status,money,pay_type,is_pay) values "
                 "(7,41,1,0,60,3,1)";
    // Both reasons apply, and the reply shows that the bill's state is checked before the row.
    QTest::newRow("the checkout's own pay line of a settled bill")
        << R"({"id":41,"price":60,"type":3,"return_pay_id":7})"
        << ""
        << "400 账单已支付"
        << "" << settled + "; insert into payRecord (id,billing_record_id,type,status,money,pay_type,is_pay) "
                           "values (7,41,1,0,60,3,1)";
}

// Seeds the bill, applies the row's optional changes, asks for the refund and checks both records'
// totals along with the newest pay row.
void BalancesTest::returnPayBalance()
{
    QFETCH(QString, request);
    QFETCH(QString, earlier);
    QFETCH(QString, reply);
    QFETCH(QString, prepaid);
    QFETCH(QString, change);

    // Record 40 moved to 41; 99 is another bill.
    QVERIFY(LocalSql::runAll({
        "insert into billingRecord (id,type,exchange_id,already_pay_price,order_id) values (40,2,41,5,0),"
        "(41,0,0,50,301),(99,0,0,10,302)",
        "insert into payRecord (id,billing_record_id,type,status,money,pay_type) values (1,41,1,0,30,3),"
        "(2,41,1,0,20,5),(3,99,1,0,10,3),(4,41,1,1,-5,3),(5,40,1,0,5,3)",
        "insert into online_pay_order_record (id,order_id,orders_tb_id,status,pay_amt,refund_amt,source) "
        "values "
        "(9001,'A1',301,8,20,0,0)",
    }));
    // The earlier refund is tied to row 1 by return_pay_id; that link is what makes it count
    // against the row.
    if (!earlier.isEmpty())
        QVERIFY(LocalSql::run(
            "insert into payRecord (id,billing_record_id,type,status,money,return_pay_id) values "
            "(6,41,1,1,"
            + earlier + ",1)"));
    // The change is cut at each semicolon followed by a space, so a statement used here must not
    // contain that pair itself.
    for (const QString &sql : change.split("; ", Qt::SkipEmptyParts))
        QVERIFY2(LocalSql::run(sql), qPrintable(sql));
    LocalSql::run("delete from sql");
    const QString before = LocalSql::dump();
    // Goes through the helper from PageRefunds.h, whereas givingBackOnce() calls
    // returnPayBalance() on the record directly.
    QCOMPARE(head(pageReturnPayBalance(json(request.toUtf8().constData()))), reply);
    if (prepaid.isEmpty()) {
        QCOMPARE(LocalSql::dump(), before);
        return;
    }
    QCOMPARE(Money::fixed(value("select already_pay_price from billingRecord where id = 40").toDouble()) + '|'
            + Money::fixed(value("select already_pay_price from billingRecord where id = 41").toDouble()),
        prepaid);
    const QJsonObject sent = json(request.toUtf8().constData());
    QCOMPARE(value("select return_pay_id||'|'||money||'|'||type||'|'||status||'|'||date from payRecord "
                   "order by id desc limit 1"),
        QString::number(sent.value("return_pay_id").toInt()) + '|'
            + QString::number(-sent.value("price").toVariant().toDouble(), 'f', 1)
            + "|1|1|2026-03-18 15:20:00");
}

// Unlike returnPayBalance(), this way of giving back names no pay row, so the limit is what the
// record as a whole still holds: 50 for record 41.
void BalancesTest::returnBalance_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("earlier"); // money of an earlier refund row, empty for none
    QTest::addColumn<QString>("reply");

    // The app writes the money given back below zero, as the row stores it; the size given back
    // is the amount's magnitude, whichever sign it comes with.
    QTest::newRow("within the prepaid total, as the app sends it") << -20.0 << 3 << 41 << ""
                                                                   << "200 退款成功！";
    QTest::newRow("within the prepaid total, a positive amount") << 20.0 << 3 << 41 << ""
                                                                 << "200 退款成功！";
    // Exactly the whole total is allowed; the next row goes one cent further and is refused.
    QTest::newRow("all of it") << -50.0 << 3 << 41 << ""
                               << "200 退款成功！";
    QTest::newRow("beyond the prepaid total, below zero") << -50.01 << 3 << 41 << ""
                                                          << "400 退款失败！";
    QTest::newRow("online, without the payment service") << 5.0 << 5 << 41 << ""
                                                         << "400 退款失败！";
    QTest::newRow("the fixed code, by hand") << 5.0 << 6 << 41 << ""
                                             << "200 退款成功！";
    QTest::newRow("unknown pay type") << 5.0 << 99 << 41 << ""
                                      << "400 退款失败！";
    QTest::newRow("a third decimal") << 5.005 << 3 << 41 << ""
                                     << "400 退款失败！";
    QTest::newRow("beyond the prepaid total") << 50.01 << 3 << 41 << ""
                                              << "400 退款失败！";
    // The earlier row took 40 without lowering the record's total, so 50 - 40 = 10 may still go
    // out. The total alone would have allowed 10.01.
    QTest::newRow("beyond what earlier rows left") << 10.01 << 3 << 41 << "-40"
                                                   << "400 退款失败！";
    QTest::newRow("what earlier rows left") << 10.0 << 3 << 41 << "-40"
                                            << "200 退款成功！";
    QTest::newRow("pay type 0") << 5.0 << 0 << 41 << ""
                                << "400 退款失败！";
    QTest::newRow("zero") << 0.0 << 3 << 41 << ""
                          << "400 退款失败！";
    QTest::newRow("no such record") << 5.0 << 3 << 42 << ""
                                    << "400 退款失败！";
    // Record 43 was settled at its close with 50 paid in advance: nothing is given back of it.
    QTest::newRow("a bill settled at its close") << 5.0 << 3 << 43 << ""
                                                 << "400 账单已支付";
}

// Makes the call locally first and then, for small amounts, repeats it as a remote terminal on the
// same record.
void BalancesTest::returnBalance()
{
    QFETCH(double, price);
    QFETCH(int, type);
    QFETCH(int, id);
    QFETCH(QString, earlier);
    QFETCH(QString, reply);

    QVERIFY(LocalSql::run(
        "insert into billingRecord (id,type,is_pay,already_pay_price) values (41,0,0,50),(43,1,1,50)"));
    // An earlier version's refund row: kind 2, without a time, the record left alone.
    if (!earlier.isEmpty())
        QVERIFY(LocalSql::run("insert into payRecord (billing_record_id,type,status,money,pay_type) values "
                              "(41,2,1,"
            + earlier + ",3)"));
    // The sql table has to start empty, because the count below expects exactly the two entries of
    // this booking.
    LocalSql::run("delete from sql");
    const QString before = LocalSql::dump();
    // The two closing zeros say that no transaction of the payment service is involved; the remote
    // calls below show that setting either of them gets the request refused.
    QCOMPARE(head(BillingRecord().returnBalance(id, price, type, 0, 0)), reply);
    if (!reply.startsWith("200")) {
        QCOMPARE(LocalSql::dump(), before);
        return;
    }
    // A payout of the running bill: a dated line of its own (the shift's, kind 1, open until the
    // close), of the pay type given back, the money out of what the record holds in advance.
    QCOMPARE(value("select money||'|'||type||'|'||status||'|'||pay_type||'|'||is_pay||'|'||job_id||'|'||"
                   "(date is not null and dateTime > 0) from payRecord order by id desc limit 1"),
        QString::number(-std::abs(price), 'f', 1) + "|1|1|" + QString::number(type) + "|0|0|1");
    // Only the new payout is taken off; the seeded earlier row is not subtracted a second time.
    QCOMPARE(Money::fixed(value("select already_pay_price from billingRecord where id = 41").toDouble()),
        Money::fixed(50 - std::abs(price)));
    QCOMPARE(value("select count(*) from sql"), QString("2"));

    // The same from a remote terminal: an amount sent as text is no amount.
    if (earlier.isEmpty() && std::abs(price) < 25) {
        // The condition keeps enough on the record for the remote part, which takes out 5.25 + 1.5
        // = 6.75 more; after a payout of all 50 those calls would be refused for lack of money.
        // This dump is what the refused calls must leave as it is.
        const QString now = LocalSql::dump();
        // A command's arguments are keyed by position, "0" being the record id, "1" the amount and
        // "2" the pay type. Text is refused as an amount here, while payBalance() and
        // returnPayBalance() accept it.
        QCOMPARE(head(remote("returnBalances", json(R"({"0":41,"1":"5","2":3,"3":0,"4":0})"))),
            QString("400 退款失败！"));
        // Nor is money the payment service took given back by hand: a line that names it is refused.
        QCOMPARE(head(remote("returnBalances", json(R"({"0":41,"1":5,"2":1,"3":1,"4":0})"))),
            QString("400 退款失败！"));
        QCOMPARE(head(remote("returnBalances", json(R"({"0":41,"1":5,"2":1,"3":0,"4":7})"))),
            QString("400 退款失败！"));
        QCOMPARE(LocalSql::dump(), now);
        QCOMPARE(head(remote("returnBalances", json(R"({"0":41,"1":5.25,"2":3,"3":0,"4":0})"))),
            QString("200 退款成功！"));
        // Both decimals have to reach the stored row, and with a minus sign although the amount
        // was sent as positive.
        QCOMPARE(value("select money from payRecord order by id desc limit 1"), QString("-5.25"));
        // The app's own sign: the same money out.
        QCOMPARE(head(remote("returnBalances", json(R"({"0":41,"1":-1.5,"2":3,"3":0,"4":0})"))),
            QString("200 退款成功！"));
        QCOMPARE(value("select money from payRecord order by id desc limit 1"), QString("-1.5"));
    }
}

// A payout, a refund of a pay row and a refund without a row all draw on the same money. Each row
// below strings such steps together, and whatever one step took must be gone for the next.
void BalancesTest::givingBackOnce_data()
{
    QTest::addColumn<QString>("steps"); // "pay <record> <amount>", "refund <record> <row> <price>",
                                        // "back <record> <amount>", joined by ";"
    QTest::addColumn<QString>("replies"); // statuses in turn
    QTest::addColumn<QString>("prepaid"); // of records 40|41 after

    // Record 40 moved to 41: row 5 (5) was paid on 40, row 1 (30) on 41.
    QTest::newRow("payout, then a refund of the same money") << "pay 41 -30;refund 41 1 30"
                                                             << "200,400"
                                                             << "5.00|0.00";
    QTest::newRow("refund, then a payout of the same money") << "refund 41 1 30;pay 41 -30"
                                                             << "200,400"
                                                             << "5.00|0.00";
    QTest::newRow("refund row, then a refund of the same money") << "back 41 30;refund 41 1 30"
                                                                 << "200,400"
                                                                 << "5.00|0.00";
    QTest::newRow("refund row, then a payout of the same money") << "back 41 30;pay 41 -30"
                                                                 << "200,400"
                                                                 << "5.00|0.00";
    QTest::newRow("payout, then a refund row of the same money") << "pay 41 -30;back 41 30"
                                                                 << "200,400"
                                                                 << "5.00|0.00";
    // After the payout of 30 the bill still holds the 5 paid on record 40, which the refund of row
    // 5 takes; then not even a cent is left.
    QTest::newRow("what is left after a payout") << "pay 41 -30;refund 41 5 5;back 41 0.01"
                                                 << "200,200,400"
                                                 << "0.00|0.00";
    // A payout may use the whole bill: 30 comes from record 41 and the other 5 from record 40.
    QTest::newRow("payout of all the bill holds") << "pay 41 -35"
                                                  << "200"
                                                  << "0.00|0.00";
    QTest::newRow("payout beyond the bill") << "pay 41 -35.01"
                                            << "400"
                                            << "5.00|30.00";
    // The record named is emptied first: 5 from record 40, then the missing 27 from 41, which
    // leaves 30 - 27 = 3.
    QTest::newRow("payout on the moved record") << "pay 40 -32"
                                                << "200"
                                                << "0.00|3.00";
    // The payout empties record 40 but is not tied to row 5, so the row can still be refunded. Its
    // own record has nothing left, and the 5 comes out of 41: 30 - 5 = 25.
    QTest::newRow("refund of a row its record paid out") << "pay 40 -5;refund 41 5 5"
                                                         << "200,200"
                                                         << "0.00|25.00";
    QTest::newRow("refund row of all the bill holds") << "back 41 35;back 40 0.01"
                                                      << "200,400"
                                                      << "0.00|0.00";
}

// Carries out a row's steps in turn on one BillingRecord, collects the statuses, and looks at the
// totals once at the end.
void BalancesTest::givingBackOnce()
{
    QFETCH(QString, steps);
    QFETCH(QString, replies);
    QFETCH(QString, prepaid);

    QVERIFY(LocalSql::runAll({
        "insert into billingRecord (id,type,exchange_id,already_pay_price) values (40,2,41,5),(41,0,0,30),"
        "(99,0,0,10)",
        "insert into payRecord (id,billing_record_id,type,status,money,pay_type) values (1,41,1,0,30,3),"
        "(5,40,1,0,5,3),(3,99,1,0,10,3)",
    }));
    BillingRecord record;
    QStringList got;
    for (const QString &step : steps.split(';')) {
        const QStringList w = step.split(' ');
        QJsonObject reply;
        // A "pay" step takes its amount with its sign, so a payout is written below zero; "refund"
        // and "back" take positive amounts.
        if (w[0] == "pay")
            reply
                = record.payBalance({ { "id", w[1].toInt() }, { "price", w[2].toDouble() }, { "type", 3 } });
        else if (w[0] == "refund")
            reply = record.returnPayBalance({ { "id", w[1].toInt() }, { "return_pay_id", w[2].toInt() },
                { "price", w[3].toDouble() }, { "type", 3 } });
        else
            reply = record.returnBalance(w[1].toInt(), w[2].toDouble(), 3, 0, 0);
        got << QString::number(reply.value("status").toInt());
    }
    QCOMPARE(got.join(','), replies);
    QCOMPARE(Money::fixed(value("select already_pay_price from billingRecord where id = 40").toDouble()) + '|'
            + Money::fixed(value("select already_pay_price from billingRecord where id = 41").toDouble()),
        prepaid);
    // Record 99 is a separate bill, and no step may reach its money to make up a shortfall.
    QCOMPARE(Money::fixed(value("select already_pay_price from billingRecord where id = 99").toDouble()),
        QString("10.00"));
}

// The plan divides a refund among the online payments it came from. Smart-screen payments go into
// the order list and the others into the transaction list; the amount column is the price less the
// smart-screen part.
void BalancesTest::refundSpread_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<QString>("payments"); // [{"s": smart screen, "o", "t", "b", "m"}]
    QTest::addColumn<QString>("transaction");
    QTest::addColumn<QString>("orderList");
    QTest::addColumn<QString>("amount");

    QTest::newRow("one payment covers it") << 30.0 << R"([{"s":0,"o":"","t":11,"b":5,"m":50}])"
                                           << R"([{"money":30,"orders_tb_id":5,"transaction_id":11}])"
                                           << "[]"
                                           << "30.00";
    // The first payment is used up before the next is touched: 20 from transaction 11 and the
    // remaining 10 of 30 from transaction 12.
    QTest::newRow("over two payments")
        << 30.0 << R"([{"s":0,"o":"","t":11,"b":5,"m":20},{"s":0,"o":"","t":12,"b":6,"m":50}])"
        << R"([{"money":20,"orders_tb_id":5,"transaction_id":11},)"
           R"({"money":10,"orders_tb_id":6,"transaction_id":12}])"
        << "[]"
        << "30.00";
    // The smart screen gives back its 10, so 30 - 10 = 20 is left for the other payment and for
    // the amount. The order number arrives as the text "900" and goes out as a number.
    QTest::newRow("smart screen first")
        << 30.0 << R"([{"s":1,"o":"900","t":0,"b":5,"m":10},{"s":0,"o":"","t":12,"b":6,"m":50}])"
        << R"([{"money":20,"orders_tb_id":6,"transaction_id":12}])"
        << R"([{"amount":10,"order_id":900}])"
        << "20.00";
    QTest::newRow("smart screen covers it") << 30.0 << R"([{"s":1,"o":"901","t":0,"b":5,"m":40}])"
                                            << "[]"
                                            << R"([{"amount":30,"order_id":901}])"
                                            << "0.00";
    // The payments supply 20 and 30 of the 100. The amount is still 100 - 30 = 70, so it includes
    // the 50 that no online payment covers.
    QTest::newRow("not covered")
        << 100.0 << R"([{"s":0,"o":"","t":11,"b":5,"m":20},{"s":1,"o":"902","t":0,"b":5,"m":30}])"
        << R"([{"money":20,"orders_tb_id":5,"transaction_id":11}])"
        << R"([{"amount":30,"order_id":902}])"
        << "70.00";
    // With plain doubles 0.3 - 0.1 gives 0.19999999999999998, which would appear in the JSON; the
    // plan must say 0.2.
    QTest::newRow("cents stay exact")
        << 0.3 << R"([{"s":0,"o":"","t":1,"b":5,"m":0.1},{"s":0,"o":"","t":2,"b":5,"m":0.7}])"
        << R"([{"money":0.1,"orders_tb_id":5,"transaction_id":1},)"
           R"({"money":0.2,"orders_tb_id":5,"transaction_id":2}])"
        << "[]"
        << "0.30";
    // An order number that cannot become a number refuses the whole plan, including the 10 that
    // the first payment could have supplied.
    QTest::newRow("smart-screen order number not a number")
        << 30.0 << R"([{"s":0,"o":"","t":11,"b":5,"m":10},{"s":1,"o":"N900","t":0,"b":5,"m":40}])"
        << "refused"
        << ""
        << "";
    QTest::newRow("no payments") << 12.5 << "[]"
                                 << "[]"
                                 << "[]"
                                 << "12.50";
}

// Calls the planning function on its own: no record is seeded and nothing is written, so rows are
// just input and expected plan.
void BalancesTest::refundSpread()
{
    QFETCH(double, price);
    QFETCH(QString, payments);
    QFETCH(QString, transaction);
    QFETCH(QString, orderList);
    QFETCH(QString, amount);

    QVector<PrepaymentRefund::OnlinePayment> list;
    // The one-letter keys keep the table rows short; the assignments below show which field each
    // one fills.
    for (const QJsonValue &v : QJsonDocument::fromJson(payments.toUtf8()).array()) {
        const QJsonObject o = v.toObject();
        PrepaymentRefund::OnlinePayment p;
        p.smartScreen = o.value("s").toInt() != 0;
        p.orderId = o.value("o").toString();
        p.transactionId = o.value("t").toInt();
        p.ordersTbId = o.value("b").toInt();
        p.money = o.value("m").toDouble();
        list << p;
    }
    const std::optional<PrepaymentRefund::Spread> planned = PrepaymentRefund::spread(price, list);
    // A refused plan is an empty optional, shown as the word "refused", which no JSON text can
    // equal. The other columns are skipped then, since there is no plan to read them from.
    QCOMPARE(planned ? compact(planned->transaction) : QString("refused"), transaction);
    if (!planned)
        return;
    const PrepaymentRefund::Spread &spread = *planned;
    QCOMPARE(compact(spread.orderList), orderList);
    QCOMPARE(Money::fixed(spread.amount), amount);
}

// Registers the class while static objects are being built, before main() starts. The moc include
// after it is needed because a class with Q_OBJECT is defined in this source file and not in a
// header.
static RegisterTestClass<BalancesTest> registered;
#include "BalancesTest.moc"
