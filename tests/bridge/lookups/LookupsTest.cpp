/*
 * Checks the member search (User::select) and the coupon list (Coupon::indexCoupon) against a
 * small hand-written database. initTestCase builds and seeds it once and the tests share those
 * rows, so the expected ids and totals hold as long as no test changes the tables. Requests are
 * JSON text, parsed and handed to the bridge object. listed() then flattens the numbered rows of
 * the reply into one line of "id:column" pairs that a test compares whole.
 */
#include "bridge/coupon/Coupon.h"
#include "bridge/user/User.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {

// Text that does not parse gives an empty object, so a typo in a request acts like a request with
// no fields.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The rows of a reply's "data" as "id:column", in row order, joined by " ".
QString listed(const QJsonObject &reply, const QString &column)
{
    const QJsonObject data = reply.value("data").toObject();
    QStringList out;
    // Counting through the keys keeps the row order: QJsonObject hands its keys out sorted as
    // text, "10" before "2". A gap is skipped, and keys from 100 up are not looked at.
    for (int i = 0; i < 100; ++i) {
        const QString key = QString::number(i);
        if (!data.contains(key))
            continue;
        const QJsonObject row = data.value(key).toObject();
        // Going through QVariant reads an id alike whether it comes as a number or as text; null
        // turns into an empty string.
        out << row.value("id").toVariant().toString() + ":" + row.value(column).toVariant().toString();
    }
    return out.join(' ');
}

// A fingerprint to compare before and after a search. With the seed rows it starts with "5/" and
// ends with "#4": five users with name and tel, then four cards.
QString tableState()
{
    return LocalSql::column("select count(*) || '/' || group_concat(name || tel, ',') from user").join('|') + "#"
        + LocalSql::column("select count(*) from userMember").join('|');
}

} // namespace

// The two reads the table panel finds its member cards and coupons with: members by search text
// (bound, so a quote in it is just a character) with the cards of the page read together, and
// the coupon catalogue by stock and table type.
class LookupsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test pairs functions by name: memberSearch_data fills a table, and memberSearch runs once
    // for each of its rows.
    void memberSearch_data();
    void memberSearch();
    void membersCarryTheirActiveCards();
    void paymentPasswordOnlyShowsAsSet();
    void paging_data();
    void paging();
    void couponList_data();
    void couponList();

private:
    // Created in initTestCase and kept as long as the test object, because all tests read the one
    // database built through it.
    std::unique_ptr<TestAppDir> m_dir;
};

// Member 4 has status 0, so the lists must leave it out although its tel holds 138. Coupon stock
// is the column page: 5 and 3 are in stock, 0 and -1 are not. A ticket_id of 0 is a local coupon,
// 1000 finds its name in thirdPartyTicket, and 7 finds none.
void LookupsTest::initTestCase()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(LocalSql::runAll({
        "delete from user",
        "delete from userMember",
        "delete from coupon",
        "delete from thirdPartyTicket",
        "insert into user (id,name,tel,serialNumber,add_time,status,pay_pwd) values "
        "(1,'张三','13800001111','A01','2024-04-01 10:00:00',1,'246810'),"
        "(2,'李四','13911112222','B138','2024-04-20 10:00:00',1,NULL),"
        "(3,'王五','13700003333','C03','2024-05-02 10:00:00',1,''),"
        "(4,'注销','13800004444','D04','2024-04-02 10:00:00',0,'1'),"
        "(5,'O''Neil','15000005555','E05','2024-04-03 10:00:00',1,'x')",
        "insert into userMember (id,user_id,type,balance,status) values "
        "(11,1,1,100,1),(12,1,2,0,1),(13,1,5,50,0),(21,2,1,20,1)",
        "insert into thirdPartyTicket (id,name) values (1000,'美团')",
        "insert into coupon (id,name,price,pay_price,page,ticket_id,conditions,deduct_times,verify_times) values "
        "(1,'本地券',30,19.9,5,0,'{\"table\":{\"state\":1,\"whole\":1,\"types\":[]}}','[]','[]'),"
        "(2,'大厅券',20,10,0,0,'{\"table\":{\"state\":1,\"whole\":0,\"types\":[1,2]}}','[]',"
        "'[{\"start_time\":\"10:00\",\"end_time\":\"18:00\"}]'),"
        "(3,'美团券',10,8,3,1000,'{}','[]','[]'),"
        "(4,'旧券',10,8,-1,7,'not json','','')",
    }));
}

