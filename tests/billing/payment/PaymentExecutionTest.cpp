/*
 * Settles and cancels bills on a local SQLite database and compares the rows left behind with
 * expected text. One database serves the whole run, and init() puts its tables back to the same
 * few bills, cards and bindings. A test usually stores a card plan through PaymentJournal, calls
 * executePayment() or cancelPayment() with the bill id, then reads balances, bill, journal and
 * logs through helpers that flatten rows into strings. The clock is pinned to kNow, so timestamps
 * can be compared literally. To make a payment or cancellation fail partway, a test installs a
 * trigger named refuse that rejects one insert.
 */
#include "billing/payment/PaymentExecution.h"
#include "app/state/globals.h"
#include "billing/payment/PaymentJournal.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QtTest>

#include <ctime>

// Settling a priced bill by its stored card plan, by cash or both, and cancelling it, on the
// local database: the cards must cover their part to the cent, a failure undoes everything the
// settlement wrote, and a cancellation gives the cards back what they paid.
class PaymentExecutionTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: initTestCase() and cleanupTestCase() run once, init()
    // runs before each test function and again before each of its data rows, and a _data slot
    // feeds the test of the same name.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cardsCoverToTheCent_data();
    void cardsCoverToTheCent();
    void mixedCardsThenCash_data();
    void mixedCardsThenCash();
    void refusedBeforeAnything_data();
    void refusedBeforeAnything();
    void failureMidwayLeavesNothing();
    void callersRollbackTakesThePayment();
    void cancelRestoresCardsAndRecord();
    void failedCancelChangesNothing();

private:
    // Created in initTestCase() rather than with the object, so that the time zone is set before
    // the database is built.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Must match the pattern parsed in initTestCase() and the format in which the payment code stores
// times, since the expected rows embed this text as it stands.
const QString kNow = QStringLiteral("2024-05-01 20:00:00");

// "card:deductible:cost,…" as plan rows.
QList<CardPaymentDetail> plan(const QString &text)
{
    QList<CardPaymentDetail> details;
    // Skipping empty parts turns an empty text into an empty plan. Otherwise the split would yield
    // one blank row, and f.at(1) would be out of range.
    for (const QString &row : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList f = row.split(QLatin1Char(':'));
        CardPaymentDetail d;
        // This number is the id of a memberBindingOrder row, not of a card: 1 leads to card 11, 2
        // to card 12 and 3 to chain card 21.
        d.card_id = f.at(0).toInt();
        // The deductible is what the row takes off the bill, the actual cost what the card loses.
        // For "1:12.50:10.00" the bill drops by 12.50, card 11 goes from 20.00 to 10.00, and the
        // rate is 10.00 / 12.50 = 0.8. A row needs a non-zero deductible because of this division.
        d.deductible_amount = f.at(1).toDouble();
        d.actual_cost = f.at(2).toDouble();
        d.discount_rate = d.actual_cost / d.deductible_amount;
        details.append(d);
    }
    return details;
}

// Rows become one string in query order, such as "0:|0:" for two plan rows, and no rows give an
// empty string. That is why tests compare with QString() to say that nothing was written.
QString joined(const QString &sql)
{
    return LocalSql::column(sql).join(QLatin1Char('|'));
}

// Local cards 11 and 12, the chain card 21.
QString balances()
{
    return joined("select printf('%.2f', balance) from userMember order by id") + QLatin1Char('|')
        + joined("select printf('%.2f', balance) from userMemberCloud order by id");
}

QString record(int id = 1)
{
    // arg() replaces only the %1 here, because a place marker is a percent sign followed by a
    // digit and "%.2f" is not one. The ifnull matters since joining NULL with || would make the
    // whole text NULL; a bill without a status therefore reads "0.00/30.00//0".
    return joined(
        QStringLiteral("select printf('%.2f/%.2f/', already_pay_price, remaining_payment) || "
                       "ifnull(payment_status,'') || '/' || is_charging from billingRecord where id = %1")
            .arg(id));
}

