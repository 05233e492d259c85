#include "support/TestClasses.h"

#include "services/SnowflakeGuidMgr.h"
#include "services/SystemClock.h"

#include <QSet>
#include <QtTest>

namespace {

constexpr qint64 kEpochMs = 1672531200000; // 2023-01-01 00:00:00 UTC

void pinAt(qint64 msSinceEpoch)
{
    SystemClock::pin(QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC));
}

qint64 millisecondOf(qint64 id)
{
    return id >> 10;
}

int sequenceOf(qint64 id)
{
    return int(id & 63);
}

} // namespace

class SnowflakeGuidMgrTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { SnowflakeGuidMgr::GetInstance().reset(); }
    void cleanup()
    {
        SystemClock::release();
        SnowflakeGuidMgr::GetInstance().reset();
    }

    void firstIdAfterTheEpoch()
    {
        pinAt(kEpochMs + 1);
        QCOMPARE(SnowflakeGuidMgr::GetInstance().nextId(), qint64(1344));
    }

    // 64 ids share a pinned millisecond; the 65th takes the next one at once instead of waiting
    // for a clock that never moves.
    void sixtyFiveIdsInOnePinnedMillisecond()
    {
        const qint64 at = kEpochMs + 5000;
        pinAt(at);
        SnowflakeGuidMgr &ids = SnowflakeGuidMgr::GetInstance();
        QList<qint64> taken;
        for (int i = 0; i < 65; ++i)
            taken << ids.nextId();
        for (int i = 0; i < 64; ++i) {
            QCOMPARE(millisecondOf(taken[i]), qint64(5000));
            QCOMPARE(sequenceOf(taken[i]), i);
            QCOMPARE(int((taken[i] >> 6) & 15), 5); // data-centre 1, worker 1
        }
        QCOMPARE(millisecondOf(taken[64]), qint64(5001));
        QCOMPARE(sequenceOf(taken[64]), 0);
        // Still pinned: the ids go on after the borrowed millisecond, never repeating.
        const qint64 next = ids.nextId();
        QVERIFY(next > taken[64]);
        QCOMPARE(QSet<qint64>(taken.begin(), taken.end()).size(), 65);
    }

    // Set back by a second, the clock is refused until it reads the last id's time again; then the
    // ids go on above the last one.
    void clockSetBack()
    {
        const qint64 at = kEpochMs + 86400000;
        pinAt(at);
        SnowflakeGuidMgr &ids = SnowflakeGuidMgr::GetInstance();
        const qint64 last = ids.nextId();
        pinAt(at - 1000);
        QVERIFY(!ids.tryNextId());
        QVERIFY_EXCEPTION_THROWN(ids.nextId(), SnowflakeGuidMgr::ClockMovedBackwards);
        pinAt(at - 1);
        QVERIFY(!ids.tryNextId());
        pinAt(at);
        const std::optional<qint64> resumed = ids.tryNextId();
        QVERIFY(resumed);
        QVERIFY(*resumed > last);
    }

    void increasingWithTheRunningClock()
    {
        SnowflakeGuidMgr &ids = SnowflakeGuidMgr::GetInstance();
        qint64 previous = ids.nextId();
        for (int i = 0; i < 2000; ++i) {
            const qint64 id = ids.nextId();
            QVERIFY(id > previous);
            previous = id;
        }
    }
};

static RegisterTestClass<SnowflakeGuidMgrTest> registered;
#include "SnowflakeGuidMgrTest.moc"
