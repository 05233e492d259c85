#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "bridge/coupon/Coupon.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {

QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString compact(const QJsonValue &value)
{
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

using LocalSql::rows;

// An operation of the coupon bridge by its name, with the argument the page sends: an id for
// the show and delete operations, a request object for the others.
QJsonObject call(const QByteArray &operation, const QString &argument)
{
    Coupon coupon;
    QJsonObject reply;
    const bool byId = operation.startsWith("show") || operation.startsWith("delete");
    const bool invoked = byId
        ? QMetaObject::invokeMethod(&coupon, operation.constData(), Qt::DirectConnection,
            Q_RETURN_ARG(QJsonObject, reply), Q_ARG(int, argument.toInt()))
        : QMetaObject::invokeMethod(&coupon, operation.constData(), Qt::DirectConnection,
            Q_RETURN_ARG(QJsonObject, reply), Q_ARG(QJsonObject, json(argument)));
    if (!invoked)
        qWarning() << "no operation" << operation;
    return reply;
}

// Keys in the order compact JSON writes them.
const char *const kRules = R"({"table":{"deduct":2,"deduct_minute":60,"state":1,"types":[1],"whole":0}})";

} // namespace

// The coupon catalogue, the ticket kinds, the whole-bill discounts and the editor's choice lists
// through the coupon bridge: what is stored and queued for the cloud mirror, money exact to the
// cent, changes that write only what they name, and refusals that leave everything as it was.
class VenueCouponsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void couponStored_data();
    void couponStored();
    void refusedWritesNothing_data();
    void refusedWritesNothing();
    void updateWritesOnlyWhatItNames();
    void remoteTerminalsKeepToTheColumns();
    void deleteOutsideOpenBills_data();
    void deleteOutsideOpenBills();
    void couponShown();
    void discountsAndTheirMap();
    void ticketKinds();
    void typeLists_data();
    void typeLists();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

void VenueCouponsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(LocalSql::runAll({
        "delete from thirdPartyTicket",
        "insert into thirdPartyTicket (id,name,is_record_cost,type) values "
        "(1000,'线上美团',1,1),(1001,'线上抖音',1,2),(5,'团购',0,0),(6,'活动',1,0)",
        QString(
            "insert into coupon (id,name,price,pay_price,page,ticket_id,is_union,dealgroup_id,deal_id,sku_id,"
            "conditions,deduct_times,verify_times) values "
            "(1,'畅打券',30,19.9,5,5,0,0,0,'','%1','[]','[{\"start_time\":\"10:00\",\"end_time\":\"18:00\"}]'"
            "),"
            "(2,'美团券',50,40,99999,1000,1,7,8,'A','{}','[]','[]'),"
            "(3,'开台券',20,10,3,0,0,0,0,'','{}','[]','[]'),"
            "(4,'商品券',10,5,3,0,0,0,0,'','{}','[]','[]'),"
            "(5,'已结券',10,5,3,0,0,0,0,'','{}','[]','[]')")
            .arg(kRules),
        // A running session holds coupon 3, an unpaid order coupon 4, a paid session coupon 5.
        "insert into billingRecord (id,is_pay) values (10,0),(11,1)",
        "insert into orders (id,status) values (20,0)",
        "insert into billingCouponRecord (billing_id,order_id,coupon_id,page) values "
        "(10,0,3,1),(0,20,4,1),(11,0,5,1)",
        "insert into entireDiscount (id,type,time,discount,is_auto,next_day) values "
        "(1,1,'2026-12-24',0.8,1,0)",
        "delete from sql",
    }));
}

void VenueCouponsTest::cleanup()
{
    m_dir.reset();
}

