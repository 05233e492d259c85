/*
 * Tests what the program relies on as it starts: reading a JSON object from text, singletons built
 * under contention or after a failed try, the adjustable clock, and the guard against a second
 * running copy. The two small managers count their constructions in atomics outside the class, so
 * the tests can tell how often a constructor ran. The guard test plays the other copy itself, with
 * a shared memory segment that a helper thread releases after a delay.
 */
#include "app/StartUp.h"
#include "services/Singleton.h"
#include "services/SystemClock.h"

#include <QProcess>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_built{0};

class SlowManager : public Singleton<SlowManager>
{
public:
    SlowManager()
    {
        QThread::msleep(50); // widen the window in which other threads arrive
        ++g_built;
    }
};

std::atomic<int> g_attempts{0};

class FlakyManager : public Singleton<FlakyManager>
{
public:
    FlakyManager()
    {
        // Counted before the throw, so the failed try is included: the first call sees 1 and
        // throws, the second sees 2 and succeeds.
        if (++g_attempts == 1)
            throw std::runtime_error("first construction fails");
    }
};

} // namespace

class StartUpTest : public QObject
{
    Q_OBJECT

private slots:
    void parseJsonObject_data();
    void parseJsonObject();
    void singletonIsBuiltOnceAcrossThreads();
    void singletonRetriesAFailedConstruction();
    void clockCanBePinnedAndAdvanced();
    void singleInstanceGuard_data();
    void singleInstanceGuard();
};

void StartUpTest::parseJsonObject_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<int>("keys");
    QTest::newRow("empty object") << "{}" << false << 0;
    QTest::newRow("object") << R"({"status":200,"message":"查询成功"})" << false << 2;
    QTest::newRow("not json") << "status=200" << true << 0;
    QTest::newRow("empty text") << "" << true << 0;
    QTest::newRow("truncated") << R"({"status":)" << true << 0;
}

void StartUpTest::parseJsonObject()
{
    QFETCH(QString, text);
    QFETCH(bool, isNull);
    QFETCH(int, keys);
    const auto obj = ::parseJsonObject(text);
    QCOMPARE(obj == nullptr, isNull);
    if (obj)
        QCOMPARE(obj->size(), keys);
}

void StartUpTest::singletonIsBuiltOnceAcrossThreads()
{
    // Sized up front and never resized, so the threads can write their own elements without a
    // lock.
    std::vector<SlowManager *> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &SlowManager::GetInstance(); });
    // Joined before the checks: a failing QCOMPARE returns from the function, and destroying a
    // joinable std::thread ends the process.
    for (auto &t : threads)
        t.join();
    QCOMPARE(g_built.load(), 1);
    for (SlowManager *m : seen)
        QCOMPARE(m, seen.front());
}

void StartUpTest::singletonRetriesAFailedConstruction()
{
    QVERIFY_EXCEPTION_THROWN(FlakyManager::GetInstance(), std::runtime_error);
    FlakyManager &m = FlakyManager::GetInstance();
    QCOMPARE(&m, &FlakyManager::GetInstance());
    QCOMPARE(g_attempts.load(), 2);
}

void StartUpTest::clockCanBePinnedAndAdvanced()
{
    const QDateTime moment(QDate(2026, 3, 1), QTime(7, 59, 30));
    SystemClock::pin(moment);
    QCOMPARE(SystemClock::now(), moment);
    // The step is in milliseconds: 45 * 1000 moves 07:59:30 to 08:00:15 on the same day.
    SystemClock::advance(45 * 1000);
    QCOMPARE(SystemClock::now(), moment.addSecs(45));
    QCOMPARE(SystemClock::today(), QDate(2026, 3, 1));
    SystemClock::release();
    // The two clocks are read one after the other, so they are compared with five seconds of slack
    // and not for equality.
    QVERIFY(qAbs(SystemClock::currentMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch()) < 5000);
}

void StartUpTest::singleInstanceGuard_data()
{
    QTest::addColumn<bool>("holderRuns");
    QTest::addColumn<bool>("acquired");
    // A live second copy is refused at once, before its holder lets go 3 s later.
    QTest::newRow("another copy runs") << true << false;
    // A killed copy whose teardown still holds the segment for a second: the start waits for it.
    QTest::newRow("a killed copy is being torn down") << false << true;
}

void StartUpTest::singleInstanceGuard()
{
    QFETCH(bool, holderRuns);
    QFETCH(bool, acquired);
    // The segment's key file lives in the temporary directory: a private one keeps this test
    // away from a program running on the same machine.
    QTemporaryDir tmp;
    // Kept so that the variable can be put back before the result is compared, whichever way the
    // comparison goes.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toUtf8());

    qint64 holderPid = QCoreApplication::applicationPid();
    // The id of a process that has come and gone stands for the killed copy. Waiting for its end
    // matters: until then the id would still name a live process.
    if (!holderRuns) {
        QProcess gone;
        gone.start(QStringLiteral("true"), QStringList());
        QVERIFY(gone.waitForStarted());
        holderPid = gone.processId();
        QVERIFY(gone.waitForFinished());
    }
    auto holder = std::make_unique<QSharedMemory>(QString::fromLatin1(StartUp::kSingleInstanceKey));
    QVERIFY(holder->create(sizeof holderPid));
    // The segment's content is the process id of its holder, either this live test or the finished
    // process.
    std::memcpy(holder->data(), &holderPid, sizeof holderPid);
    std::thread release([&holder, holderRuns] {
        std::this_thread::sleep_for(std::chrono::milliseconds(holderRuns ? 3000 : 1000));
        holder->detach();
    });

    QSharedMemory guard;
    const bool got = StartUp::acquireSingleInstance(guard, 0);
    // The thread uses `holder` by reference, so it has to end before that goes out of scope.
    release.join();
    guard.detach();
    qputenv("TMPDIR", oldTmp);
    QCOMPARE(got, acquired);
}

QTEST_GUILESS_MAIN(StartUpTest)
#include "StartUpTest.moc"
