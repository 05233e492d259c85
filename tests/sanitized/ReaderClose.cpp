#include "platform/FingerprintLibrary.h"
#include "services/jobs/FingerprintReader.h"
#include "support/FakeFingerprint.h"

#include <QtTest>

// The reader closed, and destroyed, while its polling thread is inside a capture or its pause,
// built with AddressSanitizer: a use of the device, its buffers or the reader after they went
// would stop the run.
class ReaderClose : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        FingerprintReader::setPollInterval(1);
    }

    void closeWhilePolling()
    {
        auto fake = std::make_shared<FakeFingerprint>();
        FingerprintLibrary::install(fake);
        FingerprintReader reader;
        for (int i = 0; i < 100; ++i) {
            reader.setMode(i % 3 == 0 ? FingerprintReader::Mode::Enrol : FingerprintReader::Mode::Attendance);
            QVERIFY(reader.open());
            fake->press(FakeFingerprint::finger(i % 4));
            fake->press(FakeFingerprint::finger(i % 4));
            QThread::usleep(i * 53 % 4000);
            QVERIFY(reader.close());
        }
        QCOMPARE(fake->misuses(), 0);
        QCOMPARE(fake->deviceHandlesOpen(), 0);
        QCOMPARE(fake->liveCaches(), 0);
        FingerprintLibrary::install(nullptr);
    }

    void destroyedWhilePolling()
    {
        auto fake = std::make_shared<FakeFingerprint>();
        FingerprintLibrary::install(fake);
        for (int i = 0; i < 100; ++i) {
            auto reader = std::make_unique<FingerprintReader>();
            QVERIFY(reader->open());
            fake->press(FakeFingerprint::finger(1));
            QThread::usleep(i * 71 % 3000);
            reader.reset();
        }
        QCOMPARE(fake->misuses(), 0);
        QCOMPARE(fake->deviceHandlesOpen(), 0);
        QCOMPARE(fake->liveCaches(), 0);
        FingerprintLibrary::install(nullptr);
    }
};

QTEST_GUILESS_MAIN(ReaderClose)
#include "ReaderClose.moc"
