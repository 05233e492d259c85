/*
 * Sells cards through User::addUserMember, either to the member in the fixture or to a phone
 * number not yet known, and checks the reply against the stored rows. request() and entry() shape
 * the JSON and sell() makes the call on a fresh User. init() rebuilds the database before each
 * test and each data row, with a pinned clock and a fixed points rule. Accepted sales are followed
 * through the card, its payments, the order and the refill record. Refused ones must leave a dump
 * of the database unchanged, also where a trigger makes an insert fail.
 */
#include "app/state/globals.h"
#include "bridge/user/User.h"
#include "services/RequestNumber.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QtTest>

#include <memory>

// The terminals' one-step sale of a member and a card: the member found or registered, one
// payment row per entry, the card priced by the entries, and nothing kept of a refused sale.
class QuickIssueTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void sale_data();
    void sale();
    void newMemberWithTheCard();
    void refusals_data();
    void refusals();
    void failedOrderLeavesNoMember();
    void refusedBeforeTheMemberIsAdded_data();
    void refusedBeforeTheMemberIsAdded();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Member 8 (13800000000, number "A1"); plans: 1 stored value at 100 (100 + 20), 2 times at 50,
// 6 discount at 0.
const QStringList kFixture {
    "insert into user (id,name,tel,serialNumber,status) values (8,'王五','13800000000','A1',1)",
    "insert into userMemberLevel (id,name) values (2,'金卡')",
    "insert into memberCard (id,name,type,price,\"key\",value,hour,start,\"end\",level_id) values "
    "(1,'储值100',1,100,100,20,0,0,0,2),(2,'次卡',2,50,10,0,2,0,0,2),(6,'折扣卡',6,0,30,0,0,0,0,2)",
    "delete from sql",
};

// Gives the first value, or an empty string when the query finds no row.
QString one(const QString &sql)
{
    return LocalSql::column(sql).value(0);
}

QJsonObject entry(double money, int type)
{
    return QJsonObject { { "money", money }, { "type", type }, { "is_online_pay", 0 }, { "online_id", 0 } };
}

// The name belongs to the member and memberName to the card, so the stored card is expected to be
// called 快卡. The kind, key and value repeat the plan's own figures, and a kind that differs from
// the plan's is refused.
QJsonObject request(const QString &tel, int plan, int kind, double key, double value, const QJsonObject &data)
{
    return QJsonObject { { "name", "王五" }, { "tel", tel }, { "memberName", "快卡" }, { "level_id", 2 },
        { "id", plan }, { "type", kind }, { "key", key }, { "value", value }, { "data", data }, { "server", 3 },
        { "remark", "r" } };
}

QJsonObject sell(const QJsonObject &value)
{
    // The stamp is a global and would carry over from the sale before, so it is cleared for each
    // one.
    g_lastSubmitStamp = 0;
    User user;
    return user.addUserMember(value);
}

} // namespace

void QuickIssueTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    SystemClock::pin(QDateTime(QDate(2024, 3, 1), QTime(10, 15)));
    // One point for each full 30 paid: 100 gives 3, 50 gives 1 and a free card gives 0, as the
    // last figure in the rows of sale_data() shows.
    g_jsonIntegralSetting = QJsonObject { { "top_up", 30 } };
    g_strOperatorName = QStringLiteral("收银");
    QVERIFY(LocalSql::runAll(kFixture));
}

// The clock stays pinned from test to test and is released once, after the last of them.
void QuickIssueTest::cleanupTestCase()
{
    m_dir.reset();
    SystemClock::release();
}

