#include "app/state/globals.h"
#include "bridge/orders/Orders.h"
#include "services/SystemClock.h"
#include "support/CouponPlatforms.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

// Binding the venue's Meituan and Douyin shops: the signed authorisation page, the polling of
// the cloud's relay, the stored binding, its renewal and revocation. Real HTTP on loopback: the
// Meituan stand-in and the relay of the cloud.
class PlatformBindingTest : public QObject
{
    Q_OBJECT

    static constexpr const char *kDeveloper = "108264";
    static constexpr const char *kKey = "k7q2m9x4c1v8b3n6";

    // Guards s_log, because Qt calls the message handler on whichever thread logs, while the test
    // reads the list on its own. The members are static since the handler is a plain function and
    // has no object to reach them through.
    static inline QMutex s_logMutex;
    static inline QStringList s_log;
    // Only collects the message and does not pass it on, so while it is installed the text shows
    // up only through log().
    static void keepLog(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        QMutexLocker lock(&s_logMutex);
        s_log << message;
    }
    static QString log()
    {
        QMutexLocker lock(&s_logMutex);
        return s_log.join('\n');
    }

    // The refresh token and opBizCode are derived from the token, so expected values can be worked
    // out by hand: TOKEN-NEW-1 has 11 characters and gives R-TOKEN-NEW-1 and BIZ-11.
    static QJsonObject grant(const QString &token, qint64 expireIn)
    {
        return QJsonObject { { "accessToken", token }, { "refreshToken", "R-" + token },
            { "expireIn", expireIn }, { "opBizCode", "BIZ-" + QString::number(token.size()) } };
    }

    // Reads the row from the database, not the globals, so a test can tell the two apart. Columns
    // come back joined by '|', an empty one leaving nothing between its bars; with no such row the
    // result is an empty string.
    static QString stadium(const QString &columns)
    {
        return LocalSql::rows("select " + columns + " from stadium where id = 15").value(0);
    }

    // Joins every queued statement into one text, so a test can look for a fragment without
    // knowing its position.
    static QString queue() { return LocalSql::column("select value from sql").join('\n'); }

    std::unique_ptr<TestAppDir> dir;
    std::unique_ptr<MeituanStandIn> meituan;
    std::unique_ptr<PlatformRelayCloud> relay;
    QtMessageHandler previousHandler = nullptr;

private slots:
    void init()
    {
        // Token end dates are read against a fixed day, whatever the date the test runs on.
        SystemClock::pin(QDateTime(QDate(2026, 12, 15), QTime(15, 0)));
        // The directory comes first because setConfig and the database calls below work on it.
        dir = std::make_unique<TestAppDir>();
        QVERIFY(dir->buildDatabase());
        meituan = std::make_unique<MeituanStandIn>(kDeveloper, kKey);
        relay = std::make_unique<PlatformRelayCloud>();
        QVERIFY(meituan->start());
        QVERIFY(relay->start());
        dir->setConfig("MEITUAN", "developerId", kDeveloper);
        dir->setConfig("MEITUAN", "signKey", kKey);
        dir->setConfig("MEITUAN", "apiUrl", meituan->apiUrl());
        dir->setConfig("MEITUAN", "authUrl", meituan->apiUrl());
        g_strStadiumId = "15";
        g_strWebUrl = relay->webUrl();
        g_strCloudUrl = relay->cloudUrl();
        // The row starts with a Douyin shop, P1 and A1, but no Meituan token. Tests of one
        // platform rely on this to see that the other is left alone.
        QVERIFY(LocalSql::run("insert into stadium(id, name, poi_id, account_id, refreshMeituanTokenGroupId) "
                              "values(15, '星牌台球', 'P1', 'A1', 7)"));
        g_nRefreshMeituanTokenGroupId = 7;
        {
            QMutexLocker lock(&s_logMutex);
            s_log.clear();
        }
        previousHandler = qInstallMessageHandler(&keepLog);
    }

    void cleanup()
    {
        g_bMeituanAuthPolling = false;
        g_bDouyinAuthPolling = false;
        qInstallMessageHandler(previousHandler);
        // Jobs still running end within a pause.
        QTest::qWait(200);
        relay.reset();
        meituan.reset();
        dir.reset();
        SystemClock::release();
    }

