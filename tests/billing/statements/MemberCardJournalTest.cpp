/*
 * Checks the card journals of one store and the traffic of cards between stores, on a database
 * built anew for every test and data row. init() sets the opening hours, the clock and the store
 * globals from which a request of "type": 1 gets its period; type 0 brings its own dates. The
 * seeded rows are chosen so that each has one reason to be in or out of a list: its day, its type
 * or status, or a missing holder or venue. Most tests compare row ids, then totals and sums as
 * formatted text, and the last ones cover empty, unreadable and failing periods or tables.
 */
#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "billing/statements/ChainStoreStatement.h"
#include "billing/statements/MemberCardJournal.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

// The member-card journals and the chain-store traffic over one business day (10:00 to 01:59
// the next morning): filters, paging, page sums and the texts the page shows.
class MemberCardJournalTest : public QObject
{
    Q_OBJECT

private slots:
    // init and cleanup also run around each data row, so a test may rename tables or change rows
    // without touching the next one. A slot ending in _data supplies the rows of its namesake.
    void init();
    void cleanup();
    void runningTab();
    void useRecords_data();
    void useRecords();
    void refillRecords();
    void deductions_data();
    void deductions();
    void deductionRows();
    void cancellations_data();
    void cancellations();
    void chainStoreTraffic();
    void cloudUses_data();
    void cloudUses();
    void emptyPeriod();
    void unresolvedPeriods();
    void failedRead();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Malformed text gives an empty object, so a broken literal would show up as a missing period or
// filter and not as a parse error.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Reads one field from a list keyed "0", "1", "2", in the order of the reply. An absent field
// reads "0", not "", which lets a check for empty text also prove that the field was sent.
QStringList column(const QJsonObject &rows, const char *key)
{
    QStringList values;
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonValue v = rows.value(QString::number(i)).toObject().value(key);
        values << (v.isString() ? v.toString() : QString::number(v.toDouble(), 'g', 15));
    }
    return values;
}

// Single records, such as a row's venue, card or holder, are sent as lists too, so they sit under
// "0". With an empty list this gives an empty object.
QJsonObject first(const QJsonObject &list)
{
    return list.value("0").toObject();
}

// Holder 1 甲 with cards 11 (discount, product 折扣金卡), 12 (term, 期限卡X), 13 (stored value,
// 储值卡A); card 14 of a holder who is gone.
// Uses: 1 card 11 12.5 paying bill 10 (order 900), balance 2000000; 2 card 13 −3 reversing order
// 950; 3 card 13 5 status 3 type 2; 4 card 12 40 at venue 8 (is_our 0); 5 card 13 7 the day
// before; 6 card 14 1 on order 953.
const QStringList kDay = {
    "insert into user (id, name, tel, pay_pwd) values (1, '甲', '130', 'secret99')",
    "insert into memberCard (id, name) values (1, '折扣金卡'), (2, '期限卡X'), (3, '储值卡A')",
    "insert into userMember (id, user_id, card_id, type, status, name) values (11, 1, 1, 6, 1, '金'), "
    "(12, 1, 2, 4, 1, '期'), (13, 1, 3, 1, 1, '储'), (14, 9, 3, 1, 1, '孤')",
    "insert into billingRecord (id, order_id) values (10, 900)",
    "insert into memberCardUseRecord (id, member_id, billing_id, value, status, type, date, balance, is_our, "
    "gone_stadium) values (1, 11, 10, 12.5, 1, 1, '2024-05-22 12:00:00', 2000000, 1, 0), "
    "(2, 13, 950, -3, 2, 1, '2024-05-22 13:00:00', 100, 1, 0), "
    "(3, 13, 951, 5, 3, 2, '2024-05-22 14:00:00', 95, 1, 0), "
    "(4, 12, 952, 40, 4, 1, '2024-05-22 15:00:00', 60, 0, 8), "
    "(5, 13, 10, 7, 1, 1, '2024-05-21 12:00:00', 93, 1, 0), "
    "(6, 14, 953, 1, 2, 1, '2024-05-22 16:00:00', 9, 1, 0)",
    "insert into memberCardRefillRecord (id, member_id, top_up, give, time, admin) values "
    "(1, 13, 100, 10, '2024-05-22 11:00:00', '小王'), (2, 11, 50, 0, '2024-05-22 12:00:00', '小李'), "
    "(3, 13, 30, 0, '2024-05-21 12:00:00', '小王')",
    "insert into memberCardCancelStatement (card_id, username, card_type, cancelmoney, returnmoney, "
    "canceltime) "
    "values (11, '甲', '折扣卡', 100.5, 80, '2024-05-22 12:00:00'), (12, '甲', '期限卡', 20.25, 0, "
    "'2024-05-22 13:00:00'), (13, '甲', '储值卡', 999, 999, '2024-05-20 12:00:00')",
    "insert into orders (id, type, pay_price, pay_time) values (960, 5, 30.5, '2024-05-22 12:30:00'), "
    "(961, 5, 70, '2024-05-01 12:00:00')",
    "insert into stadiumCloud (ids, id, name) values (1, 8, '二店'), (2, 9, '三店')",
    "insert into userMemberCloud (ids, id, stadium_id, user_id, name) values (1, 500, 8, 70, '二店卡'), "
    "(2, 500, 9, 71, '三店卡')",
    "insert into userCloud (ids, id, stadium_id, name, pay_pwd) values (1, 70, 8, '丁', 'cloudpw1'), "
    "(2, 71, 9, '戊', 'cloudpw2'), (3, 70, 9, '错店', '')",
    "insert into memberCardUseRecordCloud (id, member_id, origin_stadium, value, date) values "
    "(1, 500, 8, 10, '2024-05-22 12:00:00'), (2, 500, 9, 20, '2024-05-22 13:00:00'), "
    "(3, 501, 77, 5, '2024-05-22 14:00:00'), (4, 500, 8, 1, '2024-05-20 12:00:00')",
};

} // namespace

void MemberCardJournalTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // Opening at 10 and closing at 2 makes the day end at 01:59 on 23 May. Uses 5 and refill 3, at
    // noon on 21 May, are there to fall outside.
    QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime) values (7, '10', '2')"));
    g_strStadiumId = "7";
    // Venue 8 is the one where use 4 took place. Venue 9 is left out here, though it is on record
    // in stadiumCloud.
    g_jsonChainStadium = QJsonObject { { "8", "二店" } };
    SystemClock::pin(QDateTime(QDate(2024, 5, 22), QTime(21, 0)));
    QVERIFY(LocalSql::runAll(kDay));
}

// Undoes the pinned clock, which is not tied to the life of this object, and then drops the
// directory with the database.
void MemberCardJournalTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

void MemberCardJournalTest::runningTab()
{
    const QJsonObject reply = MemberCardJournal::runningTab(json(R"({"type": 1})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功！");
    // The running tab has no pages, so it sends no total.
    QVERIFY(!reply.contains("total"));
    const QJsonObject rows = reply.value("data").toObject();
    // Type-1 uses of the period whose card and holder exist.
    QCOMPARE(column(rows, "id"), (QStringList { "1", "2", "4" }));
    // The text follows the type of the card: 6 is 折扣卡, 1 is 储值卡 and 4 is 期限卡.
    QCOMPARE(column(rows, "memberTypeName"), (QStringList { "折扣卡", "储值卡", "期限卡" }));
    // Two million has to come out in full with two decimals; the default number format would turn
    // it into 2e+06.
    QCOMPARE(column(rows, "balance"), (QStringList { "2000000.00", "100.00", "60.00" }));
    QCOMPARE(column(rows, "memberName"), (QStringList { "金", "储", "期" }));
    QCOMPARE(column(rows, "name"), (QStringList { "甲", "甲", "甲" }));
    // Searches the whole reply as text, so the holder's password would be found under any key and
    // at any depth.
    QVERIFY(!QJsonDocument(reply).toJson().contains("secret99"));
}

void MemberCardJournalTest::useRecords_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("total");
    // Unlike the running tab, this list keeps use 3 of type 2 and use 6 of the card without a
    // holder; only use 5 of the day before is missing.
    QTest::newRow("every use of the day") << R"({"type": 1})" << QStringList { "1", "2", "3", "4", "6" } << 5;
    QTest::newRow("one card") << R"({"type": 1, "member_id": 13})" << QStringList { "2", "3" } << 2;
    QTest::newRow("one card, second page")
        << R"({"type": 1, "member_id": 13, "page": {"page": 2, "limit": 1}})" << QStringList { "3" } << 2;
    QTest::newRow("card as text") << R"({"type": 1, "member_id": "13"})" << QStringList { "2", "3" } << 2;
    // The empty text counts as 0 and does not drop the filter: use 4, with gone_stadium 8, is left
    // out.
    QTest::newRow("an empty value compares with 0")
        << R"({"type": 1, "gone_stadium": ""})" << QStringList { "1", "2", "3", "6" } << 4;
    // Use 2 does have a balance of 100, so the empty result comes from the key not being accepted
    // and not from a lack of matches.
    QTest::newRow("a column the list does not filter")
        << R"({"type": 1, "balance": 100})" << QStringList() << 0;
    QTest::newRow("a key holding statement text")
        << R"({"type": 1, "member_id` = 13 or `id": 1})" << QStringList() << 0;
    // The value is taken as one whole that equals no card id. It must neither find card 13 nor
    // open the list to every card.
    QTest::newRow("a value holding statement text")
        << R"({"type": 1, "member_id": "13 or 1=1"})" << QStringList() << 0;
}

