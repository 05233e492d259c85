/*
 * Runs the commission and points statements against a small local database and compares their JSON
 * replies with figures worked out by hand. Before each test and each data row, QtTest calls the
 * set-up slot, which builds a new database, pins the clock and inserts the shared rows. A test
 * then adds rows of its own where it needs them, sends a request written as JSON text, and reads
 * one field of all returned rows as a list of strings. Expected ids, totals and sums depend on the
 * shared rows together, so a row added there can change the results of several tests.
 */
#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "billing/statements/CommissionStatement.h"
#include "billing/statements/MemberPointsStatement.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

// Staff commissions and members' points over one business day (10:00 to 01:59 the next
// morning): which rows each list takes, the sums over every page, the unit price of an
// assistant by charge mode.
class CommissionStatementTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest finds these slots by name: init and cleanup run around every test and every data row,
    // and a slot ending in _data fills the table for the slot of the same name without the ending.
    void init();
    void cleanup();
    void commodities_data();
    void commodities();
    void memberCards();
    void unitPrice_data();
    void unitPrice();
    void assistantGroups();
    void points();
    void pointLists_data();
    void pointLists();
    void exchangeRanking_data();
    void exchangeRanking();
    void unresolvedPeriods();

private:
    // Held from init to cleanup. Each data row gets a new one, which lets unitPrice insert the
    // same ids again for every case.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Text that does not parse gives an empty object, not an error, so a slip in a request literal
// reaches the statement as a request without keys.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Reads one key from rows held under "0", "1", "2" and so on. Counting up keeps the order of the
// list, whereas walking the object would sort its keys as text and put "10" before "2".
QStringList column(const QJsonObject &rows, const char *key)
{
    QStringList values;
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonValue v = rows.value(QString::number(i)).toObject().value(key);
        // Strings pass unchanged, a missing key becomes "-", and numbers are printed with up to 15
        // digits. The default of 6 would turn 1234567.5 into 1.23457e+06. Text and number stay
        // distinct: "5.00" can only come from a string, as the number 5 prints as "5".
        values << (v.isString()   ? v.toString()
                : v.isUndefined() ? "-"
                                  : QString::number(v.toDouble(), 'g', 15));
    }
    return values;
}

// Commissions: 1 a cola sold by 3 for 12; 2 a cue by 3 for 13, 1234567.5, named with statement
// text; 3 a cola that does not count; 4 the sale of card 11 for 12; 5 and 6 two refills of card
// 11; 7 a cola the day before.
const QStringList kDay = {
    "insert into user (id, name, tel, pay_pwd) values (1, '甲', '130', 'pw1'), (2, '乙', '131', 'pw2')",
    "insert into userMemberLevel (id, name) values (1, '金卡会员')",
    "insert into userMember (id, user_id, level_id, type, name) values (11, 1, 1, 6, '金'), (12, 1, 0, 1, "
    "'银'), "
    "(13, 2, 1, 1, '乙卡')",
    "insert into divideRecord (id, type, status, admin_id, worker_id, worker_name, name, parent_id, "
    "dividePrice, "
    "unit_price, divideRate, time) values "
    "(1, 1, 1, 3, 12, '小王', '可乐', 100, 10.5, 5, 0.125, '2024-05-22 12:00:00'), "
    "(2, 1, 1, 3, 13, '小*', '球杆 order by id limit 1', 101, 1234567.5, 1234567.5, 1, '2024-05-22 "
    "13:00:00'), "
    "(3, 1, 0, 3, 12, '小王', '可乐', 102, 99, 5, 1, '2024-05-22 14:00:00'), "
    "(4, 4, 1, 3, 12, '小王', '金卡', 11, 20, 200, 0.1, '2024-05-22 15:00:00'), "
    "(5, 5, 1, 4, 12, '小王', '充值', 11, 5, 50, 0.1, '2024-05-22 16:00:00'), "
    "(6, 5, 1, 4, 13, '小*', '充值', 11, 5, 50, 0.1, '2024-05-22 17:00:00'), "
    "(7, 1, 1, 3, 12, '小王', '可乐', 103, 1, 5, 1, '2024-05-21 12:00:00')",
    "insert into userMemberIntegral (id, member_id, integral, type, time) values "
    "(1, 11, 10, 1, '2024-05-22 12:00:00'), (2, 11, 5, 2, '2024-05-22 13:00:00'), "
    "(3, 12, 7, 3, '2024-05-22 14:00:00'), (4, 13, 3, 4, '2024-05-22 15:00:00'), "
    "(5, 13, 100, 6, '2024-05-22 16:00:00'), (6, 11, 50, 1, '2024-05-21 12:00:00')",
    "insert into integralExchangeRecord (id, member_id, number, status, time) values "
    "(1, 11, 2, 1, '2024-05-22 12:00:00'), (2, 11, 3, 1, '2024-05-22 13:00:00'), (3, 12, 4, 1, "
    "'2024-05-22 14:00:00'), (4, 13, 1, 0, '2024-05-22 15:00:00'), (5, 13, 100, 1, '2024-05-21 15:00:00')",
};

} // namespace

void CommissionStatementTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // Closing hour 2 is less than opening hour 10, so the day runs past midnight. The id must
    // equal the one put in g_strStadiumId below.
    QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime) values (7, '10', '2')"));
    g_strStadiumId = "7";
    // 21:00 lies inside the business day that opened at 10:00 on 22 May, so period type 1 means
    // that day and type 2 the one before. The dates in the inserted rows rely on this.
    SystemClock::pin(QDateTime(QDate(2024, 5, 22), QTime(21, 0)));
    QVERIFY(LocalSql::runAll(kDay));
}

void CommissionStatementTest::cleanup()
{
    // The pinned time is not tied to this object, so it is released here before other tests run.
    SystemClock::release();
    m_dir.reset();
}

void CommissionStatementTest::commodities_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("total");
    QTest::addColumn<double>("amount");
    // Newest first, and 10.5 + 1234567.5 = 1234578. An admin_id or worker_id of 0 means no filter,
    // since both rows carry other ids, and divideType 4 does not bring in the card sale.
    QTest::newRow("every commodity commission")
        << R"({"type": 1, "divideType": 4, "admin_id": 0, "worker_id": 0})" << QStringList { "2", "1" } << 2
        << 1234578.0;
    // Worker 12 also has rows 3, 4, 5 and 7, which drop out by status, by type or by date, leaving
    // row 1.
    QTest::newRow("one staff member")
        << R"({"type": 1, "worker_id": 12})" << QStringList { "1" } << 1 << 10.5;
    // The order is 2, 1, so page 2 of size 1 holds row 1, while total and amount still cover both
    // rows.
    QTest::newRow("second page by size")
        << R"({"type": 1, "page": {"page": 2, "size": 1}})" << QStringList { "1" } << 2 << 1234578.0;
    // Statement text in a value filters by that text and leaves the sum of exactly those rows.
    QTest::newRow("a name holding order by and limit")
        << R"({"type": 1, "name": "球杆 order by id limit 1"})" << QStringList { "2" } << 1 << 1234567.5;
    // The asterisk is an ordinary character here. Taken as a pattern it would also match 小王 and
    // let row 1 in.
    QTest::newRow("a name holding a wildcard")
        << R"({"type": 1, "worker_name": "小*"})" << QStringList { "2" } << 1 << 1234567.5;
    // The quote belongs to the name being looked for, and no row has that name. An empty result
    // still answers 200, with zero for both count and sum.
    QTest::newRow("a name holding a quote")
        << R"({"type": 1, "name": "可乐' or '1'='1"})" << QStringList() << 0 << 0.0;
    // The value 10.5 would fit row 1, yet the list is empty: an unknown key yields no rows instead
    // of being ignored.
    QTest::newRow("a key that is no filter")
        << R"({"type": 1, "dividePrice": 10.5})" << QStringList() << 0 << 0.0;
}

void CommissionStatementTest::commodities()
{
    QFETCH(QString, request);
    QFETCH(QStringList, ids);
    QFETCH(int, total);
    QFETCH(double, amount);
    const QJsonObject reply = CommissionStatement::commodities(json(request));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功");
    QCOMPARE(column(reply.value("data").toObject(), "id"), ids);
    QCOMPARE(reply.value("total").toInt(), total);
    // QCOMPARE compares doubles with a relative tolerance, so rounding in the last digits of a sum
    // does not fail the test.
    QCOMPARE(reply.value("diviedAmount").toDouble(), amount);
    // For commodities every row is an item of its own, so this number equals the total. For member
    // cards the two differ.
    QCOMPARE(reply.value("diviedNumber").toInt(), total);
}

