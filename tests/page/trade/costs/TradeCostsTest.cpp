#include "app/state/globals.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/TestAppDir.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000026");
const QString kSecret = QStringLiteral("Costs-0wner-pass");
// The program runs on this moment (local time, Asia/Shanghai) for the whole test.
const QString kPinned = QStringLiteral("2024-05-22 15:00:00");

QString entry(int id)
{
    return QStringLiteral("document.querySelector(\".table-panel .panel-entry[data-id='%1']\")").arg(id);
}

} // namespace

// The costs of the open sessions on the trade screen, in the real program on a pinned clock:
// each session's table fee, service fee, commodities, bound card and total as decimal text after
// the pass that start-up runs; a purchase written meanwhile shows only after the refresh of its
// session ("countDownss") has the cost pass price it again, in its panel, on the board and in
// the stored row; another session stays as it was; a paused session is refused. Screenshot
// "trade-costs.png" goes to $TAV_SCREENSHOT_DIR when it is set.
class TradeCostsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void costsOfTheStartUpPass();
    void refreshReprices();
    void pausedSessionRefused();
    void panelShowsTheFeeTheCheckoutCharges();

private:
    bool seed();
    bool openPanel(int table, int record);
    QString figure(int record, const char *cls);
    bool write(const QString &sql);

    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

// Three sessions whose stored costs are a pass behind: table 1 in play since 13:00 (two hours at
// 30 an hour) with two colas cards may pay and a pack of cigarettes they may not; table 2 in play
// since 14:00 with a stored-value card bound; table 3 paused since 14:40. The cost timer is set
// far out: only start-up and the refresh price.
bool TradeCostsTest::seed()
{
    const QStringList seed {
        "insert into chargeSetting (id, name, mode_id, starting_time, exceed_type, member_card_deduct, "
        "member_card_discount, serve) values (1, '标准计费', 1, 0, 1, 1, 1, 0)",
        "insert into chargeRule (id, set_id, start_time, end_time, price, section_time) values (1, 1, 0, 0, "
        "30, 0)",
        "insert into chargeSetting_copy1 (setting_id, id, name, mode_id, starting_time, exceed_type, "
        "member_card_deduct, member_card_discount, serve) values (11, 1, '标准计费', 1, 0, 1, 1, 1, 0)",
        "insert into chargeRule_copy1 (setting_ids, id, set_id, setting_id, start_time, end_time, price, "
        "section_time) "
        "values (1, 1, 1, 11, 0, 0, 30, 0)",
        "insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
        "(1, '中式八球', 1, '1', 1, 1)",
        "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, discount, "
        "comChannel, "
        "comNumber) values (1, 1, 1, 1, 1, 1, 1, 1, 1), (2, 2, 1, 1, 1, 1, 1, 1, 2), (3, 3, 1, 1, 1, 1, 1, "
        "1, 3)",
        "insert into orders (id, type, status, source) values (400, 1, 0, 0), (401, 1, 0, 0), (402, 1, 0, 0)",
        "insert into billingRecord (id, type, number, poolNumber, order_id, charge_id, setting_id, start, "
        "timer, "
        "stop_billing_second, site_use_fee, original_price, origin_billing_price, serve_price, buy_fee, "
        "comm, "
        "origin_buy_fee, price, user_id, member_id, member_type, is_pay, start_admin_id) values "
        "(40, 0, 1, 1, 400, 1, 11, '2024-05-22 13:00:00', '2024-05-22 14:30:00', 0, 45, 45, 45, 0, 0, 0, 0, "
        "45, "
        "0, 0, 0, 0, '收银'), "
        "(41, 0, 2, 2, 401, 1, 11, '2024-05-22 14:00:00', '2024-05-22 14:30:00', 0, 12.34, 15, 15, 0, 0, 0, "
        "0, 12.34, "
        "1, 1, 1, 0, '收银'), "
        "(42, 4, 3, 3, 402, 1, 11, '2024-05-22 14:00:00', '2024-05-22 14:40:00', 0, 20, 20, 20, 0, 0, 0, 0, "
        "20, "
        "0, 0, 0, 0, '收银')",
        "insert into commodity (id, name, price, member_price, interior_price, allow_mumber_card_pay, units) "
        "values "
        "(1, '可乐', 5, 5, 3, 1, 1), (2, '香烟', 25, 25, 20, 0, 1), (3, '红牛', 8, 8, 6, 1, 1)",
        "insert into userBuyRecord (id, billing_record_id, order_id, commodity_id, commodity_name, number, "
        "unit_price, "
        "total_price, org_unit_price, buy_unit_price, is_pay, is_refund, set_meal_in_out, buy_time, "
        "specification, "
        "attribute) values (70, 40, 400, 1, '可乐', 2, 5, 10, 5, 5, 0, 0, 0, '2024-05-22 13:30:00', '', ''), "
        "(71, 40, 400, 2, '香烟', 1, 25, 25, 25, 25, 0, 0, 0, '2024-05-22 14:00:00', '', '')",
        "insert into user (id, name, tel) values (1, '张三', '13900000001')",
        "insert into userMemberLevel (id, name, play_discount, play_status, serve_discount, serve_status) "
        "values "
        "(1, '金卡', 0.8, 1, 1, 0)",
        "insert into userMember (id, user_id, type, status, balance, give_balance, level_id) values "
        "(1, 1, 1, 1, 500, 0, 1)",
        "insert into memberBindingOrder (member_id, user_id, order_id, member_type, order_type, "
        "origin_stadium) values "
        "(1, 1, 401, 1, 1, 0)",
    };
    return LocalSql::runAll(seed);
}

