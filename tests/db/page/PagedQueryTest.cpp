#include "app/state/globals.h"
#include "db/Database.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QtTest>

// One page of a list and the row count of the whole list, on a real coach table.
class PagedQueryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pages_data();
    void pages();
    void callerObjectsStayUnchanged();
    void conditionsForJoins();

private:
    static QJsonObject json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
    std::unique_ptr<TestAppDir> m_dir;
};

void PagedQueryTest::initTestCase()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QSqlQuery q(g_dbLocal);
    // 20 coaches c1…c20 (odd ids gender 1, ids above 15 deleted, one per day of May), O'Brien,
    // and one id past 2^53.
    for (int i = 1; i <= 20; ++i)
        QVERIFY(q.exec(QString("insert into coach (id,name,gender,is_del,add_time) values(%1,'c%1',%2,%3,"
                               "'2024-05-%4 10:00:00')")
                           .arg(i)
                           .arg(i % 2)
                           .arg(i > 15 ? 1 : 0)
                           .arg(i, 2, 10, QLatin1Char('0'))));
    QVERIFY(q.exec("insert into coach (id,name,add_time) values(21,'O''Brien','2024-06-01 10:00:00')"));
    QVERIFY(
        q.exec("insert into coach (id,name,add_time) values(9007199254740993,'big','2024-06-02 10:00:00')"));
}

void PagedQueryTest::cleanupTestCase()
{
    m_dir.reset();
}