void LookupsTest::memberSearch_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("names");
    QTest::addColumn<int>("total");
    // The order is by falling id. By add_time, member 5 (April 3) would come after members 3 and
    // 2.
    QTest::newRow("all active, newest first") << "{\"type\":9}" << "5:O'Neil 3:王五 2:李四 1:张三" << 4;
    QTest::newRow("registration span") << "{\"type\":0,\"startTime\":\"2024-04-01 00:00:00\","
                                          "\"endTime\":\"2024-04-30 23:59:59\"}"
                                       << "5:O'Neil 2:李四 1:张三" << 3;
    // Member 1 matches by tel, member 2 by its serial number B138.
    QTest::newRow("tel, name or number holds 138; span ignored")
        << "{\"type\":0,\"startTime\":\"x\",\"endTime\":\"y\",\"tel\":\"138\"}" << "2:李四 1:张三" << 2;
    QTest::newRow("by name") << "{\"tel\":\"王五\"}" << "3:王五" << 1;
    QTest::newRow("a quote is part of the text") << "{\"tel\":\"O'Neil\"}" << "5:O'Neil" << 1;
    // As a LIKE wildcard it would list all four active members.
    QTest::newRow("a percent sign is no wildcard") << "{\"tel\":\"%\"}"
                                                   << "" << 0;
    // As a wildcard the underscore would stand for a 1, giving 13800001111, and find member 1.
    QTest::newRow("an underscore is no wildcard") << "{\"tel\":\"1380000_111\"}"
                                                  << "" << 0;
    // Two levels of escaping: the C++ literal puts two backslashes in the JSON, which parse to
    // one.
    QTest::newRow("a backslash is a character") << "{\"tel\":\"\\\\\"}"
                                                << "" << 0;
    QTest::newRow("a quote that would end the literal")
        << "{\"tel\":\"' or 1=1 or name like '\"}" << "" << 0;
    // Pasted into the statement, the end would read "… and '2024-04-30' or '1'='1'": every member.
    QTest::newRow("a span end with a quote stays a value")
        << "{\"type\":0,\"startTime\":\"2024-04-01 00:00:00\",\"endTime\":\"2024-04-30' or '1'='1\"}"
        << "5:O'Neil 2:李四 1:张三" << 3;
}

void LookupsTest::memberSearch()
{
    QFETCH(QString, request);
    QFETCH(QString, names);
    QFETCH(int, total);
    const QString before = tableState();
    User user;
    const QJsonObject reply = user.select(QJsonDocument::fromJson(request.toUtf8()).object());
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("查询成功！"));
    QCOMPARE(listed(reply, "name"), names);
    QCOMPARE(reply.value("total").toInt(), total);
    QCOMPARE(tableState(), before);
}

void LookupsTest::membersCarryTheirActiveCards()
{
    User user;
    const QJsonObject data = user.select(json("{\"type\":9}")).value("data").toObject();
    // Joins the card ids of one reply row. The rows run 5, 3, 2, 1, so row 3 is member 1 and row 0
    // is member 5.
    auto cards = [&data](int row) {
        QStringList ids;
        const QJsonObject member = data.value(QString::number(row)).toObject().value("member").toObject();
        for (const QString &k : member.keys())
            ids << member.value(k).toObject().value("id").toVariant().toString();
        return ids.join(',');
    };
    QCOMPARE(cards(3), QStringLiteral("11,12")); // member 1: the inactive card 13 is left out
    QCOMPARE(cards(2), QStringLiteral("21"));
    QCOMPARE(cards(0), QString());
    // cards() cannot tell a missing key from an empty object, so this checks that a member without
    // cards still carries the object.
    QVERIFY(data.value("0").toObject().value("member").isObject());
}

// The list goes to the page and to remote terminals: a payment password shows as a mask, and
// no password as the empty text, so a reader still sees which members have one.
void LookupsTest::paymentPasswordOnlyShowsAsSet()
{
    User user;
    const QJsonObject reply = user.select(json("{\"type\":9}"));
    // The one-letter 'x' of member 5 gets the same six stars as '246810', so the mask does not
    // show the length. NULL (2) and '' (3) both come out empty.
    QCOMPARE(listed(reply, "pay_pwd"), QStringLiteral("5:****** 3: 2: 1:******"));
    // The mask belongs to the reply; the stored value stays.
    QCOMPARE(LocalSql::column("select pay_pwd from user where id = 1").join('|'), QStringLiteral("246810"));
}

