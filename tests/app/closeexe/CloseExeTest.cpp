/*
 * Drives the closing of the program against a temporary application directory and database, with
 * the confirmation answered by the test instead of a person. The answerer records the title,
 * buttons and text it was shown, and returns the chosen button. A refused close must leave the
 * login row, settings and backups untouched, while a confirmed one must change them all. The
 * remaining cases refuse the close and read the question's text for warnings about exports, tables
 * and parked orders.
 */
#include "app/Prompt.h"
#include "app/state/globals.h"
#include "app/CloseExe.h"
#include "export/ExportJob.h"
#include "export/ExportMonitor.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QDirIterator>
#include <QSemaphore>
#include <QSettings>
#include <QSqlQuery>
#include <QtTest>

using LocalSql::column;

// Closing the program: the cashier's confirmation, the logout row, the cleared login and the
// stopped threads.
class CloseExeTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void closeNotConfirmedChangesNothing_data();
    void closeNotConfirmedChangesNothing();
    void confirmedCloseLogsOutAndStops();
    void logoutReply();
    void warnsOfExportsStillWriting();
    void warnsOfTablesInPlay();
    void warnsOfParkedGoods();

private:
    void answerWith(const QString &answer);

    std::unique_ptr<TestAppDir> m_dir;
    // Two entries for a question, its title and then its buttons joined with '|'; they add up
    // until init() clears them.
    QStringList m_asked;
    // The text of the latest question alone, so a second question in the same test replaces the
    // first.
    QString m_text;
};

namespace {

// An export that holds its pool thread until the test lets it go.
class HeldExport : public ExportJob
{
public:
    explicit HeldExport(QSemaphore *gate) : m_gate(gate) {}

protected:
    QVector<ExportSheet> sheets() const override
    {
        // Blocks the pool thread until the semaphore has a permit, then yields no sheets.
        m_gate->acquire();
        return {};
    }

private:
    // Borrowed from the test, which must keep it alive until the export has finished.
    QSemaphore *m_gate;
};

} // namespace

void CloseExeTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // The network check of the service manager stays on loopback, where nothing answers.
    g_strServiceUrl = "http://127.0.0.1:1";
    // These values come back in the logout row: confirmedCloseLogsOutAndStops() expects 3:0:张三:店长,
    // made of the admin id, the status, the operator's name and the role's name.
    g_strStadiumId = QStringLiteral("7");
    g_strAdminId = QStringLiteral("3");
    g_strRoleId = QStringLiteral("2");
    g_strRoleName = QStringLiteral("店长");
    g_strOperatorName = QStringLiteral("张三");
    m_dir->setConfig("LOGIN", "ID", "13800000001");
    m_dir->setConfig("LOGIN", "NAME", QStringLiteral("张三"));
    // Starts at 1 so that a confirmed close, which resets it to 0, can be told from one that left
    // it alone.
    m_dir->setConfig("CHOOSE_COM", "COM_STATUS", 1);
    m_asked.clear();
}

void CloseExeTest::cleanup()
{
    // The answerer captures this object, so it is taken away after the test and does not answer
    // for another one.
    Prompt::setAnswerer({});
    m_dir.reset();
}

void CloseExeTest::answerWith(const QString &answer)
{
    Prompt::setAnswerer([this, answer](const QString &title, const QString &text, const QStringList &buttons) {
        m_asked << title << buttons.join('|');
        m_text = text;
        return answer;
    });
}

void CloseExeTest::closeNotConfirmedChangesNothing_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("cancel") << QStringLiteral("取消");
    // A dialog closed without a button gives a null answer, which has to count as a refusal just
    // like the cancel button.
    QTest::newRow("closed without a button") << QString();
}

void CloseExeTest::closeNotConfirmedChangesNothing()
{
    QFETCH(QString, answer);
    answerWith(answer);
    CloseExe closer;
    QVERIFY(!closer.closeExeEvent());
    QCOMPARE(m_asked, QStringList({QStringLiteral("塔维计费系统"), QStringLiteral("确定|取消")}));
    // No login log row, the same settings and no backup folder: the refusal has to come before any
    // of the closing steps.
    QCOMPARE(column("select count(*) from adminLoginLog"), QStringList({"0"}));
    QSettings ini(m_dir->filePath("ini/pelk.ini"), QSettings::IniFormat);
    QCOMPARE(ini.value("LOGIN/ID").toString(), QStringLiteral("13800000001"));
    QCOMPARE(ini.value("CHOOSE_COM/COM_STATUS").toInt(), 1);
    QVERIFY(!QDir(m_dir->filePath("db_backup")).exists());
}

