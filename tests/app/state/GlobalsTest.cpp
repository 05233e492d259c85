/*
 * Overwrites a sample of the program's globals, resets them all with one call and checks that each
 * is back at its declared default.
 */
#include "app/state/globals.h"

#include <QtTest>

class GlobalsTest : public QObject
{
    Q_OBJECT

private slots:
    void resetRestoresDeclaredDefaults();
};

void GlobalsTest::resetRestoresDeclaredDefaults()
{
    // Each value set here differs from the default expected below; an equal one would pass even if
    // the reset skipped that global.
    g_jsonChargeSetting.insert(QStringLiteral("7"), QStringLiteral("12.50"));
    g_listPendingSql << QStringLiteral("update poolTable set status = 1 where id = 3");
    g_dEraseMaxLimit = 5.5;
    g_bCloseNextDay = true;
    g_strAdminId = QStringLiteral("42");
    g_strPageUrl = QStringLiteral("http://127.0.0.1:1/index.html");
    g_nAppVersion = 1;
    g_strServiceUrl = "http://127.0.0.1:1";

    resetProgramState();

    QCOMPARE(g_jsonChargeSetting, QJsonObject());
    QCOMPARE(g_listPendingSql, QStringList());
    QCOMPARE(g_dEraseMaxLimit, 0.0);
    QCOMPARE(g_bCloseNextDay, false);
    // Globals declared with a value of their own get that value back, not an empty one.
    QCOMPARE(g_strAdminId, QStringLiteral("0"));
    QCOMPARE(g_strPageUrl, QStringLiteral("pages/index.html"));
    // Repeats the declared default as a literal, so a change of that declaration must be made here
    // too.
    QCOMPARE(g_nAppVersion, 169002);
    QVERIFY(g_strServiceUrl.empty());
}

QTEST_GUILESS_MAIN(GlobalsTest)
#include "GlobalsTest.moc"
