/*
 * Drives a NotifyManager with real Notify widgets and checks which pop-ups are on screen, where
 * they stand, what text they show and when they go. Each test builds its own manager, passes it to
 * Notify::install and sets the display time before the first notify call, so the time already
 * applies to that notice. A time of 600000 leaves removal to the test, while 50 lets the notices
 * run out by themselves. Results that depend on the event loop are checked with QTRY_ macros,
 * which process events until the condition holds or a timeout ends the wait.
 */
#include "app/Notify.h"
#include "services/notices/NotifyManager.h"

#include <QtTest>

class NotifyManagerTest : public QObject
{
    Q_OBJECT

private:
    // The cast gives null for a pop-up of another class, and the tests use the result directly, so
    // it fits only managers that went through Notify::install.
    static Notify *widget(NotifyPopup *popup) { return dynamic_cast<Notify *>(popup); }

private slots:
    void sixOnScreenTheSeventhWaitsForAFreeSlot()
    {
        NotifyManager manager;
        Notify::install(&manager);
        manager.setDisplayTime(600000); // only clicks make them go in this test
        for (int i = 0; i < 7; ++i)
            manager.notify(QStringLiteral("多端请求 %1").arg(i), QStringLiteral("content"),
                           QStringLiteral("://img/message.png"), QString());

        // Indices 0 to 5 take the six slots, so the notice left waiting must be the one titled
        // with 6.
        QCOMPARE(manager.onScreen().size(), 6);
        QCOMPARE(manager.waiting().size(), 1);
        QCOMPARE(manager.waiting().first().title, QStringLiteral("多端请求 6"));
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(manager.onScreen().at(i)->position(), NotifyManager::slotPosition(i));
            QVERIFY(widget(manager.onScreen().at(i))->isVisible());
        }

        // A right click does nothing; a left click on the lowest one sends it away.
        Notify *lowest = widget(manager.onScreen().at(0));
        // Taken before the clicks because the list shifts when the lowest one leaves: this pop-up
        // moves from index 1 to index 0.
        Notify *second = widget(manager.onScreen().at(1));
        QTest::mouseClick(second, Qt::RightButton);
        QTest::mouseClick(lowest, Qt::LeftButton);
        QTRY_COMPARE(manager.waiting().size(), 0);
        QCOMPARE(manager.onScreen().size(), 6);
        QVERIFY(!manager.onScreen().contains(lowest));
        QCOMPARE(manager.onScreen().at(0), second);
        // The others slid down one slot; the waiting notice took the sixth.
        QTRY_COMPARE(second->pos(), NotifyManager::slotPosition(0));
        QCOMPARE(manager.onScreen().at(5)->position(), NotifyManager::slotPosition(5));
        QTRY_VERIFY(widget(manager.onScreen().at(5))->isVisible());
    }

    void contentIsOneElidedLine_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("elided");
        QTest::newRow("short") << QStringLiteral("收到APP端的购买商品请求") << QStringLiteral("://img/message.png") << false;
        // 200 wide characters cannot fit on one line, so this text must end in U+2026; the other
        // rows must come back unchanged.
        QTest::newRow("long") << QString(200, QChar(0x684C)) << QStringLiteral("://img/message.png") << true;
        QTest::newRow("icon missing") << QStringLiteral("添加助教到桌台") << QStringLiteral("/no/such/icon.png") << false;
    }

    void contentIsOneElidedLine()
    {
        QFETCH(QString, content);
        QFETCH(QString, icon);
        QFETCH(bool, elided);
        NotifyManager manager;
        Notify::install(&manager);
        manager.setDisplayTime(600000);
        manager.notify(QStringLiteral("多端请求"), content, icon, QString());
        QCOMPARE(manager.onScreen().size(), 1);
        Notify *popup = widget(manager.onScreen().first());
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->size(), QSize(NotifyManager::kWidth, NotifyManager::kHeight));
        QCOMPARE(popup->shownContent().endsWith(QChar(0x2026)), elided);
        QVERIFY(!popup->shownContent().contains(QLatin1Char('\n')));
        if (!elided)
            QCOMPARE(popup->shownContent(), content);
    }

    void aNoticeGoesByItselfAndIsReleasedOnce()
    {
        NotifyManager manager;
        Notify::install(&manager);
        manager.setDisplayTime(50);
        manager.notify(QStringLiteral("a"), QStringLiteral("b"), QString(), QString());
        manager.notify(QStringLiteral("c"), QStringLiteral("d"), QString(), QString());
        // A QPointer turns null when its object is destroyed, so the test can wait for the
        // deletion itself and not just for the list to empty.
        QPointer<Notify> first = widget(manager.onScreen().at(0));
        QTRY_VERIFY(manager.onScreen().isEmpty());
        QTRY_VERIFY(first.isNull());

        // A second report of a pop-up already gone changes nothing and frees nothing twice.
        manager.setDisplayTime(600000);
        manager.notify(QStringLiteral("e"), QStringLiteral("f"), QString(), QString());
        manager.notify(QStringLiteral("g"), QStringLiteral("h"), QString(), QString());
        NotifyPopup *gone = manager.onScreen().at(0);
        // Copied out so that the second call does not read through a pop-up that the first one has
        // sent away. Of two notices, the first report leaves one and the second must still leave
        // one.
        const auto report = gone->disappeared;
        report();
        QCOMPARE(manager.onScreen().size(), 1);
        report();
        QCOMPARE(manager.onScreen().size(), 1);
        QTRY_COMPARE(manager.onScreen().at(0)->position(), NotifyManager::slotPosition(0));
    }

    void noticesFromAnotherThreadArriveOnTheGuiThread()
    {
        NotifyManager manager;
        Notify::install(&manager);
        manager.setDisplayTime(600000);
        QThread *thread = QThread::create([&manager] {
            manager.notify(QStringLiteral("多端请求"), QStringLiteral("from a job"), QString(), QString());
        });
        thread->start();
        // Blocks the GUI thread without running its event loop, so a notice queued to it is
        // handled later, inside QTRY_COMPARE.
        thread->wait();
        delete thread;
        QTRY_COMPARE(manager.onScreen().size(), 1);
    }
};

QTEST_MAIN(NotifyManagerTest)
#include "NotifyManagerTest.moc"
