#include "app/StartUp.h"
#include "app/state/globals.h"
#include "bridge/orders/Orders.h"
#include "bridge/user/User.h"
#include "pay/PayMgr.h"
#include "services/SystemClock.h"
#include "services/notices/TTsMessageClass.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

// A member card sold or refilled in two steps, a pending order and then its payment: what each
// kind of card ends with, which payments count as money, a payment delivered twice, and what a
// write failing part way leaves behind.
class CardOrdersTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void sale_data();
    void sale();
    void saleRefusals_data();
    void saleRefusals();
    void payLines_data();
    void payLines();
    void paymentsRefused_data();
    void paymentsRefused();
    void secondPaymentBooksNothing();
    void giftOnlyWithTheRight();
    void onlinePaymentReplayBooksOnce_data();
    void onlinePaymentReplayBooksOnce();
    void refill_data();
    void refill();
    void refillRefusals_data();
    void refillRefusals();
    void refund_data();
    void refund();
    void refundRefusals_data();
    void refundRefusals();
    void pendingRefundsWithinTheCardsMoney_data();
    void pendingRefundsWithinTheCardsMoney();
    void onlineRefundWaitsForTheService_data();
    void onlineRefundWaitsForTheService();
    void failureHalfWayLeavesNothing_data();
    void failureHalfWayLeavesNothing();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Plans: 1 stored value 100 + 20 at 100, 2 times 10 at 50 (hour 2), 3 hours 10 + 2 at 80,
// 4 term 30 + 5 days at 300 (hours 8 to 22), 5 term with a reversed window, 6 discount 30 days at
// 0.3, 7 stored value at 12345.67.
const QStringList kFixture {
    "insert into user (id,name,tel,status) values (8,'王五','13800000000',1),(9,'李四','',0)",
    "insert into userMemberLevel (id,name) values (2,'金卡')",
    "insert into worker (id,name) values (1,'小张')",
    "insert into memberCard (id,name,type,price,\"key\",value,hour,start,\"end\",level_id) values "
    "(1,'储值100',1,100,100,20,0,0,0,2),(2,'次卡',2,50,10,0,2,0,0,2),(3,'小时卡',3,80,10,2,0,0,0,2),"
    "(4,'月卡',4,300,30,5,3,8,22,2),(5,'夜卡',4,300,30,0,3,22,6,2),(6,'折扣卡',6,0.3,30,0,0,0,0,2),"
    "(7,'大额',1,12345.67,12345.67,0,0,0,0,2)",
    "delete from sql",
};

QString one(const QString &sql)
{
    return LocalSql::column(sql).value(0);
}

// A pay line; an aggregate one names the service's `transaction` as the page's does once paid.
QJsonObject line(double money, int type, qint64 transaction = 0)
{
    QJsonObject l { { "money", money }, { "type", type }, { "is_online_pay", type == 5 ? 1 : 0 } };
    if (transaction != 0)
        l.insert("online_id", transaction);
    return l;
}

// The service's transaction `id` of local order `order`, in `status`, paid `amount`.
bool transactionOf(qint64 id, qint64 order, int orderType, int status, double amount)
{
    return LocalSql::run(
        QStringLiteral("insert into online_pay_order_record (id, order_id, order_no, orders_tb_id, "
                       "status, order_type, pay_amt) values (%1, 'N%1', 'N%1', %2, %3, %4, %5)")
            .arg(id)
            .arg(order)
            .arg(status)
            .arg(orderType)
            .arg(amount, 0, 'f', 2));
}

QJsonObject payment(qint64 order, const QJsonObject &lines, double erase = 0, int isFree = 0)
{
    return QJsonObject { { "id", order }, { "data", lines }, { "erase_price", erase },
        { "is_free", isFree } };
}

// A sale of `plan` pending; the new order's id, 0 when refused.
qint64 pendingSale(int plan, const QString &dividers = QString())
{
    User user;
    const QJsonObject reply
        = user.memberPending(QJsonObject { { "user_id", 8 }, { "card_id", plan }, { "level_id", 2 },
            { "remark", "r'1" }, { "divedePerson", dividers }, { "key", 999 }, { "value", 999 } });
    return reply.value("status").toInt() == 200 ? reply.value("order_id").toVariant().toLongLong() : 0;
}

// The order paid online in these tests: the sale of plan 1 (100.00) pending, or with `refill` that
// card sold for cash and a refill of 50.00 pending. Its id, 0 when refused.
qint64 pendingOrder(bool refill)
{
    const qint64 sale = pendingSale(1);
    if (!refill)
        return sale;
    User user;
    if (user.memberPay(payment(sale, { { "0", line(100, 3) } })).value("status").toInt() != 200)
        return 0;
    return user
        .refillMemberPending(
            QJsonObject { { "user_id", 8 }, { "member_id", one("select id from userMember").toInt() },
                { "order_price", 50 }, { "balance", 50 }, { "status", 0 } })
        .value("order_id")
        .toVariant()
        .toLongLong();
}

QString statementRow()
{
    return one(
        "select printf('%.2f|%.2f|%d|%.2f|%.2f', memberGiveAmount, memberDepositAmount, newMemberCount, "
        "memberPrice, memberCardRenewPay) from statement");
}

} // namespace

void CardOrdersTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    SystemClock::pin(QDateTime(QDate(2024, 3, 1), QTime(10, 15)));
    g_jsonIntegralSetting = QJsonObject { { "top_up", 30 } };
    g_strOperatorName = QStringLiteral("收银");
    QVERIFY(LocalSql::runAll(kFixture));
    // A cashier of role 5 holding the member-card right and the erase right, up to 10.00.
    g_strAdminId = QStringLiteral("5");
    g_strRoleId = QStringLiteral("5");
    g_listOperatorPermissions = QStringList { QStringLiteral("vip"), QStringLiteral("erasePrice") };
    g_dEraseMaxLimit = 10;
}

void CardOrdersTest::cleanupTestCase()
{
    m_dir.reset();
    SystemClock::release();
}

