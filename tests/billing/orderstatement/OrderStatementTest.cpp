#include "billing/orders/OrderStatement.h"
#include "app/state/globals.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QtTest>

// The order journal and the running tab of one business day: each order broken down by fee kind,
// each payment entry resolved to its order, and the two reports agreeing on the day's money.
class OrderStatementTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void journalRows();
    void channelsNamedByWhatStands();
    void runningTabRows();
    void runningTabDirections_data();
    void runningTabDirections();
    void bothAgree();
    void pagedJournalKeepsTotals();
    void readsOnly();
    void giftIsNeverAnErase_data();
    void giftIsNeverAnErase();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

const QJsonObject kDay { { "timeType", 0 },
    { "between", QJsonObject { { "start_time", "2026-12-14" }, { "end_time", "2026-12-14" } } } };
const QJsonObject kTabDay { { "type", 0 }, { "startTime", "2026-12-14" }, { "endTime", "2026-12-14" } };

QHash<qint64, QJsonObject> byKey(const QJsonObject &rows, const char *key)
{
    QHash<qint64, QJsonObject> out;
    for (const QJsonValue v : rows)
        out.insert(v.toObject().value(QLatin1String(key)).toInt(), v.toObject());
    return out;
}

} // namespace

void OrderStatementTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strSuperAssistantMessage = QStringLiteral("事假");
    g_jsonPoolTableLabel = QJsonObject { { "3", QStringLiteral("中式八球3号台") } };
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(20, 0)));
    QVERIFY(LocalSql::runAll({
        "insert into stadium (id, openTime, closeTime) values (7, '10', '02')",
        // A table bill paid by WeChat and in cash with a card deduction, a goods order by Alipay,
        // a card refund, and an unpaid bill.
        "insert into orders (id, trade_no, type, status, is_free, erase_price, pay_price, order_price, "
        "order_time, pay_time) values"
        " (1, 'T1', 1, 1, 0, 1, 79, 80, '2026-12-14 11:00:00', '2026-12-14 12:00:00'),"
        " (2, 'T2', 2, 1, 0, 0, 20, 20, '2026-12-14 12:30:00', '2026-12-14 12:30:00'),"
        " (3, 'T3', 5, 1, 0, 0, 50, 50, '2026-12-14 13:00:00', '2026-12-14 13:00:00'),"
        " (4, 'T4', 1, 0, 0, 0, 0, 0, '2026-12-14 14:00:00', NULL)",
        "insert into billingRecord (id, order_id, type, is_pay, poolNumber, number, original_price, "
        "site_use_fee,"
        " origin_serve_price, serve_price) values (1, 1, 1, 1, 3, 3, 80, 70, 10, 10)",
        "insert into userBuyRecord (order_id, commodity_id, commodity_name, number, total_price, is_pay, "
        "is_refund) values"
        " (2, 1, '可乐', 2, 20, 1, 0)",
        "insert into commodity (id, name) values (1, '可乐')",
        "insert into memberReturn (id, order_id, time) values (1, 3, '2026-12-14 13:00:00')",
        "insert into memberCardUseRecord (billing_id, value, is_our, type, status) values (1, 10, 1, 1, 1)",
        "insert into payRecord (id, billing_record_id, type, pay_type, money, status, is_pay, date) values"
        " (1, 1, 1, 1, 30, 0, 1, '2026-12-14 12:00:00'), (2, 1, 1, 3, 39, 0, 1, '2026-12-14 12:00:00'),"
        " (3, 2, 2, 2, 20, 0, 1, '2026-12-14 12:30:00'), (4, 1, 5, 3, -50, 0, 1, '2026-12-14 13:00:00'),"
        " (5, 9, 1, 3, 7, 0, 1, '2026-12-13 12:00:00')",
    }));
}

void OrderStatementTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