void TradeCostsTest::initTestCase()
{
    QVERIFY2(m_venue.startPinned(kPinned, [this] { return seed(); },
                 [](TestAppDir &dir) { dir.setConfig("TIMER", "billingTimer", 36000); }),
        qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openTradeBoard(3));
}

void TradeCostsTest::cleanupTestCase()
{
    m_venue.stop();
}

bool TradeCostsTest::openPanel(int table, int record)
{
    m_page.evaluate(closeTablePanel());
    return m_page.waitUntil(tableCard(table) + QStringLiteral(".click() === undefined"))
        && m_page.waitUntil(QStringLiteral("!!") + entry(record));
}

QString TradeCostsTest::figure(int record, const char *cls)
{
    return m_page
        .evaluate(entry(record)
            + QStringLiteral(".querySelector('.%1').textContent.trim()").arg(QLatin1String(cls)))
        .toString();
}

// A statement on the program's database over a connection of the test's own, as another
// terminal's sale would arrive.
bool TradeCostsTest::write(const QString &sql)
{
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        db.setDatabaseName(m_venue.db());
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (db.open()) {
            QSqlQuery q(db);
            done = q.exec(sql);
            if (!done)
                qWarning() << sql << q.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    return done;
}

// Start-up priced every open session at 15:00: table 1 two hours at 30; the detail's commodities
// hold both kinds, its total the fees together.
void TradeCostsTest::costsOfTheStartUpPass()
{
    QVERIFY(openPanel(1, 40));
    QCOMPARE(figure(40, "entry-site"), QStringLiteral("¥60.00"));
    QCOMPARE(figure(40, "entry-serve"), QStringLiteral("¥0.00"));
    QCOMPARE(figure(40, "entry-buy"), QStringLiteral("¥35.00"));
    QCOMPARE(figure(40, "entry-price"), QStringLiteral("¥95.00"));
    QVERIFY(!m_page.evaluate(entry(40) + QStringLiteral(".querySelector('.entry-card')")).toBool());
    QVERIFY(m_page.waitUntil(
        tableCard(1) + QStringLiteral(".querySelector('.card-price').textContent === '¥95.00'")));

    // Table 2: one hour at 30 with the card level's 0.8 on the table fee; the card's balance is
    // taken only at checkout.
    QVERIFY(openPanel(2, 41));
    QCOMPARE(figure(41, "entry-site"), QStringLiteral("¥24.00"));
    QCOMPARE(figure(41, "entry-card"), QStringLiteral("储值卡 余额¥500.00"));
    QCOMPARE(figure(41, "entry-buy"), QStringLiteral("¥0.00"));
    QCOMPARE(figure(41, "entry-price"), QStringLiteral("¥24.00"));
}

// A can of Red Bull for each of tables 1 and 2 arrives; the refresh of table 1's session prices
// it with its new purchase, table 2's session waits for its own pass.
void TradeCostsTest::refreshReprices()
{
    QVERIFY(write(
        "insert into userBuyRecord (id, billing_record_id, order_id, commodity_id, commodity_name, number, "
        "unit_price, total_price, org_unit_price, buy_unit_price, is_pay, is_refund, set_meal_in_out, "
        "buy_time, specification, attribute) values "
        "(72, 40, 400, 3, '红牛', 1, 8, 8, 8, 8, 0, 0, 0, '2024-05-22 14:55:00', '', ''), "
        "(73, 41, 401, 3, '红牛', 1, 8, 8, 8, 8, 0, 0, 0, '2024-05-22 14:55:00', '', '')"));
    QVERIFY(openPanel(1, 40));
    QCOMPARE(figure(40, "entry-buy"), QStringLiteral("¥35.00"));
    QVERIFY(
        m_page.evaluate(entry(40) + QStringLiteral(".querySelector('.entry-refresh').click() === undefined"))
            .toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("计费成功")));
    QVERIFY(m_page.waitUntil(
        entry(40) + QStringLiteral(".querySelector('.entry-buy').textContent === '¥43.00'")));
    QCOMPARE(figure(40, "entry-site"), QStringLiteral("¥60.00"));
    QCOMPARE(figure(40, "entry-serve"), QStringLiteral("¥0.00"));
    QCOMPARE(figure(40, "entry-price"), QStringLiteral("¥103.00"));
    QVERIFY(m_page.waitUntil(
        tableCard(1) + QStringLiteral(".querySelector('.card-price').textContent === '¥103.00'")));
    QVERIFY(m_venue.shoot(QStringLiteral("trade-costs.png")));

    // The cost columns as decimal text; the total leaves out what cards may not pay.
    QCOMPARE(storedRows(m_venue.db(),
                 "select printf('%.2f|%.2f|%.2f|%.2f|%.2f|%.2f', site_use_fee, original_price, serve_price, "
                 "buy_fee, "
                 "comm, price), timer from billingRecord where id = 40"),
        QStringList { QStringLiteral("60.00|60.00|0.00|18.00|25.00|78.00|2024-05-22 15:00:00") });

    QVERIFY(openPanel(2, 41));
    QCOMPARE(figure(41, "entry-buy"), QStringLiteral("¥0.00"));
}