void MemberCardJournalTest::useRecords()
{
    QFETCH(QString, request);
    QFETCH(QStringList, ids);
    QFETCH(int, total);
    const QJsonObject reply = MemberCardJournal::useRecords(json(request));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功");
    QCOMPARE(column(reply.value("data").toObject(), "id"), ids);
    QCOMPARE(reply.value("total").toInt(), total);
    // Use 4 at venue 8 can be named, the others stay empty. As column() reads an absent field as
    // "0", this also fails when a row lacks stadiumName.
    for (const QString &name : column(reply.value("data").toObject(), "stadiumName"))
        QVERIFY(name.isEmpty() || name == "二店");
}

void MemberCardJournalTest::refillRecords()
{
    QJsonObject reply = MemberCardJournal::refillRecords(json(R"({"type": 1, "admin": "小王"})"));
    // 小王 also made refill 3, but on the day before.
    QCOMPARE(column(reply.value("data").toObject(), "id"), QStringList { "1" });
    QCOMPARE(reply.value("total").toInt(), 1);
    reply = MemberCardJournal::refillRecords(json(R"({"type": 1, "page": {"page": 1, "limit": 1}})"));
    QCOMPARE(column(reply.value("data").toObject(), "id"), QStringList { "1" });
    // The total counts both refills of the day, while the page holds one.
    QCOMPARE(reply.value("total").toInt(), 2);
    // The whole text, quotes included, is looked up as one operator name, and nobody has it.
    reply = MemberCardJournal::refillRecords(json(R"({"type": 1, "admin": "小王' or '1'='1"})"));
    QCOMPARE(reply.value("total").toInt(), 0);
}

void MemberCardJournalTest::deductions_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("totalMoney");
    // The sum is of every matching row of every page, never of the page alone.
    QTest::newRow("every card") << R"({"type": 1})" << QStringList { "6", "4", "2", "1" } << 4 << "50.50";
    // name and between are passed over, while the unknown key of the last row empties the list.
    // Page 2 of size 1 is use 4, yet the sum stays that of all four.
    QTest::newRow("a page of one")
        << R"({"type": 1, "page": {"page": 2, "limit": 1}, "name": "x", "between": 1})" << QStringList { "4" }
        << 4 << "50.50";
    QTest::newRow("size for a missing limit")
        << R"({"type": 1, "page": {"page": 1, "size": 2}})" << QStringList { "6", "4" } << 4 << "50.50";
    // Cards 13 and 14 are both of type 1, and their uses make -3 + 1 = -2.00. A card without a
    // holder still counts.
    QTest::newRow("stored-value cards")
        << R"({"type": 1, "cardType": 1})" << QStringList { "6", "2" } << 2 << "-2.00";
    QTest::newRow("discount cards") << R"({"type": 1, "cardType": 6})" << QStringList { "1" } << 1 << "12.50";
    QTest::newRow("a kind nobody used") << R"({"type": 1, "cardType": 2})" << QStringList() << 0 << "0.00";
    // Use 3 is the one use of type 2, and asking for its type does not bring it in.
    QTest::newRow("one use type") << R"({"type": 1, "orderType": 2})" << QStringList() << 0 << "0.00";
    QTest::newRow("one card") << R"({"type": 1, "member_id": 13})" << QStringList { "2" } << 1 << "-3.00";
    QTest::newRow("a value holding order by and limit")
        << R"({"type": 1, "member_id": "13 order by id limit 0,1"})" << QStringList() << 0 << "0.00";
    // Use 4 has the value 40, so a key that were let through would find it.
    QTest::newRow("a key that is no filter") << R"({"type": 1, "value": 40})" << QStringList() << 0 << "0.00";
}