void PagedQueryTest::pages_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("paging");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("condition"); // "-": the form without a condition
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("rows"); // rows the page statement returns

    const QString idDesc = R"({"column":"id","type":"desc"})";
    const QString may1to10
        = R"({"column":"add_time","start_time":"2024-05-01 00:00:00","end_time":"2024-05-10 23:59:59"})";

    // Paging
    QTest::newRow("second page of ten")
        << R"({"is_del":0})" << idDesc << R"({"page":2,"limit":10})"
        << "{}"
        << "-"
        << "select * from coach where `is_del` = 0 order by id desc limit 10,10" << 17 << 10 << 10 << 7;
    QTest::newRow("no paging: all rows") << "{}"
                                         << "{}"
                                         << "{}"
                                         << "{}"
                                         << "-"
                                         << "select * from coach limit 0,1000000" << 22 << 0 << 1000000 << 22;
    QTest::newRow("page 1 without limit")
        << "{}"
        << "{}"
        << R"({"page":1})"
        << "{}"
        << "-"
        << "select * from coach limit 0,1000000" << 22 << 0 << 1000000 << 22;
    QTest::newRow("page 0 starts at 0") << "{}"
                                        << "{}"
                                        << R"({"page":0,"limit":5})"
                                        << "{}"
                                        << "-"
                                        << "select * from coach limit 0,5" << 22 << 0 << 5 << 5;
    QTest::newRow("numeric texts") << "{}"
                                   << "{}"
                                   << R"({"page":"3","limit":"5"})"
                                   << "{}"
                                   << "-"
                                   << "select * from coach limit 10,5" << 22 << 10 << 5 << 5;
    QTest::newRow("limit not a number") << "{}"
                                        << "{}"
                                        << R"({"page":1,"limit":"ten"})"
                                        << "{}"
                                        << "-"
                                        << "select * from coach limit 0,0" << 22 << 0 << 0 << 0;
    QTest::newRow("size alone, plain form")
        << "{}"
        << "{}"
        << R"({"page":2,"size":5})"
        << "{}"
        << "-"
        << "select * from coach limit 1000000,1000000" << 22 << 1000000 << 1000000 << 0;
    QTest::newRow("size alone, form with condition") << "{}"
                                                     << "{}"
                                                     << R"({"page":2,"size":5})"
                                                     << "{}"
                                                     << ""
                                                     << "select * from coach limit 5,5" << 22 << 5 << 5 << 5;
    QTest::newRow("limit wins over size") << "{}"
                                          << "{}"
                                          << R"({"page":1,"limit":3,"size":5})"
                                          << "{}"
                                          << ""
                                          << "select * from coach limit 0,3" << 22 << 0 << 3 << 3;

    // Filters
    QTest::newRow("keys in text order")
        << R"({"is_del":0,"gender":1,"page":{"page":1}})"
        << "{}"
        << "{}"
        << "{}"
        << "-"
        << "select * from coach where `gender` = 1 and `is_del` = 0 limit 0,1000000" << 8 << 0 << 1000000
        << 8;
    QTest::newRow("apostrophe kept") << R"({"name":"O'Brien"})"
                                     << "{}"
                                     << "{}"
                                     << "{}"
                                     << "-"
                                     << "select * from coach where `name` = 'O''Brien' limit 0,1000000" << 1
                                     << 0 << 1000000 << 1;
    QTest::newRow("empty text compares as 0")
        << R"({"name":""})"
        << "{}"
        << "{}"
        << "{}"
        << "-"
        << "select * from coach where `name` = '0' limit 0,1000000" << 0 << 0 << 1000000 << 0;
    QTest::newRow("null and true as empty text")
        << R"({"name":null,"tel":true})"
        << "{}"
        << "{}"
        << "{}"
        << "-"
        << "select * from coach where `name` = '' and `tel` = '' limit "
           "0,1000000"
        << 0 << 0 << 1000000 << 0;
    QTest::newRow("id past 2^53 exact")
        << R"({"id":9007199254740993})"
        << "{}"
        << "{}"
        << "{}"
        << "-"
        << "select * from coach where `id` = 9007199254740993 limit 0,1000000" << 1 << 0 << 1000000 << 1;
    QTest::newRow("seven-digit number exact")
        << R"({"gender":1234567.5})"
        << "{}"
        << "{}"
        << "{}"
        << "-"
        << "select * from coach where `gender` = 1234567.5 limit 0,1000000" << 0 << 0 << 1000000 << 0;
    QTest::newRow("unknown filter key: empty page")
        << R"({"is_del":0,"name` = 'x' or `1":1})"
        << "{}"
        << "{}"
        << "{}"
        << "-"
        << "select * from coach where 0 limit 0,1000000" << 0 << 0 << 1000000 << 0;

    // Ranges
    QTest::newRow("range alone starts the condition")
        << R"({"page":{}})"
        << "{}"
        << "{}" << may1to10 << "-"
        << "select * from coach where add_time between '2024-05-01 00:00:00' and '2024-05-10 23:59:59' limit "
           "0,1000000"
        << 10 << 0 << 1000000 << 10;
    QTest::newRow("range after filter") << R"({"gender":0})"
                                        << "{}"
                                        << "{}" << may1to10 << "-"
                                        << "select * from coach where `gender` = 0 and add_time between "
                                           "'2024-05-01 00:00:00' and '2024-05-10 23:59:59' limit 0,1000000"
                                        << 5 << 0 << 1000000 << 5;
    QTest::newRow("range with two keys ignored")
        << "{}"
        << "{}"
        << "{}"
        << R"({"column":"add_time","start_time":"2024-05-01"})"
        << "-"
        << "select * from coach limit 0,1000000" << 22 << 0 << 1000000 << 22;
    QTest::newRow("range with empty end ignored")
        << "{}"
        << "{}"
        << "{}"
        << R"({"column":"add_time","start_time":"2024-05-01","end_time":""})"
        << "-"
        << "select * from coach limit 0,1000000" << 22 << 0 << 1000000 << 22;
    QTest::newRow("range times are values")
        << "{}"
        << "{}"
        << "{}"
        << R"({"column":"add_time","start_time":"2024-05-01","end_time":"2024-05-01 23:59:59' or '1'='1"})"
        << "-"
        << "select * from coach where add_time between '2024-05-01' and '2024-05-01 23:59:59'' or ''1''=''1' "
           "limit "
           "0,1000000"
        << 1 << 0 << 1000000 << 1;
    QTest::newRow("range column named with its table")
        << "{}"
        << "{}"
        << "{}" << R"({"column":"coach.add_time","start_time":"2024-05-01 00:00:00","end_time":"2024-05-02 23:59:59"})"
        << "-"
        << "select * from coach where coach.add_time between '2024-05-01 00:00:00' and '2024-05-02 23:59:59' limit "
           "0,1000000"
        << 2 << 0 << 1000000 << 2;
    QTest::newRow("unknown range column: empty page")
        << "{}"
        << "{}"
        << "{}"
        << R"({"column":"1=1 or add_time","start_time":"a","end_time":"b"})"
        << "-"
        << "select * from coach where 0 limit 0,1000000" << 0 << 0 << 1000000 << 0;

    // Order
    QTest::newRow("order with one key ignored") << "{}"
                                                << R"({"column":"id"})"
                                                << R"({"limit":2})"
                                                << "{}"
                                                << "-"
                                                << "select * from coach limit 0,2" << 22 << 0 << 2 << 2;
    QTest::newRow("order with three keys ignored") << "{}"
                                                   << R"({"column":"id","type":"asc","x":1})"
                                                   << R"({"limit":2})"
                                                   << "{}"
                                                   << "-"
                                                   << "select * from coach limit 0,2" << 22 << 0 << 2 << 2;
    QTest::newRow("unknown order column ignored") << "{}"
                                                  << R"({"column":"id; drop table coach","type":"asc"})"
                                                  << R"({"limit":2})"
                                                  << "{}"
                                                  << "-"
                                                  << "select * from coach limit 0,2" << 22 << 0 << 2 << 2;
    QTest::newRow("odd direction dropped")
        << "{}"
        << R"x({"column":"name","type":"desc, (select 1)"})x"
        << R"({"limit":2})"
        << "{}"
        << "-"
        << "select * from coach order by name limit 0,2" << 22 << 0 << 2 << 2;

    // The caller's condition
    QTest::newRow("condition after filter")
        << R"({"is_del":0})"
        << "{}"
        << "{}"
        << "{}"
        << "gender = 1"
        << "select * from coach where `is_del` = 0 and gender = 1 limit 0,1000000" << 8 << 0 << 1000000 << 8;
    QTest::newRow("condition after range")
        << "{}"
        << "{}"
        << "{}" << may1to10 << "gender = 1"
        << "select * from coach where add_time between '2024-05-01 00:00:00' "
           "and '2024-05-10 23:59:59' and gender = 1 limit 0,1000000"
        << 5 << 0 << 1000000 << 5;
    QTest::newRow("condition alone") << "{}"
                                     << "{}"
                                     << "{}"
                                     << "{}"
                                     << "is_del = 1"
                                     << "select * from coach where is_del = 1 limit 0,1000000" << 5 << 0
                                     << 1000000 << 5;
}