void CloseExeTest::confirmedCloseLogsOutAndStops()
{
    answerWith(QStringLiteral("确定"));
    CloseExe closer;
    QVERIFY(closer.closeExeEvent());

    QCOMPARE(column("select admin_id || ':' || status || ':' || name || ':' || role_name from adminLoginLog"),
             QStringList({QStringLiteral("3:0:张三:店长")}));
    // The logout row must also leave its trace in the table of statements, beside the row itself.
    QVERIFY(column("select value from sql").join('\n').contains("mirt_sync_adminLoginLog"));

    QSettings ini(m_dir->filePath("ini/pelk.ini"), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    QCOMPARE(ini.value("LOGIN/ID").toString(), QString());
    QCOMPARE(ini.value("LOGIN/NAME").toString(), QString());
    QCOMPARE(ini.value("CHOOSE_COM/COM_STATUS").toInt(), 0);

    // The table manager was first used here: its first copy, then the last one as it stopped.
    QStringList copies;
    QDirIterator it(m_dir->filePath("db_backup"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        copies << QFileInfo(it.next()).fileName();
    QCOMPARE(copies.filter("_run_").size(), 1);
    QCOMPARE(copies.filter("_close_").size(), 1);
}

void CloseExeTest::logoutReply()
{
    CloseExe closer;
    const QJsonObject expected{{"status", 200}, {"message", QStringLiteral("取消关闭计费系统")}};
    // The reply is the same before any question was asked and after one was refused.
    QCOMPARE(closer.logout(), expected);
    answerWith(QStringLiteral("取消"));
    closer.closeExeEvent();
    QCOMPARE(closer.logout(), expected);
}

// An export still writing: the question says so and how long the exit waits for it.
void CloseExeTest::warnsOfExportsStillWriting()
{
    // Starts with no permits, so the export stays unfinished while the first question is asked.
    QSemaphore gate;
    ExportJob::start(new HeldExport(&gate), "HeldExport", "held.xlsx", {}, m_dir->filePath("held.xlsx"));
    answerWith(QStringLiteral("取消"));
    CloseExe closer;
    QVERIFY(!closer.closeExeEvent());
    QVERIFY2(m_text.contains(QStringLiteral("还有1个报表正在导出，退出时最多等待10秒")), qPrintable(m_text));
    // The permit comes before the wait: the export cannot end without it, and waitForIdle() would
    // run out its 20 seconds.
    gate.release();
    QVERIFY(ExportMonitor::instance().waitForIdle(20000));

    // Asked again on the same object: the warning must follow the present state and not the one
    // first seen.
    QVERIFY(!closer.closeExeEvent());
    QVERIFY(!m_text.contains(QStringLiteral("正在导出")));
}

// Tables still in play: the question counts them and says their time goes on.
void CloseExeTest::warnsOfTablesInPlay()
{
    answerWith(QStringLiteral("取消"));
    CloseExe closer;
    QVERIFY(!closer.closeExeEvent());
    QVERIFY2(!m_text.contains(QStringLiteral("球台正在使用")), qPrintable(m_text));
    // Tables 1 and 2 have status 1 and use_type 1 and are counted. Table 3 has use_type 0 and
    // table 4 has status 0, so the text must say 2.
    QVERIFY(LocalSql::run("insert into poolTable (id, number, status, use_type) values "
                          "(1, 1, 1, 1), (2, 2, 1, 1), (3, 3, 1, 0), (4, 4, 0, 1)"));
    QVERIFY(!closer.closeExeEvent());
    QVERIFY2(m_text.contains(QStringLiteral("还有2张球台正在使用：退出后计时不会停止")), qPrintable(m_text));
}

// Goods orders parked at the counter: the question counts them (not a customer's own order, nor a
// paid one) and says they stay.
void CloseExeTest::warnsOfParkedGoods()
{
    answerWith(QStringLiteral("取消"));
    CloseExe closer;
    QVERIFY(!closer.closeExeEvent());
    QVERIFY2(!m_text.contains(QStringLiteral("商品挂单")), qPrintable(m_text));
    // Orders 1 and 2 count. Each of the others differs in one column: 3 in status, 4 in source and
    // 5 in type, so a condition left out of the query would raise the count above 2.
    QVERIFY(LocalSql::run("insert into orders (id, type, status, source) values "
                          "(1, 2, 0, 0), (2, 2, 0, 0), (3, 2, 1, 0), (4, 2, 0, 1), (5, 6, 0, 0)"));
    QVERIFY(!closer.closeExeEvent());
    QVERIFY2(m_text.contains(QStringLiteral("还有2笔商品挂单未结账")), qPrintable(m_text));
}

QTEST_MAIN(CloseExeTest)
#include "CloseExeTest.moc"