    void meituanAuthorisationIsPolledStoredAndRevoked()
    {
        Orders orders;
        // The spy is attached before the authorisation starts, so the signal cannot be missed.
        QSignalSpy handed(&orders, &Orders::drivingGetAuthcodeChanged);
        // Three polls go unanswered and the fourth gets the grant. The 500 seconds over 30 days do
        // not reach another date: from 15:00 on 2026-12-15 the end falls on 2027-01-14.
        relay->armMeituan(grant("TOKEN-NEW-1", 30 * 86400 + 500), 3);
        QElapsedTimer clock;
        clock.start();
        const QJsonObject page = orders.getHttpAuth();
        QCOMPARE(page.value("status").toInt(), 200);
        const QUrl url(page.value("data").toString());
        const QString state = QUrlQuery(url).queryItemValue("state");
        // The state holds the stadium id 15 after "2_". The prefix has 13 characters, so a size
        // above 20 demands at least 8 more behind it.
        QVERIFY2(state.startsWith("2_15qtMeituan") && state.size() > 20, qPrintable(state));

        // The platform accepts the page's sign.
        QNetworkAccessManager manager;
        QNetworkReply *opened = manager.get(QNetworkRequest(url));
        QTRY_VERIFY(opened->isFinished());
        QCOMPARE(QJsonDocument::fromJson(opened->readAll()).object().value("code").toString(),
            QString("OP_SUCCESS"));
        delete opened;

        // A second page while polling: a fresh URL, the same state, no second job.
        QTest::qWait(1100);
        const QUrl again(orders.getHttpAuth().value("data").toString());
        QCOMPARE(QUrlQuery(again).queryItemValue("state"), state);

        QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, 15000);
        // Four polls have three pauses between them, each of at least 2 seconds.
        QVERIFY(clock.elapsed() >= 3 * 2000);
        QCOMPARE(relay->polls("/api/meituanlife/token_info"), 4);
        // A second job started by the second page would show here as extra polls or as a different
        // state.
        QCOMPARE(relay->statesSeen(), (QStringList { state, state, state, state }));
        QVERIFY(!g_bMeituanAuthPolling);
        QCOMPARE(handed.first().first().toJsonObject(),
            (QJsonObject { { "auth_sync", QJsonObject { { "sync", 1 } } } }));

        const QString end = SystemClock::today().addDays(30).toString("yyyy-MM-dd");
        // The remaining count equals the whole days of the grant, 30 here.
        QCOMPARE(stadium("token, refresh_token, bid, remain_refresh_count, timeoutDate"),
            "TOKEN-NEW-1|R-TOKEN-NEW-1|BIZ-11|30|" + end);
        QCOMPARE(g_strMeituanToken, QString("TOKEN-NEW-1"));
        QCOMPARE(g_strMeituanChainToken, QString("TOKEN-NEW-1"));
        QCOMPARE(g_strMeituanRefreshToken, QString("R-TOKEN-NEW-1"));
        QCOMPARE(g_strMeituanTimeoutDate, end);
        QVERIFY(queue().contains("update mirt_sync_stadium set token = 'TOKEN-NEW-1'"));

        // The chain group gets the binding in a POST body; no URL and no log line has the token.
        QCOMPARE(relay->relayedBinding().value("token"), QString("TOKEN-NEW-1"));
        QCOMPARE(relay->relayedBinding().value("refreshMeituanTokenGroupId"), QString("7"));
        QVERIFY(!relay->requests().join(' ').contains("TOKEN-NEW-1"));
        QVERIFY(!url.toString().contains("TOKEN"));
        QVERIFY2(!log().contains("TOKEN-NEW-1"), qPrintable(log()));

        // Douyin counts as bound through the P1 that init stored.
        QCOMPARE(orders.authorizationStatus(),
            (QJsonObject {
                { "meituan", 1 }, { "douyin", 1 }, { "status", 200 }, { "message", "查询成功" } }));

        // Revoked: the relay's result cleared, the row, the copies and the mirror follow.
        QCOMPARE(orders.revokeAuthorization(1).value("message").toString(), QString("解除授权成功"));
        QVERIFY(relay->requests().contains("/api/meituanlife/clear_token_info?state=" + state));
        // Only the Meituan columns are emptied and the count drops to 0; the Douyin shop P1 stays.
        QCOMPARE(stadium("token, refresh_token, bid, remain_refresh_count, timeoutDate, poi_id"),
            QString("|||0||P1"));
        QVERIFY(g_strMeituanToken.isEmpty() && g_strMeituanChainToken.isEmpty()
            && g_strMeituanRefreshToken.isEmpty());
        QVERIFY(queue().contains("update mirt_sync_stadium set open_shop_uuid = '',token = ''"));
        QCOMPARE(orders.authorizationStatus().value("meituan").toInt(), 0);