void MemberCardJournalTest::deductions()
{
    QFETCH(QString, request);
    QFETCH(QStringList, ids);
    QFETCH(int, total);
    QFETCH(QString, totalMoney);
    const QJsonObject reply = MemberCardJournal::deductions(json(request));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(column(reply.value("data").toObject(), "id"), ids);
    QCOMPARE(reply.value("total").toInt(), total);
    QCOMPARE(reply.value("totalMoney").toString(), totalMoney);
}

void MemberCardJournalTest::deductionRows()
{
    const QJsonObject rows = MemberCardJournal::deductions(json(R"({"type": 1})")).value("data").toObject();
    // Every kind named, the discount and term cards too; a card whose holder is gone keeps the rest.
    QCOMPARE(column(rows, "combinedField"),
        (QStringList { ":储值卡:储值卡A", "甲:期限卡:期限卡X", "甲:储值卡:储值卡A", "甲:折扣卡:折扣金卡" }));
    // Use 1 holds bill 10, which is traded for its order 900. The other three have no bill of that
    // number, and their stored number is shown as it is.
    QCOMPARE(column(rows, "order_id"), (QStringList { "953", "952", "950", "900" }));
    // Uses 6 and 2 both have status 2, but the 1 reads 收入 and the -3 reads 反结账, so the status
    // alone does not decide the text.
    QCOMPARE(column(rows, "payStatus"), (QStringList { "收入", "收入", "反结账", "收入" }));
    QCOMPARE(column(rows, "payprice"), (QStringList { "1.00", "40.00", "-3.00", "12.50" }));
    QCOMPARE(column(rows, "endtime").last(), "2024-05-22 12:00:00");
    QCOMPARE(column(rows, "cardType").first(), "会员卡");
    // The full set of keys is compared, so an added column fails here. keys() comes back sorted,
    // and the expected names have to be in alphabetical order too.
    QCOMPARE(rows.value("0").toObject().keys(),
        (QStringList {
            "cardType", "combinedField", "endtime", "id", "order_id", "payStatus", "payprice", "status" }));
}

void MemberCardJournalTest::cancellations_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("everyRow");
    QTest::addColumn<QStringList>("cards");
    QTest::newRow("no page: every cancellation, newest first")
        << R"({"type": 1})" << false << QStringList { "12", "11" };
    QTest::newRow("a page") << R"({"type": 1, "page": {"page": 2, "limit": 1}})" << false
                            << QStringList { "11" };
    // With everyRow set the page in the request has no effect, and the order turns round to oldest
    // first.
    QTest::newRow("every row in the order cancelled")
        << R"({"type": 1, "page": {"page": 2, "limit": 1}})" << true << QStringList { "11", "12" };
}

void MemberCardJournalTest::cancellations()
{
    QFETCH(QString, request);
    QFETCH(bool, everyRow);
    QFETCH(QStringList, cards);
    const QJsonObject reply = MemberCardJournal::cancellations(json(request), everyRow);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(column(reply.value("data").toObject(), "card_id"), cards);
    QCOMPARE(column(reply.value("data").toObject(), "card_type").contains("折扣卡"), cards.contains("11"));
    // The figures stay the same for each data row, as they cover the period and not the page.
    // 100.5 + 20.25 makes 120.75, taken from cancelmoney and not from the 80 in returnmoney; the
    // 999 of 20 May is outside.
    QCOMPARE(reply.value("total").toInt(), 2);
    QCOMPARE(reply.value("logOff").toString(), "120.75");
    // The card return of May 1st is outside the period.
    QCOMPARE(reply.value("refund").toString(), "30.50");
}