QString transactions()
{
    // Ordering by rowid keeps the order of insertion, so charges come before the refunds that undo
    // them even though the pinned clock gives them the same time.
    return joined("select card_id || ':' || printf('%.2f', amount) || ':' || transaction_type || ':' || "
                  "transaction_time from payment_transaction order by rowid");
}

QString cashRows()
{
    // An empty type between the two colons marks cash taken for the whole bill, while a remainder
    // after cards carries its own type.
    return joined(
        "select printf('%.2f', amount) || ':' || ifnull(payment_type,'') || ':' || payment_time || ':' "
        "|| cashier_id from cash_payment_record order by rowid");
}

QString errorRows()
{
    return joined(
        "select order_id || ':' || payment_method || ':' || error_message || ':' || error_time from "
        "payment_error_log order by rowid");
}

// Uses the same separator as joined(), so the result can be compared with it directly: repeated(2,
// "0:") gives "0:|0:".
QString repeated(int n, const QString &text)
{
    QStringList parts;
    for (int i = 0; i < n; ++i)
        parts << text;
    return parts.join('|');
}

QString planState()
{
    // Reads the plan rows of all bills, which works because init() clears the table and a test
    // stores a plan for bill 1 only. An unexecuted step reads "0:", an executed one "1:" followed
    // by its time.
    return joined("select is_executed || ':' || ifnull(executed_time,'') from payment_plan order by id");
}

} // namespace

void PaymentExecutionTest::initTestCase()
{
    // The zone is fixed before any time is parsed or stored, and tzset() makes the C library pick
    // it up. Without this, conversions between local time and UTC would depend on the machine.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    SystemClock::pin(QDateTime::fromString(kNow, QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

void PaymentExecutionTest::cleanupTestCase()
{
    m_dir.reset();
    SystemClock::release();
}

void PaymentExecutionTest::init()
{
    // The trigger has to be dropped here because the tests that create it leave it in the shared
    // database, where it would reject inserts in later tests. Fixed ids let plans and expectations
    // name bills, bindings and cards directly.
    const QStringList setUp {
        "delete from billingRecord",
        "delete from userMember",
        "delete from userMemberCloud",
        "delete from memberBindingOrder",
        "delete from payment_plan",
        "delete from payment_transaction",
        "delete from cash_payment_record",
        "delete from payment_cancel_log",
        "delete from payment_error_log",
        "delete from error",
        "drop trigger if exists refuse",
        // bill 1 priced at 30.00; bill 2 not yet priced; bill 3 already settled
        "insert into billingRecord (id,type,price,remaining_payment,is_calculated,is_charging) values "
        "(1,0,30,30,1,0),(2,0,30,30,0,0),(3,0,30,0,1,1)",
        "insert into userMember (id,balance,give_balance,status) values (11,20,0,1),(12,15,0,1)",
        "insert into userMemberCloud (id,balance,give_balance,status) values (21,50,0,1)",
        // bindings 1 and 2: local cards; 3: a card of another venue
        "insert into memberBindingOrder (id,member_id,origin_stadium,order_type) values "
        "(1,11,0,0),(2,12,0,0),(3,21,5,0)",
    };
    for (const QString &sql : setUp)
        QVERIFY(LocalSql::run(sql));
}

void PaymentExecutionTest::cardsCoverToTheCent_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("balance12");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QString>("balancesAfter");
    QTest::addColumn<QString>("recordAfter");

    const QString unpaid = "0.00/30.00//0";
    // The deductibles 12.50 + 17.50 make up the 30.00 bill, and card 12 pays 15.00 out of exactly
    // 15.00, ending at zero.
    QTest::newRow("exact balance") << "1:12.50:10.00,2:17.50:15.00"
                                   << "15" << true << "10.00|0.00|50.00"
                                   << "30.00/0.00/paid/1";
    QTest::newRow("a cent short") << "1:12.50:10.00,2:17.50:15.00"
                                  << "14.99" << false << "20.00|14.99|50.00" << unpaid;
    // 99.3 % of the cost: the old one-per-cent tolerance let it through and drove the card below zero
    QTest::newRow("within one per cent") << "1:12.50:10.00,2:17.50:15.00"
                                         << "14.90" << false << "20.00|14.90|50.00" << unpaid;
    // Either step alone fits the 20.00 on card 11, but together they need 24.00. The check must
    // therefore add up the steps of a card instead of testing them one by one.
    QTest::newRow("one card, two fee steps over its balance")
        << "1:15.00:12.00,1:15.00:12.00"
        << "15" << false << "20.00|15.00|50.00" << unpaid;
    QTest::newRow("chain card") << "3:30.00:30.00"
                                << "15" << true << "20.00|15.00|20.00"
                                << "30.00/0.00/paid/1";
}