void CardOrdersTest::sale_data()
{
    QTest::addColumn<int>("plan");
    QTest::addColumn<double>("price");
    // The card row's kind columns after the payment, its points, and the day's counters.
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("counters");

    QTest::newRow("stored value") << 1 << 100.0 << "1|120.0|0.0|0|0|||3"
                                  << "20.00|120.00|1|100.00|0.00";
    QTest::newRow("large amount") << 7 << 12345.67 << "1|12345.67|0.0|0|0|||411"
                                  << "0.00|12345.67|1|12345.67|0.00";
    QTest::newRow("times") << 2 << 50.0 << "1|0.0|10.0|2|120|||1"
                           << "0.00|0.00|1|50.00|0.00";
    QTest::newRow("hours") << 3 << 80.0 << "1|0.0|12.0|0|43200|||2"
                           << "0.00|0.00|1|80.00|0.00";
    QTest::newRow("term") << 4 << 300.0 << "1|0.0|0.0|3|180|2024-03-01 10:15:00|2024-04-04 23:59:59|10"
                          << "0.00|0.00|1|300.00|0.00";
    QTest::newRow("discount") << 6 << 0.3 << "1|0.0|0.0|0|0|2024-03-01 10:15:00|2024-03-30 23:59:59|0"
                              << "0.00|0.00|1|0.30|0.00";
}

void CardOrdersTest::sale()
{
    QFETCH(int, plan);
    QFETCH(double, price);
    QFETCH(QString, card);
    QFETCH(QString, counters);

    const qint64 order = pendingSale(plan, QStringLiteral("1"));
    QVERIFY(order > 0);
    QCOMPARE(one("select status from divideRecord"), QStringLiteral("0"));
    // Pending: the card waits inactive, the order unpaid, nothing booked as money.
    QCOMPARE(one("select status||'|'||is_temporary||'|'||type||'|'||printf('%.2f', order_price) from orders"),
        QStringLiteral("0|1|3|") + QString::number(price, 'f', 2));
    QCOMPARE(one("select status from userMember"), QStringLiteral("0"));
    QCOMPARE(one("select count(*) from payRecord"), QStringLiteral("0"));
    QVERIFY(one("select count(*) from sql where value like '%orders%'") != QStringLiteral("0"));

    User user;
    const QJsonObject reply = user.memberPay(payment(order, QJsonObject { { "0", line(price, 3) } }));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("支付成功"));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(
        one("select status||'|'||coalesce(balance,'')||'|'||coalesce(times,'')||'|'||coalesce(hour,'')||'|'||"
            "coalesce(second,'')||'|'||coalesce(start_time,'')||'|'||coalesce(end_time,'')||'|'||"
            "coalesce(integral,0) from userMember"),
        card);
    QCOMPARE(one("select status||'|'||is_temporary||'|'||printf('%.2f', "
                 "pay_price)||'|'||pay_time||'|'||payTime from orders"),
        QStringLiteral("1|0|") + QString::number(price, 'f', 2) + QStringLiteral("|2024-03-01 10:15:00|")
            + QString::number(QDateTime(QDate(2024, 3, 1), QTime(10, 15)).toSecsSinceEpoch()));
    QCOMPARE(
        one("select printf('%.2f', money)||'|'||billing_record_id||'|'||type||'|'||status from payRecord"),
        QString::number(price, 'f', 2) + QStringLiteral("|") + one("select id from userMember")
            + QStringLiteral("|3|0"));
    QCOMPARE(one("select type||'|'||order_id from memberCardRefillRecord"),
        QStringLiteral("1|") + QString::number(order));
    QCOMPARE(statementRow(), counters);
    QCOMPARE(one("select status||'|'||printf('%.2f', actual_price) from divideRecord"),
        QStringLiteral("1|") + QString::number(price, 'f', 2));
    QVERIFY(one("select count(*) from sql where value like '%payRecord%'") != QStringLiteral("0"));
}

void CardOrdersTest::saleRefusals_data()
{
    QTest::addColumn<int>("member");
    QTest::addColumn<int>("plan");
    QTest::addColumn<QString>("message");
    QTest::newRow("member not active") << 9 << 1 << "没有此用户";
    QTest::newRow("unknown plan") << 8 << 99 << "没有此卡";
    QTest::newRow("reversed window") << 8 << 5 << "卡设置限制使用时段错误，禁售";
}

void CardOrdersTest::saleRefusals()
{
    QFETCH(int, member);
    QFETCH(int, plan);
    QFETCH(QString, message);
    const QString before = LocalSql::dump({ "log" });
    User user;
    const QJsonObject reply
        = user.memberPending(QJsonObject { { "user_id", member }, { "card_id", plan }, { "level_id", 2 } });
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump({ "log" }), before);
}

void CardOrdersTest::payLines_data()
{
    QTest::addColumn<int>("plan");
    QTest::addColumn<QJsonObject>("request"); // "id" is filled in
    QTest::addColumn<QString>("message");
    // The payment rows booked, and the order's pay_price|erase_price|is_free.
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("order");

    QTest::newRow("cents add up") << 6 << payment(0, { { "0", line(0.1, 3) }, { "1", line(0.2, 1) } })
                                  << "支付成功"
                                  << "0.10/0;0.20/0"
                                  << "0.30|0.00|0";
    QTest::newRow("mixed with erase")
        << 1 << payment(0, { { "0", line(60, 3) }, { "1", line(30, 1) } }, 10) << "支付成功"
        << "60.00/0;30.00/0"
        << "90.00|10.00|0";
    QTest::newRow("change given back")
        << 1 << payment(0, { { "0", line(120, 3) }, { "1", line(-20, 3) } }) << "支付成功"
        << "120.00/0;-20.00/1"
        << "100.00|0.00|0";
    QTest::newRow("change given back on WeChat")
        << 1 << payment(0, { { "0", line(120, 3) }, { "1", line(-20, 1) } })
        << "数据异常，未获取到支付信息请刷新重试"
        << ""
        << "0.00|0.00|0";
    QTest::newRow("a third decimal") << 1 << payment(0, { { "0", line(100.005, 3) } })
                                     << "数据异常，未获取到支付信息请刷新重试"
                                     << ""
                                     << "0.00|0.00|0";
    QTest::newRow("gift drops the lines") << 1 << payment(0, { { "0", line(100, 3) } }, 5, 1) << "支付成功"
                                          << ""
                                          << "0.00|0.00|1";
    QTest::newRow("short") << 1 << payment(0, { { "0", line(60, 3) }, { "1", line(30, 3) } })
                           << "数据异常，未获取到支付信息请刷新重试"
                           << ""
                           << "0.00|0.00|0";
    QTest::newRow("line of no pay type is no money")
        << 1 << payment(0, { { "0", line(100, 0) } }) << "数据异常，未获取到支付信息请刷新重试"
        << ""
        << "0.00|0.00|0";
    QTest::newRow("fifth line is no money")
        << 1
        << payment(0,
               { { "0", line(20, 3) }, { "1", line(20, 3) }, { "2", line(20, 3) }, { "3", line(20, 3) },
                   { "4", line(20, 3) } })
        << "数据异常，未获取到支付信息请刷新重试"
        << ""
        << "0.00|0.00|0";
}

