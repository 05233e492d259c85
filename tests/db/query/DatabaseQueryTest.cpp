/*
 * Exercises the read helpers of Database on a scratch table named probe, from the conversion of
 * single columns to keyed row sets, id lists and the error table, and then the quoting helpers,
 * prepared lists, order numbers, display texts and floating-point comparison. Each test gets a new
 * database with an empty probe table and a clock pinned to the millisecond, so recorded times and
 * order numbers can be compared as text. The expected values depend on the kind of reader: row
 * readers record a failed statement in the error table, while single-value readers answer as if
 * there were no row.
 */
#include "app/state/globals.h"
#include "db/Database.h"
#include "db/PreparedStatements.h"
#include "db/SqlQuote.h"
#include "services/SystemClock.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

// Row sets, single values, the error table and the small lookups, on a real local database.
class DatabaseQueryTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void columnConversion_data();
    void columnConversion();
    void rowKeysFollowQueryOrder();
    void emptyResults();
    void failedStatementIsRecorded();
    void keyedRowSets();
    void idAndNameLists();
    void onlyExecuteAnswersTheOutcome();
    void quotingHelper_data();
    void quotingHelper();
    void boundIntegerList_data();
    void boundIntegerList();
    void orderNumber();
    void displayTexts_data();
    void displayTexts();
    void platformErrorMessages_data();
    void platformErrorMessages();
    void almostEqual_data();
    void almostEqual();

private:
    static void exec(const QString &sql);
    std::unique_ptr<TestAppDir> m_dir;
};

// Runs a setup statement and shows its text when it fails. QVERIFY2 returns from this helper only,
// so the calling test goes on to its next line after such a failure.
void DatabaseQueryTest::exec(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    QVERIFY2(q.exec(sql), qPrintable(sql));
}

void DatabaseQueryTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // The 83 milliseconds show the padding in an order number, where they have to appear as 083.
    SystemClock::pin(QDateTime(QDate(2024, 3, 5), QTime(14, 15, 22, 83)));
    exec("create table probe (n integer, r real, t text, b integer)");
}

void DatabaseQueryTest::cleanup()
{
    m_dir.reset();
    SystemClock::release();
}

// Each case stores one SQL literal and gives the JSON expected from three readers. The first two
// round a real to two decimals; the third returns a real as text with its digits kept. Integers
// and texts come out the same from the three.
void DatabaseQueryTest::columnConversion_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QJsonValue>("list"); // selectList
    QTest::addColumn<QJsonValue>("one"); // selectListOne
    QTest::addColumn<QJsonValue>("asText"); // selectListDoubleToString

    QTest::newRow("integer") << "n"
                             << "42" << QJsonValue(42) << QJsonValue(42) << QJsonValue(42);
    // This is 2^53 - 1, which a double still holds exactly, so the id survives as a JSON number.
    QTest::newRow("large id") << "n"
                              << "9007199254740991" << QJsonValue(9007199254740991.0)
                              << QJsonValue(9007199254740991.0) << QJsonValue(9007199254740991.0);
    // Past 2147483647, the largest signed 32-bit value, so a conversion through a 32-bit int would
    // not return this id.
    QTest::newRow("id past 32 bits") << "n"
                                     << "3000000000" << QJsonValue(3000000000.0) << QJsonValue(3000000000.0)
                                     << QJsonValue(3000000000.0);
    QTest::newRow("real rounds to cents")
        << "r"
        << "12.3456" << QJsonValue(12.35) << QJsonValue(12.35) << QJsonValue("12.3456");
    // A float steps by 1/64 from 131072 (2^17) on: 131072.01 would become 131072.015625 and round
    // to 131072.02. The expected .01 needs a double all the way.
    QTest::newRow("real at double precision")
        << "r"
        << "131072.01" << QJsonValue(131072.01) << QJsonValue(131072.01) << QJsonValue("131072.01");
    QTest::newRow("large amount exact")
        << "r"
        << "12345678.91" << QJsonValue(12345678.91) << QJsonValue(12345678.91) << QJsonValue("12345678.91");
    // Six significant digits, the default of QString::number() for a double, would turn this into
    // 12345.7.
    QTest::newRow("amount not cut to six digits")
        << "r"
        << "12345.67" << QJsonValue(12345.67) << QJsonValue(12345.67) << QJsonValue("12345.67");
    QTest::newRow("half and more") << "r"
                                   << "1234567.5" << QJsonValue(1234567.5) << QJsonValue(1234567.5)
                                   << QJsonValue("1234567.5");
    // -0.125 is exact in binary and so a true tie between -0.12 and -0.13; the expected rounding
    // goes away from zero.
    QTest::newRow("negative") << "r"
                              << "-0.125" << QJsonValue(-0.13) << QJsonValue(-0.13) << QJsonValue("-0.125");
    // Digits in a text column must not become a number, or the leading zeros would be lost.
    QTest::newRow("text stays text") << "t"
                                     << "'007'" << QJsonValue("007") << QJsonValue("007")
                                     << QJsonValue("007");
    QTest::newRow("chinese text") << "t"
                                  << "'台费'" << QJsonValue("台费") << QJsonValue("台费")
                                  << QJsonValue("台费");
    // A NULL does not appear as JSON null. It becomes 0 for an integer or real column and empty
    // text for a text column; the reader that gives reals as text answers "0".
    QTest::newRow("NULL integer") << "n"
                                  << "NULL" << QJsonValue(0) << QJsonValue(0) << QJsonValue(0);
    QTest::newRow("NULL real") << "r"
                               << "NULL" << QJsonValue(0) << QJsonValue(0) << QJsonValue("0");
    QTest::newRow("NULL text") << "t"
                               << "NULL" << QJsonValue("") << QJsonValue("") << QJsonValue("");
}