void QuickIssueTest::sale_data()
{
    QTest::addColumn<QJsonObject>("value");
    // The card (price, pay type, balance or times, points), and its payment rows (money|status).
    QTest::addColumn<QString>("card");
    QTest::addColumn<QStringList>("payments");

    // 80 and 20 make up the price of 100. The card takes the pay type of the first entry, 1, while
    // each payment row keeps its own.
    QTest::newRow("two entries")
        << request("13800000000", 1, 1, 100, 20, { { "0", entry(80, 1) }, { "1", entry(20, 3) } })
        << "100.00|1|120.00|3" << QStringList { "80.00|0|1", "20.00|0|3" };
    // Entries without money leave no payment row and do not set the card's pay type, which comes
    // from the third entry. The price of 50 buys ten uses.
    QTest::newRow("empty entries skipped") << request(
        "13800000000", 2, 2, 10, 0, { { "0", entry(0, 3) }, { "1", entry(0, 0) }, { "2", entry(50, 2) } })
                                           << "50.00|2|10.00|1" << QStringList { "50.00|0|2" };
    // The venue's fixed code, booked by hand as 微信 is.
    QTest::newRow("the fixed code") << request("13800000000", 1, 1, 100, 20, { { "0", entry(100, 6) } })
                                    << "100.00|6|120.00|3" << QStringList { "100.00|0|6" };
    // A plan that costs nothing is sold without entries: pay type 0, no points and no payment
    // rows.
    QTest::newRow("discount card, no money") << request("13800000000", 6, 6, 30, 0, {}) << "0.00|0|0.00|0"
                                             << QStringList {};
}

void QuickIssueTest::sale()
{
    QFETCH(QJsonObject, value);
    QFETCH(QString, card);
    QFETCH(QStringList, payments);

    const QJsonObject reply = sell(value);
    // An existing member: no new id in the reply.
    QCOMPARE(reply, (QJsonObject { { "status", 200 }, { "message", "添加成功" } }));
    // The phone number belongs to member 8, so the sale must find that member and not add a second
    // one.
    QCOMPARE(one("select count(*) from user"), QStringLiteral("1"));
    // max() picks whichever column the kind fills: 120 of balance for stored value, 10 of times
    // for the times card. SQLite's max() of two values is null if either is null, so both columns
    // must be set.
    QCOMPARE(one("select printf('%.2f|%d|%.2f|%d', price, pay_type, max(balance, times), integral)||'|'||name||'|'||"
                 "status from userMember where user_id = 8"),
        card + QStringLiteral("|快卡|1"));
    // Each payment reads as money, status and pay type: "80.00|0|1" is 80 paid by type 1.
    QCOMPARE(LocalSql::column("select printf('%.2f|%d|%d', money, status, pay_type) from payRecord where type = 3 "
                              "and billing_record_id = (select id from userMember) order by id"),
        payments);
    // The first field of the expected card is its price. With nothing waived, the order's price
    // and the amount paid both equal it.
    QCOMPARE(one("select printf('%.2f|%.2f', order_price, pay_price) from orders where type = 3"),
        card.section('|', 0, 0) + QLatin1Char('|') + card.section('|', 0, 0));
    QCOMPARE(one("select count(*) from memberCardRefillRecord where type = 1"), QStringLiteral("1"));
}

// The phone number is not in the fixture, so the sale registers the member first and the reply
// carries the new id.
void QuickIssueTest::newMemberWithTheCard()
{
    QJsonObject value = request("13900000000", 1, 1, 100, 20, { { "0", entry(100, 3) } });
    value.insert("pay_pwd", "654321");
    value.insert("serialNumber", "B2");
    value.insert("remarkuser", "新客");
    const QJsonObject reply = sell(value);
    QCOMPARE(reply.value("status").toInt(), 200);
    const QString id = one("select id from user where tel = '13900000000'");
    // one() returns text, so the number in the reply is turned into text before the two are
    // compared.
    QCOMPARE(QString::number(reply.value("id").toInt()), id);
    QCOMPARE(one("select name||'|'||serialNumber||'|'||remark||'|'||status from user where id = " + id),
        QStringLiteral("王五|B2|新客|1"));
    // The card password is kept only as a hash.
    QVERIFY(!one("select pay_pwd from user where id = " + id).contains("654321"));
    QCOMPARE(one("select count(*) from userMember where user_id = " + id), QStringLiteral("1"));
    // The day's figures count one new member and one new card.
    QCOMPARE(one("select newUser||'|'||newMemberCount from statement"), QStringLiteral("1|1"));
}