        // The next authorisation is a new one.
        relay->armMeituan(QJsonObject(), 0);
        const QUrl next(orders.getHttpAuth().value("data").toString());
        QVERIFY(QUrlQuery(next).queryItemValue("state") != state);
        // Ends the polling this last page started, so it does not run on into cleanup.
        orders.getHttpAuthClose();
    }

    void aCloseInThePauseStopsThePoll()
    {
        Orders orders;
        QSignalSpy handed(&orders, &Orders::drivingGetAuthcodeChanged);
        // Armed so that the second poll would deliver the token; a poll that survived the close
        // would therefore store TOKEN-LATE.
        relay->armMeituan(grant("TOKEN-LATE", 86400), 1);
        orders.getHttpAuth();
        QTRY_COMPARE(relay->polls("/api/meituanlife/token_info"), 1);
        // The first poll is done and the next is about 2 seconds away, so 300 ms lands inside the
        // pause. The 3 seconds after the close reach well past the moment the next poll was due.
        QTest::qWait(300);
        QCOMPARE(orders.getHttpAuthClose(), (QJsonObject { { "status", 200 }, { "message", "成功" } }));
        QTest::qWait(3000);
        QCOMPARE(relay->polls("/api/meituanlife/token_info"), 1);
        QCOMPARE(handed.count(), 0);
        QVERIFY(stadium("token").isEmpty());
        QVERIFY(g_strMeituanToken.isEmpty());
    }

    void douyinAuthorisationIsPolledAndStored()
    {
        Orders orders;
        QSignalSpy handed(&orders, &Orders::drivingGetAuthcodeChanged);
        relay->armDouyin(QJsonObject { { "poi_id", "P9" }, { "account_id", "A9" } }, 1);
        const QUrl page(orders.getDouyinHttpAuth().value("data").toString());
        const QString key = QUrlQuery(page).queryItemValue("out_shop_id");
        QVERIFY2(key.startsWith("15qtDouyin") && key.size() > 20, qPrintable(key));
        QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, 10000);
        // One poll without a result and one with it, both asking for the key from the page's
        // out_shop_id.
        QCOMPARE(relay->statesSeen(), (QStringList { key, key }));
        // The sync number tells the platforms apart, 1 for Meituan and 2 for Douyin, the same
        // numbers revokeAuthorization takes.
        QCOMPARE(handed.first().first().toJsonObject(),
            (QJsonObject { { "auth_sync", QJsonObject { { "sync", 2 } } } }));
        QVERIFY(!g_bDouyinAuthPolling);
        QCOMPARE(stadium("poi_id, account_id"), QString("P9|A9"));
        QCOMPARE(g_strDouyinPoiId, QString("P9"));
        QCOMPARE(g_strDouyinAccountId, QString("A9"));
        QVERIFY(queue().contains("update mirt_sync_stadium set poi_id = 'P9',account_id = 'A9'"));

        QCOMPARE(orders.revokeAuthorization(2).value("status").toInt(), 200);
        QVERIFY(relay->requests().contains("/api/douyinlife/clear_callback_data?key=" + key));
    }

    // The row under test always holds R-OLD. The platform either expects that token, expects
    // another one and refuses, or is replaced by a port that does not answer.
    void tokenRenewal_data()
    {
        QTest::addColumn<QString>("platformRefreshToken");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("renewed");
        QTest::newRow("renewed") << "R-OLD" << false << true;
        QTest::newRow("refused by the platform") << "R-OTHER" << false << false;
        QTest::newRow("no answer") << "R-OLD" << true << false;
    }

    void tokenRenewal()
    {
        QFETCH(QString, platformRefreshToken);
        QFETCH(bool, silent);
        QFETCH(bool, renewed);
        SilentPort port;
        QVERIFY(port.start());
        if (silent)
            dir->setConfig("MEITUAN", "apiUrl", port.apiUrl());
        // Keeps the row without an answer short.
        g_httpGetTimeoutMs = 1000;
        // The end date is two days after the pinned day. The row and the globals get the same old
        // values, so a renewal must change both.
        LocalSql::run(
            "update stadium set token = 'OLD', refresh_token = 'R-OLD', timeoutDate = '2026-12-17'");
        g_strMeituanToken = "OLD";
        g_strMeituanRefreshToken = "R-OLD";
        g_strMeituanTimeoutDate = "2026-12-17";
        meituan->setRefreshToken(platformRefreshToken);
        meituan->setNextGrant(grant("TOKEN-RENEWED", 20 * 86400));

        Orders orders;
        // The reply is an empty object in all three rows, so success or failure can only be read
        // from what was stored.
        QCOMPARE(orders.sessiontimeout(), QJsonObject());
        if (renewed) {
            // 20 days from 2026-12-15 give 2027-01-04.
            const QString end = SystemClock::today().addDays(20).toString("yyyy-MM-dd");
            QCOMPARE(meituan->lastFields().value("refreshToken"), QString("R-OLD"));
            QCOMPARE(stadium("token, refresh_token, timeoutDate"), "TOKEN-RENEWED|R-TOKEN-RENEWED|" + end);
            QCOMPARE(g_strMeituanToken, QString("TOKEN-RENEWED"));
            QCOMPARE(g_strMeituanTimeoutDate, end);
            QCOMPARE(relay->relayedBinding().value("token"), QString("TOKEN-RENEWED"));
        } else {
            // A failed renewal keeps the old binding whole and sends nothing to the chain group.
            QCOMPARE(stadium("token, refresh_token, timeoutDate"), QString("OLD|R-OLD|2026-12-17"));
            QCOMPARE(g_strMeituanToken, QString("OLD"));
            QVERIFY(relay->relayedBinding().isEmpty());
        }
        QVERIFY(!log().contains("R-OLD") && !log().contains("TOKEN-RENEWED"));
    }

    void authorizationStatus_data()
    {
        QTest::addColumn<int>("endDaysAgo"); // -1: no end date
        QTest::addColumn<QString>("poiId");
        QTest::addColumn<int>("meituan");
        QTest::addColumn<int>("douyin");
        // An end date one day past, 2026-12-14, still counts as bound, while eleven days past,
        // 2026-12-04, does not. Douyin follows poi_id alone in these rows.
        QTest::newRow("ends yesterday") << 1 << "P1" << 1 << 1;
        QTest::newRow("ended eleven days ago") << 11 << "P1" << 0 << 1;
        QTest::newRow("never bound") << -1 << "" << 0 << 0;
    }

    void authorizationStatus()
    {
        QFETCH(int, endDaysAgo);
        QFETCH(QString, poiId);
        QFETCH(int, meituan);
        QFETCH(int, douyin);
        // A negative count stores an empty end date instead of a day in the future.
        const QString end
            = endDaysAgo < 0 ? QString() : SystemClock::today().addDays(-endDaysAgo).toString("yyyy-MM-dd");
        LocalSql::run("update stadium set timeoutDate = '" + end + "', poi_id = '" + poiId + "'");
        const QJsonObject status = Orders().authorizationStatus();
        QCOMPARE(status.value("meituan").toInt(), meituan);
        QCOMPARE(status.value("douyin").toInt(), douyin);
    }

    void shopsAndRequestsTheBindingOwns()
    {
        Orders orders;
        QCOMPARE(orders.setShop("P77"), (QJsonObject { { "message", "认领成功" }, { "status", 200 } }));
        QCOMPARE(stadium("poi_id"), QString("P77"));
        QCOMPARE(g_strDouyinPoiId, QString("P77"));
        QVERIFY(queue().contains("update mirt_sync_stadium set poi_id = 'P77'"));

        // A statement sent with the sync request is never run.
        const QJsonObject reply
            = orders.getAuthcode(QJsonObject { { "sql", "update stadium set name = 'x'" } });
        QCOMPARE(reply, (QJsonObject { { "status", 400 }, { "message", "同步失败" } }));
        QCOMPARE(stadium("name"), QString("星牌台球"));

        // 3 is neither platform, so the call is refused; the Douyin revocation after it still
        // finds its binding to clear.
        QCOMPARE(
            orders.revokeAuthorization(3), (QJsonObject { { "status", 400 }, { "message", "传参失败" } }));
        QCOMPARE(orders.revokeAuthorization(2).value("status").toInt(), 200);
        // Shop and account are emptied, while the group id 7 is not part of the Douyin binding and
        // stays.
        QCOMPARE(stadium("poi_id, account_id, refreshMeituanTokenGroupId"), QString("||7"));
        QVERIFY(g_strDouyinPoiId.isEmpty() && g_strDouyinAccountId.isEmpty());
    }
};

// Creates the application object whose event loop serves the network replies during the waits. The
// class with Q_OBJECT is defined in a .cpp, so its moc output has to be included after it.
QTEST_MAIN(PlatformBindingTest)
#include "PlatformBindingTest.moc"