void DatabaseQueryTest::columnConversion()
{
    QFETCH(QString, column);
    QFETCH(QString, stored);
    QFETCH(QJsonValue, list);
    QFETCH(QJsonValue, one);
    QFETCH(QJsonValue, asText);
    // The literal goes into the statement as written, which is why the text cases carry their own
    // quotes and NULL remains a keyword.
    exec(QString("insert into probe (%1) values (%2)").arg(column, stored));
    const QString sql = "select " + column + " from probe";
    QCOMPARE(Database::selectList(sql).value("0").toObject().value(column), list);
    QCOMPARE(Database::selectListOne(sql).value(column), one);
    QCOMPARE(Database::selectListDoubleToString(sql).value("0").toObject().value(column), asText);
    // The second argument moves the row keys: with 5, the only row sits under "5" and no longer
    // under "0".
    QCOMPARE(Database::selectList(sql, 5).value("5").toObject().value(column).toDouble(), list.toDouble());
}

// The values are inserted downwards from 100 to 89 and read upwards, so key "0" must hold 89 and
// key "11" must hold 100. Twelve rows reach keys of two digits, which a JSON object sorts as text
// ("10" before "2"); a row is therefore looked up by its key and not by its position.
void DatabaseQueryTest::rowKeysFollowQueryOrder()
{
    for (int i = 0; i < 12; ++i)
        exec(QString("insert into probe (n) values (%1)").arg(100 - i));
    const QJsonObject rows = Database::selectList("select n, n as n from probe order by n");
    QCOMPARE(rows.size(), 12);
    for (int i = 0; i < 12; ++i)
        QCOMPARE(rows.value(QString::number(i)).toObject().value("n").toInt(), 89 + i);
    // A repeated column name keeps the later column's value.
    const QJsonObject twice = Database::selectListOne("select 1 as v, 'later' as v");
    QCOMPARE(twice.value("v").toString(), QString("later"));
    // The array form has no keys and carries the order by itself, so the descending query puts 100
    // first.
    const QJsonArray array
        = Database::selectListar("select n from probe order by n desc").value("data").toArray();
    QCOMPARE(array.size(), 12);
    QCOMPARE(array.first().toObject().value("n").toInt(), 100);
}

// An empty table gives each reader's own neutral value: an empty object, a "data" array without
// elements, empty text, zero or false. Callers can tell this from a failed selectList, which
// returns a "message" key.
void DatabaseQueryTest::emptyResults()
{
    const QString none = "select * from probe";
    QCOMPARE(Database::selectList(none), QJsonObject());
    QCOMPARE(Database::selectListOne(none), QJsonObject());
    QCOMPARE(Database::selectListar(none), (QJsonObject { { "data", QJsonArray() } }));
    QCOMPARE(Database::selectListId("select n as id from probe"), QString());
    QCOMPARE(Database::selectListName("select t as name from probe"), QString());
    QCOMPARE(Database::selectCount("select count(*) as count from probe where n = 1"), 0);
    QCOMPARE(Database::selectPrice("select r as price from probe"), 0.0);
    QCOMPARE(Database::selectValue(none, "t"), QString());
    QVERIFY(!Database::selectExists(none));
    // This lookup by id is the exception among the text readers: a missing row gives a display
    // text and not an empty string.
    QCOMPARE(Database::selectValueById("commodity", 1, "name"), QString("未知"));
    QCOMPARE(Database::countWhere(1, "probe", "n"), 0);
    // Finding no row is not a failure, so none of the calls above may have left an error row.
    QCOMPARE(Database::selectCount("select count(*) as count from error"), 0);
}

