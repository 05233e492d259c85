#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/membercard/MemberCard.h"
#include "bridge/orders/Orders.h"
#include "bridge/pooltable/PoolTable.h"
#include "bridge/user/User.h"
#include "services/RequestNumber.h"
#include "services/SystemClock.h"
#include "services/notices/NotifyManager.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/PageRefunds.h"
#include "support/RecordedPopup.h"
#include "support/StandInCloud.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

// Every operation that moves money reads each money line and amount through one reader, whichever
// door the request comes in by: the page's bridge or a terminal's command over the websocket. A
// line of an unknown pay type, online money no payment service confirmed, money without a pay
// type, and amounts that are no whole cents within the column are refused with the operation's
// own text, leaving every row (the mirror queue included) as it was. A request that brings its
// own number moves its money once, however often it is sent.
class MoneyDoorsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void badMoneyRefusedAtEveryDoor_data();
    void badMoneyRefusedAtEveryDoor();
    void repeatsMoveMoneyOnce_data();
    void repeatsMoveMoneyOnce();
    void numbersThatAreNoKeyRefused_data();
    void numbersThatAreNoKeyRefused();
    void orderNumbersSentTwice_data();
    void orderNumbersSentTwice();
    void requestsAsTheirTablesWriteThem_data();
    void requestsAsTheirTablesWriteThem();
    void sizesBelowZeroRefused_data();
    void sizesBelowZeroRefused();
    void counterEraseWithinTheLoginsLimit_data();
    void counterEraseWithinTheLoginsLimit();
    void cardSaleAndRefillWithinTheLimitAndThePlan_data();
    void cardSaleAndRefillWithinTheLimitAndThePlan();
    void refillChangeBooksWhatIsDue_data();
    void refillChangeBooksWhatIsDue();
    void goodsOrderPaymentBooksWhatIsDue_data();
    void goodsOrderPaymentBooksWhatIsDue();
    void typedPriceOfAFreeCommodityNeedsTheRight();

private:
    QJsonObject send(const QString &door, const QString &operation, const QJsonObject &request);

    TestCertificates m_certificates;
    std::unique_ptr<StandInCloud> m_cloud;
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString one(const QString &sql)
{
    return LocalSql::column(sql).value(0);
}

// An operation: its remote command and its request, where `%1` stands for the money under test
// (a pay line, or an amount with `%2` its pay type where the operation has one).
struct Operation
{
    const char *name;
    const char *channel;
    const char *signal;
    const char *request;
    bool line; // %1 is a pay line; else an amount
    bool typed; // an amount with its own pay type (%2)
    const char *typeKey = "type"; // the key of that pay type
    // The doors it has: the page's bridge (the call the page makes for it), a terminal's command
    // (sent as `server`).
    bool pageDoor = true;
    bool remoteDoor = true;
    int server = WebsocketC::App;
};

const QString kCola
    = R"({"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":1,"unit_price":10}})";
const QString kColas
    = R"({"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":2,"unit_price":10}})";

// Each operation's request takes 10.00 when the money is a cash line or amount of 10 (the erase:
// 10.00 off two colas paid 10.00 in cash).
const QList<Operation> &operations()
{
    static const QList<Operation> list {
        { "counter sale", "commodity", "buyRecords",
            R"({"billing_record_id":0,"is_pay":1,"data":COLA,"pay":{"0":%1}})", true, false },
        { "counter sale's erase", "commodity", "buyRecords",
            R"({"billing_record_id":0,"is_pay":1,"data":COLAS,"pay":{"0":{"money":10,"type":3}},"erase_price":%1})",
            false, false },
        { "refill", "memberCard", "refillCards",
            R"({"id":1,"type":1,"status":1,"balance":10,"presenter_balance":0,"card_id":0,"data":{"0":%1}})",
            true, false },
        { "card debit's refund", "memberCard", "returnMembers",
            R"({"id":1,"user_id":11,"type":1,"balance":10,"price":-10,"is_return":1,"pay":{"0":%1}})", true,
            false },
        { "card debit", "memberCard", "returnMembers",
            R"({"id":1,"user_id":11,"type":1,"balance":%1,"price":0})", false, false },
        { "prepayment", "billingRecord", "payBalances", R"({"id":40,"price":%1%2})", false, true },
        // Record 40 holds a prepayment of 50.00 (its row stands for ROW): the page's refund of
        // that row, the app's refund row of kind 2 (five positional values).
        { "prepayment refund", "billingRecord", "returnPayBalances",
            R"({"id":40,"price":%1%2,"return_pay_id":ROW,"name":"退"})", false, true, "type", true, false },
        { "app's prepayment refund", "billingRecord", "returnBalances", R"({"0":40,"1":%1%2,"3":0,"4":0})",
            false, true, "2", false, true },
        { "goods order payment", "orders", "payTheBills", R"({"id":60,"type":2,"pay":{"0":%1}})", true,
            false },
        { "card sale", "memberCard", "addUserMembers",
            R"({"user_id":12,"level_id":1,"id":2,"type":1,"price":%1%2,"name":"储值卡"})", false, true,
            "pay_type" },
        // Table 1's parked bill 50 comes to 60.00, the assistant bill (one at 50.00 and the venue's
        // 10.00) too: 10.00 in the line under test and 50.00 by 银联 (the page sends one line of a
        // pay type).
        { "parked bill payment", "billingRecord", "pendingOrderPays",
            R"({"id":50,"pay":{"0":%1,"1":{"money":50,"type":4,"is_online_pay":0}}})", true, false, "type",
            true, true, WebsocketC::App },
        { "assistant bill", "billingRecord", "assistantPays",
            R"({"assistant":{"0":{"assistant_user_id":1,"assistant_user_name":"小美","assistant_level_id":1,)"
            R"("assistant_level_name":"金牌","coach_id":0,"number":1,"single_assistant_price":50,)"
            R"("divedePerson":""}},"pay":{"0":%1,"1":{"money":50,"type":3}}})",
            true, false },
        // The pending sale of plan 2 and the pending refill of 10.00 onto card 1, paid: the
        // page's two steps (the pending order's id stands for SALE and REFILL).
        { "two-step card sale", "user", "memberPays",
            R"({"id":SALE,"data":{"0":%1},"erase_price":0,"is_free":0})", true, false, "type", true, false,
            WebsocketC::App },
        { "two-step refill", "user", "refillMemberPays",
            R"({"id":REFILL,"data":{"0":%1},"erase_price":0,"is_free":0})", true, false, "type", true, false,
            WebsocketC::App },
        // Venue 8 of the chain takes money off card 1 through the cloud.
        { "chain deduction", "user", "multipleShopSubtractMemberBalances",
            R"({"id":1,"subBalance":%1,"origin_stadium_id":8})", false, false, "type", false, true,
            RemoteCaller::kVenue },
    };
    return list;
}

// The money under test: its amount, its pay type ("" for none) and what else the line says.
struct Sent
{
    const char *name;
    const char *amount;
    const char *type;
    const char *extra;
};

const QList<Sent> &moneys()
{
    static const QList<Sent> list {
        { "pay type 99", "10", "99", "" },
        { "type 5 without a transaction", "10", "5", R"(,"is_online_pay":1,"online_id":777)" },
        { "type 6 without a transaction", "10", "6", R"(,"is_online_pay":1,"online_id":777)" },
        { "no type", "10", "", "" },
        { "three decimals", "10.004", "3", "" },
        { "NaN", R"("NaN")", "3", "" },
        { "+Infinity", R"("Infinity")", "3", "" },
        { "-Infinity", R"("-Infinity")", "3", "" },
        { "-0", "-0.0", "3", "" },
        { "1e-9", "1e-9", "3", "" },
        { "text", R"("abc")", "3", "" },
        { "hex text", R"("0x10")", "3", "" },
        { "below zero", "-12.3", "3", "" },
        { "above the column", "100000000", "3", "" },
    };
    return list;
}

