/*
 * Runs each money operation against a seeded SQLite database with the clock pinned and compares
 * the payRecord rows it leaves, as text, with the rows expected. Each data row names an operation,
 * its arguments, an amount to refuse and the expected lines; linesOfEachCaller passes the first
 * two to runCaller, which calls the operation inside a TransactionScope. The data rows share one
 * database, so init empties and seeds it again before each of them. After a success the queued
 * cloud copies are counted as well; after a refusal the database dump must equal the one taken
 * before the call.
 */
#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/pass/Billing.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/session/Prepayments.h"
#include "db/TransactionScope.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TableVenue.h"
#include "support/TestAppDir.h"

#include <QtTest>

// Every operation that books money writes its payRecord lines through one writer: which lines
// each writes (owner, kind, pay type, amount, status, settled flag, time), which it leaves out,
// and that a line that cannot be written fails the operation with nothing of it stored.
class PayRecordCallersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void linesOfEachCaller_data();
    void linesOfEachCaller();

private:
    // Built once in initTestCase and kept until cleanupTestCase, because the database it builds
    // serves all the data rows.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

const QString kNow = QStringLiteral("2024-05-01 11:00:00");
// The tail of each expected line: the date column, a space, then the dateTime column in epoch
// seconds. 1714532400 is 03:00 UTC, which is 11:00 at UTC+8, so the text and the number agree in
// that zone alone. Change kNow and both parts here must follow.
const QString kStamp = QStringLiteral("2024-05-01 11:00:00 1714532400");

// Record 1 runs on table 1 since 10:00 (one hour at 60.00, table order 101); record 2 runs on
// table 2 and holds the prepayment line 900 of 50.00 in cash; order 201 sells goods of 30.00.
const QStringList kBills {
    "insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,start,timer,\"end\",discount,"
    "user_id,already_pay_price) values "
    "(1,0,1,1,1,101,'2024-05-01 10:00:00','2024-05-01 11:00:00','',1,0,0),"
    "(2,0,1,2,2,102,'2024-05-01 10:00:00','2024-05-01 11:00:00','',1,0,50)",
    "insert into orders (id,type,status) values (101,1,0),(102,1,0),(201,2,0)",
    "insert into userBuyRecord (id,order_id,billing_record_id,commodity_id,number,total_price,is_pay,"
    "is_refund) values (1,201,0,1,1,30,0,0)",
    "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus) values (1,1,0,5,5)",
    "insert into payRecord (id,billing_record_id,pay_type,money,type,status,is_pay) values "
    "(900,2,3,50,1,0,0)",
};

QJsonObject json(const QString &text)
{
    return TableVenue::json(text);
}

// Runs `caller` with `args` as its operation does, inside the operation's transaction, which
// commits only on success. Whether the operation succeeded and stored its work.
bool runCaller(const QString &caller, const QJsonObject &args)
{
    TransactionScope tx("PayRecordCallersTest");
    // A key that a data row leaves out is read as 0, which is why the rows name just the arguments
    // they care about and expect 0 in the other columns.
    const auto integer = [&args](const char *key) { return JsonRead::integerOr(args.value(key), 0); };
    const auto money = [&args](const char *key) { return JsonRead::moneyOr(args.value(key), 0); };
    bool done = false;
    if (caller == "opening") {
        int id = 0;
        // Opens table 3, the one table with no running record in kBills. The new record's id comes
        // back in a local that is not checked; the expected line names it as its owner instead.
        done = Bill::Billing().Begin(kNow, 3, "前台", QString(), money("prestore"), int(integer("user_id")),
            0, int(integer("prestoreType")), 1, 0, 0, 0, QString(), 3, 0, 0, QJsonObject(), QString(),
            QString(), int(integer("is_online_pay")), 0, 0, QJsonObject(), 0, 0, 0, &id,
            int(integer("online_id")), 0);
    } else if (caller == "pay") {
        // The caller goes on with what was written (`expect`): a line that failed must still
        // undo the rest.
        const double written = Bill::Billing().pay(
            args.value("pay").toObject(), "77", args.value("kind").toString(), int(integer("refund")), 5);
        // The sum comes back positive even for a refund whose lines are negative: 30 and 12345.67
        // given back still expect 12375.67. The comparison is to the cent, so an amount too small
        // for a line does not disturb it.
        done = Money::equal(written, money("expect"), Money::Precision::Cents);
    } else if (caller == "checkout") {
        const QJsonObject reply = Bill::Billing().newEnd(kNow, 1, "收银员", args.value("pay").toObject(), 0,
            0, QJsonObject(), 0, 1.0, QString(), 1, 0, QString(), 0, 0);
        done = reply.value("status").toInt() == 200;
    } else if (caller == "orderPayment") {
        done = CheckoutMgr::GetInstance().payTheBill(args).value("status").toInt() == 200;
    } else if (caller == "prepayment") {
        Prepayments::Payment p;
        // Record 2 is the running bill that kBills seeds, and the refund branches below use it
        // too.
        p.id = 2;
        p.amount = money("amount");
        p.type = integer("type");
        p.isOnlinePay = integer("is_online_pay");
        p.onlineId = integer("online_id");
        p.source = integer("source");
        done = Prepayments::bookPayment(p).value("status").toInt() == 200;
    } else if (caller == "prepaymentRefund") {
        Prepayments::Refund r;
        r.id = 2;
        r.price = money("price");
        r.type = integer("type");
        r.returnPayId = 900;
        r.onlineId = integer("online_id");
        done = Prepayments::bookRefund(r).value("status").toInt() == 200;
    } else if (caller == "refundRow") {
        done
            = Prepayments::refundRow(2, money("price"), integer("type"), 0, 0).value("status").toInt() == 200;
    }
    // A caller name that matches no branch also ends here, since done is still false.
    if (!done) {
        tx.rollback();
        return false;
    }
    // The commit has the last word: an operation that reported success still counts as failed if
    // its transaction does not go through.
    return tx.commit();
}

} // namespace