void CommissionStatementTest::memberCards()
{
    QJsonObject reply = CommissionStatement::memberCards(json(R"({"type": 1})"));
    const QJsonObject rows = reply.value("data").toObject();
    QCOMPARE(column(rows, "id"), (QStringList { "6", "5", "4" }));
    // Two refills of one card are one item; the sale of it another.
    QCOMPARE(reply.value("total").toInt(), 3);
    // Rows 5 and 6 share type 5 and card 11 and count once, and row 4 has type 4, which makes 2
    // items. The amount still adds every row: 5 + 5 + 20 = 30.
    QCOMPARE(reply.value("diviedNumber").toInt(), 2);
    QCOMPARE(reply.value("diviedAmount").toDouble(), 30.0);
    // All three rows point at card 11 through parent_id. This text is in none of the inserted
    // rows, so the statement supplies it, while level and phone come from the rows linked to the
    // card.
    QCOMPARE(column(rows, "card_name"), (QStringList { "折扣卡", "折扣卡", "折扣卡" }));
    QCOMPARE(column(rows, "level_name").first(), "金卡会员");
    QCOMPARE(column(rows, "tel").first(), "130");
    QCOMPARE(column(rows, "dividePrice"), (QStringList { "5.00", "5.00", "20.00" }));
    // The holder's row contains a password. Searching the whole reply as text also covers nested
    // objects.
    QVERIFY(!QJsonDocument(reply).toJson().contains("pw1"));

    // Here divideType does narrow the list, to the sale alone, unlike in the commodities request
    // above.
    reply = CommissionStatement::memberCards(json(R"({"type": 1, "divideType": 4})"));
    QCOMPARE(column(reply.value("data").toObject(), "id"), QStringList { "4" });
    // Money with two decimals, however large.
    reply = CommissionStatement::commodities(json(R"({"type": 1, "worker_id": 13})"));
    QCOMPARE(column(reply.value("data").toObject(), "dividePrice"), QStringList { "1234567.50" });
    QCOMPARE(column(reply.value("data").toObject(), "unit_price"), QStringList { "1234567.50" });
    reply = CommissionStatement::commodities(json(R"({"type": 1, "worker_id": 12})"));
    // The rate is not cut to two decimals as money is: 0.125 must not turn into 0.13.
    QCOMPARE(column(reply.value("data").toObject(), "divideRate"), QStringList { "0.125" });
    QVERIFY(!reply.value("data").toObject().value("0").toObject().contains("rateText"));
}

void CommissionStatementTest::unitPrice_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("sectionType");
    QTest::addColumn<QString>("rules"); // price:start:section, …
    QTest::addColumn<int>("billed");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("minutes");
    // Both rules start at 0, so only their order makes 30 win over 20. Minutes are the billed
    // seconds over 60: 3600 gives 60.
    QTest::newRow("mode 1: the first rule") << 2 << 1 << 0 << "30:0:0,20:0:0" << 3600 << "30.00"
                                            << "小时"
                                            << "60";
    // 61 seconds give 1 minute, so a begun minute is not rounded up.
    QTest::newRow("mode 5") << 2 << 5 << 0 << "15:0:0" << 61 << "15.00"
                            << "次"
                            << "1";
    // 100 / 3 = 33.33, where whole-number division would give 33.00. The row has no minutes
    // although 60 seconds were billed.
    QTest::newRow("mode 2: price over hours, in reals") << 2 << 2 << 0 << "100:3:0" << 60 << "33.33"
                                                        << "包段"
                                                        << "-";
    // The stored prices are compared as they stand: 25 is less than 30, even though 25 for 45
    // minutes comes to 33.33 an hour.
    QTest::newRow("mode 4, section type 1: the lowest price")
        << 2 << 4 << 1 << "30:0:60,25:0:45" << 7200 << "25.00"
        << "分时段"
        << "120";
    // Each price is first brought to an hour: 40 * 60 / 45 = 53.33 against 60 * 60 / 60 = 60, and
    // the lower one is shown.
    QTest::newRow("mode 4, 45-minute sections by the hour")
        << 2 << 4 << 2 << "40:0:45,60:0:60" << 2700 << "53.33"
        << "分时段"
        << "45";
    // 30 for half an hour is 60 an hour, so the second rule wins with 50 despite its higher stored
    // price. Zero billed seconds leave the minutes out.
    QTest::newRow("mode 4, half-hour and hour sections") << 2 << 4 << 2 << "30:0:30,50:0:60" << 0 << "50.00"
                                                         << "分时段"
                                                         << "-";
    // Price and kind are missing for this mode, but the minutes are still worked out: 3600 / 60 =
    // 60.
    QTest::newRow("another mode: nothing priced") << 2 << 3 << 0 << "30:0:0" << 3600 << "-"
                                                  << "-"
                                                  << "60";
    // Type 3 needs neither setting nor rules. The price is the sum of the two assistant prices
    // inserted by the test, 8 + 12 = 20, and the minutes are its number of units times 60, 2 * 60
    // = 120.
    QTest::newRow("units of an hour") << 3 << 0 << 0 << "" << 0 << "20.00"
                                      << "个"
                                      << "120";
}