void MemberCardJournalTest::chainStoreTraffic()
{
    QJsonObject reply = ChainStoreStatement::comeStore(json(R"({"type": 1})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功！");
    QJsonObject rows = reply.value("data").toObject();
    // Use 4 is of 20 May. The other three make 5 + 20 + 10 = 35.00, with the use from venue 77
    // counted although nothing is known of that venue.
    QCOMPARE(column(rows, "id"), (QStringList { "3", "2", "1" }));
    QCOMPARE(reply.value("total").toInt(), 3);
    QCOMPARE(reply.value("price").toString(), "35.00");
    // A venue that is not on record: the row stays, its lists empty.
    QVERIFY(rows.value("0").toObject().value("stadium").toObject().isEmpty());
    QVERIFY(rows.value("0").toObject().value("userMember").toObject().isEmpty());
    // The card and holder of the issuing venue, not those of another venue with the same ids.
    const QJsonObject third = rows.value("1").toObject();
    // Card 500 exists at venues 8 and 9, and holder 70 does as well. Matching by id alone could
    // give 二店卡 for this row or 错店 for the next, so the venue has to be part of each lookup.
    QCOMPARE(first(third.value("stadium").toObject()).value("name").toString(), "三店");
    QCOMPARE(first(third.value("userMember").toObject()).value("name").toString(), "三店卡");
    QCOMPARE(first(third.value("user").toObject()).value("name").toString(), "戊");
    QCOMPARE(first(rows.value("2").toObject().value("user").toObject()).value("name").toString(), "丁");

    reply = ChainStoreStatement::comeStore(
        json(R"({"type": 1, "origin_stadium": 8, "page": {"page": 1, "limit": 5}})"));
    QCOMPARE(column(reply.value("data").toObject(), "id"), QStringList { "1" });
    QCOMPARE(reply.value("price").toString(), "10.00");

    // Own cards used elsewhere: is_our 0 whatever the request says.
    reply = ChainStoreStatement::goneStore(json(R"({"type": 1, "is_our": 1})"));
    rows = reply.value("data").toObject();
    QCOMPARE(column(rows, "id"), QStringList { "4" });
    QCOMPARE(reply.value("price").toString(), "40.00");
    QCOMPARE(first(rows.value("0").toObject().value("stadium").toObject()).value("name").toString(), "二店");
    QCOMPARE(first(rows.value("0").toObject().value("userMember").toObject()).value("name").toString(), "期");
    const QJsonObject holder = first(rows.value("0").toObject().value("user").toObject());
    QCOMPARE(holder.value("name").toString(), "甲");
    // The reply says that a password is set without sending it. The key does not contain the text
    // "pay_pwd", so the search below does not trip over it.
    QCOMPARE(holder.value("has_pay_password").toInt(), 1);

    const QByteArray text = QJsonDocument(ChainStoreStatement::comeStore(json(R"({"type": 1})"))).toJson()
        + QJsonDocument(reply).toJson()
        + QJsonDocument(ChainStoreStatement::cloudUses(json(R"({"type": 1})"))).toJson()
        + QJsonDocument(ChainStoreStatement::cloudRanking(json(R"({"type": 1})"))).toJson();
    // Looks for the column name as well as the three stored values, across four replies at once.
    // reply is still the one from goneStore(), where the local holder's secret99 could appear. The
    // second argument prints which text was found.
    for (const char *secret : { "pay_pwd", "secret99", "cloudpw1", "cloudpw2" })
        QVERIFY2(!text.contains(secret), secret);
}

void MemberCardJournalTest::cloudUses_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("uses");
    QTest::addColumn<QStringList>("ranking");
    // Uses are summed per card and issuing venue, written as card@venue=value. Summed by card
    // number alone, the two would merge into one entry of 30.
    const QStringList both { "500@9=20", "500@8=10" };
    // Uses of venues not on record are neither listed nor ranked.
    QTest::newRow("every use") << R"({"type": 1})" << QStringList { "2", "1" } << both;
    // number limits the ranking, page the list of uses: each has its own size, so the one request
    // can serve both calls.
    QTest::newRow("page 1") << R"({"type": 1, "page": {"page": 1, "limit": 1}, "number": 1})"
                            << QStringList { "2" } << QStringList { both[0] };
    // A number of 0 means no limit, not an empty ranking.
    QTest::newRow("page 0 is page 1")
        << R"({"type": 1, "page": {"page": 0, "limit": 1}, "number": 0})" << QStringList { "2" } << both;
    // The ranking is not paged, so it stays whole on page 2.
    QTest::newRow("page 2") << R"({"type": 1, "page": {"page": 2, "limit": 1}})" << QStringList { "1" }
                            << both;
}