void QuickIssueTest::refusals_data()
{
    QTest::addColumn<QJsonObject>("value");
    QTest::addColumn<QString>("message");

    // Five entries of 20 add up to the price of 100, so their number is the only thing wrong.
    QJsonObject five;
    for (int i = 0; i < 5; ++i)
        five.insert(QString::number(i), entry(20, 3));
    QTest::newRow("a fifth entry") << request("13800000000", 1, 1, 100, 20, five)
                                   << "数据异常，未获取到支付信息请刷新重试";
    QTest::newRow("entries short of the plan, new member")
        << request("13900000000", 1, 1, 100, 20, { { "0", entry(99.9, 3) } }) << "数据异常，未获取到支付信息请刷新重试";
    // The phone number would find member 8, yet the sale still asks for a name.
    QJsonObject noName = request("13800000000", 1, 1, 100, 20, { { "0", entry(100, 3) } });
    noName.remove("name");
    QTest::newRow("no member name") << noName << "添加失败,请输入名称";
    // The phone number is new but A1 is member 8's number, so registering the buyer has to fail.
    QJsonObject takenNumber = request("13900000000", 1, 1, 100, 20, { { "0", entry(100, 3) } });
    takenNumber.insert("serialNumber", "A1");
    QTest::newRow("member number taken") << takenNumber << "会员编号已存在";
    QJsonObject noLevel = request("13900000000", 1, 1, 100, 20, { { "0", entry(100, 3) } });
    noLevel.remove("level_id");
    QTest::newRow("no level") << noLevel << "添加失败,请选择会员卡等级";
    QTest::newRow("money as text") << request("13800000000", 1, 1, 100, 20,
        { { "0", QJsonObject { { "money", "100" }, { "type", 3 } } } }) << "数据异常，未获取到支付信息请刷新重试";
    // Money given back on WeChat would be a refund nothing sent: the entries are what was received.
    QTest::newRow("a negative entry")
        << request("13800000000", 1, 1, 100, 20, { { "0", entry(110, 3) }, { "1", entry(-10, 1) } })
        << "数据异常，未获取到支付信息请刷新重试";
    // The amount covers the price, so the pay type of -3 is what refuses the sale, and the new
    // buyer must not stay behind as a member.
    QTest::newRow("an entry of a negative pay type, new member")
        << request("13900000000", 1, 1, 100, 20, { { "0", entry(100, -3) } }) << "数据异常，未获取到支付信息请刷新重试";
    QTest::newRow("an entry of an unknown pay type")
        << request("13800000000", 1, 1, 100, 20, { { "0", entry(80, 1) }, { "1", entry(20, 12) } })
        << "数据异常，未获取到支付信息请刷新重试";
    // Every entry is read as the counter's pay lines are: money of no pay type is no payment the
    // terminal may add, online money comes only through the payment service's own sale, and an
    // amount is whole cents within the column.
    const struct
    {
        // The entries in these rows cover the price of 100, so a shortfall cannot be the reason
        // for a refusal. In "three decimals" even the sum is right, as 99.995 and 0.005 make 100,
        // but neither is a whole number of cents.
        const char *name;
        QJsonObject data;
    } unread[] = {
        { "money of no pay type beside the price", { { "0", entry(100, 3) }, { "1", entry(50, 0) } } },
        { "money of no pay type, new member", { { "0", entry(100, 0) } } },
        { "aggregate money without its transaction", { { "0", entry(100, 5) } } },
        { "fixed-code money claiming a transaction",
            { { "0",
                QJsonObject {
                    { "money", 100 }, { "type", 6 }, { "is_online_pay", 1 }, { "online_id", 777 } } } } },
        { "below a cent beside the price", { { "0", entry(100, 3) }, { "1", entry(1e-9, 3) } } },
        { "three decimals", { { "0", entry(99.995, 3) }, { "1", entry(0.005, 1) } } },
        { "above the column", { { "0", entry(1e10, 3) } } },
    };
    // The row's name also picks the buyer: "new member" in it selects the unknown phone number, so
    // renaming a row can change what it tests.
    for (const auto &u : unread)
        QTest::newRow(u.name) << request(
            QString(u.name).contains("new member") ? "13900000000" : "13800000000", 1, 1, 100, 20, u.data)
                              << "数据异常，未获取到支付信息请刷新重试";
}

void QuickIssueTest::refusals()
{
    QFETCH(QJsonObject, value);
    QFETCH(QString, message);
    const QString before = LocalSql::dump();
    const QJsonObject reply = sell(value);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
    // Nothing is kept, not even a member registered for the sale.
    QCOMPARE(LocalSql::dump(), before);
}