void CommissionStatementTest::unitPrice()
{
    QFETCH(int, type);
    QFETCH(int, mode);
    QFETCH(int, sectionType);
    QFETCH(QString, rules);
    QFETCH(int, billed);
    QFETCH(QString, price);
    QFETCH(QString, kind);
    QFETCH(QString, minutes);
    QVERIFY(LocalSql::run(QString("insert into chargeSetting (id, mode_id, section_type) values (5, %1, %2)")
                              .arg(mode)
                              .arg(sectionType)));
    // Rules are inserted in the order written, which the mode 1 case depends on. Skipping empty
    // parts matters for the case without rules: an empty string would otherwise yield one part
    // with no second or third field to read.
    for (const QString &rule : rules.split(',', Qt::SkipEmptyParts)) {
        const QStringList p = rule.split(':');
        QVERIFY(
            LocalSql::run(QString("insert into chargeRule (set_id, price, start_time, section_time) values "
                                  "(5, %1, %2, %3)")
                              .arg(p[0], p[1], p[2])));
    }
    // The commission reaches the service by parent_id 40, and the service reaches its setting by
    // charge_id 5 and its group by group_id 1.
    QVERIFY(LocalSql::runAll({ "insert into assistantGroup (id, name) values (1, 'A组')",
        QString(
            "insert into assistantRecord (id, charge_id, billing_second, number, stadium_assistant_price, "
            "single_assistant_price, group_id, assistant_level_name, status, pay_time) values "
            "(40, 5, %1, 2, 8, 12, 1, '高级', 1, '2024-05-22 12:00:00')")
            .arg(billed),
        QString("insert into divideRecord (type, status, parent_id, dividePrice, time) values "
                "(%1, 1, 40, 3, '2024-05-22 12:00:00')")
            .arg(type) }));
    const QJsonObject reply = CommissionStatement::assistants(json(R"({"type": 1})"));
    const QJsonObject rows = reply.value("data").toObject();
    // The shared rows have only types 1, 4 and 5, so the type 2 or 3 commission inserted above is
    // the single one listed.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(column(rows, "ass_price"), QStringList { price });
    QCOMPARE(column(rows, "charge_type"), QStringList { kind });
    QCOMPARE(column(rows, "min"), QStringList { minutes });
    QCOMPARE(column(rows, "group_name"), QStringList { "A组" });
    QCOMPARE(column(rows, "level_name"), QStringList { "高级" });
    if (type == 2)
        QCOMPARE(column(rows, "mode_id"), QStringList { QString::number(mode) });
}