void PayRecordCallersTest::initTestCase()
{
    TableVenue::pinVenue();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // The expected lines hold an exact time, so the clock must stand at kNow before any operation
    // runs. It stays pinned for all data rows and is released in cleanupTestCase.
    SystemClock::pin(QDateTime::fromString(kNow, QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    // Tables 1 and 2 carry the running records of kBills; table 3 stays free for the opening rows.
    QVERIFY(
        TableVenue::seedPricing({ "insert into poolTable (id,number,pool_table_type_id,is_virtual) values "
                                  "(1,1,1,0),(2,2,1,0),(3,3,1,0)" }));
}

// Qt Test calls this before every data row, not once for the whole test function.
void PayRecordCallersTest::init()
{
    for (const char *table : { "billingRecord", "orders", "payRecord", "userBuyRecord", "income", "erase",
             "statement", "stopRecord", "sql", "error", "divideRecord", "memberBindingOrder",
             "commodityInventoryRecord", "commodityProfit" })
        QVERIFY(LocalSql::run(QString("delete from %1").arg(table)));
    LocalSql::run("drop trigger if exists refuse_pay");
    // Starts SQLite's AUTOINCREMENT counters afresh. With records 1 and 2 seeded next, the record
    // an opening adds gets id 3, the owner its expected line names.
    QVERIFY(LocalSql::run("delete from sqlite_sequence"));
    QVERIFY(LocalSql::runAll(kBills));
    // These globals outlive a data row, so they are set again each time and no row depends on what
    // ran before it.
    g_dEraseMaxLimit = 10;
    g_nPayVoice = 0;
    g_nOutTip = 0;
    g_nRoundNumbers = 0;
    g_strIsChain = QStringLiteral("0");
    g_strOpenTime = QStringLiteral("10");
    g_strCloseTime = QStringLiteral("09");
}

void PayRecordCallersTest::cleanupTestCase()
{
    // The last data row is a refused one, so its trigger is still in place when the rows are done.
    LocalSql::run("drop trigger if exists refuse_pay");
    SystemClock::release();
    m_dir.reset();
}

void PayRecordCallersTest::linesOfEachCaller_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QJsonObject>("args");
    QTest::addColumn<QString>("failOn"); // the amount whose line the database refuses
    QTest::addColumn<bool>("succeeds");
    // owner return_pay_id pay_type money type status is_pay user_id online_id is_online_pay source time
    QTest::addColumn<QStringList>("lines");

    // The opening takes its prepayment as an open line of the new record (id 3).
    QTest::newRow("opening: prepayment")
        << "opening"
        << json(R"({"prestore":50,"prestoreType":3,"user_id":5,"online_id":8,"is_online_pay":1})") << ""
        << true << QStringList { "3 0 3 50.00 1 0 0 5 8 1 0 " + kStamp };
    QTest::newRow("opening: prepayment of nothing is no line")
        << "opening" << json(R"({"prestore":0,"prestoreType":3})") << "" << true << QStringList();
    QTest::newRow("opening: prepayment of no pay type is no line")
        << "opening" << json(R"({"prestore":50,"prestoreType":0})") << "" << true << QStringList();
    QTest::newRow("opening: refused line")
        << "opening" << json(R"({"prestore":50,"prestoreType":3})") << "50" << false << QStringList();

    // Four entries that make two lines: 0.004 is under half a cent and the 20 has pay type 0. What
    // remains is 30 + 12345.67 = 12375.67, the sum expected back.
    const QString two
        = R"({"0":{"money":30,"type":3},"1":{"money":0.004,"type":1},"2":{"money":20,"type":0},)"
          R"("3":{"money":12345.67,"type":1,"online_id":9,"is_online_pay":1}})";
    QTest::newRow("pay: taken, no-lines skipped")
        << "pay" << json(R"({"kind":"6","expect":12375.67,"pay":)" + two + "}") << "" << true
        << QStringList { "77 0 3 30.00 6 0 1 5 0 0 0 " + kStamp, "77 0 1 12345.67 6 0 1 5 9 1 0 " + kStamp };
    QTest::newRow("pay: given back") << "pay"
                                     << json(R"({"kind":"1","refund":1,"expect":12375.67,"pay":)" + two + "}")
                                     << "" << true
                                     << QStringList { "77 0 3 -30.00 1 1 1 5 0 0 0 " + kStamp,
                                            "77 0 1 -12345.67 1 1 1 5 9 1 0 " + kStamp };
    // Half a cent is a cent, as the line is stored; under it there is no line.
    const QString cents = R"({"0":{"money":0.004,"type":3},"1":{"money":0.005,"type":3},"2":{"money":0.006,"type":1}})";
    // Each line is rounded by itself while the returned sum is not made of the rounded lines:
    // 0.005 and 0.006 are stored as 0.01 each, 0.02 together, yet 0.011 is expected back, which is
    // 0.01 to the cent.
    QTest::newRow("pay: lines of 0.004, 0.005 and 0.006")
        << "pay" << json(R"({"kind":"6","expect":0.011,"pay":)" + cents + "}") << "" << true
        << QStringList { "77 0 3 0.01 6 0 1 5 0 0 0 " + kStamp, "77 0 1 0.01 6 0 1 5 0 0 0 " + kStamp };
    QTest::newRow("pay: given back, 0.004, 0.005 and 0.006")
        << "pay" << json(R"({"kind":"1","refund":1,"expect":0.011,"pay":)" + cents + "}") << "" << true
        << QStringList { "77 0 3 -0.01 1 1 1 5 0 0 0 " + kStamp, "77 0 1 -0.01 1 1 1 5 0 0 0 " + kStamp };
    // Kind 5 gets status 1 without being a refund, whereas the kind 6 lines above keep status 0.
    QTest::newRow("pay: card refill is settled")
        << "pay" << json(R"({"kind":"5","expect":100,"pay":{"0":{"money":100,"type":3}}})") << "" << true
        << QStringList { "77 0 3 100.00 5 1 1 5 0 0 0 " + kStamp };
    // The expected sum of 30 is the first line alone. If pay returns just that, done is true and
    // the failure has to come from the commit.
    QTest::newRow("pay: refused line fails the caller")
        << "pay" << json(R"({"kind":"6","expect":30,"pay":)" + two + "}") << "12345.67" << false
        << QStringList();

    // 40 + 20 = 60, the price of the one hour that record 1 has run.
    const QString cashAndCard
        = R"({"0":{"money":40,"type":3},"1":{"money":20,"type":1,"online_id":4,"is_online_pay":1}})";
    QTest::newRow("checkout") << "checkout" << json(R"({"pay":)" + cashAndCard + "}") << "" << true
                              << QStringList { "1 0 3 40.00 1 0 1 0 0 0 0 " + kStamp,
                                     "1 0 1 20.00 1 0 1 0 4 1 0 " + kStamp };
    // Refuses the second line, so the 40 before it may already be written and has to be undone.
    QTest::newRow("checkout: refused line")
        << "checkout" << json(R"({"pay":)" + cashAndCard + "}") << "20" << false << QStringList();

    // A table order is paid by its order id, 101, but the lines belong to its billing record, 1.
    // The goods order below has no such record, so its line is owned by the order itself, 201,
    // with type 2.
    QTest::newRow("order payment: table order")
        << "orderPayment" << json(R"({"id":101,"type":1,"user_id":6,"pay":)" + cashAndCard + "}") << ""
        << true
        << QStringList { "1 0 3 40.00 1 0 1 6 0 0 0 " + kStamp, "1 0 1 20.00 1 0 1 6 4 1 0 " + kStamp };
    QTest::newRow("order payment: goods")
        << "orderPayment" << json(R"({"id":201,"type":2,"pay":{"0":{"money":30,"type":2}}})") << "" << true
        << QStringList { "201 0 2 30.00 2 0 1 0 0 0 0 " + kStamp };
    QTest::newRow("order payment: refused line")
        << "orderPayment" << json(R"({"id":101,"type":1,"pay":)" + cashAndCard + "}") << "40" << false
        << QStringList();

    QTest::newRow("prepayment") << "prepayment" << json(R"({"amount":20,"type":3,"source":1,"online_id":3})")
                                << "" << true << QStringList { "2 0 3 20.00 1 0 0 0 3 0 1 " + kStamp };
    // A negative amount turns the prepayment into a payout: status becomes 1, while is_pay stays 0
    // as for money taken.
    QTest::newRow("prepayment paid out") << "prepayment" << json(R"({"amount":-20,"type":3})") << "" << true
                                         << QStringList { "2 0 3 -20.00 1 1 0 0 0 0 0 " + kStamp };
    QTest::newRow("prepayment: refused line")
        << "prepayment" << json(R"({"amount":20,"type":3})") << "20" << false << QStringList();
    QTest::newRow("prepayment refund")
        << "prepaymentRefund" << json(R"({"price":15,"type":3,"online_id":2})") << "" << true
        << QStringList { "2 900 3 -15.00 1 1 0 0 2 0 0 " + kStamp };
    // The refused amount is compared with the stored value, which is negative for money given
    // back, hence -15 for a price of 15.
    QTest::newRow("prepayment refund: refused line")
        << "prepaymentRefund" << json(R"({"price":15,"type":3})") << "-15" << false << QStringList();
    // The refund row of the remote command is a payout of the running bill, dated; it is money out.
    // The size given back is the amount's magnitude, whichever sign the staff app sends it with:
    // the same line either way.
    QTest::newRow("refund row") << "refundRow" << json(R"({"price":15,"type":3})") << "" << true
                                << QStringList { "2 0 3 -15.00 1 1 0 0 0 0 0 " + kStamp };
    QTest::newRow("refund row sent negative") << "refundRow" << json(R"({"price":-15,"type":3})") << "" << true
                                              << QStringList { "2 0 3 -15.00 1 1 0 0 0 0 0 " + kStamp };
    QTest::newRow("refund row: refused line")
        << "refundRow" << json(R"({"price":15,"type":3})") << "-15" << false << QStringList();
}

void PayRecordCallersTest::linesOfEachCaller()
{
    QFETCH(QString, caller);
    QFETCH(QJsonObject, args);
    QFETCH(QString, failOn);
    QFETCH(bool, succeeds);
    QFETCH(QStringList, lines);

    // In SQLite, raise(abort) undoes the failing insert alone and leaves the transaction open.
    // Lines written earlier in the same operation therefore stay until the operation's transaction
    // is rolled back, which is what the refused rows check.
    if (!failOn.isEmpty())
        QVERIFY(LocalSql::run("create trigger refuse_pay before insert on payRecord when new.money = "
            + failOn + " begin select raise(abort, 'refused'); end"));
    // Taken after the seeding and the trigger, so a later difference can come just from the
    // operation.
    const QString before = LocalSql::dump();
    QCOMPARE(runCaller(caller, args), succeeds);
    QCOMPARE(
        LocalSql::column("select billing_record_id || ' ' || return_pay_id || ' ' || pay_type || ' ' || "
                         "printf('%.2f', money) || ' ' || type || ' ' || status || ' ' || is_pay || ' ' || "
                         "user_id || ' ' || online_id || ' ' || is_online_pay || ' ' || source || ' ' || "
                         "ifnull(date, '') || ' ' || dateTime from payRecord where id <> 900 order by id"),
        lines);
    // init emptied the queue, so the count covers this operation alone; a data row that expects no
    // lines also expects no queued copies.
    if (succeeds) {
        // Each line written is queued for the cloud as the copy of its row.
        QCOMPARE(
            LocalSql::column("select count(*) from sql where value like 'insert into mirt_sync_payRecord(%'")
                .value(0)
                .toInt(),
            lines.size());
    } else {
        // A refused line fails the whole operation: nothing of it is stored.
        QCOMPARE(LocalSql::dump(), before);
    }
}

// The test class is declared in a .cpp file, so the moc output has to be included here for its
// Q_OBJECT code to be built.
QTEST_MAIN(PayRecordCallersTest)
#include "PayRecordCallersTest.moc"
