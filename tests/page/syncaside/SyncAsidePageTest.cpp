#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SyncQueue.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QFile>
#include <QSqlQuery>
#include <QtTest>

using namespace PageScript;

namespace {

const QString kNotice = QStringLiteral("云端拒绝了mirt_sync_coach的一条数据，已记录并跳过，其余数据继续同步");

QString noticeShows(const QString &text)
{
    return QStringLiteral(
        "[...document.querySelectorAll('.ivu-notice-notice')].some((n) => n.textContent.includes(%1))")
        .arg(quoted(text));
}

} // namespace

// One statement the cloud refuses among a hundred, uploaded by the page's own drain in the real
// program against the stand-in cloud: after the set number of refused cycles it is set aside with
// an error row naming its table, the page shows the notice once, and the other 99 reach the cloud
// in their order. The settings screen lists it, and sent again, the row it names goes up as it
// stands (the cloud still has no column for the old statement). The screenshot "setup-sync.png"
// goes to $TAV_SCREENSHOT_DIR.
class SyncAsidePageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_venue.stop(); }
    void aRefusedStatementIsSetAsideAndTheOthersGoUp();
    void theCashierSendsItAgainOnceTheCloudTakesIt();

private:
    // The page's reports of a refused upload that named the statement, in the program's log.
    int refusalsLogged();

    PageVenue m_venue { QStringLiteral("13800000110"), QStringLiteral("Aside-pass-110") };
    DevToolsPage &m_page = m_venue.page();
    QStringList m_others; // the 99 statements around the refused one, in queue order
    QString m_refused;
    int m_refusedCoach = 0;
};

void SyncAsidePageTest::initTestCase()
{
    // Behind what the registration queued: 40 coaches, the statement the cloud has no column
    // for, 59 coaches.
    const auto seed = [this] {
        QSqlQuery insert(g_dbLocal);
        insert.prepare(QStringLiteral("insert into coach (gender, tel, name, is_del) values (1, ?, ?, 0)"));
        for (int i = 1; i <= 99; ++i) {
            insert.addBindValue(QStringLiteral("1380000%1").arg(i, 4, 10, QLatin1Char('0')));
            insert.addBindValue(QStringLiteral("同步教练%1").arg(i));
            if (!insert.exec())
                return false;
            const int coach = insert.lastInsertId().toInt();
            Database::syncInsert(coach, QStringLiteral("coach"), QStringLiteral("id"));
            if (i == 41) {
                m_refusedCoach = coach;
                m_refused = QStringLiteral("update mirt_sync_coach set `no_such_column`='x' where ( id = %1) "
                                           "and stadium_id = %2;")
                                .arg(coach)
                                .arg(g_strStadiumId);
                if (!Database::queueStatement(m_refused))
                    return false;
            }
        }
        m_others = LocalSql::column("select value from sql where value like '%mirt_sync_coach%' "
                                    "and value not like '%no_such_column%' order by id");
        return m_others.size() == 99;
    };
    QVERIFY2(m_venue.start(seed), qPrintable(m_venue.errorText()));
}

int SyncAsidePageTest::refusalsLogged()
{
    QFile log(m_venue.appDir().filePath(QStringLiteral("tavlog.txt")));
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    int n = 0;
    for (const QByteArray &line : log.readAll().split('\n'))
        if (line.contains("syncSqlLog update type =  php") && line.contains("no_such_column"))
            ++n;
    return n;
}

void SyncAsidePageTest::aRefusedStatementIsSetAsideAndTheOthersGoUp()
{
    // A cycle about every 30 s: the refused ones, then the rest.
    QVERIFY(m_page.waitUntil(noticeShows(kNotice), 300000));
    QCOMPARE(refusalsLogged(), SyncQueue::kRefusalsBeforeSetAside);
    QCOMPARE(storedRows(m_venue.db(),
                 "select count(*) from error where function = 'SyncQueue::setAside' and value like "
                 "'云端拒绝同步 mirt_sync_coach（%no_such_column%）：%'"),
        QStringList { "1" });
    QCOMPARE(storedRows(m_venue.db(), "select count(*) from sql where value like '%no_such_column%'"),
        QStringList { "0" });

    const auto uploaded = [this] {
        QStringList coaches;
        for (const QString &sql : m_venue.cloud().received())
            if (sql.contains("mirt_sync_coach"))
                coaches << sql;
        return coaches;
    };
    QTRY_COMPARE_WITH_TIMEOUT(uploaded().size(), 99, 120000);
    QCOMPARE(uploaded(), m_others);
    QCOMPARE(refusalsLogged(), SyncQueue::kRefusalsBeforeSetAside);
    QSqlDatabase cloud = m_venue.cloudDatabase().open("coaches");
    QSqlQuery rows(cloud);
    QVERIFY(rows.exec("select count(*) from mirt_sync_coach where name like '同步教练%'") && rows.next());
    QCOMPARE(rows.value(0).toInt(), 99);
    rows = QSqlQuery();
    cloud.close();
    cloud = QSqlDatabase();
    QSqlDatabase::removeDatabase("coaches");
}

void SyncAsidePageTest::theCashierSendsItAgainOnceTheCloudTakesIt()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("setUp")));
    QVERIFY(m_page.waitUntil(showTab(QStringLiteral("数据同步"))));
    QVERIFY(m_page.waitUntil(rowShows(".sync-asides .sync-row", { "mirt_sync_coach", "no_such_column" })));
    QVERIFY(m_venue.shoot(QStringLiteral("setup-sync.png")));

    const int before = m_venue.cloud().received().size();
    QVERIFY(
        m_page.evaluate(clickInRow(".sync-asides .sync-row", "mirt_sync_coach", ".sync-resend")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("已重新加入同步")));
    QVERIFY(m_page.waitUntil("!document.querySelector('.sync-asides .sync-row')"));
    const auto copied = [&] {
        const QStringList sent = m_venue.cloud().received().mid(before);
        const int removed = sent.indexOf(QStringLiteral("delete from mirt_sync_coach where id in (%1) and "
                                                        "stadium_id = %2;")
                                             .arg(m_refusedCoach)
                                             .arg(g_strStadiumId));
        return removed >= 0 && removed + 1 < sent.size()
            && sent.at(removed + 1).startsWith("insert into mirt_sync_coach")
            && sent.at(removed + 1).contains("同步教练41");
    };
    QTRY_VERIFY_WITH_TIMEOUT(copied(), 120000);
    QVERIFY(!m_venue.cloud().received().contains(m_refused));
    {
        QSqlDatabase cloud = m_venue.cloudDatabase().open("copied");
        QSqlQuery rows(cloud);
        QVERIFY(
            rows.exec(QStringLiteral("select name from mirt_sync_coach where id = %1").arg(m_refusedCoach)));
        QStringList names;
        while (rows.next())
            names << rows.value(0).toString();
        QCOMPARE(names, QStringList { "同步教练41" });
        rows = QSqlQuery();
        cloud.close();
    }
    QSqlDatabase::removeDatabase("copied");
    QCOMPARE(storedRows(m_venue.db(), "select count(*) from error where function = 'SyncQueue::sendAgain'"),
        QStringList { "1" });
}

QTEST_MAIN(SyncAsidePageTest)
#include "SyncAsidePageTest.moc"
