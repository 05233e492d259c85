#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/TestAppDir.h"
#include "tests/bridge/orders/OrderFixture.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000057");
const QString kSecret = QStringLiteral("Edits-0wner-pass");
const QString kPinned = QStringLiteral("2026-12-14 23:55:00");

QString textIs(const QString &selector, const QString &text)
{
    return QStringLiteral("(document.querySelector(%1) || {}).textContent?.trim() === %2")
        .arg(quoted(selector), quoted(text));
}

QString present(const QString &selector)
{
    return QStringLiteral("!!document.querySelector(%1)").arg(quoted(selector));
}

// The dialog of the given class is open on the screen.
QString dialogOpen(const QString &className)
{
    return QStringLiteral("!!document.querySelector('.%1 .ivu-modal')?.offsetParent").arg(className);
}

QString choosePayType(const QString &label)
{
    return QStringLiteral(
        "(() => { const w = [...document.querySelectorAll('.pay-type-dialog .pay-type-choice')]"
        ".find((x) => x.textContent.includes(%1)); const i = w && w.querySelector('input');"
        " if (!i) return false; i.click(); return true })()")
        .arg(quoted(label));
}

} // namespace

// Corrections from an order's detail in the real program, over a venue's orders of every kind
// (OrderFixture): the remark of a goods order, the pay type of its counter payment (an online
// payment offers none), and a temporary order kept as a parked one. Each is checked in the
// program's database; the screenshot "order-edits.png" goes to $TAV_SCREENSHOT_DIR.
class OrderEditsPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void remark();
    void payType();
    void temporaryKept();

private:
    bool openOrder(int id);
    QString value(const QString &sql) { return storedRows(m_venue.db(), sql).join(QLatin1Char(',')); }

    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

void OrderEditsPageTest::initTestCase()
{
    const auto seed = [] {
        QStringList rows = OrderFixture::seed();
        rows.removeFirst(); // the venue row is the registration's own
        rows << "update stadium set openTime = '10', closeTime = '2'";
        return LocalSql::runAll(rows);
    };
    QVERIFY2(m_venue.startPinned(kPinned, seed), qPrintable(m_venue.errorText()));
}

void OrderEditsPageTest::cleanupTestCase()
{
    m_venue.stop();
}

bool OrderEditsPageTest::openOrder(int id)
{
    return m_page.evaluate(QStringLiteral("(location.hash = '#/orderinfo?id=%1') !== ''").arg(id)).toBool()
        && m_page.waitUntil(
            QStringLiteral("document.querySelector('.order-info')?.dataset.orderId === '%1'").arg(id))
        && m_page.waitUntil(present(".order-info .info-status"));
}

// Goods order 2 gets a remark, typed with a quote; it is shown and stored as typed.
void OrderEditsPageTest::remark()
{
    QVERIFY(openOrder(2));
    QVERIFY(m_page.waitUntil(textIs(".info-remark .remark-text", "无")));
    QVERIFY(m_page.waitUntil(click(".info-remark .remark-edit")));
    QVERIFY(m_page.waitUntil(dialogOpen("remark-dialog")));
    QVERIFY(m_page
                .evaluate(
                    typeInto(".remark-dialog .remark-input textarea", QStringLiteral("顾客O'Brien自带球杆")))
                .toBool());
    QVERIFY(m_page.evaluate(click(".remark-dialog .remark-save")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("修改成功！")));
    QVERIFY(m_page.waitUntil(textIs(".info-remark .remark-text", "顾客O'Brien自带球杆")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!") + dialogOpen("remark-dialog")));
    QCOMPARE(value("select remark from orders where id = 2"), QStringLiteral("顾客O'Brien自带球杆"));
}

// Goods order 2 was paid 36.00 by WeChat at the counter: booked as cash instead, the amount as it
// was. Assistant order 6, paid online, offers no change.
void OrderEditsPageTest::payType()
{
    QVERIFY(openOrder(2));
    QVERIFY(m_page.waitUntil(rowShows(".info-payments .ivu-table-tbody tr", { "微信", "36.00" })));
    QVERIFY(m_page.waitUntil(clickInRow(".info-payments .ivu-table-tbody tr", "36.00", ".pay-type-edit")));
    QVERIFY(m_page.waitUntil(dialogOpen("pay-type-dialog")));
    QVERIFY(m_page.waitUntil(choosePayType(QStringLiteral("现金"))));
    QVERIFY(m_venue.shoot(QStringLiteral("order-edits.png")));
    QVERIFY(m_page.evaluate(click(".pay-type-dialog .pay-type-save")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("修改成功！")));
    QVERIFY(m_page.waitUntil(rowShows(".info-payments .ivu-table-tbody tr", { "现金", "36.00" })));
    QCOMPARE(value("select pay_type || '|' || money from payRecord where id = 3"), QStringLiteral("3|36.0"));
    QCOMPARE(
        value("select pay_type from payRecord where id <> 3 order by id"), QStringLiteral("3,1,3,2,3,5,3,4"));

    QVERIFY(openOrder(6));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelectorAll('.info-payments .ivu-table-tbody tr').length === 1")));
    QVERIFY(!m_page.evaluate(present(".info-payments .pay-type-edit")).toBool());
}

// Temporary goods order 12 is kept as a parked order; a paid order offers no such step.
void OrderEditsPageTest::temporaryKept()
{
    QVERIFY(openOrder(2));
    QVERIFY(!m_page.evaluate(present(".order-info .info-park")).toBool());

    // The start-up removes temporary orders left unpaid: this one is made while the program runs.
    QVERIFY(runStored(m_venue.db(),
        { QStringLiteral("insert or replace into orders (id,trade_no,type,status,is_free,is_temporary,pending,"
                         "order_price,pay_price,erase_price,comm,the_member_discount,pay_time,update_time,"
                         "order_time,user_id,member_id,admin_name,billing_id) values (12,'T012',2,0,0,1,0,10,0,"
                         "0,10,0,null,'2026-12-14 23:00:00','2026-12-14 23:00:00',0,0,'前台小王',0)") }));
    QVERIFY(openOrder(12));
    QVERIFY(m_page.waitUntil(present(".order-info .info-park")));
    QVERIFY(m_page.evaluate(click(".order-info .info-park")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("挂单成功")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!") + present(".order-info .info-park")));
    QCOMPARE(value("select is_temporary || '|' || pending || '|' || status from orders where id = 12"),
        QStringLiteral("0|1|0"));
}

QTEST_MAIN(OrderEditsPageTest)
#include "OrderEditsPageTest.moc"
