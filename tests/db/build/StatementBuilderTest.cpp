/*
 * Checks the INSERT and UPDATE text that Database builds from JSON objects, mostly as exact
 * strings. The data-driven slots feed one JSON text per row through json() into a builder and
 * compare the whole result, where an empty string means the builder refused the input. A further
 * slot joins the pieces of a multi-row insert. The last one runs built updates on a real local
 * database, to show that a good text changes one row and a refused one changes none.
 */
#include "app/state/globals.h"
#include "db/Database.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QtTest>

// INSERT and UPDATE texts built from the JSON objects the page sends.
class StatementBuilderTest : public QObject
{
    Q_OBJECT

private slots:
    void updates_data();
    void updates();
    void inserts_data();
    void inserts();
    void multiRowInsertParts();
    void builtUpdateChangesOnlyItsRow();

private:
    // Text that does not parse gives an empty object, so a slip in a row's JSON shows up as a
    // refusal or as empty values, not as a parse error.
    static QJsonObject json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
};

void StatementBuilderTest::updates_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("values");
    QTest::addColumn<QString>("keyColumn"); // empty: the form keyed by id
    QTest::addColumn<QString>("expected"); // empty: refused

    // QJsonObject keeps its keys sorted, so `name` comes before `sort` although the page sent sort
    // first. The id goes into the where clause and is left out of the set list.
    QTest::newRow("keys in text order, integers stay integers")
        << "commodityType"
        << R"({"sort":2,"name":"tea","id":7})"
        << ""
        << "update commodityType set `name` = 'tea',`sort` = 2 where id = 7;";
    // A number with a fraction is written with two decimals: -3.5 becomes -3.50, while the whole
    // number 2 in the row above stays 2.
    QTest::newRow("amount with cents")
        << "commodity"
        << R"({"id":3,"price":12345.67,"member_price":-3.5})"
        << ""
        << "update commodity set `member_price` = -3.50,`price` = 12345.67 where id = 3;";
    QTest::newRow("apostrophe kept") << "coach"
                                     << R"({"id":1,"name":"it's"})"
                                     << ""
                                     << "update coach set `name` = 'it''s' where id = 1;";
    QTest::newRow("Chinese text") << "coach"
                                  << R"({"id":1,"name":"王小明 教练"})"
                                  << ""
                                  << "update coach set `name` = '王小明 教练' where id = 1;";
    // A double holds whole numbers exactly only up to 2^53 = 9007199254740992. Passing through one
    // would turn this id into 1234567890123456768 and the update would address another row.
    QTest::newRow("id past 2^53") << "coach"
                                  << R"({"id":1234567890123456789,"gender":1})"
                                  << ""
                                  << "update coach set `gender` = 1 where id = 1234567890123456789;";
    // An id sent as a string is accepted when it reads as a whole number, and it is written
    // without quotes.
    QTest::newRow("id as decimal text") << "coach"
                                        << R"({"id":"7","gender":1})"
                                        << ""
                                        << "update coach set `gender` = 1 where id = 7;";
    // Zero is a valid key, so a missing id must not be detected by comparing with 0; refusal
    // starts below it, as the -1 row shows.
    QTest::newRow("id 0 is a row") << "commodityArea"
                                   << R"({"id":0,"name":"默认"})"
                                   << ""
                                   << "update commodityArea set `name` = '默认' where id = 0;";
    // Values that are neither text nor number are written as '' and not as SQL null, and the
    // column stays in the set list.
    QTest::newRow("null, true, array as empty text")
        << "coach"
        << R"({"id":1,"name":null,"tel":true,"openid":[1]})"
        << ""
        << "update coach set `name` = '',`openid` = '',`tel` = '' where id = 1;";
    // Refused, though the row's name does not say so: the key here is a date text. Naming the key
    // column does not lift the demand for a whole number, which the next row meets with user_id
    // 12.
    QTest::newRow("named key column") << "statement"
                                      << R"({"date":"2024-03-05","coupon":5})"
                                      << "date"
                                      << "";
    QTest::newRow("named integer key") << "userMember"
                                       << R"({"user_id":12,"balance":99.5})"
                                       << "user_id"
                                       << "update userMember set `balance` = 99.50 where user_id = 12;";

    // Without a key there is nothing to put in the where clause, and an update without one would
    // change the whole table.
    QTest::newRow("no id: refused") << "coach"
                                    << R"({"name":"x"})"
                                    << ""
                                    << "";
    // The key is written unquoted, so this text would make the condition true for every row; it
    // has to be refused as a whole, not cut down to its leading 7.
    QTest::newRow("id not a number: refused") << "coach"
                                              << R"({"id":"7 or 1=1","name":"x"})"
                                              << ""
                                              << "";
    QTest::newRow("id with fraction: refused") << "coach"
                                               << R"({"id":7.5,"name":"x"})"
                                               << ""
                                               << "";
    QTest::newRow("negative id: refused") << "coach"
                                          << R"({"id":-1,"name":"x"})"
                                          << ""
                                          << "";
    QTest::newRow("null id: refused") << "coach"
                                      << R"({"id":null,"name":"x"})"
                                      << ""
                                      << "";
    // Once the key is taken out no column is left to set, and an empty set list is not valid SQL.
    QTest::newRow("only the key: refused") << "coach"
                                           << R"({"id":3})"
                                           << ""
                                           << "";
    // The backtick inside the key would close the quoted name, giving `name` = 'x', `tel` = 'y':
    // two columns set from one JSON key.
    QTest::newRow("column name with quote: refused") << "coach"
                                                     << R"({"id":3,"name` = 'x', `tel":"y"})"
                                                     << ""
                                                     << "";
}