void OrderStatementTest::journalRows()
{
    const QJsonObject reply = OrderStatement::journal(kDay);
    QCOMPARE(reply.value("total").toInt(), 3);
    const QHash<qint64, QJsonObject> rows = byKey(reply.value("data").toObject(), "id");
    const QJsonObject bill = rows.value(1);
    QCOMPARE(bill.value("order_type").toString(), QStringLiteral("台内"));
    QCOMPARE(bill.value("cash").toString(), "39.00");
    QCOMPARE(bill.value("pay").toString(), "30.00");
    QCOMPARE(bill.value("pay_type").toString(), QStringLiteral("微信"));
    QCOMPARE(bill.value("odd").toString(), "  1、2");
    QCOMPARE(bill.value("member_deduct_balance").toString(), "10.00");
    QCOMPARE(bill.value("original_pool_price").toString(), "80.00");
    QCOMPARE(bill.value("pool_discount").toString(), "10.00");
    QCOMPARE(bill.value("original_pool_price_sub_coupon").toString(), "70.00");
    QCOMPARE(bill.value("number").toString(), QStringLiteral("中式八球3号台"));
    QCOMPARE(rows.value(2).value("original_commodity_price").toString(), "20.00");
    QCOMPARE(rows.value(2).value("pool_type").toString(), " ");
    QCOMPARE(rows.value(3).value("order_type").toString(), QStringLiteral("会员退费"));

    QCOMPARE(reply.value("pay_price").toString(), "89.00"); // the refund order adds nothing
    QCOMPARE(reply.value("member_deduct_balance").toString(), "10.00");
    QCOMPARE(reply.value("orderPrice").toString(), "99.00");
    QCOMPARE(reply.value("erase_price").toString(), "1.00");
    QCOMPARE(reply.value("poolActual").toString(), "70.00");
    QCOMPARE(reply.value("commActual").toString(), "20.00");
}

// A bill paid again lists its earlier payment and the money given back of it: 其他支付方式 names a
// channel that gave money back once while its money stands and not at all when none does, the
// others by each entry.
void OrderStatementTest::channelsNamedByWhatStands()
{
    QVERIFY(LocalSql::runAll({
        "insert into payRecord (id, billing_record_id, type, pay_type, money, status, is_pay, date) values"
        " (6, 1, 1, 6, 25, 0, 1, '2026-12-14 11:00:00'), (7, 1, 1, 6, -25, 0, 1, '2026-12-14 11:30:00'),"
        " (8, 1, 1, 6, 5, 0, 1, '2026-12-14 11:40:00'), (9, 1, 1, 6, -5, 0, 1, '2026-12-14 11:50:00'),"
        " (10, 1, 1, 1, 5, 0, 1, '2026-12-14 12:00:00'), (11, 1, 1, 2, 8, 0, 1, '2026-12-14 11:00:00'),"
        " (12, 1, 1, 2, -8, 0, 1, '2026-12-14 11:30:00'), (13, 1, 1, 2, 6, 0, 1, '2026-12-14 12:00:00')",
    }));
    const QHash<qint64, QJsonObject> rows
        = byKey(OrderStatement::journal(kDay).value("data").toObject(), "id");
    QCOMPARE(rows.value(1).value("pay_type").toString(), QStringLiteral("微信、微信、支付宝"));
    QCOMPARE(rows.value(1).value("pay").toString(), "41.00");
    QCOMPARE(rows.value(1).value("odd").toString(), "  1、2、6、7、8、9、10、11、12、13");
}

