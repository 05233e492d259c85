/*
 * Runs the network tab against a cloud whose answers the test sets itself. initTestCase supplies
 * the store list and opens the tab; joinAndLeave then joins store 8, checks the request the cloud
 * received, switches the cloud's reply to a refusal and tries to leave.
 */
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QJsonArray>
#include <QtTest>

using namespace PageScript;

// The network tab of the settings screen in the real program against the stand-in cloud: the
// main stores listed, joining one of them, leaving it refused by the cloud. The screenshot goes
// to $TAV_SCREENSHOT_DIR.
class NetworkPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_venue.start([] { return true; },
                     [this](TestAppDir &) {
                         // Set in the start callback, so the store is known to the cloud before
                         // the tab asks for its list.
                         m_venue.cloud().setMainStores(QJsonObject { { "status", 200 },
                             { "data", QJsonArray { QJsonObject { { "id", 8 }, { "name", QStringLiteral("一号总店") } } } } });
                     }),
            qPrintable(m_venue.errorText()));
        QVERIFY(m_venue.openScreen("setUp"));
        QVERIFY(m_page.waitUntil(showTab(QStringLiteral("连锁加盟"))));
        QVERIFY(m_page.waitUntil(rowShows(".network-stores .network-row", { "8", "一号总店" })));
    }
    void cleanupTestCase() { m_venue.stop(); }

    void joinAndLeave()
    {
        QVERIFY(m_page.waitUntil(clickInRow(".network-stores .network-row", "一号总店", ".network-join")));
        QVERIFY(m_venue.waitMessage(QStringLiteral("加盟申请成功")));
        // last() needs a non-empty list, which the success message just waited for ensures. The
        // numeric id 8 is sent as text.
        QCOMPARE(m_venue.cloud().chainEnrolmentCalls().last().value("type").toString(), QStringLiteral("1"));
        QCOMPARE(m_venue.cloud().chainEnrolmentCalls().last().value("main_store_id").toString(), QStringLiteral("8"));
        // Changed only after the join has succeeded, otherwise the join itself would be refused.
        m_venue.cloud().setChainEnrolmentReply(QJsonObject { { "status", 400 }, { "msg", QStringLiteral("总店未同意") } });
        QVERIFY(m_page.waitUntil(clickInRow(".network-stores .network-row", "一号总店", ".network-leave")));
        QVERIFY(m_venue.waitMessage(QStringLiteral("总店未同意")));
        QVERIFY(m_venue.shoot(QStringLiteral("setup-network.png")));
    }

private:
    PageVenue m_venue { QStringLiteral("13800000067"), QStringLiteral("Network-pass-67") };
    DevToolsPage &m_page = m_venue.page();
};

QTEST_MAIN(NetworkPageTest)
#include "NetworkPageTest.moc"