// The text each operation refuses bad money with, as the cashier or the terminal reads it; some
// monies meet an earlier check of their own.
QString refusalOf(const QString &operation, const QString &money)
{
    static const QHash<QString, QString> texts {
        { "counter sale", "（商品单卖）数据异常，请刷新重试" },
        { "counter sale's erase", "（商品单卖）数据异常，请刷新重试" },
        { "refill", "充值失败，支付信息错误" },
        { "card debit's refund", "会员卡扣费失败！" },
        { "card debit", "会员卡扣费失败！" },
        { "prepayment", "请求失败！" },
        { "prepayment refund", "请求错误" },
        { "app's prepayment refund", "退款失败！" },
        { "goods order payment", "支付失败" },
        { "card sale", "数据异常，未获取到支付信息请刷新重试" },
        { "parked bill payment", "参数错误，请刷新后重新结账" },
        { "assistant bill", "(事假结账)数据异常，请刷新重试" },
        { "two-step card sale", "数据异常，未获取到支付信息请刷新重试" },
        { "two-step refill", "数据异常，未获取到支付信息请刷新重试" },
        { "chain deduction", "卡扣失败，扣除金额错误" },
    };
    static const QHash<QString, QString> own {
        // Nothing paid is money short of the sale.
        { "counter sale|-0", "（商品单卖）收款不足：应收10.00元，已收0.00元，还差10.00元" },
        { "counter sale's erase|-0", "（商品单卖）收款不足：应收20.00元，已收10.00元，还差10.00元" },
        { "goods order payment|-0", "支付金额不足，仍需支付10.00元" },
        { "parked bill payment|-0", "支付金额不足，仍需支付10.00元" },
        { "card debit's refund|-0", "会员卡扣费失败！退款金额与退款方式不符" },
        // An aggregate line names a transaction the service never confirmed.
        { "goods order payment|type 5 without a transaction", "在线支付未成功，请刷新支付状态" },
        { "parked bill payment|type 5 without a transaction", "在线支付未成功，请刷新支付状态" },
        { "prepayment|type 5 without a transaction", "在线支付未成功，请刷新支付状态" },
        // The fixed code is booked by hand: a line of it claiming a transaction is no payment.
        { "prepayment|type 6 without a transaction", "请求失败！" },
        { "two-step card sale|type 5 without a transaction", "在线支付未成功，请刷新支付状态" },
        { "two-step refill|type 5 without a transaction", "在线支付未成功，请刷新支付状态" },
        // Online money goes back only through the payment service, which holds none of it here.
        { "prepayment refund|type 5 without a transaction", "退款失败！" },
        // A payout beyond what the bill holds in advance.
        { "prepayment|below zero", "退费金额不能大于预付金额" },
        { "card sale|no type", "添加失败,请选择支付方式" },
    };
    return own.value(operation + QLatin1Char('|') + money, texts.value(operation));
}

QString requestOf(const Operation &op, const Sent &m)
{
    QString text = QString::fromUtf8(op.request).replace("COLAS", kColas).replace("COLA", kCola);
    const QString type = QString::fromLatin1(m.type);
    if (op.line) {
        const QString line = QStringLiteral(R"({"money":%1%2%3})")
                                 .arg(QString::fromLatin1(m.amount),
                                     type.isEmpty() ? QString() : QStringLiteral(R"(,"type":)") + type,
                                     QString::fromLatin1(m.extra));
        return text.arg(line);
    }
    if (op.typed)
        return text.arg(QString::fromLatin1(m.amount),
            (type.isEmpty() ? QString() : QStringLiteral(R"(,"%1":)").arg(QLatin1String(op.typeKey)) + type)
                + QString::fromLatin1(m.extra));
    return text.arg(QString::fromLatin1(m.amount));
}

} // namespace

void MoneyDoorsTest::initTestCase()
{
    QVERIFY(m_certificates.make());
    RemoteCommands::fill(Remote::CommandTable::instance());
    NotifyManager::instance()->setPopupFactory([](int) { return new RecordedPopup; });
    m_cloud = std::make_unique<StandInCloud>();
    QVERIFY(m_cloud->start(m_certificates.path("server.pem"), m_certificates.path("server.key")));
}

void MoneyDoorsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    m_dir->setConfig("WEBSOCKET", "caFile", m_certificates.path("ca.pem"));
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(15, 0)));
    g_strStadiumId = QStringLiteral("7");
    g_strOperatorName = QStringLiteral("店长");
    g_strOpenTime = QStringLiteral("08");
    // A cashier of role 2 holding the screens these operations are on, the erase right and a
    // limit of 10.00.
    g_strAdminId = QStringLiteral("3");
    g_strRoleId = QStringLiteral("2");
    g_listOperatorPermissions
        = QStringList { "trade", "vip", "order", "erasePrice", "pooltableorder", "assistantorder" };
    g_dEraseMaxLimit = 10;
    g_nPayVoice = 0;
    g_nCommMember = 0;
    g_nCommInterior = 0;
    g_jsonCommodityAreaAlone = QJsonObject { { "1", 1 } };
    g_jsonIntegralSetting = QJsonObject();
    g_dStadiumAssistantPrice = 10;
    g_nSuperAssistantDeduction = 1;
    g_listChainVenue = QStringList { "7", "8" };
    QVERIFY(LocalSql::runAll(TestAppDir::standardCharge()));
    // Cola at 10 in counter area 1; card 1 (50.00, sold for 100.00 in cash); table 3's running
    // record 40; parked goods order 60 holding one cola.
    QVERIFY(LocalSql::runAll({
        "insert into commodity (id,name,price,repertory,allow_mumber_card_pay) values (5,'可乐',10,20,1),"
        "(7,'矿泉水',0,20,1)",
        "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values "
        "(3,5,1,20,20,4),(4,7,1,20,20,1)",
        "insert into user (id,name,tel,status) values (11,'张三','',1),(12,'李四','',1)",
        // Plan 2 sells a stored-value card of 10.00 for 10.00.
        "insert into userMemberLevel (id,name) values (1,'金卡')",
        "insert into memberCard (id,name,type,price,\"key\",value,level_id) values (2,'储值卡',1,10,10,0,1)",
        "insert into userMember (id,user_id,card_id,type,name,status,balance,integral) values "
        "(1,11,1,1,'储值',1,50,0)",
        "insert into payRecord (billing_record_id,type,money,pay_type,is_pay,status) values (1,3,100,3,1,1)",
        "insert into billingRecord (id,type,order_id,number,poolNumber,start,timer) values "
        "(40,0,400,3,3,'2026-12-14 14:00:00','2026-12-14 14:00:00')",
        "insert into orders (id,type,status) values (60,2,0),(150,1,0)",
        // Table 1's bill 50, parked after an hour at 60.00.
        "insert into poolTableType (id,name) values (1,'中式')",
        "insert into poolTable (id,number,pool_table_type_id,is_virtual) values (1,1,1,0)",
        "insert into billingRecord "
        "(id,type,charge_id,number,poolNumber,order_id,start,timer,\"end\",discount) "
        "values (50,5,1,1,1,150,'2026-12-14 10:00:00','2026-12-14 11:00:00','2026-12-14 11:00:00',1)",
        // An assistant of a level whose venue share is a tenth.
        "insert into assistantLevel (id,name,super_award_type,super_award_value,super_award_total) values "
        "(1,'金牌',3,10,0)",
        "insert into assistantUser (id,name,group_id) values (1,'小美',0)",
        "insert into userBuyRecord (id,order_id,billing_record_id,commodity_id,area_id,number,unit_price,"
        "total_price,is_pay,is_refund) values (1,60,0,5,1,1,10,10,0,0)",
        "insert into statement (date) values ('2026-12-14')",
        "delete from sql",
    }));
    WebsocketC *client = WebsocketC::instance();
    if (!client->isConnected()) {
        client->closeConnection();
        client->openConnection(m_cloud->url());
        QVERIFY(QTest::qWaitFor([&] { return client->isConnected(); }));
    }
    g_bHasRemoteClient = true;
    // The app's login holds the same screens and limit as the cashier.
    const RemoteCaller::Account app { 3, 2, 10, false,
        { "trade", "vip", "order", "erasePrice", "pooltableorder", "assistantorder" } };
    RemoteCaller::openSession("app-1", app);
    RemoteCaller::openSession(RemoteCaller::relayedClientId("app-1"), app);
}

void MoneyDoorsTest::cleanup()
{
    RemoteCaller::closeAllSessions();
    SystemClock::release();
    m_dir.reset();
}