void CardOrdersTest::payLines()
{
    QFETCH(int, plan);
    QFETCH(QJsonObject, request);
    QFETCH(QString, message);
    QFETCH(QString, rows);
    QFETCH(QString, order);

    const qint64 id = pendingSale(plan);
    QVERIFY(id > 0);
    request.insert("id", id);
    User user;
    QCOMPARE(user.memberPay(request).value("message").toString(), message);
    QCOMPARE(
        LocalSql::column("select printf('%.2f', money)||'/'||status from payRecord order by id").join(';'),
        rows);
    QCOMPARE(one("select printf('%.2f|%.2f|', coalesce(pay_price,0), "
                 "coalesce(erase_price,0))||coalesce(is_free,0) "
                 "from orders"),
        order);
}

void CardOrdersTest::paymentsRefused_data()
{
    QTest::addColumn<bool>("refill"); // a refill of 50.00 by amount, else the sale of plan 1 at 100.00
    QTest::addColumn<QJsonObject>("lines"); // "P" stands for the price in the money of line "0"
    QTest::addColumn<QString>("message");

    const QString bad = QStringLiteral("数据异常，未获取到支付信息请刷新重试");
    const QString notPaid = QStringLiteral("在线支付未成功，请刷新支付状态");
    const QJsonObject untyped { { "money", 90 } };
    const auto text = [](const char *money) { return QJsonObject { { "money", money }, { "type", 3 } }; };
    const struct
    {
        const char *name;
        QJsonObject lines;
        QString message;
    } rows[] = {
        // Money of no pay type beside the price: nothing would book it, yet it was counted before.
        { "money of no pay type beside the price", { { "0", line(-1, 3) }, { "1", untyped } }, bad },
        { "pay type 99", { { "0", line(-1, 99) } }, bad },
        { "fixed code claiming a transaction", { { "0", line(-1, 6, 777) } }, bad },
        { "aggregate without its transaction", { { "0", line(-1, 5) } }, notPaid },
        { "aggregate of a transaction in progress", { { "0", line(-1, 5, 70002) } }, notPaid },
        { "aggregate of another order's transaction", { { "0", line(-1, 5, 70003) } },
            QStringLiteral("在线支付不属于该订单") },
        { "three decimals", { { "0", line(-1, 3) }, { "1", line(10.005, 1) } }, bad },
        { "below a cent", { { "0", line(-1, 3) }, { "1", line(1e-9, 1) } }, bad },
        { "NaN", { { "0", line(-1, 3) }, { "1", text("NaN") } }, bad },
        { "Infinity", { { "0", line(-1, 3) }, { "1", text("Infinity") } }, bad },
        { "-Infinity", { { "0", line(-1, 3) }, { "1", text("-Infinity") } }, bad },
        { "text", { { "0", line(-1, 3) }, { "1", text("abc") } }, bad },
        { "above the column", { { "0", line(-1, 3) }, { "1", line(1e10, 1) } }, bad },
        // Change is given back out of the cash received, never out of WeChat money.
        { "change beyond the cash", { { "0", line(-2, 1) }, { "1", line(-20, 3) } }, bad },
    };
    for (const auto &r : rows)
        for (const bool refill : { false, true })
            QTest::addRow("%s, %s", refill ? "refill" : "sale", r.name) << refill << r.lines << r.message;
}

// A refused payment leaves everything as it was: the order unpaid, the card as it stood, no
// payment row, nothing queued for the cloud.
void CardOrdersTest::paymentsRefused()
{
    QFETCH(bool, refill);
    QFETCH(QJsonObject, lines);
    QFETCH(QString, message);

    User user;
    const qint64 order = pendingOrder(refill);
    const double price = refill ? 50 : 100;
    QVERIFY(order > 0);
    // The service's transactions: one of this order still in progress, one that paid another.
    QVERIFY(transactionOf(70002, order, refill ? 4 : 3, 1, price));
    QVERIFY(transactionOf(70003, 999, refill ? 4 : 3, 8, price));
    // Line "0" of -1 takes the price; -2 the price and 20.00 beyond it.
    QJsonObject line0 = lines.value("0").toObject();
    const double marked = line0.value("money").toDouble();
    if (marked < 0)
        line0.insert("money", marked == -1 ? price : price + 20);
    lines.insert("0", line0);

    const QString before = LocalSql::dump({ "log" });
    const QJsonObject request = payment(order, lines);
    const QJsonObject reply = refill ? user.refillMemberPay(request) : user.memberPay(request);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump({ "log" }), before);
}