void VenueCouponsTest::couponStored_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>(
        "stored"); // name|price|pay_price|page|ticket_id|minute|conditions|deduct_times|verify_times

    QTest::newRow("money to the cent, minute always 0")
        << QString(
               R"({"name":"夜场券","price":12345.67,"pay_price":99.9,"page":10,"ticket_id":6,"minute":30,)"
               R"("conditions":%1,"verify_times":[{"start_time":"00:00","end_time":"24:00"}]})")
               .arg(kRules)
        << QString("夜场券|12345.67|99.9|10|6|0|%1|[]|[{\"end_time\":\"24:00\",\"start_time\":\"00:00\"}]")
               .arg(kRules);
    QTest::newRow("amounts and counts typed as text")
        << R"({"name":"文本券","price":"12345.67","pay_price":"0.1","page":"3"})"
        << "文本券|12345.67|0.1|3|0|0|{}|[]|[]";
    QTest::newRow("a quote is part of the name; rules sent as their text")
        << R"({"name":"O\u0027Neil券","price":5,"conditions":"{\"rant\":{\"state\":1}}","deduct_times":[{"start_time":"22:00","end_time":"02:00"}]})"
        << "O'Neil券|5|0|0|0|0|{\"rant\":{\"state\":1}}|[{\"end_time\":\"02:00\",\"start_time\":\"22:00\"}]|["
           "]";
    QTest::newRow("another deal of the same platform")
        << R"({"name":"美团券2","price":50,"is_union":1,"is_online":1,"ticket_id":1000,"dealgroup_id":7,"deal_id":9,"sku_id":"A"})"
        << "美团券2|50|0|0|1000|0|{}|[]|[]";
}

void VenueCouponsTest::couponStored()
{
    QFETCH(QString, request);
    QFETCH(QString, stored);
    const QJsonObject reply = call("insertCoupon", request);
    QCOMPARE(compact(reply), compact(QJsonObject { { "status", 200 }, { "message", "添加成功！" } }));
    QCOMPARE(rows("select name,price,pay_price,page,ticket_id,minute,conditions,deduct_times,verify_times "
                  "from coupon "
                  "where id > 5"),
        QStringList { stored });
    // The cloud gets the stored row, amounts as stored.
    const QStringList queued = rows("select value from sql");
    QCOMPARE(queued.size(), 1);
    QVERIFY2(queued.first().startsWith("insert into mirt_sync_coupon("), qPrintable(queued.first()));
    QVERIFY2(queued.first().contains("'" + stored.section('|', 1, 1) + "'"), qPrintable(queued.first()));
}