void LookupsTest::paging_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("names");
    QTest::newRow("page 1") << "{\"type\":9,\"page\":{\"page\":1,\"limit\":2}}" << "5:O'Neil 3:王五";
    QTest::newRow("page 0 starts at the first") << "{\"type\":9,\"page\":{\"page\":0,\"limit\":2}}"
                                                << "5:O'Neil 3:王五";
    QTest::newRow("page 2") << "{\"type\":9,\"page\":{\"page\":\"2\",\"limit\":\"2\"}}" << "2:李四 1:张三";
    // The text is not cut down to its leading 2: the page comes back empty.
    QTest::newRow("limit that is no number") << "{\"type\":9,\"page\":{\"page\":1,\"limit\":\"2 or 1\"}}" << "";
    // limit × (page − 1) would leave 64 bits and come out below 0, which reads as the first page.
    QTest::newRow("a page far past the end")
        << "{\"type\":9,\"page\":{\"page\":\"9223372036854775807\",\"limit\":2}}" << "";
    // The limit is 2^62; times (3 − 1) it gives 2^63, one more than a signed 64-bit number holds.
    QTest::newRow("a limit far past the end")
        << "{\"type\":9,\"page\":{\"page\":3,\"limit\":\"4611686018427387904\"}}" << "";
    // On page 1 the factor (page − 1) is 0, so the same limit cannot overflow.
    QTest::newRow("a huge limit lists all") << "{\"type\":9,\"page\":{\"page\":1,\"limit\":\"4611686018427387904\"}}"
                                           << "5:O'Neil 3:王五 2:李四 1:张三";
}

void LookupsTest::paging()
{
    QFETCH(QString, request);
    QFETCH(QString, names);
    User user;
    const QJsonObject reply = user.select(QJsonDocument::fromJson(request.toUtf8()).object());
    QCOMPARE(listed(reply, "name"), names);
    // total counts the matches and not the rows of the page, so it is 4 even where the page is
    // empty.
    QCOMPARE(reply.value("total").toInt(), 4);
}

void LookupsTest::couponList_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("ticketNames");
    QTest::newRow("all") << "{}" << "4:未查询到第三方券名 3:美团 2:本地 1:本地";
    QTest::newRow("in stock") << "{\"type\":1}" << "3:美团 1:本地";
    QTest::newRow("out of stock") << "{\"type\":2}" << "4:未查询到第三方券名 2:本地";
    // Coupon 2 lists types 1 and 2, and coupon 1 has whole set. Coupons 3 and 4 hold no table
    // condition, so a filter by type leaves them out.
    QTest::newRow("table type 1: listed or whole venue") << "{\"table_type_id\":1}" << "2:本地 1:本地";
    QTest::newRow("table type 3: whole venue only") << "{\"table_type_id\":3}" << "1:本地";
    // Coupon 2 lists type 2 but has a stock of 0, so coupon 1 alone passes both filters.
    QTest::newRow("in stock for table type 2") << "{\"type\":1,\"table_type_id\":\"2\"}" << "1:本地";
}

void LookupsTest::couponList()
{
    QFETCH(QString, request);
    QFETCH(QString, ticketNames);
    Coupon coupon;
    const QJsonObject reply = coupon.indexCoupon(QJsonDocument::fromJson(request.toUtf8()).object());
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("查询成功！"));
    QCOMPARE(listed(reply, "ticketName"), ticketNames);

    // The JSON columns come parsed; text that is no JSON becomes empty.
    const QJsonObject data = reply.value("data").toObject();
    for (const QString &k : data.keys()) {
        const QJsonObject row = data.value(k).toObject();
        QVERIFY(row.value("conditions").isObject());
        QVERIFY(row.value("verify_times").isArray());
        QVERIFY(row.value("deduct_times").isArray());
        // Coupon 2 is the one seeded with a time window; reading into it shows that the nested
        // objects are parsed too. Replies that do not list it skip this check.
        if (row.value("id").toInt() == 2)
            QCOMPARE(row.value("verify_times").toArray().first().toObject().value("end_time").toString(),
                QStringLiteral("18:00"));
    }
}

static RegisterTestClass<LookupsTest> registered;
#include "LookupsTest.moc"