// A paused session is not priced on request: the native refusal shows, the figures stay. Paused
// since 14:40, it was played 40 minutes, which the hourly rule charges as a full hour.
void TradeCostsTest::pausedSessionRefused()
{
    QVERIFY(openPanel(3, 42));
    QCOMPARE(figure(42, "entry-site"), QStringLiteral("¥30.00"));
    const QString stored = QStringLiteral("30.00|30.00|1200|2024-05-22 15:00:00");
    const char *sql
        = "select printf('%.2f|%.2f', site_use_fee, price), stop_billing_second, timer from billingRecord "
          "where id = 42";
    QCOMPARE(storedRows(m_venue.db(), sql), QStringList { stored });
    QVERIFY(
        m_page.evaluate(entry(42) + QStringLiteral(".querySelector('.entry-refresh').click() === undefined"))
            .toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("球桌已暂停")));
    QCOMPARE(figure(42, "entry-site"), QStringLiteral("¥30.00"));
    QCOMPARE(storedRows(m_venue.db(), sql), QStringList { stored });
}

// The panel is read with the fee of the last cost pass, the checkout beside it prices the session up
// to now: the top and 结账明细 come to show the one figure the checkout would charge (the top once
// kept the older one: 7.92 above, 8.64 below).
void TradeCostsTest::panelShowsTheFeeTheCheckoutCharges()
{
    QVERIFY(write("update billingRecord set site_use_fee = 52.5, original_price = 52.5 where id = 40"));
    QVERIFY(openPanel(1, 40));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("(document.querySelector('.table-panel .kind-poolTable .kind-actual') || {})"
                       ".textContent === '60.00'")));
    QVERIFY(m_page.waitUntil(
        entry(40) + QStringLiteral(".querySelector('.entry-site').textContent === '¥60.00'")));
    QVERIFY(m_venue.shoot(QStringLiteral("trade-panel-one-fee.png")));
}

QTEST_MAIN(TradeCostsTest)
#include "TradeCostsTest.moc"
