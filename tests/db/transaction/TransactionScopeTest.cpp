#include "db/TransactionScope.h"
#include "app/state/globals.h"
#include "db/Database.h"
#include "support/TestAppDir.h"

#include <QSqlQuery>
#include <QtTest>

#include <stdexcept>

// Nested transaction scopes on the local connection: who commits, who rolls back.
class TransactionScopeTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void nesting_data();
    void nesting();
    void jointFailureInsideSavepointStopsAtTheSavepoint();
    void unwindingRollsBack();
    void refusedBeginIsRecorded();

private:
    static void insert(int n);
    static QList<int> stored();
    std::unique_ptr<TestAppDir> m_dir;
};

void TransactionScopeTest::insert(int n)
{
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec(QString("insert into probe (n) values (%1)").arg(n)));
}

QList<int> TransactionScopeTest::stored()
{
    QList<int> out;
    QSqlQuery q(g_dbLocal);
    q.exec("select n from probe order by n");
    while (q.next())
        out << q.value(0).toInt();
    return out;
}

void TransactionScopeTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QSqlQuery(g_dbLocal).exec("create table probe (n integer)");
}

void TransactionScopeTest::cleanup()
{
    QCOMPARE(TransactionScope::depth("sqlite"), 0);
    m_dir.reset();
}

void TransactionScopeTest::nesting_data()
{
    QTest::addColumn<bool>("savepoint");
    QTest::addColumn<bool>("innerCommits");
    QTest::addColumn<bool>("outerCommits");
    QTest::addColumn<bool>("innerResult");
    QTest::addColumn<bool>("outerResult");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("joined, both commit") << false << true << true << true << true << QList<int> { 1, 2, 3 };
    QTest::newRow("joined, inner fails: all rolled back")
        << false << false << true << false << false << QList<int> {};
    QTest::newRow("joined, inner commit does not store outer work")
        << false << true << false << true << false << QList<int> {};
    QTest::newRow("savepoint, both commit") << true << true << true << true << true << QList<int> { 1, 2, 3 };
    QTest::newRow("savepoint, inner fails: own part undone")
        << true << false << true << false << true << QList<int> { 1, 3 };
    QTest::newRow("savepoint, outer fails: all rolled back")
        << true << true << false << true << false << QList<int> {};
}

void TransactionScopeTest::nesting()
{
    QFETCH(bool, savepoint);
    QFETCH(bool, innerCommits);
    QFETCH(bool, outerCommits);
    QFETCH(bool, innerResult);
    QFETCH(bool, outerResult);
    QFETCH(QList<int>, expected);

    bool innerDone = false;
    bool outerDone = false;
    {
        TransactionScope outer(Q_FUNC_INFO);
        QVERIFY(outer.isActive() && outer.isOutermost());
        insert(1);
        Database::recordError("outer failure", "TransactionScopeTest", __LINE__);
        {
            TransactionScope inner(
                Q_FUNC_INFO, savepoint ? TransactionScope::Savepoint : TransactionScope::Join);
            QVERIFY(inner.isActive() && !inner.isOutermost());
            QCOMPARE(TransactionScope::depth("sqlite"), 2);
            insert(2);
            Database::recordError("inner failure", "TransactionScopeTest", __LINE__);
            if (innerCommits)
                innerDone = inner.commit();
            else
                inner.rollback();
        }
        // Still inside the outer transaction: nothing has reached the file yet.
        QSqlQuery q(g_dbLocal);
        QVERIFY(!q.exec("BEGIN")); // an open transaction refuses a second begin
        insert(3);
        if (outerCommits)
            outerDone = outer.commit();
    }
    QCOMPARE(innerDone, innerResult);
    QCOMPARE(outerDone, outerResult);
    QCOMPARE(stored(), expected);
    // The failures on record survive whatever was undone, each once.
    QStringList errors;
    QSqlQuery e(g_dbLocal);
    e.exec("select value from error order by value");
    while (e.next())
        errors << e.value(0).toString();
    QCOMPARE(errors, (QStringList {"inner failure", "outer failure"}));
}

void TransactionScopeTest::jointFailureInsideSavepointStopsAtTheSavepoint()
{
    TransactionScope outer(Q_FUNC_INFO);
    insert(1);
    {
        TransactionScope step(Q_FUNC_INFO, TransactionScope::Savepoint);
        insert(2);
        {
            TransactionScope part(Q_FUNC_INFO);
            insert(3);
            // ends without commit: the failure belongs to the savepoint that owns it
        }
        QVERIFY(!step.commit());
    }
    insert(4);
    QVERIFY(outer.commit());
    QCOMPARE(stored(), (QList<int> { 1, 4 }));
}

void TransactionScopeTest::unwindingRollsBack()
{
    try {
        TransactionScope outer(Q_FUNC_INFO);
        insert(1);
        throw std::runtime_error("printer on fire");
    } catch (const std::runtime_error &) {
    }
    QCOMPARE(stored(), QList<int> {});
    {
        TransactionScope again(Q_FUNC_INFO);
        insert(5);
        QVERIFY(again.commit());
        QVERIFY(!again.commit()); // once only
    }
    QCOMPARE(stored(), QList<int> { 5 });
}

void TransactionScopeTest::refusedBeginIsRecorded()
{
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("BEGIN")); // begun outside the helper
    {
        TransactionScope scope("Orders::payTheBill");
        QVERIFY(!scope.isActive());
        QVERIFY(!scope.commit());
    }
    QSqlQuery e(g_dbLocal);
    QVERIFY(e.exec("select value, function from error") && e.next());
    QCOMPARE(e.value(0).toString(), QString("开始事务"));
    QCOMPARE(e.value(1).toString(), QString("Orders::payTheBill"));
    e.finish();
    QVERIFY(q.exec("ROLLBACK"));
}

QTEST_GUILESS_MAIN(TransactionScopeTest)
#include "TransactionScopeTest.moc"