void CommissionStatementTest::assistantGroups()
{
    // Service 42 was paid the day before although its commission falls in the day, and service 43
    // names group 9, which does not exist. These two tell the filtered list from the unfiltered
    // one.
    QVERIFY(LocalSql::runAll({ "insert into assistantGroup (id, name) values (1, 'A组'), (2, 'B组')",
        "insert into assistantRecord (id, group_id, status, pay_time) values (40, 1, 1, '2024-05-22 "
        "12:00:00'), "
        "(41, 2, 1, '2024-05-22 12:00:00'), (42, 1, 1, '2024-05-21 12:00:00'), (43, 9, 1, '2024-05-22 "
        "12:00:00')",
        "insert into divideRecord (id, type, status, parent_id, dividePrice, time) values "
        "(40, 2, 1, 40, 1, '2024-05-22 12:00:00'), (41, 3, 1, 41, 2, '2024-05-22 12:00:00'), "
        "(42, 2, 1, 42, 4, '2024-05-22 12:00:00'), (43, 2, 1, 43, 8, '2024-05-22 12:00:00')" }));
    QJsonObject reply = CommissionStatement::assistants(json(R"({"type": 1})"));
    // All four commissions have the same time, so the higher id comes first: 43, 42, 41, 40. The
    // unknown group gives an empty name and does not drop its row, and the sum is 1 + 2 + 4 + 8 =
    // 15.
    QCOMPARE(column(reply.value("data").toObject(), "group_name"), (QStringList { "", "A组", "B组", "A组" }));
    QCOMPARE(reply.value("diviedAmount").toDouble(), 15.0);
    // A group: its services paid in the period only.
    reply = CommissionStatement::assistants(json(R"({"type": 1, "group_id": 1})"));
    // Commission 42 also belongs to group 1, but its service was paid on 21 May, so only 40 stays,
    // with an amount of 1.
    QCOMPARE(column(reply.value("data").toObject(), "id"), QStringList { "40" });
    QCOMPARE(reply.value("diviedAmount").toDouble(), 1.0);
    // A group without services must give an empty list, not fall back to the unfiltered one.
    reply = CommissionStatement::assistants(json(R"({"type": 1, "group_id": 3})"));
    QCOMPARE(reply.value("total").toInt(), 0);
    QCOMPARE(reply.value("diviedAmount").toDouble(), 0.0);
}