void OrderStatementTest::runningTabRows()
{
    const QJsonObject reply = OrderStatement::runningTab(kTabDay);
    QCOMPARE(reply.value("total").toInt(), 4); // the entry of the day before is not the day's
    QCOMPARE(reply.value("price").toString(), "39.00");
    const QHash<qint64, QJsonObject> rows = byKey(reply.value("data").toObject(), "id");
    // The card refund names its order and keeps naming its memberReturn row.
    QCOMPARE(rows.value(4).value("order_id").toInt(), 3);
    QCOMPARE(rows.value(4).value("billing_record_id").toInt(), 1);
    QCOMPARE(rows.value(4).value("typeName").toString(), QStringLiteral("退卡"));
    QCOMPARE(rows.value(4).value("money").toString(), "-50");
    QCOMPARE(rows.value(1).value("order_id").toInt(), 1);
    QCOMPARE(rows.value(1).value("order_time").toString(), "2026-12-14 11:00:00");
    QCOMPARE(rows.value(3).value("typeName").toString(), QStringLiteral("商品单卖"));
    QCOMPARE(rows.value(3).value("payTypeName").toString(), QStringLiteral("支付宝"));
    QCOMPARE(reply.value("memberReturn").toString(), "50.00");
    QCOMPARE(reply.value("comm").toString(), "20.00");

    QJsonObject cashOnly = kTabDay;
    cashOnly.insert("payType", 3);
    const QJsonObject cash = OrderStatement::runningTab(cashOnly);
    QCOMPARE(cash.value("total").toInt(), 2);
    QCOMPARE(cash.value("price").toString(), "-11.00");
    QCOMPARE(cash.value("memberReturn").toString(), "50.00"); // the period sums ignore the channel
}

void OrderStatementTest::runningTabDirections_data()
{
    QTest::addColumn<int>("id"); // the payRecord row
    QTest::addColumn<QString>("direction");
    QTest::newRow("a payment") << 2 << QStringLiteral("收入");
    QTest::newRow("the card refund") << 4 << QStringLiteral("退款");
    QTest::newRow("the cash given back of a payment") << 7 << QStringLiteral("找零");
    QTest::newRow("a reversal's cash line") << 8 << QStringLiteral("退款");
    QTest::newRow("a refill, settled at once") << 9 << QStringLiteral("收入");
}

// Money out is named change only beside the payment it came from; money given back apart (a
// reversal, a refund) is named so.
void OrderStatementTest::runningTabDirections()
{
    QFETCH(int, id);
    QFETCH(QString, direction);
    QVERIFY(LocalSql::runAll({
        // Goods order 2 paid again at 16:00 with 50.00 in cash, 30.00 given back; bill 1 reversed
        // at 15:00, its cash given back; a card refilled.
        "insert into payRecord (id, billing_record_id, type, pay_type, money, status, is_pay, date) values"
        " (6, 2, 2, 3, 50, 0, 1, '2026-12-14 16:00:00'), (7, 2, 2, 3, -30, 1, 1, '2026-12-14 16:00:00'),"
        " (8, 1, 1, 3, -39, 1, 1, '2026-12-14 15:00:00'), (9, 1, 4, 3, 100, 1, 1, '2026-12-14 17:00:00')",
    }));
    const QHash<qint64, QJsonObject> rows
        = byKey(OrderStatement::runningTab(kTabDay).value("data").toObject(), "id");
    QCOMPARE(rows.value(id).value("statusName").toString(), direction);
}

void OrderStatementTest::bothAgree()
{
    const QJsonObject journal = OrderStatement::journal(kDay);
    const QJsonObject tab = OrderStatement::runningTab(kTabDay);
    // Each carries the other's figures for the same period.
    QCOMPARE(tab.value("orderPrice").toString(), journal.value("orderPrice").toString());
    QCOMPARE(tab.value("totalPrice").toString(), journal.value("orderPrice").toString());
    QCOMPARE(tab.value("pay_price").toString(), journal.value("pay_price").toString());
    QCOMPARE(tab.value("orderTotal").toInt(), journal.value("total").toInt());
    QCOMPARE(journal.value("price").toString(), tab.value("price").toString());
    QCOMPARE(journal.value("runningTabTotal").toInt(), tab.value("total").toInt());
    QCOMPARE(journal.value("memberReturn").toString(), "50.00");
    // The money of the orders is the money of the entries, the refund counted once.
    QCOMPARE(
        journal.value("pay_price").toString().toDouble() - tab.value("memberReturn").toString().toDouble(),
        tab.value("price").toString().toDouble());

    // An inner call does not call the other report back.
    QJsonObject innerRequest = kTabDay;
    innerRequest.insert("runningTab", 1);
    const QJsonObject inner = OrderStatement::runningTab(innerRequest);
    QCOMPARE(inner.value("orderPrice").toString(), QString());
    QCOMPARE(inner.value("orderTotal").toInt(), 0);
}