void PaymentExecutionTest::cardsCoverToTheCent()
{
    QFETCH(QString, rows);
    QFETCH(QString, balance12);
    QFETCH(bool, completed);
    QVERIFY(LocalSql::run("update userMember set balance = " + balance12 + " where id = 12"));
    // executePayment() is given only the bill id and the method, so the plan has to be in the
    // database before the call.
    QVERIFY(PaymentJournal::savePaymentPlan(1, plan(rows)));

    const PaymentExecution::Outcome outcome = PaymentExecution::executePayment(1, "member_card");
    QCOMPARE(outcome.completed, completed);
    QTEST(balances(), "balancesAfter");
    QTEST(record(), "recordAfter");
    const int steps = plan(rows).size();
    if (completed) {
        QVERIFY(outcome.error_message.isEmpty());
        QCOMPARE(planState(), repeated(steps, "1:" + kNow));
        // One charge is expected per plan step, not per payment.
        QCOMPARE(LocalSql::column(
                     "select count(*) from payment_transaction where transaction_type = '会员卡扣款'"),
            QStringList { QString::number(steps) });
        QCOMPARE(errorRows(), QString());
    } else {
        // Refused at the check: not even the first card was charged.
        QCOMPARE(outcome.error_message, "支付执行失败");
        QCOMPARE(transactions(), QString());
        QCOMPARE(planState(), repeated(steps, "0:"));
        QCOMPARE(errorRows(), "1:member_card:支付执行失败:" + kNow);
    }
}

void PaymentExecutionTest::mixedCardsThenCash_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("balancesAfter");
    QTest::addColumn<QString>("cash");

    // The cash part follows from the deductible, the card balance from the cost: 30.00 - 24.99 =
    // 5.01 is owed in cash, and 20.00 - 19.99 = 0.01 stays on the card.
    QTest::newRow("cards leave 5.01") << "1:24.99:19.99"
                                      << "0.01|15.00|50.00"
                                      << "5.01:余额补差:" + kNow + ":1";
    // a bill marked paid owes nothing: the last cent is taken in cash too
    QTest::newRow("cards leave a cent") << "1:12.50:10.00,2:17.49:14.99"
                                        << "10.00|0.01|50.00"
                                        << "0.01:余额补差:" + kNow + ":1";
    // With nothing left to pay no cash row may appear, not even one of 0.00.
    QTest::newRow("cards cover all") << "1:12.50:10.00,2:17.50:15.00"
                                     << "10.00|0.00|50.00" << QString();
    QTest::newRow("no plan: all in cash") << QString() << "20.00|15.00|50.00"
                                          << "30.00::" + kNow + ":1";
    // Card 11 holds 20.00 against a cost of 30.00. The card is then left untouched and the full
    // 30.00 goes to cash; its 20.00 is not used up first.
    QTest::newRow("short card: all in cash") << "1:30.00:30.00"
                                             << "20.00|15.00|50.00"
                                             << "30.00::" + kNow + ":1";
}