void MoneyDoorsTest::cleanupTestCase()
{
    WebsocketC::instance()->closeConnection();
    m_cloud.reset();
}

QJsonObject MoneyDoorsTest::send(const QString &door, const QString &operation, const QJsonObject &request)
{
    g_lastSubmitStamp = 0;
    for (const Operation &op : operations()) {
        if (operation != QLatin1String(op.name))
            continue;
        if (door == QLatin1String("websocket"))
            return WebsocketC::instance()->fsend(QLatin1String(op.channel), QLatin1String(op.signal), request,
                op.server,
                op.server == RemoteCaller::kVenue ? QStringLiteral("cloud") : QStringLiteral("app-1"), false);
        // The page's own calls (pages/src): an unpaid order, a parked bill's included, is paid
        // by its order through the order payment; an assistant bill is sold and settled in one
        // request only by a terminal, which the page hands on as the app sent it.
        const QString signal = QLatin1String(op.signal);
        if (signal == QLatin1String("payTheBills"))
            return Orders().newOrderPay(request);
        if (signal == QLatin1String("pendingOrderPays")) {
            QJsonObject byOrder = request;
            byOrder.insert("id",
                one(QStringLiteral("select order_id from billingRecord where id = %1")
                        .arg(request.value("id").toInt()))
                    .toInt());
            return Orders().newOrderPay(byOrder);
        }
        if (signal == QLatin1String("assistantPays")) {
            QJsonObject body = request;
            body.insert("server", op.server);
            return PoolTable().syncData(QJsonObject {
                { "method", QStringLiteral("billingRecord,assistantPays") }, { "body", body },
                { "extra", QJsonObject { { "room", "7" }, { "server", op.server }, { "id", "app-1" } } } });
        }
        if (signal == QLatin1String("buyRecords"))
            return Commodity().buyRecord(request);
        if (signal == QLatin1String("refillCards"))
            return MemberCard().refillCard(request);
        if (signal == QLatin1String("returnMembers"))
            return MemberCard().returnMember(request);
        if (signal == QLatin1String("payBalances"))
            return BillingRecord().payBalance(request);
        if (signal == QLatin1String("returnPayBalances"))
            return pageReturnPayBalance(request);
        if (signal == QLatin1String("addUserMembers"))
            return MemberCard().addUserMember(request);
        if (signal == QLatin1String("pendingOrderPays"))
            return BillingRecord().pendingOrderPay(request);
        if (signal == QLatin1String("assistantPays"))
            return BillingRecord().assistantPay(request);
        if (signal == QLatin1String("memberPays"))
            return User().memberPay(request);
        if (signal == QLatin1String("refillMemberPays"))
            return User().refillMemberPay(request);
        return QJsonObject();
    }
    return QJsonObject();
}

void MoneyDoorsTest::badMoneyRefusedAtEveryDoor_data()
{
    QTest::addColumn<QString>("door");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("message"); // the refusal's text

    for (const char *door : { "page", "websocket" })
        for (const Operation &op : operations()) {
            if (!(QByteArray(door) == "page" ? op.pageDoor : op.remoteDoor))
                continue;
            // Each operation takes its request with good money: the refusals below are the money's.
            QTest::addRow("%s, %s, cash 10", door, op.name)
                << QString::fromLatin1(door) << QString::fromLatin1(op.name)
                << requestOf(op, Sent { "cash", "10", "3", "" }) << true << QString();
            for (const Sent &m : moneys()) {
                // Pay types belong to lines and to amounts that carry one.
                if (QByteArray(m.type) != "3" && !op.line && !op.typed)
                    continue;
                // Its positional values name no transaction (they are sent 0): a fixed-code row of it
                // is money given back by hand, as 微信 by hand, and taken; and it gives back the
                // size of its amount, below zero as the app writes it.
                const bool appRefund = QByteArray(op.signal) == "returnBalances";
                const bool taken = appRefund
                    && (QByteArray(m.name) == "type 6 without a transaction"
                        || QByteArray(m.name) == "below zero");
                QTest::addRow("%s, %s, %s", door, op.name, m.name)
                    << QString::fromLatin1(door) << QString::fromLatin1(op.name) << requestOf(op, m) << taken
                    << refusalOf(QString::fromLatin1(op.name), QString::fromLatin1(m.name));
            }
            // Money without a pay type beside a typed line: no line books it, and none is taken.
            if (op.line)
                QTest::addRow("%s, %s, 5 of no pay type beside cash 10", door, op.name)
                    << QString::fromLatin1(door) << QString::fromLatin1(op.name)
                    << requestOf(op, Sent { "beside", "10", "3", R"(},"3":{"money":5)" }) << false
                    << refusalOf(QString::fromLatin1(op.name), QStringLiteral("beside"));
        }
}

void MoneyDoorsTest::badMoneyRefusedAtEveryDoor()
{
    QFETCH(QString, door);
    QFETCH(QString, operation);
    QFETCH(QString, request);
    QFETCH(bool, taken);
    QFETCH(QString, message);

    // The prepayment refunds give back of a prepayment of 50.00 on record 40.
    if (operation.contains("prepayment refund")) {
        QCOMPARE(send("page", "prepayment", json(R"({"id":40,"price":50,"type":3})")).value("status").toInt(),
            200);
        request.replace("ROW", one("select id from payRecord where type = 1 and billing_record_id = 40"));
    }
    // The two-step card orders are paid against their pending orders.
    if (request.contains("SALE")) {
        const QJsonObject pending = User().memberPending(json(
            R"({"user_id":12,"card_id":2,"level_id":1,"remark":"","divedePerson":"","key":10,"value":0})"));
        QCOMPARE(pending.value("status").toInt(), 200);
        request.replace("SALE", QString::number(pending.value("order_id").toVariant().toLongLong()));
    }
    if (request.contains("REFILL")) {
        const QJsonObject pending = User().refillMemberPending(json(R"({"user_id":11,"member_id":1,)"
                                                                    R"("order_price":10,"balance":10,)"
                                                                    R"("presenter_balance":0,"status":0})"));
        QCOMPARE(pending.value("status").toInt(), 200);
        request.replace("REFILL", QString::number(pending.value("order_id").toVariant().toLongLong()));
    }
    const QJsonObject value = json(request);
    QVERIFY2(!value.isEmpty(), qPrintable(request));
    const QString before = LocalSql::dump();
    const QJsonObject reply = send(door, operation, value);
    if (taken) {
        QCOMPARE(reply.value("status").toInt(), 200);
        QVERIFY(LocalSql::dump() != before);
        return;
    }
    QCOMPARE(reply.value("status").toInt(), 400);
    // Rows another table adds bring their texts with them; until then the text is not empty.
    if (message.isEmpty())
        QVERIFY2(!reply.value("message").toString().isEmpty(), qPrintable(request));
    else
        QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(LocalSql::dump(), before);
}

void MoneyDoorsTest::repeatsMoveMoneyOnce_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("repeat"); // twice, reopen, lost reply
    QTest::addColumn<QString>("number"); // the request's own number: a terminal's order (as text or
                                         // as a number), the page's
    for (const char *number : { "order_id", "request_key", "order_id as a number" })
        for (const char *operation : { "card debit's refund", "prepayment refund", "prepayment",
                 "app's prepayment refund", "goods order payment" })
            for (const char *repeat : { "twice", "reopen", "lost reply" })
                QTest::addRow("%s, %s, %s", operation, number, repeat) << operation << repeat << number;
}