// The order is refused by a trigger after the request itself has passed. SQLite's raise(abort)
// undoes just that insert, so the new member has to be rolled back by the sale's own code.
void QuickIssueTest::failedOrderLeavesNoMember()
{
    QVERIFY(LocalSql::run("create trigger no_orders before insert on orders begin "
                          "select raise(abort, 'refused'); end"));
    const QString before = LocalSql::dump();
    const QJsonObject reply = sell(request("13900000000", 1, 1, 100, 20, { { "0", entry(100, 3) } }));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump(), before);
}

void QuickIssueTest::refusedBeforeTheMemberIsAdded_data()
{
    QTest::addColumn<QJsonObject>("value"); // a sale to a new member (13900000000)
    QTest::addColumn<QString>("message");
    const QJsonObject paid { { "0", entry(100, 3) } };
    // 94.99 received and 5.01 waived make the full 100, so the only fault is one cent above the
    // limit of 5 that the test sets.
    QJsonObject overLimit = request("13900000000", 1, 1, 100, 20, { { "0", entry(94.99, 3) } });
    overLimit.insert("erase_price", 5.01);
    QTest::newRow("over the login's erase limit") << overLimit << "抹零金额超出最大抹零额度";
    QTest::newRow("entries short of the plan") << request("13900000000", 1, 1, 100, 20,
        { { "0", entry(99.9, 3) } }) << "数据异常，未获取到支付信息请刷新重试";
    QJsonObject noLevel = request("13900000000", 1, 1, 100, 20, paid);
    noLevel.remove("level_id");
    QTest::newRow("no level") << noLevel << "添加失败,请选择会员卡等级";
    // Neither the fixture nor the test adds a plan 9.
    QTest::newRow("no such plan") << request("13900000000", 9, 1, 100, 20, paid)
                                  << "数据异常，未查询到此卡请刷新重试";
    // Plan 1 is of kind 1, and the request says 2.
    QTest::newRow("a plan of another kind") << request("13900000000", 1, 2, 100, 20, paid) << "添加失败";
    // The test adds plan 4 with a window from 20 to 8. Its price of 30 is paid in full, so the
    // window decides.
    QTest::newRow("a term plan whose window ends before it starts")
        << request("13900000000", 4, 4, 30, 0, { { "0", entry(30, 3) } }) << "卡设置限制使用时段错误，禁售";
    // T_SOLD_1 is the trade_no of order 70, which the test inserts for member 8.
    QJsonObject usedNumber = request("13900000000", 1, 1, 100, 20, paid);
    usedNumber.insert("order_id", "T_SOLD_1");
    QTest::newRow("an order number another sale used") << usedNumber << "添加失败，订单号已被使用";
    // A boolean in place of an order number. The expected text comes from JsonRead itself, so the
    // test follows any change of its wording.
    QJsonObject strangeNumber = request("13900000000", 1, 1, 100, 20, paid);
    strangeNumber.insert("order_id", true);
    QTest::newRow("an order number of no peer's shape") << strangeNumber << JsonRead::numberRefusal();
}

// A sale to a new member is checked whole before the member is added: with the member's insert
// failing, each refusal is still the sale's own, and nothing is written.
void QuickIssueTest::refusedBeforeTheMemberIsAdded()
{
    QFETCH(QJsonObject, value);
    QFETCH(QString, message);
    // The cashier may waive up to 5.00.
    g_strAdminId = QStringLiteral("3");
    g_strRoleId = QStringLiteral("2");
    g_listOperatorPermissions = QStringList { "erasePrice", "vip" };
    g_dEraseMaxLimit = 5;
    // Adds what the data rows refer to, the term plan and the used order number, then empties the
    // sync queue. The trigger blocks new members only from here on; member 8 is already stored by
    // init().
    QVERIFY(LocalSql::runAll({
        "insert into memberCard (id,name,type,price,\"key\",value,hour,start,\"end\",level_id) values "
        "(4,'期限卡',4,30,30,0,2,20,8,2)",
        "insert into orders (id,type,status,trade_no,user_id,order_price,pay_price) values "
        "(70,3,1,'T_SOLD_1',8,50,50)",
        "delete from sql",
        "create trigger no_new_member before insert on user begin select raise(abort, 'refused'); end",
    }));
    // Taken after the extra plan and order are in, so they count as part of the state a refusal
    // must leave alone.
    const QString before = LocalSql::dump();
    const QJsonObject reply = sell(value);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump(), before);
}

static RegisterTestClass<QuickIssueTest> registered;
#include "QuickIssueTest.moc"
