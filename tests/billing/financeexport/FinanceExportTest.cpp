/*
 * Checks the rows that FinanceExport::rows builds from the orders of a period and the tables
 * around them. Before each test, init builds a fresh database with one day's sales, so the tests
 * share no rows and don't depend on their order. day() makes the request for that day, and its
 * type picks the sets in the reply. Labels and amounts are compared as text, so a change in number
 * format fails a test just as a wrong sum does.
 */
#include "billing/orders/FinanceExport.h"
#include "app/state/globals.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QtTest>

// The finance workbook's data of a day: a table bill with a member, a coupon and a discount, a
// goods order, a card sale and a card refund; the sets the mask picks; periods refused.
class FinanceExportTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void billRecords();
    void goodsAndRefills();
    void masksAndEmptyPeriods_data();
    void masksAndEmptyPeriods();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Both times carry a date and a clock time, since a bare date is refused. type is a bit mask: 6,
// which is 2 + 4, picks goods and refills, 8 picks no set, and the default 0 includes the bills.
QJsonObject day(int type = 0)
{
    return { { "startTime", "2026-12-14 00:00:00" }, { "endTime", "2026-12-14 23:59:59" }, { "type", type } };
}

// Bills are looked up by their id, not by their key in the reply. Two rows with the same id would
// collapse into one, which the size check in billRecords would show.
QHash<int, QJsonObject> byId(const QJsonObject &rows)
{
    QHash<int, QJsonObject> out;
    for (const QJsonValue v : rows)
        out.insert(v.toObject().value("id").toInt(), v.toObject());
    return out;
}

} // namespace

void FinanceExportTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // This word comes back in the label of order 5, whose type is 6, so the text expected there
    // depends on this global.
    g_strSuperAssistantMessage = QStringLiteral("事假");
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(20, 0)));
    // The number in payRecord is not always an order id: the refund's payment carries 9, the id of
    // the memberReturn row that names order 4. Two payments carry the number 5 and differ in type,
    // 3 and 6. Order 6 has status 0 but a pay_time within the day.
    QVERIFY(LocalSql::runAll({
        "insert into user (id, name, tel) values (1, '张三', '13900000001')",
        "insert into orders (id, trade_no, type, status, member_id, user_id, order_price, pay_time) values"
        " (1, 'T1', 1, 1, 5, 1, 80, '2026-12-14 12:00:00'), (2, 'T2', 2, 1, 0, 0, 20, '2026-12-14 12:30:00'),"
        " (3, 'T3', 3, 1, 5, 1, 300, '2026-12-14 13:00:00'), (4, 'T4', 5, 1, 0, 1, 50, '2026-12-14 "
        "14:00:00'),"
        " (5, 'T5', 6, 1, 0, 0, 30, '2026-12-14 15:00:00'), (6, 'T6', 1, 0, 0, 0, 0, '2026-12-14 16:00:00')",
        "insert into poolTableType (id, name) values (1, '中式八球')",
        "insert into poolTable (id, pool_table_type_id, number) values (3, 1, 3)",
        "insert into billingRecord (id, order_id, number, poolNumber, type, start, \"end\", price, "
        "original_price, site_use_fee,"
        " already_pay_price, buy_fee, comm) values"
        " (1, 1, 3, 3, 1, '2026-12-14 10:00:00', '2026-12-14 12:00:00', 80, 100, 70, 40, 5, 5)",
        "insert into billingCouponRecord (billing_id, ticket_id, realCostOfBill, total_price, pay_price) "
        "values (1, 1, 20, 20, 15)",
        "insert into thirdPartyTicket (id, name) values (1, '美团券')",
        "insert into billingEntireDiscountRecord (billing_id, type, discount) values (1, 1, 0.85)",
        "insert into memberCardUseRecord (billing_id, value, is_our, status) values (1, 30, 1, 1), (4, 12, "
        "1, 3)",
        "insert into memberReturn (id, order_id) values (9, 4)",
        "insert into payRecord (billing_record_id, type, pay_type, money) values"
        " (1, 1, 3, 40), (2, 2, 6, 20), (5, 3, 1, 300), (9, 5, 3, -50), (5, 6, 2, 30)",
        "insert into userBuyRecord (order_id, billing_record_id, number, unit_price, total_price, pay_time) "
        "values"
        " (2, 0, 2, 10, 20, '2026-12-14 12:30:00'), (1, 1, 1, 5, 5, '2026-12-14 12:00:00')",
        "insert into userMemberLevel (id, name) values (1, '金卡')",
        "insert into userMember (id, user_id, level_id) values (5, 1, 1)",
        "insert into memberCardRefillRecord (user_id, member_id, order_id, type, top_up, give, balance, "
        "time) values"
        " (1, 5, 3, 1, 300, 1234267.5, 1234567.5, '2026-12-14 13:00:00')",
        "insert into userMemberIntegral (order_id, integral) values (3, 300)",
    }));
}

// QtTest calls this after each test function and each data row, failed ones too, so the next init
// starts with a free clock and a new directory.
void FinanceExportTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