// Money moved under the request's own number (a terminal's "order_id", as text or as a JSON number,
// the page's "request_key"):
// a card debit with its refund, the page's refund of a prepayment row, a prepayment, the app's
// refund row, a goods order's payment. Sent again at once, after the program restarts, or after
// the first reply was lost on its way back, the money moves once and the repeat answers as the
// first did.
void MoneyDoorsTest::repeatsMoveMoneyOnce()
{
    QFETCH(QString, operation);
    QFETCH(QString, repeat);
    QFETCH(QString, number);

    QJsonObject request;
    QJsonObject otherMoney; // the same number for other money
    QString done;
    QString moved; // what the money left behind, read after each send
    if (operation.contains("prepayment refund"))
        QCOMPARE(send("page", "prepayment", json(R"({"id":40,"price":50,"type":3})")).value("status").toInt(),
            200);
    const QString row = one("select id from payRecord where type = 1 and billing_record_id = 40");
    const QString prepaid = QStringLiteral(
        "select printf('%.2f',already_pay_price) || '/' || (select count(*) from payRecord where "
        "billing_record_id = 40) || '/' || (select printf('%.2f',coalesce(sum(money),0)) from payRecord "
        "where billing_record_id = 40) from billingRecord where id = 40");
    if (operation == "card debit's refund") {
        request = json(R"({"id":1,"user_id":11,"type":1,"balance":20,"price":-20,"is_return":1,)"
                       R"("pay":{"0":{"money":20,"type":3}}})");
        otherMoney = request;
        otherMoney.insert("price", -15);
        otherMoney.insert("pay", json(R"({"0":{"money":15,"type":3}})"));
        done = QStringLiteral("会员卡扣费成功！");
        moved = QStringLiteral(
            "select printf('%.2f',balance) || '/' || (select count(*) from orders where type = 5) "
            "|| '/' || (select printf('%.2f',sum(money)) from payRecord where type = 5) from "
            "userMember where id = 1");
    } else if (operation == "prepayment refund") {
        request = json(
            QStringLiteral(R"({"id":40,"price":20,"type":3,"return_pay_id":%1,"name":"退"})").arg(row));
        otherMoney = request;
        otherMoney.insert("price", 15);
        done = QStringLiteral("退款成功！");
        moved = prepaid;
    } else if (operation == "prepayment") {
        request = json(R"({"id":40,"price":20,"type":3})");
        otherMoney = request;
        otherMoney.insert("price", 15);
        done = QStringLiteral("请求成功！");
        moved = prepaid;
    } else if (operation == "app's prepayment refund") {
        request = json(R"({"0":40,"1":-20,"2":3,"3":0,"4":0})");
        otherMoney = request;
        otherMoney.insert("1", -15);
        done = QStringLiteral("退款成功！");
        moved = prepaid;
    } else {
        // Parked goods order 60 (one cola, 10.00) paid with 20.00 in cash: 10.00 change.
        request = json(R"({"id":60,"type":2,"pay":{"0":{"money":20,"type":3}}})");
        otherMoney = request;
        otherMoney.insert("pay", json(R"({"0":{"money":10,"type":3}})"));
        done = QStringLiteral("支付成功");
        moved = QStringLiteral(
            "select status || '/' || printf('%.2f',pay_price) || '/' || (select count(*) || '/' || "
            "printf('%.2f',sum(money)) from payRecord where type = 2 and billing_record_id = 60) from "
            "orders where id = 60");
    }
    // A terminal's order number may come as a JSON number: the same key as its digits.
    const bool numeric = number == "order_id as a number";
    const auto numberOf = [&](const char *text, qint64 digits) {
        return numeric ? QJsonValue(digits) : QJsonValue(QString::fromLatin1(text));
    };
    if (numeric)
        number = QStringLiteral("order_id");
    request.insert(number, numberOf("PAGE_mj8x2k1c_7001", 2026121415007001));
    otherMoney.insert(number, numberOf("PAGE_mj8x2k1c_7001", 2026121415007001));
    // The app's refund row has no page door; a lost reply is a terminal's.
    const bool remote = operation == "app's prepayment refund"
        || (repeat == "lost reply" && operation != "prepayment refund");
    const auto sendIt = [&](const QJsonObject &sent) {
        g_lastSubmitStamp = 0;
        if (operation == "prepayment refund")
            return pageReturnPayBalance(sent);
        return send(remote ? "websocket" : "page", operation, sent);
    };
    const QJsonObject firstReply = sendIt(request);
    QCOMPARE(firstReply.value("message").toString(), done);
    const QString after = LocalSql::dump();
    const QString once = one(moved);
    if (repeat == "reopen")
        QVERIFY(m_dir->reopenDatabase());
    // After a lost reply the terminal, never told, sends the same request again.
    const QJsonObject again = sendIt(request);
    QCOMPARE(again.value("status").toInt(), 200);
    QCOMPARE(again.value("message").toString(), done);
    QCOMPARE(again.value("change"), firstReply.value("change"));
    QCOMPARE(one(moved), once);
    QCOMPARE(LocalSql::dump(), after);

    // Other money under the same number is refused, and moves nothing.
    QCOMPARE(sendIt(otherMoney).value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump(), after);
    if (operation == "card debit's refund") {
        // Nor another amount taken off the card for the same money back.
        QJsonObject more = request;
        more.insert("balance", 25);
        QCOMPARE(sendIt(more).value("status").toInt(), 400);
        QCOMPARE(LocalSql::dump(), after);
    }

    // Under a new number the same figures are a second request, and move money again; a paid
    // goods order takes no second payment.
    request.insert(number, numberOf("PAGE_mj8x2k1c_7002", 2026121415007002));
    if (operation == "goods order payment") {
        QCOMPARE(sendIt(request).value("message").toString(), QStringLiteral("订单已支付成功"));
        QCOMPARE(one(moved), once);
        return;
    }
    QCOMPARE(sendIt(request).value("message").toString(), done);
    QVERIFY(one(moved) != once);
}

void MoneyDoorsTest::numbersThatAreNoKeyRefused_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("message");
    const struct
    {
        const char *operation;
        const char *request;
    } keyed[] = {
        { "card debit's refund",
            R"({"id":1,"user_id":11,"type":1,"balance":20,"price":-20,"is_return":1,"pay":{"0":{"money":20,"type":3}}})" },
        { "prepayment refund", R"({"id":40,"price":20,"type":3,"return_pay_id":ROW,"name":"退"})" },
        { "prepayment", R"({"id":40,"price":20,"type":3})" },
        { "app's prepayment refund", R"({"0":40,"1":20,"2":3,"3":0,"4":0})" },
        { "goods order payment", R"({"id":60,"type":2,"pay":{"0":{"money":10,"type":3}}})" },
        { "refill",
            R"({"id":1,"type":1,"status":1,"balance":10,"presenter_balance":0,"card_id":0,"data":{"0":{"money":10,"type":3}}})" },
    };
    const QList<QPair<const char *, QString>> keys {
        { "64 characters and a newline", QString(64, QLatin1Char('k')) + QLatin1Char('\n') },
        { "a newline", QStringLiteral("k1\n") },
        { "65 characters", QString(65, QLatin1Char('k')) },
        { "200 characters", QString(200, QLatin1Char('k')) },
        { "NUL", QStringLiteral("k") + QChar(0) + QStringLiteral("1") },
    };
    for (const auto &op : keyed)
        for (const char *number : { "order_id", "request_key" }) {
            // A refill's own number is the terminal's order number alone.
            if (QByteArray(op.operation) == "refill" && QByteArray(number) == "request_key")
                continue;
            for (const auto &key : keys)
                QTest::addRow("%s, %s, %s", op.operation, number, key.first)
                    << op.operation << op.request << number << key.second << JsonRead::numberRefusal();
        }
}

// A request's own number is short printable text: one with a newline, too long or holding NUL is
// refused at every door that keys money on it, and nothing is written.
void MoneyDoorsTest::numbersThatAreNoKeyRefused()
{
    QFETCH(QString, operation);
    QFETCH(QString, request);
    QFETCH(QString, number);
    QFETCH(QString, key);
    QFETCH(QString, message);
    if (request.contains("ROW") || operation == "app's prepayment refund") {
        QCOMPARE(send("page", "prepayment", json(R"({"id":40,"price":50,"type":3})")).value("status").toInt(),
            200);
        request.replace("ROW", one("select id from payRecord where type = 1 and billing_record_id = 40"));
    }
    QJsonObject value = json(request);
    QVERIFY2(!value.isEmpty(), qPrintable(request));
    value.insert(number, key);
    const QString before = LocalSql::dump();
    for (const char *door : { "page", "websocket" }) {
        if (QByteArray(door) == "page" ? operation == "app's prepayment refund"
                                       : operation == "prepayment refund")
            continue;
        const QJsonObject reply = send(door, operation, value);
        QCOMPARE(reply.value("status").toInt(), 400);
        QCOMPARE(reply.value("message").toString(), message);
        QCOMPARE(LocalSql::dump(), before);
    }
}