void VenueCouponsTest::refusedWritesNothing_data()
{
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("message");

    QTest::newRow("coupon without a name") << QByteArray("insertCoupon") << R"({"name":" ","price":5})"
                                           << "添加失败,名称不能为空！";
    QTest::newRow("the same platform coupon again")
        << QByteArray("insertCoupon")
        << R"({"name":"美团券","is_union":1,"dealgroup_id":7,"deal_id":8,"sku_id":"A"})"
        << "添加失败,优惠券已存在！";
    QTest::newRow("negative face value") << QByteArray("insertCoupon") << R"({"name":"券","price":-5})"
                                         << "添加失败,格式不正确！";
    QTest::newRow("face value that is no number")
        << QByteArray("insertCoupon") << R"({"name":"券","price":"12,5"})"
        << "添加失败,格式不正确！";
    QTest::newRow("stock with a fraction") << QByteArray("insertCoupon") << R"({"name":"券","page":2.5})"
                                           << "添加失败,格式不正确！";
    QTest::newRow("rules that are a list") << QByteArray("insertCoupon") << R"({"name":"券","conditions":[]})"
                                           << "添加失败,格式不正确！";
    QTest::newRow("window ending past the day")
        << QByteArray("insertCoupon")
        << R"({"name":"券","verify_times":[{"start_time":"08:00","end_time":"25:00"}]})"
        << "添加失败,时间段格式不正确！";
    QTest::newRow("window starting at 24:00")
        << QByteArray("insertCoupon")
        << R"({"name":"券","verify_times":[{"start_time":"24:00","end_time":"06:00"}]})"
        << "添加失败,时间段格式不正确！";
    QTest::newRow("window with seconds")
        << QByteArray("insertCoupon")
        << R"({"name":"券","deduct_times":[{"start_time":"08:00:00","end_time":"20:00"}]})"
        << "添加失败,时间段格式不正确！";
    QTest::newRow("window hour of one digit")
        << QByteArray("insertCoupon")
        << R"({"name":"券","verify_times":[{"start_time":"8:00","end_time":"12:00"}]})"
        << "添加失败,时间段格式不正确！";

    QTest::newRow("change naming a column that is not the form's")
        << QByteArray("updateCoupon") << R"({"id":1,"minute":600})"
        << "修改失败！";
    QTest::newRow("change with a key that would be SQL")
        << QByteArray("updateCoupon") << R"({"id":1,"price = 0, page":99})"
        << "修改失败！";
    QTest::newRow("change with the list's ticket name")
        << QByteArray("updateCoupon") << R"({"id":1,"name":"新","ticketName":"团购"})"
        << "修改失败！";
    QTest::newRow("change of a coupon that does not exist")
        << QByteArray("updateCoupon") << R"({"id":99,"page":1})"
        << "修改失败！";
    QTest::newRow("change without id") << QByteArray("updateCoupon") << R"({"page":1})"
                                       << "修改失败！";
    QTest::newRow("change to an empty name") << QByteArray("updateCoupon") << R"({"id":1,"name":""})"
                                             << "修改失败,名称不能为空！";
    QTest::newRow("change to a bad window")
        << QByteArray("updateCoupon") << R"({"id":1,"verify_times":[{"start_time":"10:00"}]})"
        << "修改失败,时间段格式不正确！";

    QTest::newRow("delete while a running session holds it") << QByteArray("deleteCoupon") << "3"
                                                             << "删除失败,优惠券已绑定在未结账的账单中！";
    QTest::newRow("delete while an unpaid order holds it") << QByteArray("deleteCoupon") << "4"
                                                           << "删除失败,优惠券已绑定在未结账的账单中！";

    QTest::newRow("discount above 1")
        << QByteArray("insertDiscount") << R"({"type":1,"time":"2026-12-25","discount":1.2,"is_auto":1})"
        << "添加失败！折扣为0~1之间";
    QTest::newRow("discount below 0")
        << QByteArray("insertDiscount") << R"({"type":2,"time":"6","discount":-0.1,"is_auto":1})"
        << "添加失败！折扣为0~1之间";
    QTest::newRow("discount that is no number")
        << QByteArray("insertDiscount") << R"({"type":2,"time":"6","discount":"八折","is_auto":1})"
        << "添加失败！折扣为0~1之间";
    QTest::newRow("discount missing")
        << QByteArray("insertDiscount") << R"({"type":2,"time":"6","is_auto":1})"
        << "添加失败！折扣为0~1之间";
    QTest::newRow("the same discount of the day again")
        << QByteArray("insertDiscount") << R"({"type":1,"time":"2026-12-24","discount":0.8,"is_auto":1})"
        << "添加失败，当天台费整单折扣已存在！";
    QTest::newRow("a date that is no day")
        << QByteArray("insertDiscount") << R"({"type":1,"time":"2026-02-30","discount":0.8})"
        << "添加失败！";
    QTest::newRow("weekday 8") << QByteArray("insertDiscount") << R"({"type":2,"time":"8","discount":0.8})"
                               << "添加失败！";
    QTest::newRow("change of the discount above 1")
        << QByteArray("updateDiscount") << R"({"id":1,"discount":1.5})"
        << "修改失败！折扣为0~1之间";
    QTest::newRow("change of the discount to text")
        << QByteArray("updateDiscount") << R"({"id":1,"discount":"abc"})"
        << "修改失败！折扣为0~1之间";
    QTest::newRow("change of a discount with a foreign key")
        << QByteArray("updateDiscount") << R"({"id":1,"discount":0.5,"stadium_id":3})"
        << "修改失败！";
    QTest::newRow("change of a date discount to a weekday without one")
        << QByteArray("updateDiscount") << R"({"id":1,"type":2})"
        << "修改失败！";

    QTest::newRow("ticket kind without a name")
        << QByteArray("insertThirdPartyTicket") << R"({"name":"","is_record_cost":1})"
        << "添加失败,请输入名称";
    QTest::newRow("ticket kind counted neither way")
        << QByteArray("insertThirdPartyTicket") << R"({"name":"团购2","is_record_cost":2})"
        << "添加失败！";
    QTest::newRow("the Meituan kind")
        << QByteArray("updateThirdPartyTicket") << R"({"id":1000,"name":"美团"})"
        << "线上第三方券不允许修改";
    QTest::newRow("the Douyin kind") << QByteArray("updateThirdPartyTicket")
                                     << R"({"id":1001,"is_record_cost":0})"
                                     << "线上第三方券不允许修改";
    QTest::newRow("a venue kind made a platform kind")
        << QByteArray("updateThirdPartyTicket") << R"({"id":5,"type":1})"
        << "修改失败！";
    QTest::newRow("a venue kind's name emptied")
        << QByteArray("updateThirdPartyTicket") << R"({"id":5,"name":" "})"
        << "修改失败,请输入名称";
}