void PagedQueryTest::pages()
{
    QFETCH(QString, filter);
    QFETCH(QString, order);
    QFETCH(QString, paging);
    QFETCH(QString, range);
    QFETCH(QString, condition);
    QFETCH(QString, sql);
    QFETCH(int, total);
    QFETCH(int, start);
    QFETCH(int, size);
    QFETCH(int, rows);

    const QJsonObject result = condition == "-"
        ? Database::selectPage("coach", json(filter), json(order), json(paging), json(range))
        : Database::selectPage("coach", json(filter), json(order), json(paging), json(range), condition);
    QCOMPARE(result.value("sql").toString(), sql);
    QCOMPARE(result.value("total").toInt(), total);
    QCOMPARE(result.value("start").toInt(), start);
    QCOMPARE(result.value("size").toInt(), size);
    const QJsonObject page = Database::selectList(sql);
    QVERIFY2(!page.contains("message"), qPrintable(sql));
    QCOMPARE(page.size(), rows);
    // The coach table is still whole after every case.
    QCOMPARE(Database::selectCount("select count(*) as count from coach"), 22);
}

void PagedQueryTest::callerObjectsStayUnchanged()
{
    QJsonObject filter = json(R"({"is_del":0,"page":{"page":1}})");
    const QJsonObject before = filter;
    Database::selectPage("coach", filter, {}, json(R"({"page":1,"limit":5})"), {});
    QCOMPARE(filter, before);
}

QTEST_GUILESS_MAIN(PagedQueryTest)

// The same conditions for a statement that joins other tables: every column named with its table;
// a name that is no column of the table gives none at all.
void PagedQueryTest::conditionsForJoins()
{
    const auto conditions = Database::pageConditions("coach", json(R"({"gender":1,"name":"O'Brien"})"),
        json(R"({"column":"add_time","start_time":"2024-05-01","end_time":"2024-05-31"})"));
    QVERIFY(conditions);
    QCOMPARE(conditions->join(" and "),
        QStringLiteral("coach.`gender` = 1 and coach.`name` = 'O''Brien' and coach.add_time between '2024-05-01' and "
                       "'2024-05-31'"));
    QVERIFY(!Database::pageConditions("coach", json(R"({"gender = 1 or 1":1})"), QJsonObject()));
    QVERIFY(!Database::pageConditions("coach", QJsonObject(), json(R"({"column":"x","start_time":"a","end_time":"b"})")));
    QVERIFY(!Database::pageConditions("coach; drop table coach", QJsonObject(), QJsonObject()));
}

#include "PagedQueryTest.moc"