// Follows one misspelt statement through the readers. The order of the calls matters, because the
// error rows add up: one after selectList, still one after selectCount, four after the three
// further row readers.
void DatabaseQueryTest::failedStatementIsRecorded()
{
    const QString bad = "selec n from probe";
    const QJsonObject result = Database::selectList(bad);
    QCOMPARE(result.keys(), QStringList { "message" });
    QVERIFY(result.value("message").toString().startsWith("sql语句执行错误 << "));
    QVERIFY(result.value("message").toString().endsWith(" >>"));
    QVERIFY(result.value("message").toString().contains("syntax error"));

    // The first next() stands on the recorded row, and the second one further down must fail,
    // which proves that there is exactly one.
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("select value, function, line, time from error") && q.next());
    QCOMPARE(q.value(0).toString(), bad);
    QCOMPARE(q.value(1).toString(), QString("Database::selectList"));
    // The line number moves whenever the source is edited, so the check only asks for a positive
    // one.
    QVERIFY(q.value(2).toInt() > 0);
    QCOMPARE(q.value(3).toString(), QString("2024-03-05 14:15:22"));
    QVERIFY(!q.next());

    // Single values read a failure as no row and record nothing.
    QCOMPARE(Database::selectCount(bad), 0);
    QCOMPARE(Database::selectCount("select count(*) as count from error"), 1);

    QCOMPARE(Database::selectListar(bad).value("data").toArray().size(), 0);
    QCOMPARE(Database::selectListOne(bad), QJsonObject());
    QCOMPARE(Database::selectListId(bad), QString());
    // The highest rowid is the newest error row, and selectListId made the last failing call.
    QCOMPARE(Database::selectValue("select function from error order by rowid desc limit 1", "function"),
        QString("Database::selectListId"));
    // One row from selectList plus one each from selectListar, selectListOne and selectListId.
    QCOMPARE(Database::selectCount("select count(*) as count from error"), 4);
}

void DatabaseQueryTest::keyedRowSets()
{
    exec("insert into probe (n, t, r) values (12, '2024-03-01', 1)");
    exec("insert into probe (n, t, r) values (12, '2024-03-01', 2)");
    exec("insert into probe (n, t, r) values (13, '2024-03-01', 3)");
    // The key is built from the values of the named columns, joined by a comma in the order of the
    // list. Two rows share "12,2024-03-01"; they arrive with r = 1 and then r = 2, and the later
    // one replaces the earlier.
    const QJsonObject keyed = Database::selectListKey(
        "select n as member_id, t as date, r from probe order by r", "member_id,date");
    QCOMPARE(keyed.keys(), (QStringList { "12,2024-03-01", "13,2024-03-01" }));
    QCOMPARE(keyed.value("12,2024-03-01").toObject().value("r").toDouble(), 2.0);

    // With a single column the same rule holds: key "12" keeps r = 2, the last of its rows.
    const QJsonObject byColumn = Database::getListColumnSubscript("select n, r from probe order by r", "n");
    QCOMPARE(byColumn.keys(), (QStringList { "12", "13" }));
    QCOMPARE(byColumn.value("12").toObject().value("r").toDouble(), 2.0);
}

void DatabaseQueryTest::idAndNameLists()
{
    for (const char *row : { "(3, 'a')", "(7, '台')", "(12, 'c')", "(3000000000, 'd')" })
        exec(QString("insert into probe (n, t) values ") + row);
    // The ids are joined without spaces, and 3000000000 must not be cut to 32 bits on the way.
    QCOMPARE(Database::selectListId("select n as id from probe order by n"), QString("3,7,12,3000000000"));
    QCOMPARE(Database::selectListName("select t as name from probe order by n"), QString("a,台,c,d"));
    QCOMPARE(Database::countWhere(7, "probe", "n"), 1);
    QVERIFY(Database::selectExists("select * from probe where n = 12"));
    QCOMPARE(
        Database::selectWhere("probe", "n = 12").value("0").toObject().value("t").toString(), QString("c"));
    // Names that are not plain identifiers do not reach the statement.
    QCOMPARE(Database::countWhere(7, "probe where 1=1 or n", "n"), 0);
}

void DatabaseQueryTest::onlyExecuteAnswersTheOutcome()
{
    QVERIFY(Database::onlyExecute("insert into probe (n) values (1)"));
    QVERIFY(!Database::onlyExecute("insert into nowhere (n) values (1)"));
    // The refused insert is recorded under the name of the function that ran it, and the accepted
    // one leaves no error row.
    QCOMPARE(
        Database::selectValue("select function from error", "function"), QString("Database::onlyExecute"));
    // Neither outcome is queued: onlyExecute() changes the local database and leaves the sql table
    // alone.
    QCOMPARE(Database::selectCount("select count(*) as count from sql"), 0);
}