void VenueCouponsTest::refusedWritesNothing()
{
    QFETCH(QByteArray, operation);
    QFETCH(QString, argument);
    QFETCH(QString, message);
    const QString before = LocalSql::dump();
    const QJsonObject map = g_jsonEntireDiscount;
    const QJsonObject reply = call(operation, argument);
    QCOMPARE(compact(reply), compact(QJsonObject { { "status", 400 }, { "message", message } }));
    QCOMPARE(LocalSql::dump(), before);
    QCOMPARE(g_jsonEntireDiscount, map);
}

void VenueCouponsTest::updateWritesOnlyWhatItNames()
{
    const QString columns
        = "select name,price,pay_price,page,conditions,deduct_times,verify_times from coupon where id = 1";
    const QString rules = rows(columns).first().section('|', 4);

    QCOMPARE(call("updateCoupon", R"({"id":1,"price":12345.67,"page":"8"})").value("message").toString(),
        "修改成功！");
    QCOMPARE(rows(columns), QStringList { "畅打券|12345.67|19.9|8|" + rules });
    QCOMPARE(rows("select value from sql"),
        QStringList {
            "update mirt_sync_coupon set `page` = 8,`price` = 12345.67 where ( id = 1) and stadium_id = "
            + g_strStadiumId + ";" });

    QCOMPARE(call("updateCoupon", R"({"id":"1","name":"畅打券\u0027","conditions":{},"verify_times":[]})")
                 .value("message")
                 .toString(),
        "修改成功！");
    QCOMPARE(rows(columns), QStringList { "畅打券'|12345.67|19.9|8|{}|[]|[]" });
}

// A terminal's command reaches the same columns and no others.
void VenueCouponsTest::remoteTerminalsKeepToTheColumns()
{
    g_strStadiumId = QStringLiteral("7");
    g_bHasRemoteClient = true;
    Remote::CommandTable commands;
    RemoteCommands::fill(commands);
    WebsocketC client(&commands);
    const QString before = LocalSql::dump();
    for (const auto &[signal, data] : { std::pair<QString, QJsonObject> { "updateCoupons",
                                            json(R"({"id":1,"page = 0 where 1 = 1 or id":1})") },
             { "updateDiscounts", json(R"({"id":1,"discount":0.5,"is_pay":1})") },
             { "updateThirdPartyTickets", json(R"({"id":5,"type":2})") } })
        QCOMPARE(client.fsend("coupon", signal, data, WebsocketC::App, "app-1", true).value("status").toInt(),
            400);
    QCOMPARE(LocalSql::dump(), before);

    QCOMPARE(client
                 .fsend("coupon", "updateCoupons", json(R"({"id":1,"pay_price":"12345.67"})"),
                     WebsocketC::App, "app-1", true)
                 .value("message")
                 .toString(),
        "修改成功！");
    QCOMPARE(rows("select pay_price, conditions from coupon where id = 1"),
        QStringList { QString("12345.67|") + kRules });
}

void VenueCouponsTest::deleteOutsideOpenBills_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("left");
    QTest::newRow("held by a paid session only") << 5 << 4;
    QTest::newRow("held by no bill") << 1 << 4;
    QTest::newRow("no such coupon") << 99 << 5;
}

void VenueCouponsTest::deleteOutsideOpenBills()
{
    QFETCH(int, id);
    QFETCH(int, left);
    QCOMPARE(compact(call("deleteCoupon", QString::number(id))),
        compact(QJsonObject { { "status", 200 }, { "message", "删除成功！" } }));
    QCOMPARE(rows("select count(*) from coupon"), QStringList { QString::number(left) });
    QCOMPARE(rows("select value from sql"),
        QStringList { QString("delete from mirt_sync_coupon where ( id = %1) and stadium_id = %2;")
                          .arg(id)
                          .arg(g_strStadiumId) });
}