void StatementBuilderTest::updates()
{
    QFETCH(QString, table);
    QFETCH(QString, values);
    QFETCH(QString, keyColumn);
    QFETCH(QString, expected);
    const QJsonObject object = json(values);
    // The two-argument form is called by itself, so its default key column is under test too and
    // not just the form that names one.
    const QString sql = keyColumn.isEmpty() ? Database::buildUpdateSql(table, object)
                                            : Database::buildUpdateSql(table, object, keyColumn);
    QCOMPARE(sql, expected);
}

void StatementBuilderTest::inserts_data()
{
    QTest::addColumn<QString>("values");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QString>("expected");

    // The column list sets the order: name comes before age, although the JSON object would sort
    // age first.
    QTest::newRow("text and number") << R"({"name":"Tom","age":30})" << QStringList { "name", "age" }
                                     << "insert into user ( name,age) values('Tom',30);";
    // A listed column that the object lacks still gets a value, so the number of values always
    // matches the number of columns.
    QTest::newRow("missing column as empty text") << R"({"name":"Tom"})" << QStringList { "name", "tel" }
                                                  << "insert into user ( name,tel) values('Tom','');";
    QTest::newRow("amounts and quotes")
        << R"({"name":"O'Brien 台球","price":12345.67,"id":1234567890123456789})"
        << QStringList { "id", "name", "price" }
        << "insert into user ( id,name,price) values(1234567890123456789,'O''Brien "
           "台球',12345.67);";
    QTest::newRow("no columns: refused") << R"({"name":"Tom"})" << QStringList {} << "";
    // Insert columns are written without backticks, so this name would close the column list and
    // comment out the rest of the statement.
    QTest::newRow("bad column name: refused")
        << R"({"name":"Tom"})" << QStringList { "name) values(1);--" } << "";
}

void StatementBuilderTest::inserts()
{
    QFETCH(QString, values);
    QFETCH(QStringList, columns);
    QFETCH(QString, expected);
    QCOMPARE(Database::buildInsertSql("user", json(values), columns), expected);
}

void StatementBuilderTest::multiRowInsertParts()
{
    const QStringList columns { "name", "sort" };
    const QString sql = Database::buildInsertHead("commodityType", columns)
        + Database::buildInsertValues("commodityType", json(R"({"name":"a'b","sort":1})"), columns)
        + Database::buildInsertValues("commodityType", json(R"({"name":"c","sort":2.25})"), columns);
    // Each row part ends with a comma, the last one included, so the joined text is not runnable
    // yet: whoever assembles it must deal with the final comma first.
    QCOMPARE(sql, "insert into commodityType ( name,sort) values ('a''b',1), ('c',2.25),");
}

void StatementBuilderTest::builtUpdateChangesOnlyItsRow()
{
    TestAppDir dir;
    QVERIFY(dir.buildDatabase(false));
    // Declared after dir and therefore destroyed before it, so the query is gone by the time the
    // test directory is torn down.
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("insert into coach (id,name) values (1,'a'),(2,'b'),(3,'c')"));

    QVERIFY(q.exec(Database::buildUpdateSql("coach", json(R"({"id":2,"name":"O'Brien; 王"})"))));
    // The missing id gives an empty text, and QSqlQuery::exec returns false for an empty query, so
    // a caller that runs the result unchecked still changes no row.
    QVERIFY(!q.exec(Database::buildUpdateSql("coach", json(R"({"name":"everyone"})"))));

    QVERIFY(q.exec("select name from coach order by id"));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    // Rows 1 and 3 are untouched, and the apostrophe and semicolon in row 2 arrive as data.
    QCOMPARE(names, (QStringList { "a", "O'Brien; 王", "c" }));
}

QTEST_GUILESS_MAIN(StatementBuilderTest)
#include "StatementBuilderTest.moc"