void DatabaseQueryTest::quotingHelper_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "可乐";
    QTest::newRow("apostrophes") << "O'Brien's ''x'";
    // Left as it is, the first apostrophe would end the literal and the rest would be read as
    // statement text. Quoted properly, the whole value is stored as one text.
    QTest::newRow("statement text") << "'); delete from probe; --";
    QTest::newRow("double quotes and semicolon") << "a\"b;c";
    QTest::newRow("empty") << "";
}

void DatabaseQueryTest::quotingHelper()
{
    QFETCH(QString, value);
    exec("insert into probe (n, t) values (1, " + SqlQuote::text(value) + ")");
    QCOMPARE(Database::selectValue("select t from probe", "t"), value);
    QCOMPARE(Database::selectCount("select count(*) as count from probe"), 1);
    QCOMPARE(SqlQuote::money(12345.67), QString("12345.67"));
    QCOMPARE(SqlQuote::money(12345678.905, 4), QString("12345678.9050"));
    // Rounding gives zero, and the result must not keep the minus sign as "-0.00".
    QCOMPARE(SqlQuote::money(-0.001), QString("0.00"));
    // 2^53 + 1 has no exact double; a detour through one would end in 992 instead of 993.
    QCOMPARE(SqlQuote::integer(9007199254740993LL), QString("9007199254740993"));
}

void DatabaseQueryTest::boundIntegerList_data()
{
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<QList<qint64>>("found");
    QTest::newRow("none") << QList<qint64> {} << QList<qint64> {};
    QTest::newRow("one") << QList<qint64> { 2 } << QList<qint64> { 2 };
    // The statement sorts by n and tests membership, so 7 comes back once although it is listed
    // twice, 4 is absent from the table and -5 comes first.
    QTest::newRow("some, one twice, one absent")
        << QList<qint64> { 7, -5, 2, 7, 4 } << QList<qint64> { -5, 2, 7 };
    QTest::newRow("past 32 and 53 bits") << QList<qint64> { 3000000000LL, 9007199254740993LL, 1 }
                                         << QList<qint64> { 1, 3000000000LL, 9007199254740993LL };
}

void DatabaseQueryTest::boundIntegerList()
{
    QFETCH(QList<qint64>, ids);
    QFETCH(QList<qint64>, found);
    // 9007199254740992 is 9007199254740993 as a double: only an exact list tells them apart.
    exec("insert into probe (n) values (1), (2), (-5), (7), (3000000000), (9007199254740992), "
         "(9007199254740993)");
    // A list of n ids has n - 1 commas. qMax() covers the empty list, for which the difference
    // would be -1.
    QCOMPARE(SqlQuote::integerArray(ids).count(','), qMax(0, ids.size() - 1));
    // One prepared text for any list: the same statement answers another list after this one.
    const PreparedStatements::Keep keep;
    const QString text = QStringLiteral("select n from probe where n") + SqlQuote::kInBoundList
        + QStringLiteral(" order by n");
    // The second read asks for 1 alone, so a list still bound from the first read would show as
    // extra rows.
    const QList<QPair<QList<qint64>, QList<qint64>>> reads { { ids, found }, { { 1 }, { 1 } } };
    for (const auto &list : reads) {
        PreparedStatements::Prepared read(text);
        // The whole list is one bound value, so the statement text stays the same for no id, one
        // id or many.
        QVERIFY(read.exec({ SqlQuote::integerArray(list.first) }));
        QList<qint64> rows;
        while (read.query().next())
            rows << read.query().value(0).toLongLong();
        QCOMPARE(rows, list.second);
    }
}

void DatabaseQueryTest::orderNumber()
{
    g_strStadiumId = "18";
    // The digits are the pinned time, 2024-03-05 14:15:22.083, without separators. The stadium id
    // 18, a number of one to six digits and the argument 4 follow.
    const QRegularExpression shape("^ORDER_20240305141522083VX_18_(\\d{1,6})_4$");
    for (int i = 0; i < 20; ++i) {
        const QRegularExpressionMatch m = shape.match(Database::createOrderNumber(4));
        QVERIFY(m.hasMatch());
        // The middle number is not padded: a single 0 is accepted, 012 is not. It is not fixed by
        // the pinned clock, so the loop takes twenty samples.
        QVERIFY(m.captured(1) == "0" || !m.captured(1).startsWith('0'));
    }
    g_strStadiumId.clear();
    // Without a stadium id its place stays empty, which leaves two underscores side by side.
    QVERIFY(Database::createOrderNumber(1).startsWith("ORDER_20240305141522083VX__"));
    QCOMPARE(Database::currentDateTimeText(), QString("2024-03-05 14:15:22"));
}