void MoneyDoorsTest::orderNumbersSentTwice_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("number"); // the terminal's "order_id", as JSON
    QTest::addColumn<QString>("read"); // keyed: the money is keyed on it; none: no number; refused
    const struct
    {
        const char *name;
        const char *json;
        const char *read;
    } numbers[] = {
        { "text", R"("APP_7001")", "keyed" },
        { "number", "2026121415007001", "keyed" },
        { "float", "7001.5", "refused" },
        { "negative", "-7001", "keyed" },
        { "huge", "1e20", "refused" },
        { "true", "true", "refused" },
        { "array", "[7001]", "refused" },
        { "object", R"({"id":7001})", "refused" },
        // The staff app's "no number of its own": each request is one of its own.
        { "empty", R"("")", "none" },
        { "null", "null", "none" },
    };
    for (const char *operation : { "prepayment", "goods order payment", "app's prepayment refund" })
        for (const auto &n : numbers)
            QTest::addRow("%s, %s", operation, n.name) << operation << n.json << n.read;
}

// A terminal's order number that is neither text nor a whole number is refused with the text
// that says so, and nothing is written however often it comes; a number the money is keyed on
// moves it once; an empty one is no number: each request moves its own money (a paid goods order
// takes no second payment). The terminal sends each request twice.
void MoneyDoorsTest::orderNumbersSentTwice()
{
    QFETCH(QString, operation);
    QFETCH(QString, number);
    QFETCH(QString, read);
    const QHash<QString, QString> requests {
        { "prepayment", R"({"id":40,"price":20,"type":3,"order_id":%1})" },
        { "goods order payment", R"({"id":60,"type":2,"pay":{"0":{"money":10,"type":3}},"order_id":%1})" },
        { "app's prepayment refund", R"({"0":40,"1":-20,"2":3,"3":0,"4":0,"order_id":%1})" },
    };
    // The money lines each request books.
    const QString booked = operation == "goods order payment"
        ? QStringLiteral("select count(*) from payRecord where type = 2 and billing_record_id = 60")
        : QStringLiteral("select count(*) from payRecord where type = 1 and billing_record_id = 40");
    if (operation == "app's prepayment refund")
        QCOMPARE(send("page", "prepayment", json(R"({"id":40,"price":50,"type":3})")).value("status").toInt(),
            200);
    const QJsonObject request = json(requests.value(operation).arg(number));
    QVERIFY2(!request.isEmpty(), qPrintable(number));
    const QString before = LocalSql::dump();
    const int linesBefore = one(booked).toInt();
    const QJsonObject first = send("websocket", operation, request);
    if (read == "refused") {
        QCOMPARE(first.value("status").toInt(), 400);
        QCOMPARE(first.value("message").toString(), JsonRead::numberRefusal());
        QCOMPARE(LocalSql::dump(), before);
    } else {
        QVERIFY2(first.value("status").toInt() == 200, qPrintable(first.value("message").toString()));
        QCOMPARE(one(booked).toInt(), linesBefore + 1);
    }
    const QString after = LocalSql::dump();
    const QJsonObject again = send("websocket", operation, request);
    if (read == "none") {
        // A second request: money again, but never a second payment of one order.
        if (operation == "goods order payment") {
            QCOMPARE(again.value("status").toInt(), 400);
            QCOMPARE(one(booked).toInt(), linesBefore + 1);
        } else {
            QCOMPARE(again.value("status").toInt(), 200);
            QCOMPARE(one(booked).toInt(), linesBefore + 2);
        }
        return;
    }
    QCOMPARE(again.value("status").toInt(), first.value("status").toInt());
    QCOMPARE(again.value("message").toString(), first.value("message").toString());
    QCOMPARE(LocalSql::dump(), after);
}

namespace {

// A money command as its request table writes it: the staff app's empty "order_id" (it has no
// number of its own) and the sign its amounts come with. SALE and REFILL stand for the pending
// orders the payments pay.
struct Written
{
    const char *name;
    const char *door; // "websocket": the staff app's command; "page": the page's call
    const char *channel;
    const char *signal;
    const char *request;
    const char *booked; // counts what one request books
};

const QList<Written> &writtenRequests()
{
    static const QList<Written> list {
        { "card sale", "websocket", "memberCard", "addUserMembers",
            R"({"user_id":12,"level_id":1,"id":2,"type":1,"key":10,"value":0,"price":10,"erase_price":0,)"
            R"("pay_type":3,"is_online_pay":0,"online_id":0,"name":"储值卡","remark":"","order_id":"",)"
            R"("divedePerson":"","is_free":0})",
            "select count(*) from orders where type = 3 and status = 1" },
        { "card sale with its member", "websocket", "user", "addUserMembers",
            R"({"name":"王五","tel":"13900000001","memberName":"储值卡","level_id":1,"id":2,"type":1,"key":10,)"
            R"("value":0,"remark":"","pay_type":3,"erase_price":0,"order_id":"","is_free":0,)"
            R"("data":{"0":{"money":10,"type":3,"is_online_pay":0,"online_id":0}}})",
            "select count(*) from orders where type = 3 and status = 1" },
        { "refill by plan", "websocket", "memberCard", "refillCards",
            R"({"id":1,"type":1,"status":0,"balance":0,"presenter_balance":0,"card_id":2,"is_free":0,)"
            R"("order_id":"","billing_id":0,"data":{"0":{"money":10,"type":3,"is_online_pay":0,"online_id":0}}})",
            "select count(*) from orders where type = 4 and status = 1" },
        { "refill by amount", "websocket", "memberCard", "refillCards",
            R"({"id":1,"type":1,"status":1,"balance":10,"presenter_balance":0,"card_id":0,"is_free":0,)"
            R"("order_id":"","billing_id":0,"data":{"0":{"money":10,"type":3,"is_online_pay":0,"online_id":0}}})",
            "select count(*) from orders where type = 4 and status = 1" },
        // Money given back is a refund line below zero, as the request's "price".
        { "card refund", "websocket", "memberCard", "returnMembers",
            R"({"id":1,"user_id":11,"type":1,"balance":10,"price":-10,"is_return":1,"remark":"","order_id":"",)"
            R"("pay":{"0":{"money":10,"type":3,"is_online_pay":0,"online_id":0}}})",
            "select count(*) from orders where type = 5" },
        { "debit", "websocket", "memberCard", "returnMembers",
            R"({"id":1,"user_id":11,"type":1,"balance":10,"price":0,"is_return":0,"remark":"","order_id":""})",
            "select count(*) from orders where type = 5" },
        { "pending card sale", "page", "user", "memberPendings",
            R"({"user_id":12,"card_id":2,"level_id":1,"remark":"","divedePerson":"","order_id":""})",
            "select count(*) from orders where type = 3" },
        { "pending card sale's payment", "page", "user", "memberPays",
            R"({"id":SALE,"order_id":"","data":{"0":{"money":10,"type":3,"is_online_pay":0}},"is_free":0,)"
            R"("erase_price":0,"stadium_id":0})",
            "select count(*) from orders where type = 3 and status = 1" },
        { "pending refill", "page", "user", "refillMemberPendings",
            R"({"user_id":11,"member_id":1,"order_price":10,"balance":10,"presenter_balance":0,"status":0,)"
            R"("divedePerson":"","order_id":""})",
            "select count(*) from orders where type = 4" },
        { "pending refill's payment", "page", "user", "refillMemberPays",
            R"({"id":REFILL,"order_id":"","data":{"0":{"money":10,"type":3,"is_online_pay":0}},"is_free":0,)"
            R"("erase_price":0,"stadium_id":0})",
            "select count(*) from orders where type = 4 and status = 1" },
        { "prepayment", "websocket", "billingRecord", "payBalances",
            R"({"id":40,"price":20,"type":3,"is_online_pay":0,"is_return":0,"online_id":0,"source":0,"order_id":""})",
            "select count(*) from payRecord where type = 1 and money > 0 and billing_record_id = 40" },
        // The app's refund row: its price as the row keeps it, below zero.
        { "prepayment's refund", "websocket", "billingRecord", "returnBalances",
            R"({"0":40,"1":-20,"2":3,"3":0,"4":0,"order_id":""})",
            "select count(*) from payRecord where money < 0 and billing_record_id = 40" },
        { "goods order payment", "websocket", "orders", "payTheBills",
            R"({"id":60,"type":2,"is_free":0,"erase_price":0,"order_id":"",)"
            R"("pay":{"0":{"money":10,"type":3,"is_online_pay":0,"online_id":0}}})",
            "select count(*) from payRecord where type = 2 and billing_record_id = 60" },
    };
    return list;
}

QJsonObject sendWritten(const Written &w, const QJsonObject &request)
{
    g_lastSubmitStamp = 0;
    if (QByteArray(w.door) == "websocket")
        return WebsocketC::instance()->fsend(QLatin1String(w.channel), QLatin1String(w.signal), request,
            WebsocketC::App, QStringLiteral("app-1"), false);
    const QByteArray signal(w.signal);
    if (signal == "memberPendings")
        return User().memberPending(request);
    if (signal == "memberPays")
        return User().memberPay(request);
    if (signal == "refillMemberPendings")
        return User().refillMemberPending(request);
    if (signal == "refillMemberPays")
        return User().refillMemberPay(request);
    return QJsonObject();
}

} // namespace