void OrderStatementTest::pagedJournalKeepsTotals()
{
    QJsonObject request = kDay;
    request.insert("page", QJsonObject { { "page", 1 }, { "limit", 1 } });
    const QJsonObject reply = OrderStatement::journal(request);
    QCOMPARE(reply.value("data").toObject().size(), 1);
    QCOMPARE(reply.value("total").toInt(), 3);
    QCOMPARE(reply.value("orderPrice").toString(), "99.00");
    QVERIFY(!reply.value("data").toObject().value("0").toObject().contains("original_pool_price_sub_coupon"));
}

void OrderStatementTest::readsOnly()
{
    OrderStatement::journal(kDay);
    OrderStatement::runningTab(kTabDay);
    QCOMPARE(LocalSql::column("select count(*) from sql"), QStringList { "0" });
    QCOMPARE(LocalSql::column("select group_concat(order_price) from orders order by id"),
        QStringList { "80.0,20.0,50.0,0.0" });
}

// 手动优惠 is what was waived by hand, on the order's row and in the period's total: a gift on a
// card (a gift-only refill, a prize, a card given away) is never an erase, older orders that kept
// their gift in erase_price included.
void OrderStatementTest::giftIsNeverAnErase_data()
{
    QTest::addColumn<QString>("order"); // type, order_price, pay_price, erase_price
    QTest::addColumn<QString>("refill"); // the refill record's type, top_up, give
    QTest::addColumn<QString>("erased");
    QTest::newRow("gift-only refill") << "4, 100, 0, 0"
                                      << "2, 0, 100"
                                      << "0.00";
    QTest::newRow("older gift-only refill, its gift kept as erase") << "4, 100, 100, 100"
                                                                    << "2, 0, 100"
                                                                    << "0.00";
    QTest::newRow("older refill, its gift kept as erase") << "4, 100, 100, 10"
                                                          << "2, 100, 10"
                                                          << "0.00";
    QTest::newRow("refill with 5.00 off") << "4, 100, 95, 5"
                                          << "2, 100, 20"
                                          << "5.00";
    QTest::newRow("older card given away") << "3, 0, 0, 100"
                                           << "1, 100, 20"
                                           << "0.00";
    QTest::newRow("card sale with 5.00 off") << "3, 100, 95, 5"
                                             << "1, 100, 20"
                                             << "5.00";
}

void OrderStatementTest::giftIsNeverAnErase()
{
    QFETCH(QString, order);
    QFETCH(QString, refill);
    QFETCH(QString, erased);
    QVERIFY(LocalSql::runAll({
        "delete from orders",
        "insert into orders (id, trade_no, type, order_price, pay_price, erase_price, status, is_free, "
        "member_id, "
        "order_time, pay_time) values (9, 'T9', "
            + order + ", 1, 0, 1, '2026-12-14 15:00:00', '2026-12-14 15:00:00')",
        "insert into memberCardRefillRecord (order_id, member_id, type, top_up, give) values (9, 1, " + refill
            + ")",
    }));
    const QJsonObject reply = OrderStatement::journal(kDay);
    QCOMPARE(reply.value("data").toObject().value("0").toObject().value("erase_price").toString(), erased);
    QCOMPARE(reply.value("erase_price").toString(), erased);
}

QTEST_MAIN(OrderStatementTest)
#include "OrderStatementTest.moc"
