/*
 * Checks how a remote command becomes a call of a bridge's slot, and what is cut from a reply.
 * JSON data goes through a route to FormsBridge, whose JSON-returning slots echo what they got, so
 * comparing the result shows how the arguments were converted. Other tests cover slots a bridge
 * lacks, the routes that RemoteCommands::fill puts into a CommandTable, and the removal of secret
 * members from nested JSON. Every test builds its own objects, so no order between them is needed.
 */
#include "support/TestClasses.h"

#include "app/RemoteCommands.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/RemoteSecrets.h"

#include <QJsonArray>
#include <QtTest>

// A bridge object with operations of each argument form, standing in for the bridges whose
// operations are built elsewhere.
Q_DECLARE_METATYPE(Remote::Route)

class FormsBridge : public QObject
{
    Q_OBJECT

public slots:
    QJsonObject showPoolTable(int id) { return { { "id", id } }; }
    QJsonObject billingRecordList(int type, QString start, QString end)
    {
        return { { "type", type }, { "start", start }, { "end", end } };
    }
    // The float is widened back to double for the JSON. A value such as 12.5 is exact in single
    // precision and survives the round trip, so the row can compare it for equality.
    QJsonObject returnBalance(int id, float price, int type, int online, int onlineId)
    {
        return { { "id", id }, { "price", double(price) }, { "type", type }, { "online", online }, { "onlineId", onlineId } };
    }
    QJsonObject syncDelMember(int id, int stadiumId) { return { { "id", id }, { "stadium", stadiumId } }; }
    QJsonObject CloudSql(int type) { return { { "type", type } }; }
    QJsonObject resetTableAllSqlSync(QJsonObject table) { return table; }
    QString executeSql(QString sql) { return sql; }
    // Returns nothing, which lets a test tell "the slot was found" apart from "the slot gave a
    // result".
    void userBindNotice(QString, QString) {}
};

class RemoteCommandTableTest : public QObject
{
    Q_OBJECT

private slots:
    void argumentsComeFromTheData_data()
    {
        using namespace Remote;
        // A Route can be a test column because it is declared as a metatype above.
        QTest::addColumn<Route>("route");
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QJsonObject>("expected");
        // The route carries the signal name, while the slot it reaches on FormsBridge is
        // showPoolTable, without the final s. Its one integer is read from the key "0".
        const Route show = ints("showPoolTables");
        QTest::newRow("integer") << show << QJsonObject { { "0", 3 } } << QJsonObject { { "id", 3 } };
        // Text is not parsed as a number: "3" arrives as 0, not as 3.
        QTest::newRow("integer as text") << show << QJsonObject { { "0", "3" } } << QJsonObject { { "id", 0 } };
        // Truncation goes towards zero, so -3.9 gives -3 and not -4.
        QTest::newRow("truncated") << show << QJsonObject { { "0", -3.9 } } << QJsonObject { { "id", -3 } };
        // A number too large for the int parameter becomes 0. It is neither wrapped nor clamped to
        // the largest int.
        QTest::newRow("beyond 32 bits") << show << QJsonObject { { "0", 1e12 } } << QJsonObject { { "id", 0 } };
        QTest::newRow("missing") << show << QJsonObject {} << QJsonObject { { "id", 0 } };
        // The third argument expects text but gets the number 5, so the slot receives an empty
        // string and not "5".
        QTest::newRow("integer and texts")
            << row("billingRecordLists", "billingRecordList", { intArg("0"), textArg("1"), textArg("2") })
            << QJsonObject { { "0", 2 }, { "1", "2024-01-01" }, { "2", 5 } }
            << QJsonObject { { "type", 2 }, { "start", "2024-01-01" }, { "end", "" } };
        QTest::newRow("single precision")
            << row("returnBalances", "returnBalance", { intArg("0"), singleArg("1"), intArg("2"), intArg("3"), intArg("4") })
            << QJsonObject { { "0", 8 }, { "1", 12.5 }, { "2", 1 }, { "3", 0 }, { "4", 77 } }
            << QJsonObject { { "id", 8 }, { "price", 12.5 }, { "type", 1 }, { "online", 0 }, { "onlineId", 77 } };
        // These arguments are read by member name and accept whole numbers only. 3.5 becomes 0
        // here, where the plain integer form above would cut it to 3.
        const Route del = row("syncDelMember", "syncDelMember", { intExactArg("member_id"), intExactArg("origin_stadium") });
        QTest::newRow("named integral members") << del << QJsonObject { { "member_id", 15 }, { "origin_stadium", 3 } }
                                                << QJsonObject { { "id", 15 }, { "stadium", 3 } };
        QTest::newRow("named member as text") << del << QJsonObject { { "member_id", "15" }, { "origin_stadium", 3.5 } }
                                              << QJsonObject { { "id", 0 }, { "stadium", 0 } };
        // The constant comes from the route, so the 9 sent under "0" has no effect and the slot
        // gets 3.
        QTest::newRow("constant") << row("CloudSql", "CloudSql", { constantArg(3) }) << QJsonObject { { "0", 9 } }
                                  << QJsonObject { { "type", 3 } };
        QTest::newRow("member object") << row("resetTableAllSqlSync", "resetTableAllSqlSync", { objectArg("data") })
                                       << QJsonObject { { "data", QJsonObject { { "t", 1 } } } }
                                       << QJsonObject { { "t", 1 } };
    }