void VenueCouponsTest::couponShown()
{
    QJsonObject row = call("showCoupon", "1").value("data").toObject().value("0").toObject();
    QCOMPARE(row.value("ticketName").toString(), "团购");
    QCOMPARE(compact(row.value("conditions")), QString(kRules));
    QCOMPARE(row.value("verify_times").toArray().first().toObject().value("end_time").toString(), "18:00");
    QCOMPARE(row.value("price").toDouble(), 30.0);

    row = call("showCoupon", "99").value("data").toObject().value("0").toObject();
    QCOMPARE(compact(row), compact(QJsonObject { { "ticketName", "本地" } }));
}

void VenueCouponsTest::discountsAndTheirMap()
{
    g_jsonEntireDiscount = {};
    const auto message
        = [](const QByteArray &op, const QString &arg) { return call(op, arg).value("message").toString(); };

    QCOMPARE(message("insertDiscount", R"({"type":2,"time":"6","discount":1,"is_auto":1,"next_day":1})"),
        "添加成功！");
    QCOMPARE(message("insertDiscount", R"({"type":2,"time":"7","discount":0,"is_auto":0})"), "添加成功！");
    QCOMPARE(message("insertDiscount", R"({"type":1,"time":"2026-12-24","discount":"0.85","is_auto":1})"),
        "添加成功！");
    QCOMPARE(rows("select id,type,time,discount,is_auto,next_day from entireDiscount where id > 1"),
        (QStringList { "2|2|6|1|1|1", "3|2|7|0|0|0", "4|1|2026-12-24|0.85|1|0" }));
    // The map of automatic discounts: the later of two rows of one day wins.
    QCOMPARE(g_jsonEntireDiscount.keys(), (QStringList { "2026-12-24", "6" }));
    QCOMPARE(g_jsonEntireDiscount.value("2026-12-24").toObject().value("discount").toDouble(), 0.85);

    QJsonObject listed = call("indexDiscount", R"({"type":2})").value("data").toObject();
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed.value("0").toObject().value("id").toInt(), 3);
    QCOMPARE(call("indexDiscount", "{}").value("data").toObject().size(), 4);
    QCOMPARE(
        call("showDiscount", "2").value("data").toObject().value("0").toObject().value("time").toString(),
        "6");

    QCOMPARE(message("updateDiscount", R"({"id":2,"is_auto":0,"discount":0.9})"), "修改成功！");
    QCOMPARE(rows("select discount,is_auto from entireDiscount where id = 2"), QStringList { "0.9|0" });
    QCOMPARE(g_jsonEntireDiscount.keys(), QStringList { "2026-12-24" });

    QCOMPARE(message("deleteDiscount", "4"), "删除成功！");
    QCOMPARE(message("deleteDiscount", "1"), "删除成功！");
    QVERIFY(g_jsonEntireDiscount.isEmpty());
    QCOMPARE(message("deleteDiscount", "99"), "删除成功！");
    QCOMPARE(rows("select count(*) from entireDiscount"), QStringList { "2" });

    g_jsonEntireDiscount = {};
    Coupon().upExternDiscount();
    QVERIFY(g_jsonEntireDiscount.isEmpty());
    QVERIFY(LocalSql::run("update entireDiscount set is_auto = 1 where id = 3"));
    Coupon().upExternDiscount();
    QCOMPARE(g_jsonEntireDiscount.keys(), QStringList { "7" });
}