void MoneyDoorsTest::requestsAsTheirTablesWriteThem_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("number"); // "order_id" as JSON; empty: as the table writes it
    for (const Written &w : writtenRequests()) {
        QTest::addRow("%s, as written", w.name) << w.name << QString();
        QTest::addRow("%s, its own number, twice", w.name) << w.name << R"("APP_20261214_1")";
        QTest::addRow("%s, true", w.name) << w.name << "true";
        QTest::addRow("%s, an array", w.name) << w.name << "[1]";
        QTest::addRow("%s, an object", w.name) << w.name << R"({"id":1})";
    }
}

// Every money command the staff app or the page sends, as its request table writes it, with no
// number of its own ("order_id" empty) and the sign the table gives its amounts: taken, and booked
// once. Under a number of its own, sent twice, it is booked once and the repeat writes nothing; an
// "order_id" no peer sends (true, an array, an object) is refused with the text that says so,
// and nothing is written.
void MoneyDoorsTest::requestsAsTheirTablesWriteThem()
{
    QFETCH(QString, command);
    QFETCH(QString, number);
    const Written *written = nullptr;
    for (const Written &w : writtenRequests())
        if (command == QLatin1String(w.name))
            written = &w;
    QVERIFY(written);
    QString text = QString::fromUtf8(written->request);
    // The pending orders the payments pay, and the prepayment the refund gives back of.
    if (text.contains("SALE")) {
        const QJsonObject pending = User().memberPending(
            json(R"({"user_id":12,"card_id":2,"level_id":1,"remark":"","divedePerson":""})"));
        QCOMPARE(pending.value("status").toInt(), 200);
        text.replace("SALE", QString::number(pending.value("order_id").toVariant().toLongLong()));
    }
    if (text.contains("REFILL")) {
        const QJsonObject pending = User().refillMemberPending(json(
            R"({"user_id":11,"member_id":1,"order_price":10,"balance":10,"presenter_balance":0,"status":0})"));
        QCOMPARE(pending.value("status").toInt(), 200);
        text.replace("REFILL", QString::number(pending.value("order_id").toVariant().toLongLong()));
    }
    if (command == "prepayment's refund")
        QCOMPARE(send("page", "prepayment", json(R"({"id":40,"price":50,"type":3})")).value("status").toInt(),
            200);
    QJsonObject request = json(text);
    QVERIFY2(!request.isEmpty(), qPrintable(text));
    if (!number.isEmpty()) {
        const QJsonDocument shape = QJsonDocument::fromJson("[" + number.toUtf8() + "]");
        request.insert("order_id", shape.array().at(0));
    }
    const QString booked = QString::fromLatin1(written->booked);
    const int bookedBefore = one(booked).toInt();
    const QString before = LocalSql::dump();

    const QJsonObject first = sendWritten(*written, request);
    if (number.isEmpty() || number.startsWith('"')) {
        QVERIFY2(first.value("status").toInt() == 200, qPrintable(first.value("message").toString()));
        QCOMPARE(one(booked).toInt(), bookedBefore + 1);
        if (number.isEmpty())
            return;
        // Sent again under its number (a reply lost on its way back): booked once, nothing written.
        const QString after = LocalSql::dump();
        const QJsonObject again = sendWritten(*written, request);
        QCOMPARE(one(booked).toInt(), bookedBefore + 1);
        QCOMPARE(LocalSql::dump(), after);
        // A payment of a pending order is keyed by that order: paid once, it takes no second.
        if (command.endsWith("'s payment")) {
            QCOMPARE(again.value("message").toString(), QStringLiteral("数据异常，已经支付"));
            return;
        }
        QCOMPARE(again.value("status").toInt(), 200);
        QCOMPARE(again.value("message").toString(), first.value("message").toString());
        if (first.contains("order_id"))
            QCOMPARE(again.value("order_id"), first.value("order_id"));
        return;
    }
    QCOMPARE(first.value("status").toInt(), 400);
    QCOMPARE(first.value("message").toString(), JsonRead::numberRefusal());
    QCOMPARE(LocalSql::dump(), before);
}

void MoneyDoorsTest::sizesBelowZeroRefused_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("request"); // %1: the size under test
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("taken");
    // The money commands a terminal may send beyond the pay lines and amounts above: each size
    // they carry (an amount, a price typed for a unit, a count of units sold or given back).
    const struct
    {
        const char *name;
        const char *channel;
        const char *signal;
        const char *request;
        bool zero; // zero is no size either
        const char *good; // a size the command takes
    } commands[] = {
        { "quota", "billingRecord", "quotas", R"({"id":40,"is_quota":1,"quota_pirce":%1,"way_type":1})", true, "1000" },
        { "goods given back", "commodity", "refunds", R"({"0":1,"1":%1,"2":0,"3":3})", true, "1" },
        { "counter sale's units", "commodity", "buyRecords",
            R"({"billing_record_id":0,"is_pay":1,"data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐",)"
            R"("number":%1,"unit_price":10}},"pay":{"0":{"money":10,"type":3}}})",
            true, "1" },
        { "counter sale's unit price", "commodity", "buyRecords",
            R"({"billing_record_id":0,"is_pay":1,"data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐",)"
            R"("number":1,"unit_price":%1}},"pay":{"0":{"money":10,"type":3}}})",
            false, "10" },
        { "parked goods' units", "orders", "commodityKeepPendingOrders",
            R"({"id":60,"data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":%1,"unit_price":10}}})",
            true, "1" },
        { "parked goods' unit price", "orders", "commodityKeepPendingOrders",
            R"({"id":60,"data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":1,"unit_price":%1}}})",
            false, "10" },
        { "parked assistant's price", "orders", "assistantKeepPendingOrders",
            R"({"id":61,"assistant":{"0":{"assistant_user_id":1,"assistant_user_name":"小美","assistant_level_id":1,)"
            R"("assistant_level_name":"金牌","coach_id":0,"number":1,"single_assistant_price":%1}}})",
            false, "50" },
        { "refill's amount", "memberCard", "refillCards",
            R"({"id":1,"type":1,"status":1,"balance":%1,"presenter_balance":0,"card_id":0,"data":{"0":{"money":10,"type":3}}})",
            true, "10" },
    };
    for (const auto &c : commands) {
        // Each takes its request with a size of its own: the refusals below are the size's.
        QTest::addRow("%s, %s", c.name, c.good) << c.channel << c.signal << c.request << c.good << true;
        QTest::addRow("%s, below zero", c.name) << c.channel << c.signal << c.request << "-10" << false;
        QTest::addRow("%s, a cent below zero", c.name) << c.channel << c.signal << c.request << "-0.01" << false;
        if (c.zero)
            QTest::addRow("%s, zero", c.name) << c.channel << c.signal << c.request << "0" << false;
    }
}