void CardOrdersTest::secondPaymentBooksNothing()
{
    // The page's payment and the payment client's replay of it: the second finds the order paid.
    const qint64 sale = pendingSale(1);
    User user;
    const QJsonObject request = payment(sale, QJsonObject { { "0", line(100, 3) } });
    QCOMPARE(user.memberPay(request).value("status").toInt(), 200);
    const QString after = LocalSql::dump({ "log" });
    const QJsonObject again = user.memberPay(request);
    QCOMPARE(again.value("message").toString(), QStringLiteral("数据异常，已经支付"));
    QCOMPARE(again.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump({ "log" }), after);

    const QJsonObject pending = user.refillMemberPending(
        QJsonObject { { "user_id", 8 }, { "member_id", one("select id from userMember").toInt() },
            { "order_price", 50 }, { "balance", 50 }, { "presenter_balance", 0 }, { "status", 0 } });
    const QJsonObject refill
        = payment(pending.value("order_id").toVariant().toLongLong(), { { "0", line(50, 3) } });
    QCOMPARE(user.refillMemberPay(refill).value("status").toInt(), 200);
    const QString refilled = LocalSql::dump({ "log" });
    QCOMPARE(user.refillMemberPay(refill).value("message").toString(), QStringLiteral("数据异常，已经支付"));
    QCOMPARE(LocalSql::dump({ "log" }), refilled);
    QCOMPARE(one("select printf('%.2f', balance) from userMember"), QStringLiteral("170.00"));
}

void CardOrdersTest::giftOnlyWithTheRight()
{
    const qint64 sale = pendingSale(1);
    g_listOperatorPermissions = QStringList { QStringLiteral("trade") };
    const QString before = LocalSql::dump({ "log" });
    User user;
    QCOMPARE(user.memberPay(payment(sale, {}, 0, 1)).value("message").toString(),
        QStringLiteral("您无此操作权限"));
    QJsonObject fromTerminal = payment(sale, {}, 0, 2);
    fromTerminal.insert("server", 1);
    g_listOperatorPermissions = QStringList { QStringLiteral("vip") };
    QCOMPARE(user.memberPay(fromTerminal).value("message").toString(), QStringLiteral("您无此操作权限"));
    QCOMPARE(LocalSql::dump({ "log" }), before);
    QCOMPARE(user.memberPay(payment(sale, {}, 0, 1)).value("status").toInt(), 200);
}

void CardOrdersTest::onlinePaymentReplayBooksOnce_data()
{
    QTest::addColumn<bool>("refill");
    QTest::addColumn<bool>("pageFirst"); // the page paid before the service's report came
    QTest::newRow("sale, report only") << false << false;
    QTest::newRow("sale, page first") << false << true;
    QTest::newRow("refill, report only") << true << false;
    QTest::newRow("refill, page first") << true << true;
}