    void argumentsComeFromTheData()
    {
        QFETCH(Remote::Route, route);
        QFETCH(QJsonObject, data);
        QFETCH(QJsonObject, expected);
        FormsBridge bridge;
        const Remote::Outcome outcome = Remote::CommandTable::invoke(&bridge, route, data);
        // Checked first, because a slot that was not found would also leave no result to compare.
        QVERIFY(outcome.found);
        QCOMPARE(outcome.result.toJsonObject(), expected);
    }

    void operationsNotBuiltAreReportedMissing()
    {
        FormsBridge bridge;
        // Same name, other argument form: not the operation of the row.
        QVERIFY(!Remote::CommandTable::invoke(&bridge, Remote::data("showPoolTables"), {}).found);
        // FormsBridge has no slot of this name in any form, so here the name alone decides.
        QVERIFY(!Remote::CommandTable::invoke(&bridge, Remote::data("stopBillings"), {}).found);
        const Remote::Outcome none = Remote::CommandTable::invoke(
            &bridge, Remote::row("userBindNotice", "userBindNotice", { Remote::textArg("openid"), Remote::textArg("phone") }), {});
        QVERIFY(none.found);
        QVERIFY(!none.result.isValid());
    }

    void theProgramTableNamesEveryChannelAndItsRows_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("arguments");
        // The usual rule: the signal is the slot's name plus one s.
        QTest::newRow("name rule") << "poolTable" << "stopBillings" << "stopBilling" << 1;
        // Just one s comes off, so countDownss leads to countDowns and not to countDown.
        QTest::newRow("double s") << "poolTable" << "countDownss" << "countDowns" << 1;
        QTest::newRow("no added s") << "poolTable" << "selectPoolTableCloud" << "selectPoolTableCloud" << 0;
        QTest::newRow("business") << "statement" << "businesss" << "business" << 1;
        // The rule is applied to the letters, not to the word: Business loses its last s as well.
        QTest::newRow("Busines") << "statement" << "commidityBusiness" << "commidityBusines" << 1;
        // No rule leads from stadiumLists to stadium, so the route has to name its operation
        // itself.
        QTest::newRow("other name") << "cashier" << "stadiumLists" << "stadium" << 0;
        QTest::newRow("four texts") << "cashier" << "updatePwds" << "updatePwd" << 4;
        QTest::newRow("five") << "timeInterval" << "addTimeIntervals" << "addTimeInterval" << 5;
        QTest::newRow("chain relay") << "initialize" << "syncDelMember" << "syncDelMember" << 2;
        QTest::newRow("typed form") << "memberCard" << "selCards" << "selCard" << 1;
        QTest::newRow("printing") << "xprinter" << "deletemesReminds" << "deletemesRemind" << 1;
        QTest::newRow("shift") << "jobLogging" << "unHandoverLists" << "unHandoverList" << 0;
        QTest::newRow("chain pay") << "user" << "refillChainMemberPay" << "refillChainMemberPay" << 1;
    }

    void theProgramTableNamesEveryChannelAndItsRows()
    {
        QFETCH(QString, channel);
        QFETCH(QString, signal);
        QFETCH(QString, operation);
        QFETCH(int, arguments);
        Remote::CommandTable table;
        RemoteCommands::fill(table);
        QVERIFY(table.channel(channel));
        // The pointer is null when the channel has no such signal, so it is checked before it is
        // read.
        const Remote::Route *route = table.route(channel, signal);
        QVERIFY(route);
        QCOMPARE(route->operation, operation);
        QCOMPARE(route->args.size(), arguments);
        // A name close to a real one must find nothing, for example stopBillingx on poolTable.
        QVERIFY(!table.route(channel, operation + QStringLiteral("x")));
    }

    void secretsNeverLeave()
    {
        // Secrets sit at three places: at the top level, in an object two levels down and in an
        // object inside an array.
        const QJsonObject reply {
            { "status", 200 },
            { "data", QJsonObject { { "0", QJsonObject { { "account", "a" }, { "password", "p" }, { "repPassword", "p" } } } } },
            { "list", QJsonArray { QJsonObject { { "pay_pwd", "1234" }, { "name", "n" } } } },
            { "Token", "t" },
            { "refresh_token", "r" },
        };
        const QJsonObject clean = RemoteSecrets::withoutSecrets(reply);
        // Only the secret members go. The objects and the array that held them stay, with their
        // other members.
        const QJsonObject expected {
            { "status", 200 },
            { "data", QJsonObject { { "0", QJsonObject { { "account", "a" } } } } },
            { "list", QJsonArray { QJsonObject { { "name", "n" } } } },
        };
        QCOMPARE(clean, expected);
    }
};

// Nothing uses this object by name; it is here for what its constructor does. Being static, the
// name can be used again in other test files.
static RegisterTestClass<RemoteCommandTableTest> registered;
#include "RemoteCommandTableTest.moc"