// A size a terminal sends is refused below zero (and at zero where nothing would be done), never
// read as its magnitude nor booked as money the other way; nothing is written.
void MoneyDoorsTest::sizesBelowZeroRefused()
{
    QFETCH(QString, channel);
    QFETCH(QString, signal);
    QFETCH(QString, request);
    QFETCH(QString, size);
    QFETCH(bool, taken);
    // The app's login holds the parked goods' screen too; goods order 60 is parked, and
    // assistant order 61.
    const RemoteCaller::Account app { 3, 2, 10, false,
        { "trade", "vip", "order", "erasePrice", "pooltableorder", "assistantorder", "commodityorder" } };
    RemoteCaller::openSession("app-1", app);
    QVERIFY(LocalSql::runAll({ "update orders set pending = 1 where id = 60",
        "insert into orders (id,type,status,pending,is_temporary) values (61,6,0,1,0)", "delete from sql" }));
    const QJsonObject value = json(request.arg(size));
    QVERIFY2(!value.isEmpty(), qPrintable(request));
    const QString before = LocalSql::dump();
    g_lastSubmitStamp = 0;
    const QJsonObject reply
        = WebsocketC::instance()->fsend(channel, signal, value, WebsocketC::App, QStringLiteral("app-1"), false);
    QVERIFY2(reply.value("status").toInt() == (taken ? 200 : 400), qPrintable(QJsonDocument(reply).toJson()));
    if (taken) {
        QVERIFY(LocalSql::dump() != before);
        return;
    }
    QVERIFY(!reply.value("message").toString().isEmpty());
    QCOMPARE(LocalSql::dump(), before);
}

void MoneyDoorsTest::counterEraseWithinTheLoginsLimit_data()
{
    QTest::addColumn<QString>("door");
    QTest::addColumn<QString>("erase");
    QTest::addColumn<QString>("cash");
    QTest::addColumn<QString>("message"); // empty: sold
    // Two colas (20.00); the login may erase up to 10.00.
    for (const char *door : { "page", "websocket" }) {
        QTest::addRow("%s, within the limit", door) << door << "10"
                                                    << "10"
                                                    << "";
        QTest::addRow("%s, a cent over the limit", door) << door << "10.01"
                                                         << "9.99"
                                                         << "抹零金额超出最大抹零额度";
        QTest::addRow("%s, all of it waived", door) << door << "20"
                                                    << "0"
                                                    << "抹零金额超出最大抹零额度";
    }
}

// The counter sale's erase is held to the login's limit as the table checkout's and the goods
// order's are: over it, the sale is refused and nothing is stored.
void MoneyDoorsTest::counterEraseWithinTheLoginsLimit()
{
    QFETCH(QString, door);
    QFETCH(QString, erase);
    QFETCH(QString, cash);
    QFETCH(QString, message);
    const QJsonObject request = json(QStringLiteral(
        R"({"billing_record_id":0,"is_pay":1,"data":{"0":{"area_id":1,"commodity_id":5,)"
        R"("commodity_name":"可乐","number":2,"unit_price":10}},"pay":{"0":{"money":%1,"type":3}},)"
        R"("erase_price":%2})")
                                         .arg(cash, erase));
    const QString before = LocalSql::dump();
    const QJsonObject reply = send(door, "counter sale", request);
    if (message.isEmpty()) {
        QCOMPARE(reply.value("status").toInt(), 200);
        QCOMPARE(
            one("select printf('%.2f|%.2f', pay_price, erase_price) from orders where type = 2 and id <> 60"),
            QStringLiteral("10.00|10.00"));
        return;
    }
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump(), before);
}

void MoneyDoorsTest::cardSaleAndRefillWithinTheLimitAndThePlan_data()
{
    QTest::addColumn<QString>("door");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message"); // empty: taken
    QTest::addColumn<QString>("stored"); // once taken: what the sale or refill stored
    const QString overLimit = QStringLiteral("抹零金额超出最大抹零额度");
    const QString sold = QStringLiteral("10.00|10.00");
    // Plan 2 sells 20.00 (and 2.00 given) for 20.00; the login may erase up to 10.00.
    for (const char *door : { "page", "websocket" }) {
        QTest::addRow("%s: card sale, 10.00 waived", door)
            << door << "card sale"
            << R"({"user_id":12,"level_id":1,"id":2,"type":1,"price":10,"erase_price":10,"pay_type":3,"name":"储值卡"})"
            << "" << sold;
        QTest::addRow("%s: card sale, a cent over the limit", door)
            << door << "card sale"
            << R"({"user_id":12,"level_id":1,"id":2,"type":1,"price":9.99,"erase_price":10.01,"pay_type":3,"name":"储值卡"})"
            << overLimit << "";
    }
    // The page's two steps: the pending sale, then its payment.
    QTest::newRow("two-step card sale, 10.00 waived")
        << "page" << "two-step card sale"
        << R"({"id":SALE,"data":{"0":{"money":10,"type":3}},"erase_price":10,"is_free":0})" << "" << sold;
    QTest::newRow("two-step card sale, 19.99 waived")
        << "page" << "two-step card sale"
        << R"({"id":SALE,"data":{"0":{"money":0.01,"type":3}},"erase_price":19.99,"is_free":0})" << overLimit << "";
    // Card 1's plan takes refills of 10.00 at least, with a gift of 1.00 at most.
    const QString refill = QStringLiteral(
        R"({"id":1,"type":1,"status":1,"balance":%1,"presenter_balance":%2,"card_id":0,"data":{"0":{"money":%1,"type":3}}})");
    const QString pending
        = QStringLiteral(R"({"user_id":11,"member_id":1,"order_price":%1,"balance":%1,"presenter_balance":%2,"status":0})");
    const QString least = QStringLiteral("充值失败，充值金额不能低于最低续费10.00元");
    const QString gift = QStringLiteral("充值失败，赠送金额不能超过最高续费赠送1.00元");
    QTest::newRow("refill under the least") << "page" << "refill" << refill.arg("9.99", "0") << least << "";
    QTest::newRow("refill, gift over the plan's") << "page" << "refill" << refill.arg("10", "1.01") << gift << "";
    QTest::newRow("refill at the least, the plan's gift") << "page" << "refill" << refill.arg("10", "1") << ""
                                                          << "61.00";
    QTest::newRow("the app's refill under the least") << "websocket" << "refill" << refill.arg("5", "0") << least
                                                      << "";
    QTest::newRow("two-step refill under the least")
        << "page" << "two-step refill pending" << pending.arg("9.99", "0") << least << "";
    QTest::newRow("two-step refill, gift over the plan's")
        << "page" << "two-step refill pending" << pending.arg("10", "1.01") << gift << "";
    QTest::newRow("two-step refill at the least, the plan's gift")
        << "page" << "two-step refill pending" << pending.arg("10", "1") << "" << "61.00";
    // The card desk's gift top-up (no money, a gift) gives at most the plan's gift too; within
    // it the gift is booked as one: the card, the refill record and the day's gifts.
    QTest::newRow("gift top-up over the plan's gift") << "page" << "refill" << refill.arg("0", "5") << gift << "";
    QTest::newRow("gift top-up, a cent over the plan's gift")
        << "page" << "refill" << refill.arg("0", "1.01") << gift << "";
    QTest::newRow("gift top-up within the plan's gift")
        << "page" << "refill" << refill.arg("0", "1") << "" << "51.00|0.00|1.00|1.00";
}