void CardOrdersTest::onlinePaymentReplayBooksOnce()
{
    QFETCH(bool, refill);
    QFETCH(bool, pageFirst);
    StartUp::connectEngineHooks();
    PayMgr::GetInstance();
    User user;
    const qint64 order = pendingOrder(refill);
    QVERIFY(order > 0);
    // Kept when the payment began, before any transaction was known.
    const double amount = refill ? 50 : 100;
    const QJsonObject request = payment(order, { { "0", line(amount, 5) } });
    QSqlQuery q(g_dbLocal);
    QVERIFY(
        q.prepare(QStringLiteral("insert into online_pay_order_record (id, order_id, order_no, orders_tb_id, "
                                 "status, order_type, pay_param) values (70001, 'N1', 'N1', ?, 1, ?, ?)")));
    q.addBindValue(order);
    q.addBindValue(refill ? 4 : 3);
    q.addBindValue(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    QVERIFY(q.exec());
    if (pageFirst) {
        // The page books once the service said paid, naming the transaction.
        QVERIFY(LocalSql::run(QStringLiteral("update online_pay_order_record set status = 8, pay_amt = %1")
                                  .arg(amount, 0, 'f', 2)));
        const QJsonObject paid = payment(order, { { "0", line(amount, 5, 70001) } });
        QCOMPARE((refill ? user.refillMemberPay(paid) : user.memberPay(paid)).value("status").toInt(), 200);
    }

    const QJsonObject report { { "code", 0 },
        { "data",
            QJsonObject { { "id", 70001 }, { "order_no", "N1" }, { "order_type", refill ? 4 : 3 },
                { "status", 8 }, { "pay_amt", refill ? 50 : 100 } } } };
    PayMgr::GetInstance().handleTransactionResult(report);
    PayMgr::GetInstance().handleTransactionResult(report);

    // The order paid once, one payment row, and the service's report stored even when the
    // replay found the order already paid.
    QCOMPARE(one("select status from orders where id = " + QString::number(order)), QStringLiteral("1"));
    QCOMPARE(one("select count(*) from payRecord where pay_type = 5"), QStringLiteral("1"));
    QCOMPARE(one("select status from online_pay_order_record where id = 70001"), QStringLiteral("8"));
    QCOMPARE(one("select printf('%.2f', balance) from userMember"),
        refill ? QStringLiteral("170.00") : QStringLiteral("120.00"));
    // Booked by either, the row names the transaction it was paid by.
    QCOMPARE(one("select is_online_pay || '/' || online_id from payRecord where pay_type = 5"),
        QStringLiteral("1/70001"));
}

void CardOrdersTest::refill_data()
{
    QTest::addColumn<int>("plan");
    QTest::addColumn<QString>("setUp"); // run on the sold card before the refill
    QTest::addColumn<QJsonObject>("request"); // "user_id" and "member_id" are filled in
    QTest::addColumn<QJsonObject>("lines");
    // The card after, the refill record, and the day's counters (the sale's included).
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("counters");
    QTest::addColumn<QString>("spoken");

    const QJsonObject byAmount { { "order_price", 100 }, { "balance", 100 }, { "presenter_balance", 20 },
        { "status", 0 } };
    QTest::newRow("stored value with gift")
        << 1 << "" << byAmount << QJsonObject { { "0", line(60, 3) }, { "1", line(40, 1) } } << "240.0|0.0||6"
        << "240.00|100.00|20.00"
        << "40.00|240.00|1|100.00|100.00"
        << "会员卡续费现金支付60元，微信支付40元，余额240元";
    QTest::newRow("stored value by its own plan") << 1 << ""
                                                  << QJsonObject { { "order_price", 1 }, { "balance", 1 },
                                                         { "presenter_balance", 999 }, { "status", 1 } }
                                                  << QJsonObject { { "0", line(100, 3) } } << "240.0|0.0||6"
                                                  << "240.00|100.00|20.00"
                                                  << "40.00|240.00|1|100.00|100.00"
                                                  << "会员卡续费现金支付100元，余额240元";
    QTest::newRow("times") << 2 << "update userMember set times = 5"
                           << QJsonObject { { "order_price", 50 }, { "balance", 10 },
                                  { "presenter_balance", 2 }, { "status", 0 } }
                           << QJsonObject { { "0", line(50, 3) } } << "0.0|17.0||2"
                           << "17.00|10.00|2.00"
                           << "0.00|0.00|1|50.00|0.00"
                           << "会员卡续费现金支付50元，余额0元";
    QTest::newRow("term expired") << 4 << "update userMember set end_time = '2024-02-10 23:59:59'"
                                  << QJsonObject { { "order_price", 300 }, { "balance", 30 },
                                         { "presenter_balance", 0 }, { "status", 0 } }
                                  << QJsonObject { { "0", line(300, 3) } } << "0.0|0.0|2024-03-30 23:59:59|20"
                                  << "30.00|30.00|0.00"
                                  << "0.00|0.00|1|300.00|0.00"
                                  << "会员卡续费现金支付300元，余额0元";
    QTest::newRow("term running") << 4 << "update userMember set end_time = '2024-04-10 20:00:00'"
                                  << QJsonObject { { "order_price", 300 }, { "balance", 30 },
                                         { "presenter_balance", 0 }, { "status", 0 } }
                                  << QJsonObject { { "0", line(300, 3) } } << "0.0|0.0|2024-05-10 20:00:00|20"
                                  << "30.00|30.00|0.00"
                                  << "0.00|0.00|1|300.00|0.00"
                                  << "会员卡续费现金支付300元，余额0元";
}

void CardOrdersTest::refill()
{
    QFETCH(int, plan);
    QFETCH(QString, setUp);
    QFETCH(QJsonObject, request);
    QFETCH(QJsonObject, lines);
    QFETCH(QString, card);
    QFETCH(QString, record);
    QFETCH(QString, counters);
    QFETCH(QString, spoken);

    User user;
    const qint64 sale = pendingSale(plan);
    const double price = one("select order_price from orders").toDouble();
    QCOMPARE(user.memberPay(payment(sale, { { "0", line(price, 3) } })).value("status").toInt(), 200);
    if (!setUp.isEmpty())
        QVERIFY(LocalSql::runAll(setUp.split(';')));
    const QString cardId = one("select id from userMember");
    request.insert("user_id", 8);
    request.insert("member_id", cardId.toInt());
    const QJsonObject pending = user.refillMemberPending(request);
    QCOMPARE(pending.value("message").toString(), QStringLiteral("订单生成成功"));
    const qint64 order = pending.value("order_id").toVariant().toLongLong();
    QVERIFY(!pending.value("trade_no").toString().isEmpty());
    QCOMPARE(
        one("select status||'|'||is_temporary||'|'||type from orders where id = " + QString::number(order)),
        QStringLiteral("0|1|4"));

    g_nPayVoice = 1;
    QSignalSpy started(TTsMessageClass::instance(), &TTsMessageClass::started);
    const QJsonObject reply = user.refillMemberPay(payment(order, lines));
    g_nPayVoice = 0;
    QCOMPARE(reply.value("message").toString(), QStringLiteral("充值成功"));
    QTRY_COMPARE(started.size(), 1);
    QCOMPARE(started.first().first().toString(), spoken);
    QCOMPARE(one("select coalesce(balance,'')||'|'||coalesce(times,'')||'|'||coalesce(end_time,'')||'|'||"
                 "coalesce(integral,0) from userMember"),
        card);
    QCOMPARE(one("select printf('%.2f|%.2f|%.2f', balance, top_up, give) from memberCardRefillRecord where "
                 "type = 2"),
        record);
    QCOMPARE(one("select status||'|'||is_temporary from orders where id = " + QString::number(order)),
        QStringLiteral("1|0"));
    QCOMPARE(one("select count(*) from payRecord where type = 4 and billing_record_id = "
                 + QString::number(order)),
        QString::number(lines.size()));
    QCOMPARE(statementRow(), counters);
}

void CardOrdersTest::refillRefusals_data()
{
    QTest::addColumn<int>("plan");
    QTest::addColumn<double>("topUp");
    QTest::addColumn<double>("gift");
    // Uses, hours and days count whole: a part of one would be paid for and never credited.
    QTest::newRow("half a use") << 2 << 10.5 << 0.0;
    QTest::newRow("half a use given") << 2 << 10.0 << 0.5;
    QTest::newRow("half an hour") << 3 << 2.5 << 0.0;
    QTest::newRow("half a day") << 4 << 30.5 << 0.0;
    QTest::newRow("negative top-up") << 1 << -1.0 << 0.0;
    // Money credited by amount is the money paid for it (50), as at the counter; a gift goes on top.
    QTest::newRow("stored value above its price") << 1 << 1000.0 << 0.0;
    QTest::newRow("stored value below its price") << 1 << 49.99 << 10.0;
}

void CardOrdersTest::refillRefusals()
{
    QFETCH(int, plan);
    QFETCH(double, topUp);
    QFETCH(double, gift);

    User user;
    const qint64 sale = pendingSale(plan);
    const double price = one("select order_price from orders").toDouble();
    QCOMPARE(user.memberPay(payment(sale, { { "0", line(price, 3) } })).value("status").toInt(), 200);
    const QString before = LocalSql::dump({ "log" });
    const QJsonObject reply = user.refillMemberPending(QJsonObject { { "user_id", 8 },
        { "member_id", one("select id from userMember").toInt() }, { "order_price", 50 }, { "balance", topUp },
        { "presenter_balance", gift }, { "status", 0 } });
    QCOMPARE(reply.value("message").toString(), QStringLiteral("生成订单错误"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump({ "log" }), before);
}

namespace {

// A card of `plan` sold and paid with `payType`; a payment of type 5 is recorded as the online
// transaction 70001. The sale order's id.
qint64 soldCard(int plan, int payType)
{
    User user;
    const qint64 order = pendingSale(plan);
    const double price
        = one("select order_price from orders where id = " + QString::number(order)).toDouble();
    if (payType == 5 && !transactionOf(70001, order, 3, 8, price))
        return 0;
    const qint64 transaction = payType == 5 ? 70001 : 0;
    if (user.memberPay(payment(order, { { "0", line(price, payType, transaction) } })).value("status").toInt()
        != 200)
        return 0;
    return order;
}

// The service's refund of `amount` for the refund order, in `status` (1 under way, 8 given back,
// 9 failed).
bool givenBackOnline(qint64 order, double amount, int status)
{
    return LocalSql::run(QStringLiteral("insert into online_pay_refund_record (primary_id, id, orders_tb_id, "
                                        "transaction_id, refund_amt, status) values ('9%1', 'R%1', %1, 70001, %2, %3)")
                             .arg(order)
                             .arg(amount, 0, 'f', 2)
                             .arg(status));
}

QJsonObject refundOf(qint64 card, double taken, double price)
{
    return QJsonObject { { "user_id", 8 }, { "member_id", card }, { "balance", taken },
        { "order_price", price }, { "remark", "退'卡" } };
}

} // namespace

void CardOrdersTest::refund_data()
{
    QTest::addColumn<int>("plan");
    QTest::addColumn<double>("taken");
    QTest::addColumn<double>("price");
    // The card-use row's balance, then the card after the settlement.
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("card");

    QTest::newRow("stored value") << 1 << 50.0 << 40.0 << "70.00"
                                  << "70.0|0.0|2024-03-01 23:59:59";
    QTest::newRow("stored value to zero") << 1 << 120.0 << 100.0 << "0.00"
                                          << "0.0|0.0|2024-03-01 23:59:59";
    QTest::newRow("times") << 2 << 5.0 << 25.0 << "5.00"
                           << "0.0|5.0|2024-03-01 23:59:59";
    QTest::newRow("term") << 4 << 10.0 << 80.0 << "24.00"
                          << "0.0|0.0|2024-03-25 23:59:59";
}

void CardOrdersTest::refund()
{
    QFETCH(int, plan);
    QFETCH(double, taken);
    QFETCH(double, price);
    QFETCH(QString, left);
    QFETCH(QString, card);

    QVERIFY(soldCard(plan, 5) > 0);
    // Cards without an end show the moment of the test's day end, to keep one column shape.
    QVERIFY(LocalSql::run("update userMember set end_time = '2024-03-01 23:59:59' where end_time is null"));
    const qint64 cardId = one("select id from userMember").toLongLong();
    QVERIFY(LocalSql::run("delete from sql"));
    User user;
    const QJsonObject pending = user.returnMemberPending(refundOf(cardId, taken, price));
    QCOMPARE(pending.value("message").toString(), QStringLiteral("会员退费挂单成功"));
    QCOMPARE(pending.value("transaction_id").toVariant().toLongLong(), Q_INT64_C(70001));
    const qint64 order = pending.value("order_id").toVariant().toLongLong();
    QCOMPARE(one("select printf('%d|%d|%.2f', status, is_temporary, order_price)||'|'||remark from orders "
                 "where id = "
                 + QString::number(order)),
        QStringLiteral("0|1|") + QString::number(price, 'f', 2) + QStringLiteral("|退'卡"));
    // Nothing counts before the money went back: no card-use row, no return record, nothing
    // queued for the cloud but the order.
    QCOMPARE(one("select count(*) from memberCardUseRecord where status = 3"), QStringLiteral("0"));
    QCOMPARE(one("select count(*) from memberReturn"), QStringLiteral("0"));
    QCOMPARE(one("select count(*) from sql where value not like '%mirt_sync_orders%'"), QStringLiteral("0"));

    QVERIFY(givenBackOnline(order, price, 8));
    QCOMPARE(user.returnMemberPay(payment(order, { { "0", line(price, 5) } })).value("message").toString(),
        QStringLiteral("退款成功"));
    QCOMPARE(one("select printf('%.2f', balance) from memberCardUseRecord where status = 3 and billing_id = "
                 + QString::number(order)),
        left);
    const QString returnId = one("select id from memberReturn where order_id = " + QString::number(order));
    QVERIFY(!returnId.isEmpty());
    QCOMPARE(one("select count(*) from memberReturnPending"), QStringLiteral("0"));
    QCOMPARE(
        one("select coalesce(balance,'')||'|'||coalesce(times,'')||'|'||end_time from userMember"), card);
    QCOMPARE(one("select printf('%d|%d|%.2f', status, is_temporary, pay_price) from orders where id = "
                 + QString::number(order)),
        QStringLiteral("1|0|") + QString::number(price, 'f', 2));
    // The money given back is owned by the return record.
    QCOMPARE(
        one("select printf('%.2f|%d|%d', money, status, pay_type)||'|'||billing_record_id from payRecord "
            "where type = 5"),
        QString::number(-price, 'f', 2) + QStringLiteral("|1|5|") + returnId);
    // Settled once: a second settlement for the same money answers as the first and books
    // nothing; one for other money finds no pending refund.
    const QString after = LocalSql::dump({ "log" });
    QCOMPARE(user.returnMemberPay(payment(order, { { "0", line(price, 5) } })).value("message").toString(),
        QStringLiteral("退款成功"));
    QCOMPARE(
        user.returnMemberPay(payment(order, { { "0", line(price + 1, 5) } })).value("message").toString(),
        QStringLiteral("未查询到订单"));
    QCOMPARE(LocalSql::dump({ "log" }), after);
}

void CardOrdersTest::refundRefusals_data()
{
    QTest::addColumn<int>("plan");
    QTest::addColumn<int>("payType"); // of the card's sale
    QTest::addColumn<double>("taken");
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("refunded"); // the line of the settlement; 0: the pending step is refused
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("setUp"); // run before the pending step

    QTest::newRow("above the balance") << 1 << 5 << 120.01 << 10.0 << 0.0 << "可扣余额不足"
                                       << "";
    QTest::newRow("above the times") << 2 << 5 << 11.0 << 10.0 << 0.0 << "可扣数不足"
                                     << "";
    QTest::newRow("above the days") << 4 << 5 << 35.0 << 10.0 << 0.0 << "期限卡可扣天数不足"
                                    << "";
    QTest::newRow("discount card") << 6 << 5 << 1.0 << 0.3 << 0.0 << "此类会员卡不支持退款"
                                   << "";
    QTest::newRow("no money back") << 1 << 5 << 10.0 << 0.0 << 0.0 << "会员卡退款金额错误"
                                   << "";
    QTest::newRow("more than was paid") << 1 << 5 << 10.0 << 100.01 << 0.0 << "会员卡退款金额错误"
                                        << "";
    // As at the counter: off a money card no more money back than is taken off it, off the other
    // kinds no money back without anything taken.
    QTest::newRow("more back than taken off") << 1 << 5 << 10.0 << 10.01 << 0.0 << "会员卡退款金额错误"
                                              << "";
    QTest::newRow("money back for no uses") << 2 << 5 << 0.0 << 10.0 << 0.0 << "会员卡退款金额错误"
                                            << "";
    // Uses and days are taken whole, as at the counter.
    QTest::newRow("half a use") << 2 << 5 << 2.5 << 10.0 << 0.0 << "会员卡退款金额错误"
                                << "";
    QTest::newRow("half a day") << 4 << 5 << 2.5 << 10.0 << 0.0 << "会员卡退款金额错误"
                                << "";
    QTest::newRow("not paid online") << 1 << 3 << 10.0 << 10.0 << 0.0 << "未查询到此卡的线上支付记录"
                                     << "";
    QTest::newRow("settled with another amount") << 1 << 5 << 10.0 << 10.0 << 9.99 << "会员卡退款金额错误"
                                                 << "";
    QTest::newRow("already given back in part")
        << 1 << 5 << 10.0 << 10.0 << 0.0 << "会员卡退款金额错误"
        << "insert into online_pay_refund_record (id, transaction_id, refund_amt, status) values ('r1', "
           "70001, 95, 8)";
    // Half of the card's money went back in cash at the counter: the online payment still has it
    // all, the card no longer does.
    QTest::newRow("given back at the counter before")
        << 1 << 5 << 60.0 << 60.0 << 0.0 << "会员卡退款金额错误"
        << "insert into memberReturn (id, member_id, user_id, balance, price, type) select 50, id, 8, 60, "
           "50, 1 from userMember;"
           "insert into payRecord (billing_record_id, type, pay_type, money, user_id) values (50, 5, 3, "
           "-50, 8)";
    // The member's latest online payment refilled another card: it pays nothing back for this one.
    QTest::newRow("another card's payment")
        << 1 << 3 << 10.0 << 10.0 << 0.0 << "未查询到此卡的线上支付记录"
        << "insert into orders (id, type, status, member_id, user_id) values (900, 4, 1, 999, 8);"
           "insert into payRecord (billing_record_id, type, pay_type, money, user_id) values (900, 4, 5, "
           "100, 8);"
           "insert into online_pay_order_record (id, order_id, order_no, orders_tb_id, status, order_type, "
           "pay_amt) "
           "values (70002, 'N2', 'N2', 900, 8, 4, 100)";
}

void CardOrdersTest::refundRefusals()
{
    QFETCH(int, plan);
    QFETCH(int, payType);
    QFETCH(double, taken);
    QFETCH(double, price);
    QFETCH(double, refunded);
    QFETCH(QString, message);
    QFETCH(QString, setUp);

    QVERIFY(soldCard(plan, payType) > 0);
    if (!setUp.isEmpty())
        QVERIFY(LocalSql::runAll(setUp.split(';')));
    const qint64 cardId = one("select id from userMember").toLongLong();
    User user;
    QString before = LocalSql::dump({ "log" });
    QJsonObject reply = user.returnMemberPending(refundOf(cardId, taken, price));
    if (refunded != 0) {
        QCOMPARE(reply.value("status").toInt(), 200);
        before = LocalSql::dump({ "log" });
        reply = user.returnMemberPay(
            payment(reply.value("order_id").toVariant().toLongLong(), { { "0", line(refunded, 5) } }));
    }
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump({ "log" }), before);
}

void CardOrdersTest::pendingRefundsWithinTheCardsMoney_data()
{
    QTest::addColumn<QString>("repeat"); // how the first refund is asked again
    QTest::addColumn<QString>("key"); // the request's own number: a terminal's order number, the page's
    QTest::addColumn<QString>("taken"); // the refusal of other money under that number
    for (const char *repeat : { "twice", "reopen", "lost reply" }) {
        QTest::addRow("%s, order number", repeat)
            << repeat << "order_id" << QStringLiteral("会员退费挂单失败，订单号已被使用");
        QTest::addRow("%s, page's request number", repeat)
            << repeat << "request_key" << QStringLiteral("会员退费挂单失败，请求编号已被使用");
    }
}

// A card sold for 100.00 online: a refund asked under its own number, a terminal's order number or
// the page's request number, is asked once (a repeat, at once, after a restart or after its reply
// was lost and the refund booked since, answers the first refund order), and a refund
// still on its way counts against what the card may give back: a second one of 60.00 is refused,
// nothing written.
void CardOrdersTest::pendingRefundsWithinTheCardsMoney()
{
    QFETCH(QString, repeat);
    QFETCH(QString, key);
    QFETCH(QString, taken);
    QVERIFY(soldCard(1, 5) > 0);
    const qint64 cardId = one("select id from userMember").toLongLong();
    User user;
    QJsonObject first = refundOf(cardId, 60, 60);
    first.insert(key, "R-5001");
    const QJsonObject pending = user.returnMemberPending(first);
    QCOMPARE(pending.value("message").toString(), QStringLiteral("会员退费挂单成功"));
    const qint64 order = pending.value("order_id").toVariant().toLongLong();
    if (repeat == "lost reply") {
        // The reply never reached the page; the service gave the money back meanwhile and the
        // re-check booked the refund before the page asked again.
        QVERIFY(givenBackOnline(order, 60, 8));
        PayMgr::GetInstance().bookCardRefunds();
        QCOMPARE(one("select status from orders where id = " + QString::number(order)), QStringLiteral("1"));
    }
    const QString after = LocalSql::dump({ "log" });
    if (repeat == "reopen")
        QVERIFY(m_dir->reopenDatabase());
    const QJsonObject again = user.returnMemberPending(first);
    QCOMPARE(again.value("message").toString(), QStringLiteral("会员退费挂单成功"));
    QCOMPARE(again.value("order_id").toVariant().toLongLong(), order);
    QCOMPARE(again.value("trade_no").toString(),
        one("select trade_no from orders where id = " + again.value("order_id").toVariant().toString()));
    QCOMPARE(again.value("transaction_id").toVariant().toLongLong(), Q_INT64_C(70001));
    QCOMPARE(LocalSql::dump({ "log" }), after);

    // Other money under that number, and a second refund the card no longer holds the money for.
    QJsonObject other = first;
    other.insert("order_price", 50);
    other.insert("balance", 50);
    QCOMPARE(user.returnMemberPending(other).value("message").toString(), taken);
    QJsonObject second = refundOf(cardId, 60, 60);
    second.insert(key, "R-5002");
    const QJsonObject refused = user.returnMemberPending(second);
    QCOMPARE(refused.value("message").toString(), QStringLiteral("会员卡退款金额错误"));
    QCOMPARE(refused.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump({ "log" }), after);
    // What is left may still go.
    QCOMPARE(user.returnMemberPending(refundOf(cardId, 40, 40)).value("status").toInt(), 200);
}

void CardOrdersTest::onlineRefundWaitsForTheService_data()
{
    QTest::addColumn<int>("status"); // of the service's refund of the pending order, 0: none asked
    QTest::addColumn<double>("given");
    QTest::addColumn<bool>("removable"); // the pending refund may go when the page gives up
    QTest::newRow("none asked") << 0 << 0.0 << true;
    QTest::newRow("failed") << 9 << 40.0 << true;
    QTest::newRow("under way") << 1 << 40.0 << false;
    QTest::newRow("given back in part") << 8 << 39.99 << false;
}

// The card is debited and the online refund booked only for money the service gave back; a refund
// still under way or made keeps the pending refund to be booked.
void CardOrdersTest::onlineRefundWaitsForTheService()
{
    QFETCH(int, status);
    QFETCH(double, given);
    QFETCH(bool, removable);
    QVERIFY(soldCard(1, 5) > 0);
    const qint64 cardId = one("select id from userMember").toLongLong();
    User user;
    QJsonObject asked = refundOf(cardId, 50, 40);
    asked.insert("request_key", "PAGE_r1");
    const qint64 order = user.returnMemberPending(asked).value("order_id").toVariant().toLongLong();
    QVERIFY(order > 0);
    if (status != 0)
        QVERIFY(givenBackOnline(order, given, status));
    const QString before = LocalSql::dump({ "log" });
    const QJsonObject reply = user.returnMemberPay(payment(order, { { "0", line(40, 5) } }));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("退款失败，线上退款未完成"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump({ "log" }), before);

    QCOMPARE(Orders().newOrderDel(QJsonObject { { "id", order } }).value("status").toInt(), removable ? 200 : 400);
    QCOMPARE(one("select count(*) from orders where id = " + QString::number(order)),
        QString::number(removable ? 0 : 1));
    QCOMPARE(one("select count(*) from memberReturnPending"), QString::number(removable ? 0 : 1));
    QCOMPARE(one("select count(*) from memberReturn"), QStringLiteral("0"));
    // Its number asked again: the kept refund answers; a removed one left nothing, so a new one waits.
    const qint64 again = user.returnMemberPending(asked).value("order_id").toVariant().toLongLong();
    QVERIFY(again > 0);
    QCOMPARE(again == order, !removable);
    QCOMPARE(one("select count(*) from memberReturnPending"), QStringLiteral("1"));
}

void CardOrdersTest::failureHalfWayLeavesNothing_data()
{
    QTest::addColumn<bool>("refill");
    QTest::newRow("sale") << false;
    QTest::newRow("refill") << true;
}

void CardOrdersTest::failureHalfWayLeavesNothing()
{
    QFETCH(bool, refill);
    User user;
    qint64 order = pendingSale(1, QStringLiteral("1"));
    QVERIFY(order > 0);
    if (refill) {
        QCOMPARE(user.memberPay(payment(order, { { "0", line(100, 3) } })).value("status").toInt(), 200);
        order = user.refillMemberPending(QJsonObject { { "user_id", 8 },
                                             { "member_id", one("select id from userMember").toInt() },
                                             { "order_price", 50 }, { "balance", 50 }, { "status", 0 } })
                    .value("order_id")
                    .toVariant()
                    .toLongLong();
        QVERIFY(order > 0);
    }
    // The last write of the payment fails: the points row.
    QVERIFY(LocalSql::run("create trigger no_points before insert on userMemberIntegral begin "
                          "select raise(abort, 'refused'); end"));
    const QString before = LocalSql::dump({ "log" });
    const QJsonObject pay = payment(order, { { "0", line(refill ? 50 : 100, 3) } });
    const QJsonObject reply = refill ? user.refillMemberPay(pay) : user.memberPay(pay);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump({ "log" }), before);
    QVERIFY(one("select count(*) from error") != QStringLiteral("0"));
}

static RegisterTestClass<CardOrdersTest> registered;

#include "CardOrdersTest.moc"
