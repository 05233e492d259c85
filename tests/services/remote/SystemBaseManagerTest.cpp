/*
 * Checks that a SystemBaseManager finds handlers by their exact name. For each data row the test
 * registers the same handlers, dispatches one name and compares the return value and the result
 * object. The result starts as "untouched", so a miss also shows that the caller's object was left
 * alone.
 */
#include "support/TestClasses.h"

#include "services/remote/SystemBaseManager.h"

#include <QtTest>

class SystemBaseManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void namesAreDispatchedExactly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QString>("answer");
        // The name is registered twice and the later handler answers.
        QTest::newRow("registered") << "changeLibraryCodes" << true << "second";
        QTest::newRow("without the s") << "changeLibraryCode" << false << "untouched";
        QTest::newRow("other case") << "ChangeLibraryCodes" << false << "untouched";
        QTest::newRow("empty handler not stored") << "emptyOnes" << false << "untouched";
        QTest::newRow("second name") << "updateApprovalsDbs" << true << "approvals";
    }

    void namesAreDispatchedExactly()
    {
        QFETCH(QString, name);
        QFETCH(bool, handled);
        QFETCH(QString, answer);
        SystemBaseManager registry;
        registry.RegisterSignalHandler("changeLibraryCodes", [](QJsonObject) {
            return QJsonObject { { "answer", "first" } };
        });
        registry.RegisterSignalHandler("changeLibraryCodes", [](QJsonObject data) {
            return QJsonObject { { "answer", "second" }, { "id", data.value("id") } };
        });
        registry.RegisterSignalHandler("updateApprovalsDbs", [](QJsonObject) {
            return QJsonObject { { "answer", "approvals" } };
        });
        // A name registered with an empty handler must count as unknown, so that dispatch returns
        // false and calls nothing.
        registry.RegisterSignalHandler("emptyOnes", SignalHandler());

        QJsonObject result { { "answer", "untouched" } };
        QCOMPARE(registry.DispatchSignalMessage(name.toStdString(), QJsonObject { { "id", 5 } }, result), handled);
        QCOMPARE(result.value("answer").toString(), answer);
        // Only the second handler copies the id, which proves that the dispatched data reached it.
        if (answer == QLatin1String("second"))
            QCOMPARE(result.value("id").toInt(), 5);
    }
};

static RegisterTestClass<SystemBaseManagerTest> registered;
#include "SystemBaseManagerTest.moc"