void PaymentExecutionTest::mixedCardsThenCash()
{
    QFETCH(QString, rows);
    QVERIFY(PaymentJournal::savePaymentPlan(1, plan(rows)));

    const PaymentExecution::Outcome outcome = PaymentExecution::executePayment(1, "mixed");
    QVERIFY(outcome.completed);
    QCOMPARE(outcome.payment_method, "mixed");
    QTEST(balances(), "balancesAfter");
    QTEST(cashRows(), "cash");
    QCOMPARE(record(), "30.00/0.00/paid/1");
}

void PaymentExecutionTest::refusedBeforeAnything_data()
{
    QTest::addColumn<int>("orderId");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("error");

    QTest::newRow("not priced") << 2 << "cash"
                                << "订单状态不合法";
    QTest::newRow("already settled") << 3 << "cash"
                                     << "订单状态不合法";
    QTest::newRow("no such bill") << 99 << "cash"
                                  << "订单状态不合法";
    // The method cases use bill 1, which is priced and unpaid, so the bill's state cannot be the
    // cause of the refusal.
    QTest::newRow("empty method") << 1 << ""
                                  << "不支持的支付方式: ";
    QTest::newRow("unknown method") << 1 << "card"
                                    << "不支持的支付方式: card";
    QTest::newRow("card plan missing") << 1 << "member_card"
                                       << "支付执行失败";
}

void PaymentExecutionTest::refusedBeforeAnything()
{
    QFETCH(int, orderId);
    QFETCH(QString, method);
    QFETCH(QString, error);

    const PaymentExecution::Outcome outcome = PaymentExecution::executePayment(orderId, method);
    QVERIFY(!outcome.completed);
    QCOMPARE(outcome.error_message, error);
    // A refusal is logged even for bill 99, which does not exist. The three texts go into one
    // arg() call, so a percent sign inside one of them would not be taken for a place marker.
    QCOMPARE(errorRows(), QStringLiteral("%1:%2:%3:%4").arg(orderId).arg(method, error, kNow));
    QCOMPARE(cashRows(), QString());
    QCOMPARE(record(1), "0.00/30.00//0");
    QCOMPARE(record(3), "0.00/0.00//1");
}

void PaymentExecutionTest::failureMidwayLeavesNothing()
{
    // The second card's journal line is refused after the first card was charged.
    QVERIFY(LocalSql::run("create trigger refuse before insert on payment_transaction when new.card_id = 2 "
                          "begin select raise(abort, 'refused'); end"));
    // Both cards can afford their steps (10.00 of 20.00 and 8.00 of 15.00), so the payment passes
    // the balance check and fails only at the trigger. The 7.50 left for cash must not be taken
    // either.
    QVERIFY(PaymentJournal::savePaymentPlan(1, plan("1:12.50:10.00,2:10.00:8.00")));

    const PaymentExecution::Outcome outcome = PaymentExecution::executePayment(1, "mixed");
    QVERIFY(!outcome.completed);
    QCOMPARE(outcome.error_message, "记录交易失败");
    QCOMPARE(balances(), "20.00|15.00|50.00");
    QCOMPARE(transactions(), QString());
    QCOMPARE(cashRows(), QString());
    QCOMPARE(record(), "0.00/30.00//0");
    QCOMPARE(planState(), "0:|0:");
    // The log row has to outlive the rollback that removes the first card's charge, or the failure
    // would leave no trace.
    QCOMPARE(errorRows(), "1:mixed:记录交易失败:" + kNow);
    // The refused statement stays on record after the rollback.
    QCOMPARE(
        LocalSql::column("select count(*) from error where value like 'INSERT INTO payment_transaction%'"),
        QStringList { "1" });
}

void PaymentExecutionTest::callersRollbackTakesThePayment()
{
    QVERIFY(PaymentJournal::savePaymentPlan(1, plan("1:12.50:10.00")));
    {
        // The payment runs inside a transaction the caller already holds, and its success must not
        // commit that outer one.
        TransactionScope caller(Q_FUNC_INFO);
        QVERIFY(PaymentExecution::executePayment(1, "mixed").completed);
        // Read before the rollback to show that the payment really was written; otherwise the
        // checks below would also pass if nothing had happened.
        QCOMPARE(record(), "30.00/0.00/paid/1");
        caller.rollback();
    }
    QCOMPARE(balances(), "20.00|15.00|50.00");
    QCOMPARE(record(), "0.00/30.00//0");
    QCOMPARE(transactions() + cashRows(), QString());
}