void FinanceExportTest::billRecords()
{
    const QJsonObject reply = FinanceExport::rows(day());
    QVERIFY(!reply.contains("status"));
    const QHash<int, QJsonObject> rows = byId(reply.value("billrecord").toObject());
    QCOMPARE(rows.size(), 5); // the unpaid order passes the check but is no row
    const QJsonObject bill = rows.value(1);
    QCOMPARE(bill.value("orderType").toString(), QStringLiteral("台费订单（包含台内商品、助教）"));
    QCOMPARE(bill.value("poolNumberType").toString(), QStringLiteral("中式八球"));
    QCOMPARE(bill.value("ticketName").toString(), QStringLiteral("美团券"));
    // The factor 0.85 is shown in the Chinese way, as 8.5 tenths of the price.
    QCOMPARE(bill.value("discountName").toString(), QStringLiteral("自动8.5折"));
    // One name for each way the bill was paid: the payment with pay_type 3, the member card's
    // deduction and the coupon.
    QCOMPARE(bill.value("payName").toString(), QStringLiteral("现金,会员卡,优惠券"));
    QCOMPARE(bill.value("realPay").toString(), "40");
    QCOMPARE(bill.value("memberDeduct").toString(), "30");
    // The goods figure is buy_fee 5 plus comm 5.
    QCOMPARE(bill.value("commodity").toString(), "10");
    QCOMPARE(bill.value("end").toString(), "2026-12-14 12:00:00");
    QCOMPARE(bill.value("userName").toString(), QStringLiteral("张三"));
    // The payment of this order has pay_type 6, which gets the label for unknown.
    QCOMPARE(rows.value(2).value("payName").toString(), QStringLiteral("未知"));
    QCOMPARE(rows.value(3).value("realPay").toString(), "300");
    // The refund finds its payment through its memberReturn row, and its deduction without a member.
    QCOMPARE(rows.value(4).value("realPay").toString(), "-50");
    QCOMPARE(rows.value(4).value("memberDeduct").toString(), "12");
    QCOMPARE(rows.value(5).value("orderType").toString(), QStringLiteral("事假订单（助教）"));
    // Without a card deduction the key is missing, not 0.
    QVERIFY(!rows.value(5).contains("memberDeduct"));
}

void FinanceExportTest::goodsAndRefills()
{
    const QJsonObject reply = FinanceExport::rows(day(6));
    QVERIFY(reply.value("billrecord").toObject().isEmpty());
    const QJsonObject goods = reply.value("comidityrecord").toObject();
    QCOMPARE(goods.size(), 2);
    QStringList remarks;
    for (const QJsonValue v : goods)
        remarks << v.toObject().value("remark").toString();
    // Sorting makes the check independent of the order of the rows. The remark with a number
    // belongs to the goods on bill 1, the other to the order whose billing_record_id is 0.
    remarks.sort();
    QCOMPARE(remarks, (QStringList { QStringLiteral("ID号1"), QStringLiteral("临时外卖") }));
    const QJsonObject refill = reply.value("memberFeerecord").toObject().value("0").toObject();
    // The balance of 1234567.5 less the top-up of 300 and the gift of 1234267.5 leaves 0.
    QCOMPARE(refill.value("original").toString(), "0");
    // The balance is written with six significant digits, so from a million on it turns to
    // exponent form and loses its last digits.
    QCOMPARE(refill.value("balance").toString(), "1.23457e+06");
    QCOMPARE(refill.value("integral").toString(), "300");
    QCOMPARE(refill.value("payName").toString(), QStringLiteral("微信"));
    QCOMPARE(refill.value("levelName").toString(), QStringLiteral("金卡"));
}

void FinanceExportTest::masksAndEmptyPeriods_data()
{
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // A period without paid orders is answered with status 200 and a message but no sets, so a
    // status in the reply does not by itself mean an error.
    QTest::newRow("no order paid in the period") << QJsonObject { { "startTime", "2026-12-01 00:00:00" },
        { "endTime", "2026-12-01 23:59:59" }, { "type", 4 } }
                                                 << 200 << QStringLiteral("列表查询成功");
    QTest::newRow("quote in a time") << QJsonObject { { "startTime", "2026-12-14' or '1'='1" },
        { "endTime", "2026-12-14 23:59:59" } }
                                     << 400 << QStringLiteral("时间格式错误");
    QTest::newRow("a day without its time")
        << QJsonObject { { "startTime", "2026-12-14" }, { "endTime", "2026-12-14 23:59:59" } } << 400
        << QStringLiteral("时间格式错误");
}

void FinanceExportTest::masksAndEmptyPeriods()
{
    QFETCH(QJsonObject, request);
    QFETCH(int, status);
    QFETCH(QString, message);
    const QJsonObject reply = FinanceExport::rows(request);
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), message);
    QVERIFY(!reply.contains("billrecord"));

    // This part is the same for each data row. A mask that picks no set still returns all three
    // keys and no status; keys() lists them sorted.
    const QJsonObject none = FinanceExport::rows(day(8));
    QCOMPARE(none.keys(), (QStringList { "billrecord", "comidityrecord", "memberFeerecord" }));
    QVERIFY(none.value("comidityrecord").toObject().isEmpty());
}

QTEST_MAIN(FinanceExportTest)
#include "FinanceExportTest.moc"