void CommissionStatementTest::points()
{
    QJsonObject reply = MemberPointsStatement::overview(json(R"({"type": 1})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功");
    // Record 6 belongs to the day before. Record 5 has type 6 and is listed, but its 100 points
    // enter none of the sums below.
    QCOMPARE(column(reply.value("data").toObject(), "id"), (QStringList { "5", "4", "3", "2", "1" }));
    QCOMPARE(reply.value("total").toInt(), 5);
    const QJsonObject sums = json(R"({"pool": 10, "commodity": 5, "member": 7, "serve": 3})");
    // Whole objects are compared, so an additional key in the sums would fail as well.
    QCOMPARE(reply.value("integral").toObject(), sums);
    // Row "4" is the fifth and oldest, record 1 of card 11. In this object userName is the holder
    // and name is the card.
    const QJsonObject holder
        = reply.value("data").toObject().value("4").toObject().value("user").toObject().value("0").toObject();
    QCOMPARE(holder.value("userName").toString(), "甲");
    QCOMPARE(holder.value("name").toString(), "金");
    QCOMPARE(holder.value("tel").toString(), "130");
    QVERIFY(!holder.contains("pay_pwd"));
    // Ordered by points exchanged: card 11 has 2 + 3 = 5, card 12 has 4, card 13 has 1.
    QCOMPARE(column(reply.value("integralExchangeRecord").toObject(), "member_id"),
        (QStringList { "11", "12", "13" }));

    // One kind listed; the sums stay those of every kind.
    reply = MemberPointsStatement::overview(json(R"({"type": 1, "integralType": 2, "number": 1})"));
    QCOMPARE(column(reply.value("data").toObject(), "id"), QStringList { "2" });
    QCOMPARE(reply.value("total").toInt(), 1);
    QCOMPARE(reply.value("integral").toObject(), sums);
    // The number limits the cards in the ranking, here to one of three. The single data row above
    // follows from integralType, as only record 2 has type 2.
    QCOMPARE(reply.value("integralExchangeRecord").toObject().size(), 1);
}

void CommissionStatementTest::pointLists_data()
{
    QTest::addColumn<bool>("exchanges");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("total");
    // Card 11 has records 2 and 1 in the day, newest first, so page 2 holds record 1 and the total
    // stays 2. The page size is called limit in this request, and size in the commodities one.
    QTest::newRow("earned by a card, a page")
        << false << R"({"type": 1, "member_id": 11, "page": {"page": 2, "limit": 1}})" << QStringList { "1" }
        << 2;
    // The records have types 1, 2, 3, 4 and 6, so using the request's type as a filter on them
    // would leave record 1 alone.
    QTest::newRow("earned: the period kind is no filter")
        << false << R"({"type": 1})" << QStringList { "5", "4", "3", "2", "1" } << 5;
    QTest::newRow("earned: a key that is no filter")
        << false << R"({"type": 1, "integral": 10})" << QStringList() << 0;
    // Record 4 has status 0 and record 5 is from the day before, which leaves three.
    QTest::newRow("exchanges by status")
        << true << R"({"type": 1, "status": 1})" << QStringList { "3", "2", "1" } << 3;
    // Text "13" finds the numeric card id. With no status asked for, record 4 is taken despite its
    // status 0.
    QTest::newRow("exchanges of a card as text")
        << true << R"({"type": 1, "member_id": "13"})" << QStringList { "4" } << 1;
}

void CommissionStatementTest::pointLists()
{
    QFETCH(bool, exchanges);
    QFETCH(QString, request);
    QFETCH(QStringList, ids);
    QFETCH(int, total);
    const QJsonObject reply = exchanges ? MemberPointsStatement::exchanges(json(request))
                                        : MemberPointsStatement::earned(json(request));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(column(reply.value("data").toObject(), "id"), ids);
    QCOMPARE(reply.value("total").toInt(), total);
}

void CommissionStatementTest::exchangeRanking_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("ranking");
    // Each entry is card id, points, card name and holder. Card 13 appears with 1 point from a
    // record of status 0, so the ranking does not look at status.
    const QStringList all { "11:5:金:甲", "12:4:银:甲", "13:1:乙卡:乙" };
    QTest::newRow("no number") << R"({"type": 1})" << all;
    QTest::newRow("number 0") << R"({"type": 1, "number": 0})" << all;
    QTest::newRow("number 2") << R"({"type": 1, "number": 2})" << QStringList(all.mid(0, 2));
    // A negative number works like 0 or a missing one and sets no limit.
    QTest::newRow("negative: every card") << R"({"type": 1, "number": -1})" << all;
    // Only exchange record 5, of 100 points, falls in the previous business day.
    QTest::newRow("the day before") << R"({"type": 2})" << QStringList { "13:100:乙卡:乙" };
}

void CommissionStatementTest::exchangeRanking()
{
    QFETCH(QString, request);
    QFETCH(QStringList, ranking);
    const QJsonObject reply = MemberPointsStatement::exchangeRanking(json(request));
    QVERIFY(!reply.contains("total"));
    const QJsonObject rows = reply.value("data").toObject();
    QStringList got;
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject e = rows.value(QString::number(i)).toObject();
        // Here name is the holder and cardName the card, whereas the holder object in the overview
        // reply uses name for the card.
        got << QString("%1:%2:%3:%4")
                   .arg(e.value("member_id").toInt())
                   .arg(e.value("integrals").toDouble())
                   .arg(e.value("cardName").toString(), e.value("name").toString());
    }
    QCOMPARE(got, ranking);
}

void CommissionStatementTest::unresolvedPeriods()
{
    // Without the stadium row there are no opening hours to build the business day from. Each
    // statement below must then report failure and leave data out, so that it cannot be mistaken
    // for an empty day.
    QVERIFY(LocalSql::run("delete from stadium"));
    const QJsonObject request = json(R"({"type": 1})");
    for (const QJsonObject &reply : { CommissionStatement::commodities(request),
             CommissionStatement::memberCards(request), CommissionStatement::assistants(request),
             MemberPointsStatement::overview(request), MemberPointsStatement::earned(request) }) {
        QCOMPARE(reply.value("status").toInt(), 400);
        QCOMPARE(reply.value("message").toString(), "列表查询失败");
        QVERIFY(!reply.contains("data"));
    }
}

// Built during static initialisation, before main. Nothing else in this file starts the test
// class.
static RegisterTestClass<CommissionStatementTest> registered;
#include "CommissionStatementTest.moc"