// The same code is looked up in two unrelated lists, cards and payments. 0 and 7 lie outside both
// and give the text for unknown.
void DatabaseQueryTest::displayTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("pay");
    QTest::newRow("0") << 0 << "未知"
                       << "未知";
    QTest::newRow("1") << 1 << "储值卡"
                       << "微信";
    QTest::newRow("3") << 3 << "小时卡"
                       << "现金";
    QTest::newRow("6") << 6 << "折扣卡"
                       << "聚合固码";
    QTest::newRow("7") << 7 << "未知"
                       << "未知";
}

void DatabaseQueryTest::displayTexts()
{
    QFETCH(int, code);
    QFETCH(QString, card);
    QFETCH(QString, pay);
    QCOMPARE(Database::cardTypeName(code), card);
    QCOMPARE(Database::payTypeName(code), pay);
}

void DatabaseQueryTest::platformErrorMessages_data()
{
    QTest::addColumn<bool>("meituan");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message"); // empty: not listed, the caller falls back
    QTest::newRow("meituan 1002") << true << "1002"
                                  << "美团系统验证失败，请稍后重试";
    QTest::newRow("meituan 1021") << true << "1021"
                                  << "验证失败，请更换券码或请联系系统开发商";
    QTest::newRow("meituan 1005") << true << "1005"
                                  << "";
    QTest::newRow("meituan 408") << true << "408"
                                 << "网络请求超时，请检查网络";
    // Codes are compared as text, so a leading zero makes another key and 0408 is not found
    // although 408 is.
    QTest::newRow("meituan 0408") << true << "0408"
                                  << "";
    QTest::newRow("meituan 1036") << true << "1036"
                                  << "美团无有效团购信息，请移步到开店宝中进行检查";
    QTest::newRow("meituan token") << true << "OP_UNIAUTH_FAILED"
                                   << "令牌已过期, 请重新绑定美团";
    QTest::newRow("douyin 408") << false << "408"
                                << "网络请求超时，请检查网络";
    QTest::newRow("douyin 3000003") << false << "3000003"
                                    << "反核销失败，核销已超过1小时，超过可撤销时间";
    QTest::newRow("douyin 2190004") << false << "2190004"
                                    << "应用未获得该能力, 请去https://developer.open-douyin.com/申请";
    QTest::newRow("douyin 1") << false << "1"
                              << "";
}

void DatabaseQueryTest::platformErrorMessages()
{
    QFETCH(bool, meituan);
    QFETCH(QString, code);
    QFETCH(QString, message);
    Database::meituanErrorMessageFunc();
    Database::douyinErrorMessageFunc();
    Database::meituanErrorMessageFunc(); // filling twice gives the same maps
    // The exact sizes show that the repeated filling added nothing. Adding or removing a message
    // means changing these numbers too.
    QCOMPARE(g_jsonMeituanErrorMessage.size(), 28);
    QCOMPARE(g_jsonDouyinErrorMessage.size(), 19);
    const QJsonObject &map = meituan ? g_jsonMeituanErrorMessage : g_jsonDouyinErrorMessage;
    // A code that is not in the map reads as empty text, which is what the unlisted cases expect.
    QCOMPARE(map.value(code).toString(), message);
}

void DatabaseQueryTest::almostEqual_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<bool>("equal");
    // The two sides differ by about 5.6e-17, well below the bound of about 2.2e-16.
    QTest::newRow("0.1+0.2, 0.3") << 0.1 + 0.2 << 0.3 << true;
    // The difference is exactly the bound, so the comparison has to be a strict "less than".
    QTest::newRow("difference equals the bound") << 1.0 << 1.0 + 2.220446049250313e-16 << false;
    QTest::newRow("same") << 2.5 << 2.5 << true;
    // The next double after 2 is about 4.4e-16 away, twice the bound. The bound is absolute and
    // does not grow with the values, so even direct neighbours are unequal here.
    QTest::newRow("neighbours past 2") << 2.0 << std::nextafter(2.0, 3.0) << false;
}

void DatabaseQueryTest::almostEqual()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(bool, equal);
    QCOMPARE(Database::almostEqual(a, b), equal);
}

QTEST_GUILESS_MAIN(DatabaseQueryTest)
#include "DatabaseQueryTest.moc"