void PaymentExecutionTest::cancelRestoresCardsAndRecord()
{
    QVERIFY(PaymentJournal::savePaymentPlan(1, plan("1:12.50:10.00,3:10.00:10.00")));
    QVERIFY(PaymentExecution::executePayment(1, "mixed").completed);
    QCOMPARE(balances(), "10.00|15.00|40.00");

    // The apostrophe would end an SQL literal built by plain joining, so the text must come back
    // unchanged from both the bill and the cancel log.
    const QString reason = "客人's 退单";
    QVERIFY(PaymentExecution::cancelPayment(1, reason));
    QCOMPARE(balances(), "20.00|15.00|50.00");
    QCOMPARE(record(), "0.00/30.00/cancelled/0");
    QCOMPARE(joined("select cancelled_reason || ':' || cancelled_time from billingRecord where id = 1"),
        reason + ":" + kNow);
    QCOMPARE(
        joined("select order_id || ':' || cancel_reason || ':' || cancel_time || ':' || cancelled_by from "
               "payment_cancel_log"),
        "1:" + reason + ":" + kNow + ":1");
    // Refunds are added as negative rows and the original charges stay, so the journal keeps the
    // full course of events.
    QCOMPARE(transactions(),
        QStringList({ "1:10.00:会员卡扣款:" + kNow, "3:10.00:会员卡扣款:" + kNow,
                        "1:-10.00:会员卡退款:" + kNow, "3:-10.00:会员卡退款:" + kNow })
            .join('|'));
    // The steps are open again with their times cleared, which is what allows the second payment
    // below without saving a new plan.
    QCOMPARE(planState(), "0:|0:");

    // Cancelled once: a second cancellation is refused and gives nothing back twice.
    QVERIFY(!PaymentExecution::cancelPayment(1, reason));
    QCOMPARE(balances(), "20.00|15.00|50.00");

    // Paid again along the reopened plan and cancelled again: only the second charges come back.
    QVERIFY(PaymentExecution::executePayment(1, "member_card").completed);
    QCOMPARE(balances(), "10.00|15.00|40.00");
    QVERIFY(PaymentExecution::cancelPayment(1, reason));
    // The journal now holds two charges of 10.00 for binding 1 and one earlier refund. Giving back
    // both charges would leave card 11 at 30.00 instead of 20.00.
    QCOMPARE(balances(), "20.00|15.00|50.00");
    QCOMPARE(LocalSql::column("select count(*) from payment_cancel_log"), QStringList { "2" });
}

void PaymentExecutionTest::failedCancelChangesNothing()
{
    QVERIFY(PaymentJournal::savePaymentPlan(1, plan("1:12.50:10.00")));
    QVERIFY(PaymentExecution::executePayment(1, "mixed").completed);
    QVERIFY(LocalSql::run("create trigger refuse before insert on payment_cancel_log "
                          "begin select raise(abort, 'refused'); end"));

    QVERIFY(!PaymentExecution::cancelPayment(1, "退单"));
    // The values are those after the payment, not before it: card 11 stays charged, the bill stays
    // paid, and no refund row or reopened step remains from the refused cancellation.
    QCOMPARE(balances(), "10.00|15.00|50.00");
    QCOMPARE(record(), "30.00/0.00/paid/1");
    QCOMPARE(transactions(), "1:10.00:会员卡扣款:" + kNow);
    QCOMPARE(planState(), "1:" + kNow);
}

// The generated main() creates a QCoreApplication, so no display is needed. The moc include has to
// follow because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_GUILESS_MAIN(PaymentExecutionTest)
#include "PaymentExecutionTest.moc"
