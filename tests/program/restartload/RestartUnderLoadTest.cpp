#include "app/StartUp.h"
#include "support/LocalSql.h"
#include "support/RunningProgram.h"
#include "support/StandInCloud.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"

#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

const QString kVenue = QStringLiteral("7");
const QString kAccount = QStringLiteral("13800000009");
const QString kPassword = QStringLiteral("restart-pw");

// Busy processes beside the program for as long as the object lives: a loaded machine.
class Load
{
public:
    explicit Load(int processes)
    {
        for (int i = 0; i < processes; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("while :; do :; done") });
            if (p->waitForStarted())
                m_busy.push_back(std::move(p));
        }
    }
    ~Load()
    {
        for (auto &p : m_busy) {
            p->kill();
            p->waitForFinished();
        }
    }
    int size() const { return int(m_busy.size()); }

private:
    std::vector<std::unique_ptr<QProcess>> m_busy;
};

} // namespace

// The real program restarted while the machine is loaded and terminals flood it with wrong
// logins: its websocket registers again, answers a terminal's login, and after the cloud closes
// the connection (dropped, and dropped again at the reopening) comes back on the cost pass's
// schedule. The program's own log and crash output go to the test's output.
class RestartUnderLoadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void theConnectionComesBackAfterARestartUnderLoad();

private:
    std::unique_ptr<RunningProgram> startProgram();
    // A registration of the venue among the cloud's frames from `from` on, waited for.
    bool registeredSince(int from, int timeoutMs, RunningProgram &program);
    // Sends a terminal's right login and `wrong` wrong ones from new ids; waits for the right
    // one's answer.
    bool logsIn(const QString &client, int wrong, int timeoutMs);

    TestCertificates m_certificates;
    StandInCloud m_cloud;
    std::unique_ptr<TestAppDir> m_dir;
    QTemporaryDir m_tmp;
    int m_floods = 0;
};

void RestartUnderLoadTest::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    QVERIFY(m_certificates.make());
    QVERIFY(m_cloud.start(m_certificates.path("server.pem"), m_certificates.path("server.key")));
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    QVERIFY(LocalSql::runAll({ "insert into stadium (id,name) values (7,'测试球房')",
        "insert or ignore into role (id,name) values (1,'超级管理员')",
        QStringLiteral("insert into admin (id,account,password,name,role_id,eraseMaxLimit) values "
                       "(9,'%1','%2','前台',1,0)")
            .arg(kAccount, kPassword) }));
    m_dir->closeDatabase();
    m_dir->onlyWebsocket(m_cloud.url(), m_certificates.path("ca.pem"));
    // The cost pass, which reopens a lost connection, every two seconds.
    m_dir->setConfig("TIMER", "billingTimer", 2);
}

std::unique_ptr<RunningProgram> RestartUnderLoadTest::startProgram()
{
    auto program = std::make_unique<RunningProgram>(m_dir->path(), m_tmp.path());
    return program->start() ? std::move(program) : nullptr;
}

bool RestartUnderLoadTest::registeredSince(int from, int timeoutMs, RunningProgram &program)
{
    return QTest::qWaitFor(
        [&] {
            if (program.process().state() == QProcess::NotRunning)
                return false;
            for (int i = from; i < m_cloud.frames.size(); ++i)
                if (!m_cloud.frames[i].contains("channel") && m_cloud.frames[i].value("stadium_id") == kVenue)
                    return true;
            return false;
        },
        timeoutMs);
}

bool RestartUnderLoadTest::logsIn(const QString &client, int wrong, int timeoutMs)
{
    const int from = m_cloud.frames.size();
    const auto login = [](const QString &account, const QString &password, const QString &id) {
        return QJsonObject { { "channel", "initialize" }, { "signal", "logins" }, { "stadium_id", kVenue },
            { "server", 3 }, { "client_id", id }, { "0", account }, { "1", password }, { "2", 1 } };
    };
    ++m_floods;
    for (int i = 0; i < wrong / 2; ++i)
        m_cloud.send(login(QStringLiteral("made-up-%1-%2").arg(m_floods).arg(i), "x",
            QStringLiteral("flood-%1-%2").arg(m_floods).arg(i)));
    m_cloud.send(login(kAccount, kPassword, client));
    for (int i = wrong / 2; i < wrong; ++i)
        m_cloud.send(login(QStringLiteral("made-up-%1-%2").arg(m_floods).arg(i), "x",
            QStringLiteral("flood-%1-%2").arg(m_floods).arg(i)));
    return QTest::qWaitFor(
        [&] {
            for (int i = from; i < m_cloud.frames.size(); ++i)
                if (m_cloud.frames[i].value("client_id") == client)
                    return m_cloud.frames[i].value("status").toInt() == 200;
            return false;
        },
        timeoutMs);
}

void RestartUnderLoadTest::theConnectionComesBackAfterARestartUnderLoad()
{
    const Load load(std::max(2, QThread::idealThreadCount() / 2));
    qInfo() << "busy processes beside the program:" << load.size();

    std::unique_ptr<RunningProgram> program = startProgram();
    QVERIFY(program);
    QVERIFY2(registeredSince(0, 90000, *program), "the program did not register at first");
    QVERIFY2(logsIn("before", 200, 60000), "a terminal's login was not answered before the restart");

    // Killed as a crash ends it, and started again at once under the load.
    program->process().kill();
    QVERIFY(program->process().waitForFinished(10000));
    program.reset();
    int from = m_cloud.frames.size();
    program = startProgram();
    QVERIFY(program);
    QVERIFY2(registeredSince(from, 90000, *program), "the program did not register after the restart");
    QVERIFY2(logsIn("after", 200, 60000), "a terminal's login was not answered after the restart");

    // The cloud drops the connection: the cost pass brings it back.
    from = m_cloud.frames.size();
    m_cloud.drop();
    QVERIFY2(registeredSince(from, 60000, *program), "the connection did not come back after a drop");
    QVERIFY2(logsIn("after-drop", 50, 60000), "a login was not answered after the drop");

    // The cloud drops it again, and the reopening that follows the next connection at once.
    int dropNext = 2;
    const QMetaObject::Connection dropping
        = connect(&m_cloud.server, &QWebSocketServer::newConnection, this, [&] {
              if (dropNext > 0) {
                  --dropNext;
                  m_cloud.sockets.last()->close(QWebSocketProtocol::CloseCodeGoingAway);
              }
          });
    from = m_cloud.frames.size();
    m_cloud.drop();
    QVERIFY(QTest::qWaitFor([&] { return dropNext == 0; }, 60000));
    from = m_cloud.frames.size();
    QVERIFY2(registeredSince(from, 60000, *program),
        "the connection did not come back after its reopenings were dropped");
    disconnect(dropping);
    QVERIFY2(logsIn("at-last", 50, 60000), "a login was not answered at last");
    QCOMPARE(program->process().state(), QProcess::Running);
    program->stop();
}

QTEST_MAIN(RestartUnderLoadTest)
#include "RestartUnderLoadTest.moc"