void VenueCouponsTest::ticketKinds()
{
    QVERIFY(LocalSql::run("insert into thirdPartyTicket (name,is_record_cost) values "
        + LocalSql::rowsOf(23, [](int i) { return QString("('团%1',0)").arg(i); })));
    // Platform kinds first, then the venue's, newest first.
    QJsonObject reply = call("indexThirdPartyTicket", "{}");
    QCOMPARE(reply.value("total").toInt(), 27);
    QStringList ids;
    for (int i = 0; i < 4; ++i)
        ids << reply.value("data")
                   .toObject()
                   .value(QString::number(i))
                   .toObject()
                   .value("id")
                   .toVariant()
                   .toString();
    QCOMPARE(ids, (QStringList { "1001", "1000", "1024", "1023" }));
    reply = call("indexThirdPartyTicket", R"({"page":{"page":3,"limit":10},"type":0})");
    QCOMPARE(reply.value("total").toInt(), 25);
    QCOMPARE(reply.value("data").toObject().size(), 5);

    // Kind 0 is the venue's own coupons.
    QJsonObject kind = call("showThirdPartyTicket", "0").value("data").toObject().value("0").toObject();
    QCOMPARE(kind.value("name").toString(), "活动券");
    QCOMPARE(kind.value("coupon").toObject().size(), 3);
    kind = call("showThirdPartyTicket", "5").value("data").toObject().value("0").toObject();
    QCOMPARE(kind.value("name").toString(), "团购");
    QCOMPARE(kind.value("coupon").toObject().value("0").toObject().value("name").toString(), "畅打券");

    // A new kind is named in the map at once; a change of a venue kind is stored and queued.
    QCOMPARE(call("insertThirdPartyTicket", R"({"name":"大众点评","is_record_cost":1})")
                 .value("message")
                 .toString(),
        "添加成功！");
    QCOMPARE(rows("select is_record_cost,type from thirdPartyTicket where name = '大众点评'"),
        QStringList { "1|0" });
    QCOMPARE(g_jsonThirdPartyTicketType.value("1025").toString(), "大众点评");
    QVERIFY(LocalSql::run("delete from sql"));
    QCOMPARE(call("updateThirdPartyTicket", R"({"id":5,"is_record_cost":1,"name":"团购券"})")
                 .value("message")
                 .toString(),
        "修改成功！");
    QCOMPARE(
        rows("select name,is_record_cost from thirdPartyTicket where id = 5"), QStringList { "团购券|1" });
    QCOMPARE(rows("select count(*) from sql where value like 'update mirt_sync_thirdPartyTicket set%'"),
        QStringList { "1" });
}

void VenueCouponsTest::typeLists_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("data");
    const QString assistants = R"([{"id":1,"name":"初级"},{"id":2,"name":"高级"}])";
    const QString cards = R"([{"id":1,"name":"储值卡"},{"id":2,"name":"次卡"},{"id":5,"name":"台费卡"}])";
    QTest::newRow("all seven")
        << "{}"
        << QString(R"({"assistant":%1,"card":%2,"commodity":[{"id":8,"name":"饮料"},)"
                   R"({"id":7,"name":"零食"}],"leave":%1,"rant":[{"id":4,"name":"球杆"}],)"
                   R"("renew":%2,"table":[{"id":1,"name":"中式"},{"id":2,"name":"斯诺克"}]})")
               .arg(assistants, cards);
    QTest::newRow("commodity types by their order")
        << R"({"type":["commodity"]})"
        << R"({"commodity":[{"id":8,"name":"饮料"},{"id":7,"name":"零食"}]})";
    QTest::newRow("a key that is no kind, a kind twice")
        << R"({"type":["table","meal","table"]})"
        << R"({"table":[{"id":1,"name":"中式"},{"id":2,"name":"斯诺克"}]})";
    QTest::newRow("not a list") << R"({"type":"table"})"
                                << "{}";
}

void VenueCouponsTest::typeLists()
{
    QFETCH(QString, request);
    QFETCH(QString, data);
    QVERIFY(LocalSql::runAll({
        "delete from poolTableType",
        "delete from assistantLevel",
        "delete from commodityType",
        "insert into poolTableType (id,name) values (1,'中式'),(2,'斯诺克')",
        "insert into assistantLevel (id,name,type,is_del) values "
        "(1,'初级',0,0),(2,'高级',0,0),(3,'旧级',0,1),"
        "(4,'球杆',1,0)",
        "insert into commodityType (id,name,sort,is_del) values (7,'零食',2,0),(8,'饮料',1,0),(9,'停售',0,1)",
        "delete from memberCardType",
        "insert into memberCardType (id,name,is_del) values "
        "(1,'储值卡',0),(2,'次卡',0),(3,'小时卡',1),(5,'台费卡',0)",
    }));
    const QJsonObject reply = call("getTypeList", request);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功！");
    QCOMPARE(compact(reply.value("data")), compact(json(data)));
}

static RegisterTestClass<VenueCouponsTest> registered;

#include "VenueCouponsTest.moc"
