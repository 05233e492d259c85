/*
 * Checks the speech queue of TTsMessageClass from outside: texts go in through speak(), and what
 * comes out is read from the started signal and from waiting(). The cases cover order, dropped
 * empty texts, a call from a second thread and voice settings out of range. Speaking goes on after
 * speak() returns, so the results are polled with the QTRY macros.
 */
#include "NoticesTests.h"

#include "services/notices/TTsMessageClass.h"

#include <QSignalSpy>
#include <QtTest>

class TTsMessageClassTest : public QObject
{
    Q_OBJECT

private slots:
    void textsAreSpokenInOrderOneAfterAnother_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("spoken");
        const QStringList three { QStringLiteral("收到APP端的购买商品请求"), QStringLiteral("添加助教到桌台"),
                                  QStringLiteral("收到APP端的购买商品请求") };
        // The repeated text is expected twice, so the queue must not merge equal texts.
        QTest::newRow("three, one repeated") << three << three;
        QTest::newRow("empty ones dropped")
            << QStringList { QString(), QStringLiteral("一"), QString(), QStringLiteral("二") }
            << QStringList { QStringLiteral("一"), QStringLiteral("二") };
        QTest::newRow("only empty") << QStringList { QString() } << QStringList {};
    }

    void textsAreSpokenInOrderOneAfterAnother()
    {
        QFETCH(QStringList, texts);
        QFETCH(QStringList, spoken);
        TTsMessageClass speaker;
        // Connected before the first speak(), so a start that happens inside that call is recorded
        // too.
        QSignalSpy started(&speaker, &TTsMessageClass::started);
        for (const QString &text : texts)
            speaker.speak(text);
        // Nothing is cut off: the later texts wait while the first is spoken.
        if (!spoken.isEmpty())
            QCOMPARE(speaker.waiting().size() + started.size(), spoken.size());
        QTRY_COMPARE(started.size(), spoken.size());
        QTRY_VERIFY(speaker.waiting().isEmpty());
        QStringList order;
        for (const QList<QVariant> &call : qAsConst(started))
            order << call.at(0).toString();
        QCOMPARE(order, spoken);
    }

    void textsFromAnotherThreadJoinTheQueue()
    {
        TTsMessageClass speaker;
        QSignalSpy started(&speaker, &TTsMessageClass::started);
        // The lambda borrows speaker by reference; the wait() below makes sure the call has
        // returned before speaker can go out of scope.
        QThread *thread = QThread::create([&speaker] { speaker.speak(QStringLiteral("指纹录入成功")); });
        thread->start();
        thread->wait();
        delete thread;
        QTRY_COMPARE(started.size(), 1);
    }

    void voiceSettingsOutsideTheListsChangeNothingElse()
    {
        TTsMessageClass speaker;
        // The installed locales differ between machines, so an index past the end is computed from
        // their count: with 2 locales, index 5 is asked for.
        const int locales = speaker.availableLocales().size();
        speaker.SetVoiceParams(locales + 3, 99, 0.5, 0.8);
        speaker.SetVoiceParams(-1, -1, -0.5, 0.2);
        QSignalSpy started(&speaker, &TTsMessageClass::started);
        speaker.speak(QStringLiteral("测试"));
        QTRY_COMPARE(started.size(), 1);
    }
};

static RegisterNoticesTest<TTsMessageClassTest> registered;
#include "TTsMessageClassTest.moc"
