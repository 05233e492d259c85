#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QtTest>

using namespace PageScript;

// Binding members to the venue's WeChat official account from the member list of the "会员"
// screen in the real program, against the stand-in cloud: the QR code, the scan, the direct
// binding of a follower of another venue, and the unbinding. The screenshot goes to
// $TAV_SCREENSHOT_DIR.
class VipWechatPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void scanBinds();
    void followerOfAnotherVenue();
    void unbinding();

private:
    QString db() const { return m_venue.db(); }
    QString openidOf(int id) const
    {
        return storedRows(db(), QStringLiteral("select coalesce(openid,'') from user where id = %1").arg(id)).value(0);
    }
    bool openBind(const QString &name);

    PageVenue m_venue { QStringLiteral("13800000019"), QStringLiteral("Vip-wechat-pass") };
    DevToolsPage &m_page = m_venue.page();
};

void VipWechatPageTest::initTestCase()
{
    const auto seed = [] {
        return LocalSql::runAll({
            "insert into user (id,name,tel,status,add_time,openid) values "
            "(12,'王芳','13911112222',1,'2026-12-01 10:00:00',''),"
            " (13,'李四','13933334444',1,'2026-12-01 10:00:00','')",
        });
    };
    QVERIFY2(m_venue.start(seed), qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openScreen("vip"));
    QVERIFY(m_page.waitUntil(showTab("会员与会员卡")));
    QVERIFY(m_page.waitUntil(choose(".vip-view", "会员")));
    QVERIFY(m_page.waitUntil(rowShows(".member-table .member-row", { "王芳", "绑定微信" })));
}

void VipWechatPageTest::cleanupTestCase()
{
    m_venue.stop();
}

bool VipWechatPageTest::openBind(const QString &name)
{
    return m_page.waitUntil(clickInRow(".member-table .member-row", name, ".member-bind"))
        && m_page.waitUntil(QStringLiteral("(() => { const w = document.querySelector('.wechat-bind');"
                                           " return !!w && getComputedStyle(w).display !== 'none' })()"));
}

void VipWechatPageTest::scanBinds()
{
    QVERIFY(openBind("王芳"));
    // The code of the member's scene, with a note of its validity.
    QVERIFY(m_page.waitUntil("(document.querySelector('.wechat-bind .bind-code') || {}).src?.startsWith('data:image/svg+xml;base64,')"));
    QVERIFY(m_page.waitUntil("document.querySelector('.wechat-bind .bind-note').textContent.includes('有效期10分钟')"));
    QVERIFY(m_venue.shoot("vip-wechat-bind.png"));
    QCOMPARE(openidOf(12), QString());

    // The member scans it: the polling hands the answer over and the openid is stored.
    m_venue.cloud().setWechatFollower("13911112222", "wx-wf", true);
    QVERIFY(m_page.waitUntil("(document.querySelector('.wechat-bind .bind-done') || {}).textContent === '绑定成功'"));
    QCOMPARE(openidOf(12), QStringLiteral("wx-wf"));
    QVERIFY(m_page.waitUntil(click(".wechat-bind .ivu-modal-close")));
    QVERIFY(m_page.waitUntil(rowShows(".member-table .member-row", { "王芳", "已绑定" })));
    // The member is told through the cloud.
    const auto told = [this] {
        for (const QJsonObject &n : m_venue.cloud().wechatNotices())
            if (n.value("path").toString() == QStringLiteral("send_member_bind_msg"))
                return n.value("fields").toObject().value("keyword3").toString();
        return QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(told(), QStringLiteral("王芳"), 15000);
}

void VipWechatPageTest::followerOfAnotherVenue()
{
    m_venue.cloud().setWechatFollower("13933334444", "wx-ls", false);
    QVERIFY(openBind("李四"));
    QVERIFY(m_page.waitUntil(click(".wechat-bind .bind-here")));
    QVERIFY(m_page.waitUntil("(document.querySelector('.wechat-bind .bind-done') || {}).textContent === '绑定成功'"));
    QCOMPARE(openidOf(13), QStringLiteral("wx-ls"));
    QVERIFY(m_page.waitUntil(click(".wechat-bind .ivu-modal-close")));
    QVERIFY(m_page.waitUntil(rowShows(".member-table .member-row", { "李四", "已绑定" })));
}

void VipWechatPageTest::unbinding()
{
    QVERIFY(m_page.waitUntil(clickInRow(".member-table .member-row", "王芳", ".member-unbind")));
    QVERIFY(m_page.waitUntil(confirmShown("确定解除会员“王芳”的微信绑定吗？")));
    QVERIFY(m_page.waitUntil(rowShows(".member-table .member-row", { "王芳", "绑定微信" })));
    QCOMPARE(openidOf(12), QString());
    QCOMPARE(openidOf(13), QStringLiteral("wx-ls"));
}

QTEST_MAIN(VipWechatPageTest)
#include "VipWechatPageTest.moc"