// A card sold below its plan's price waives the rest only within the login's erase limit, as the
// table checkout and the counter do; a refill of a stored-value card by amount takes at least its
// plan's least refill and gives at most its plan's gift. Refused, nothing is stored.
void MoneyDoorsTest::cardSaleAndRefillWithinTheLimitAndThePlan()
{
    QFETCH(QString, door);
    QFETCH(QString, operation);
    QFETCH(QString, request);
    QFETCH(QString, message);
    QFETCH(QString, stored);
    QVERIFY(LocalSql::runAll({
        "update memberCard set price = 20, \"key\" = 20, value = 2 where id = 2",
        "insert into memberCard (id,name,type,price,\"key\",value,level_id,minRechargeAmount,maxGiveAmount) "
        "values (1,'充20送2',1,20,20,2,1,10,1)",
    }));
    if (request.contains("SALE")) {
        const QJsonObject sale = User().memberPending(
            json(R"({"user_id":12,"card_id":2,"level_id":1,"remark":"","divedePerson":""})"));
        QCOMPARE(sale.value("status").toInt(), 200);
        request.replace("SALE", QString::number(sale.value("order_id").toVariant().toLongLong()));
    }
    const QString before = LocalSql::dump();
    QJsonObject reply;
    if (operation == "two-step refill pending") {
        reply = User().refillMemberPending(json(request));
        if (reply.value("status").toInt() == 200)
            reply = send(door, "two-step refill",
                json(QStringLiteral(R"({"id":%1,"data":{"0":{"money":10,"type":3}},"erase_price":0,"is_free":0})")
                         .arg(reply.value("order_id").toVariant().toLongLong())));
    } else {
        reply = send(door, operation, json(request));
    }
    if (message.isEmpty()) {
        QVERIFY2(reply.value("status").toInt() == 200, qPrintable(reply.value("message").toString()));
        if (operation.contains("sale")) {
            QCOMPARE(one("select printf('%.2f|%.2f', pay_price, erase_price) from orders where type = 3"), stored);
            return;
        }
        QCOMPARE(one("select printf('%.2f', balance) from userMember where id = 1"), stored.section('|', 0, 0));
        // A gift top-up: the refill record's top-up and gift, and the day's gifts.
        if (stored.contains('|'))
            QCOMPARE(one("select printf('%.2f|%.2f', r.top_up, r.give) || '|' || (select printf('%.2f', "
                         "memberGiveAmount) from statement where date = '2026-12-14') from "
                         "memberCardRefillRecord r order by r.id desc limit 1"),
                stored.section('|', 1));
        return;
    }
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump(), before);
}

void MoneyDoorsTest::refillChangeBooksWhatIsDue_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("outcome"); // message|change|booked|card balance
    // 100.00 credited by amount to card 1 (50.00).
    QTest::newRow("cash 120: 20 change") << R"({"0":{"money":120,"type":3}})"
                                         << "充值成功|20.00|100.00|150.00";
    QTest::newRow("cash 100 and WeChat 10: the change out of the cash")
        << R"({"0":{"money":100,"type":3},"1":{"money":10,"type":1}})"
        << "充值成功|10.00|100.00|150.00";
    QTest::newRow("WeChat 110: no change from WeChat") << R"({"0":{"money":110,"type":1}})"
                                                       << "充值失败，支付信息错误||0.00|50.00";
    // The untyped 90 would be counted as change out of the cash and booked as nothing.
    QTest::newRow("cash 100 and 90 of no pay type") << R"({"0":{"money":100,"type":3},"1":{"money":90}})"
                                                    << "充值失败，支付信息错误||0.00|50.00";
}

// A refill's change comes only out of its cash, and after it is taken what the lines book is what
// is due.
void MoneyDoorsTest::refillChangeBooksWhatIsDue()
{
    QFETCH(QString, lines);
    QFETCH(QString, outcome);
    QJsonObject request
        = json(R"({"id":1,"type":1,"status":1,"balance":100,"presenter_balance":0,"card_id":0})");
    request.insert("data", json(lines));
    const QJsonObject reply = send("page", "refill", request);
    QCOMPARE(
        QStringList({ reply.value("message").toString(), reply.value("change").toString(),
                        one("select printf('%.2f', coalesce(sum(money),0)) from payRecord where type = 4"),
                        one("select printf('%.2f', balance) from userMember where id = 1") })
            .join('|'),
        outcome);
}

void MoneyDoorsTest::goodsOrderPaymentBooksWhatIsDue_data()
{
    QTest::addColumn<QString>("door");
    QTest::addColumn<QString>("payment"); // the request's pay lines, erase and cards
    QTest::addColumn<QString>("outcome"); // message|change|booked|order paid|card balance
    // Parked goods order 60 holds one cola (10.00); card 1 holds 50.00.
    const QString card = QStringLiteral(
        R"("member":{"0":{"member_id":1,"user_id":11,"member_type":1,"card_pay":%1,"give_card_pay":0,)"
        R"("card_name":"储值"}})");
    for (const char *door : { "page", "websocket" }) {
        QTest::addRow("%s, cash 10", door) << door << R"("pay":{"0":{"money":10,"type":3}})"
                                           << "支付成功||10.00|1|50.00";
        QTest::addRow("%s, cash 100: 90 change", door) << door << R"("pay":{"0":{"money":100,"type":3}})"
                                                       << "支付成功|90.00|10.00|1|50.00";
        QTest::addRow("%s, WeChat 5 and cash 20: 15 change", door)
            << door << R"("pay":{"0":{"money":5,"type":1},"1":{"money":20,"type":3}})"
            << "支付成功|15.00|10.00|1|50.00";
        QTest::addRow("%s, erase 2 and cash 10: 2 change", door)
            << door << R"("pay":{"0":{"money":10,"type":3}},"erase_price":2)"
            << "支付成功|2.00|8.00|1|50.00";
        // Refused, nothing written.
        QTest::addRow("%s, WeChat 100: no change from WeChat", door)
            << door << R"("pay":{"0":{"money":100,"type":1}})"
            << "支付金额超出应付金额||0.00|0|50.00";
        QTest::addRow("%s, cash 5", door) << door << R"("pay":{"0":{"money":5,"type":3}})"
                                          << "支付金额不足，仍需支付5.00元||0.00|0|50.00";
        // Cards named with their shares come from the app alone: the page's order payment takes
        // the order's own cards at the price's shares, whatever the request says.
        if (QByteArray(door) == "page")
            continue;
        QTest::addRow("%s, card 10", door) << door << card.arg(10) << "支付成功||0.00|1|40.00";
        QTest::addRow("%s, card 50 on goods of 10", door)
            << door << card.arg(50) << "支付金额超出应付金额||0.00|0|50.00";
        QTest::addRow("%s, card 10 and WeChat 10", door)
            << door << card.arg(10) + R"(,"pay":{"0":{"money":10,"type":1}})"
            << "支付金额超出应付金额||0.00|0|50.00";
    }
}

// A goods order's payment books what is due, the goods less the erase: cash above it is change,
// a card never pays more than is due, and other money above it is refused with nothing written.
void MoneyDoorsTest::goodsOrderPaymentBooksWhatIsDue()
{
    QFETCH(QString, door);
    QFETCH(QString, payment);
    QFETCH(QString, outcome);
    const QJsonObject request = json(QStringLiteral(R"({"id":60,"type":2,%1})").arg(payment));
    QVERIFY2(!request.isEmpty(), qPrintable(payment));
    const QString before = LocalSql::dump();
    const QJsonObject reply = send(door, "goods order payment", request);
    QCOMPARE(
        QStringList({ reply.value("message").toString(), reply.value("change").toString(),
                        one("select printf('%.2f', coalesce(sum(money),0)) from payRecord where type = 2 "
                            "and billing_record_id = 60"),
                        one("select status from orders where id = 60"),
                        one("select printf('%.2f', balance) from userMember where id = 1") })
            .join('|'),
        outcome);
    if (reply.value("status").toInt() != 200)
        QCOMPARE(LocalSql::dump(), before);
}

// A commodity whose stored price is 0 sells at a typed price only for an account that may set
// prices, like any other typed price.
void MoneyDoorsTest::typedPriceOfAFreeCommodityNeedsTheRight()
{
    const QJsonObject request
        = json(R"({"billing_record_id":0,"is_pay":1,"data":{"0":{"area_id":1,"commodity_id":7,)"
               R"("commodity_name":"矿泉水","number":1,"unit_price":3}},"pay":{"0":{"money":3,"type":3}}})");
    const QString before = LocalSql::dump();
    QJsonObject reply = send("page", "counter sale", request);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("您无此操作权限"));
    QCOMPARE(LocalSql::dump(), before);
    reply = send("websocket", "counter sale", request);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("您无此操作权限"));
    QCOMPARE(LocalSql::dump(), before);

    g_listOperatorPermissions << QStringLiteral("commodity");
    reply = send("page", "counter sale", request);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(one("select printf('%.2f', total_price) from userBuyRecord where commodity_id = 7"),
        QStringLiteral("3.00"));
}

QTEST_MAIN(MoneyDoorsTest)
#include "MoneyDoorsTest.moc"