void MemberCardJournalTest::cloudUses()
{
    QFETCH(QString, request);
    QFETCH(QStringList, uses);
    QFETCH(QStringList, ranking);
    const QJsonObject reply = ChainStoreStatement::cloudUses(json(request));
    QCOMPARE(reply.value("message").toString(), "查询成功");
    QCOMPARE(column(reply.value("data").toObject(), "id"), uses);
    // Counts the uses of known venues in the period, whatever the page holds.
    QCOMPARE(reply.value("total").toInt(), 2);
    // The row's name is that of the issuing venue: use 2 comes from venue 9, use 1 from venue 8.
    QCOMPARE(first(reply.value("data").toObject()).value("name").toString(),
        uses.first() == "2" ? "三店" : "二店");
    const QJsonObject desc = ChainStoreStatement::cloudRanking(json(request));
    QVERIFY(!desc.contains("total"));
    QStringList entries;
    const QJsonObject rows = desc.value("data").toObject();
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject e = rows.value(QString::number(i)).toObject();
        entries << QStringLiteral("%1@%2=%3")
                       .arg(e.value("member_id").toInt())
                       .arg(e.value("origin_stadium").toInt())
                       .arg(e.value("value").toDouble());
    }
    QCOMPARE(entries, ranking);
    // Card 500 of venue 9 leads every expected ranking, and its holder is 71, 戊.
    QCOMPARE(first(first(rows).value("user").toObject()).value("name").toString(), "戊");
}

void MemberCardJournalTest::emptyPeriod()
{
    // Nothing is seeded in April, so the period is valid but empty. That is a success with status
    // 200, in contrast to a period that cannot be read.
    const QJsonObject day = json(R"({"type": 0, "startTime": "2024-04-01", "endTime": "2024-04-01"})");
    for (const QJsonObject &reply :
        { ChainStoreStatement::comeStore(day), ChainStoreStatement::goneStore(day) }) {
        QCOMPARE(reply.value("status").toInt(), 200);
        QCOMPARE(reply.value("total").toInt(), 0);
        // A sum over no rows has to arrive as the text "0.00", neither missing nor empty.
        QCOMPARE(reply.value("price").toString(), "0.00");
        QVERIFY(reply.value("data").toObject().isEmpty());
    }
    QVERIFY(MemberCardJournal::runningTab(day).value("data").toObject().isEmpty());
    const QJsonObject cancelled = MemberCardJournal::cancellations(day, false);
    QCOMPARE(cancelled.value("logOff").toString(), "0.00");
    QCOMPARE(cancelled.value("refund").toString(), "0.00");
}

void MemberCardJournalTest::unresolvedPeriods()
{
    // Neither the type nor the dates can be resolved. Every method has to stop at the period and
    // answer 400 without a data key, so that an unreadable period is not mistaken for an empty
    // one.
    const QJsonObject injected
        = json(R"({"type": -1, "startTime": "2024-05-22' or '1'='1", "endTime": "x"})");
    for (const QJsonObject &reply :
        { MemberCardJournal::runningTab(injected), MemberCardJournal::useRecords(injected),
            MemberCardJournal::deductions(injected), MemberCardJournal::cancellations(injected, true),
            ChainStoreStatement::comeStore(injected), ChainStoreStatement::cloudRanking(injected) }) {
        QCOMPARE(reply.value("status").toInt(), 400);
        QCOMPARE(reply.value("message").toString(), "时间格式错误");
        QVERIFY(!reply.contains("data"));
    }
}

void MemberCardJournalTest::failedRead()
{
    // The deductions take the product name from memberCard, so renaming the table makes their
    // query fail. The reply has to say so instead of showing an empty list. init() builds a new
    // database for the next test.
    QVERIFY(LocalSql::run("alter table memberCard rename to memberCardGone"));
    const QJsonObject reply = MemberCardJournal::deductions(json(R"({"type": 1})"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), "查询失败");
    QVERIFY(!reply.contains("data"));
    // The cancellations have their own table, still in place, but their refund comes from orders.
    // One unreadable figure fails the whole reply, as a refund of 0.00 would look like a real
    // result.
    QVERIFY(LocalSql::run("alter table orders rename to ordersGone"));
    QCOMPARE(MemberCardJournal::cancellations(json(R"({"type": 1})"), true).value("status").toInt(), 400);
}

// Constructed during static initialisation, like any object at this scope, with the class passed
// as template argument. The name can be the same in every test file because static keeps it local
// to this one.
static RegisterTestClass<MemberCardJournalTest> registered;
#include "MemberCardJournalTest.moc"
