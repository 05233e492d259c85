#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/TestAppDir.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000061");
const QString kSecret = QStringLiteral("Typing-0wner-pass");
// The program runs on this moment (local time, Asia/Shanghai) for the whole test.
const QString kPinned = QStringLiteral("2024-05-22 15:00:00");

// What the cashier types, the amount it is, and the table whose bill comes to it.
struct Amount {
    const char *typed;
    const char *amount;
    int table;
};
const Amount kAmounts[] = {
    {"36", "36.00", 1}, {"12", "12.00", 2}, {"0.5", "0.50", 3}, {"12.30", "12.30", 4}, {"1000", "1000.00", 5},
};

QString pay(const QString &selector)
{
    return QStringLiteral(".table-panel .checkout-pay ") + selector;
}

QString text(const QString &selector)
{
    return QStringLiteral("document.querySelector(%1).textContent.trim()").arg(quoted(selector));
}

QString fieldValue(const QString &selector)
{
    return QStringLiteral("document.querySelector(%1).value").arg(quoted(selector));
}

} // namespace

// Amounts typed key by key, as the cashier types them, into the charge form's hourly price and
// into the cash line of a table's payment: the field shows the keys as typed until it is left,
// then the amount with two decimals; the stored price, the payment's figures and the payment row
// are that amount. The payment view beside the cash line says what its figures cover. Factors
// (the whole-bill, table type and table discounts) and the erase are typed the same way and show
// what is applied once left. Screenshots "money-typing-*.png" go to $TAV_SCREENSHOT_DIR when it is
// set.
class MoneyTypingPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void chargeFormPrice_data() { amounts(); }
    void chargeFormPrice();
    void checkoutFigures_data();
    void checkoutFigures();
    void cashLine_data() { amounts(); }
    void cashLine();
    void tableDiscounts_data();
    void tableDiscounts();

private:
    void amounts();
    QString value(const QString &sql) { return storedRows(m_venue.db(), sql).join(QLatin1Char(',')); }

    PageVenue m_venue {kOwner, kSecret};
    DevToolsPage &m_page = m_venue.page();
};

void MoneyTypingPageTest::amounts()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<int>("table");
    for (const Amount &a : kAmounts)
        QTest::newRow(a.typed) << QString::fromLatin1(a.typed) << QString::fromLatin1(a.amount) << a.table;
}

// Tables 1 to 5 in play since 14:00, each at an hourly price of one of the amounts, so that its
// bill comes to that amount at 15:00.
void MoneyTypingPageTest::initTestCase()
{
    const auto seed = [] {
        QStringList settings, rules, settingCopies, ruleCopies, tables, orders, records;
        for (const Amount &a : kAmounts) {
            const int n = a.table;
            const QString price = QString::fromLatin1(a.amount);
            settings << QStringLiteral("(%1, '每小时%2', 1, 0, 1, 1, 1, 0)").arg(n).arg(price);
            rules << QStringLiteral("(%1, %1, 0, 0, %2, 0)").arg(n).arg(price);
            settingCopies << QStringLiteral("(%1, %2, '每小时%3', 1, 0, 1, 1, 1, 0)").arg(10 + n).arg(n).arg(price);
            ruleCopies << QStringLiteral("(%1, %1, %1, %2, 0, 0, %3, 0)").arg(n).arg(10 + n).arg(price);
            tables << QStringLiteral("(%1, %1, 1, 1, 1, %1, 1, 1, %1)").arg(n);
            orders << QStringLiteral("(%1, 1, 6, 0)").arg(500 + n);
            records << QStringLiteral("(%1, 0, %2, %2, %3, %2, %4, '2024-05-22 14:00:00', '2024-05-22 14:00:00', 0, "
                                      "%5, %5, %5, 0, 0, 0, 0, %5, 0, 0, 0, 0, '收银', 1)")
                           .arg(50 + n)
                           .arg(n)
                           .arg(500 + n)
                           .arg(10 + n)
                           .arg(price);
        }
        return LocalSql::runAll({
            "insert into chargeSetting (id, name, mode_id, starting_time, exceed_type, member_card_deduct, "
            "member_card_discount, serve) values "
                + settings.join(','),
            "insert into chargeRule (id, set_id, start_time, end_time, price, section_time) values " + rules.join(','),
            "insert into chargeSetting_copy1 (setting_id, id, name, mode_id, starting_time, exceed_type, "
            "member_card_deduct, member_card_discount, serve) values "
                + settingCopies.join(','),
            "insert into chargeRule_copy1 (setting_ids, id, set_id, setting_id, start_time, end_time, price, "
            "section_time) values "
                + ruleCopies.join(','),
            "insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
            "(1, '中式八球', 1, '1', 1, 1)",
            "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, discount, "
            "comChannel, comNumber) values "
                + tables.join(','),
            "insert into orders (id, type, status, source) values " + orders.join(','),
            "update admin set eraseMaxLimit = 1",
            "insert into billingRecord (id, type, number, poolNumber, order_id, charge_id, setting_id, start, "
            "timer, stop_billing_second, site_use_fee, original_price, origin_billing_price, serve_price, "
            "buy_fee, comm, origin_buy_fee, price, user_id, member_id, member_type, is_pay, start_admin_id, "
            "discount) values "
                + records.join(','),
        });
    };
    QVERIFY2(m_venue.startPinned(kPinned, seed, [](TestAppDir &dir) { dir.setConfig("TIMER", "billingTimer", 36000); }),
        qPrintable(m_venue.errorText()));
}

void MoneyTypingPageTest::cleanupTestCase()
{
    m_venue.stop();
}

// A new hourly charge setting whose price is typed: the stored rule holds the amount typed.
void MoneyTypingPageTest::chargeFormPrice()
{
    QFETCH(QString, typed);
    QFETCH(QString, amount);
    const QString name = QStringLiteral("键入") + typed;
    const QString price = QStringLiteral(".charge-form .charge-form-price input");

    if (!m_page.evaluate(QStringLiteral("location.hash === '#/setUp'")).toBool())
        QVERIFY(m_venue.openScreen(QStringLiteral("setUp")));
    QVERIFY(m_page.waitUntil(showTab(QStringLiteral("计费方式"))));
    QVERIFY(m_page.waitUntil(click(".charge-add")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.charge-form .charge-form-name input')")));
    QVERIFY(m_page.evaluate(typeInto(".charge-form .charge-form-name input", name)).toBool());

    // While the keys come, the field shows them as they are.
    QVERIFY(Keyboard::typeKeys(m_page, price, typed, false));
    QCOMPARE(m_page.evaluate(fieldValue(price)).toString(), typed);
    QVERIFY(Keyboard::pressKey(QStringLiteral("Tab")));
    QVERIFY(m_page.waitUntil(fieldValue(price) + QStringLiteral(" === %1").arg(quoted(amount))));
    if (typed == QLatin1String("12.30"))
        QVERIFY(m_venue.shoot(QStringLiteral("money-typing-charge-form.png")));

    QVERIFY(m_page.evaluate(click(".charge-form .charge-form-save")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("添加成功")));
    QCOMPARE(value(QStringLiteral("select printf('%.2f', r.price) from chargeRule r join chargeSetting s on "
                                  "s.id = r.set_id where s.name = %1 and s.is_del = 0")
                       .arg(quoted(name).replace('"', '\''))),
        amount);
}

void MoneyTypingPageTest::checkoutFigures_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("still");
    QTest::addColumn<QString>("warning");
    // Table 1's bill is 36.00; the owner may erase up to 1.00.
    const QString eraseCapped = QStringLiteral("抹零最多 ¥1.00，已按 ¥1.00 抹零");
    struct Row
    {
        const char *name, *field, *typed, *shown, *still;
        QString warning;
    };
    const Row table[] = {
        { "discount 0.8", "figures-entire", "0.8", "0.80", "28.80", {} },
        { "discount 0.85", "figures-entire", "0.85", "0.85", "30.60", {} },
        { "discount 1000", "figures-entire", "1000", "1.00", "36.00", {} },
        { "discount 0", "figures-entire", "0", "1.00", "36.00", QStringLiteral("不能小于 0.01") },
        { "erase 0.5", "figures-erase", "0.5", "0.50", "35.50", {} },
        { "erase 12.30", "figures-erase", "12.30", "1.00", "35.00", eraseCapped },
        { "erase 1000", "figures-erase", "1000", "1.00", "35.00", eraseCapped },
    };
    for (const Row &r : table)
        QTest::newRow(r.name) << QString::fromLatin1(r.field) << QString::fromLatin1(r.typed)
                              << QString::fromLatin1(r.shown) << QString::fromLatin1(r.still) << r.warning;
}

// The whole-bill discount and the erase typed key by key on table 1's checkout: the field keeps
// the keys until it is left, then shows what the bill is counted with (a discount above 1 is none,
// one below 0.01 is refused with the least named, an erase above the cashier's limit is the limit,
// said in a warning); the cash line follows.
void MoneyTypingPageTest::checkoutFigures()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, still);
    QFETCH(QString, warning);
    const QString input = QStringLiteral(".table-panel .checkout-figures .%1 input").arg(field);
    const QString stillPay = text(".table-panel .checkout-figures .figures-still-pay");

    if (!m_page.evaluate(QStringLiteral("location.hash === '#/trade'")).toBool())
        QVERIFY(m_venue.openTradeBoard(5));
    m_page.evaluate(closeTablePanel());
    QVERIFY(m_page.waitUntil(tableCard(1) + QStringLiteral(".click() === undefined")));
    QVERIFY(m_page.waitUntil(stillPay + QStringLiteral(" === '¥36.00'")));

    QVERIFY(Keyboard::typeKeys(m_page, input, typed, false));
    QCOMPARE(m_page.evaluate(fieldValue(input)).toString(), typed);
    QVERIFY(Keyboard::pressKey(QStringLiteral("Tab")));
    if (!warning.isEmpty())
        QVERIFY(m_page.waitUntil(messageShows(warning)));
    QVERIFY(m_page.waitUntil(fieldValue(input) + QStringLiteral(" === %1").arg(quoted(shown))));
    QVERIFY(m_page.waitUntil(stillPay + QStringLiteral(" === %1").arg(quoted("¥" + still))));
    QVERIFY(m_page.waitUntil(text(pay(".pay-still")) + QStringLiteral(" === %1").arg(quoted("¥" + still))));
    QVERIFY(m_page.waitUntil(
        fieldValue(pay(".pay-line .pay-money input")) + QStringLiteral(" === %1").arg(quoted(still))));
    if (typed == QLatin1String("0.85"))
        QVERIFY(m_venue.shoot(QStringLiteral("money-typing-entire-discount.png")));
    if (typed == QLatin1String("12.30"))
        QVERIFY(m_venue.shoot(QStringLiteral("money-typing-erase-limit.png")));
}

// The table's bill comes to the amount; the cash line typed over with it leaves nothing short or
// over, and the checkout books one cash payment of exactly the amount.
void MoneyTypingPageTest::cashLine()
{
    QFETCH(QString, typed);
    QFETCH(QString, amount);
    QFETCH(int, table);
    const QString line = pay(".pay-line .pay-money input");
    const QString record = QString::number(50 + table);

    if (!m_page.evaluate(QStringLiteral("location.hash === '#/trade'")).toBool())
        QVERIFY(m_venue.openTradeBoard(5));
    m_page.evaluate(closeTablePanel());
    QVERIFY(m_page.waitUntil(tableCard(table) + QStringLiteral(".click() === undefined")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector(%1)").arg(quoted(pay(".pay-settle")))));
    QVERIFY(m_page.waitUntil(text(pay(".pay-still")) + QStringLiteral(" === %1").arg(quoted("¥" + amount))));
    // The payment view beside it says what its lower figures cover.
    QVERIFY(m_page.waitUntil(text(".table-panel .prepayments .view-covers") + QStringLiteral(".includes('不含助教')")));

    QVERIFY(Keyboard::typeKeys(m_page, line, typed, false));
    QCOMPARE(m_page.evaluate(fieldValue(line)).toString(), typed);
    QVERIFY(m_page.waitUntil(text(pay(".pay-total")) + QStringLiteral(" === %1").arg(quoted("¥" + amount))));
    QVERIFY(Keyboard::pressKey(QStringLiteral("Tab")));
    QVERIFY(m_page.waitUntil(fieldValue(line) + QStringLiteral(" === %1").arg(quoted(amount))));
    QVERIFY(!m_page.evaluate(QStringLiteral("!!document.querySelector(%1)").arg(quoted(pay(".pay-difference")))).toBool());
    if (typed == QLatin1String("12"))
        QVERIFY(m_venue.shoot(QStringLiteral("money-typing-cash-line.png")));

    const QString button = pay(".pay-settle");
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector(%1).disabled").arg(quoted(button))));
    QVERIFY(m_page.evaluate(click(button)).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("结账成功")));
    QCOMPARE(value("select pay_type || ':' || printf('%.2f', money) from payRecord where billing_record_id = " + record),
        QStringLiteral("3:") + amount);
    QCOMPARE(value(QStringLiteral("select is_pay || '/' || printf('%.2f', already_pay_price) from billingRecord "
                                  "where id = %1").arg(record)),
        QStringLiteral("1/") + amount);
}

void MoneyTypingPageTest::tableDiscounts_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // Typed, and the factor stored, no more than 1.
    const char *const typedShown[][2]
        = { { "0.8", "0.800" }, { "0.85", "0.850" }, { "12.30", "1.000" }, { "1000", "1.000" } };
    for (const char *form : { "type", "table" })
        for (const auto &t : typedShown)
            QTest::addRow("%s %s", form, t[0])
                << QString::fromLatin1(form) << QString::fromLatin1(t[0]) << QString::fromLatin1(t[1]);
}

// The table type's and the table's discount typed key by key: kept as typed until left, then
// the factor stored, no more than 1.
void MoneyTypingPageTest::tableDiscounts()
{
    QFETCH(QString, form);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    const bool type = form == QLatin1String("type");
    const QString input = type ? QStringLiteral(".type-form .type-form-discount input")
                               : QStringLiteral(".table-form .table-form-discount input");

    if (!m_page.evaluate(QStringLiteral("location.hash === '#/setUp'")).toBool())
        QVERIFY(m_venue.openScreen(QStringLiteral("setUp")));
    QVERIFY(m_page.waitUntil(showTab(QStringLiteral("桌台"))));
    if (type) {
        QVERIFY(m_page.waitUntil(click(".type-table .type-edit")));
    } else {
        QVERIFY(m_page.waitUntil(click(".type-table .type-tables")));
        QVERIFY(m_page.waitUntil(clickInRow(".pool-table .pool-row", "1号台", ".pool-edit")));
        QVERIFY(m_page.waitUntil(
            QStringLiteral("document.querySelector('.table-form .table-form-number input')?.value === '1'")));
    }
    // The form's modal has come in.
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector(%1)?.offsetParent != null").arg(quoted(input))));
    QTest::qWait(500);

    QVERIFY(Keyboard::typeKeys(m_page, input, typed, false));
    QCOMPARE(m_page.evaluate(fieldValue(input)).toString(), typed);
    QVERIFY(Keyboard::pressKey(QStringLiteral("Tab")));
    QVERIFY(m_page.waitUntil(fieldValue(input) + QStringLiteral(" === %1").arg(quoted(shown))));
    if (typed == QLatin1String("0.85"))
        QVERIFY(m_venue.shoot(QStringLiteral("money-typing-%1-discount.png").arg(form)));

    QVERIFY(m_page.evaluate(click(type ? ".type-form .type-form-save" : ".table-form .table-form-save"))
                .toBool());
    QVERIFY(m_page.waitUntil(messageShows(type ? QStringLiteral("修改成功") : QStringLiteral("修改成功！"))));
    QVERIFY(m_page.waitUntil(QStringLiteral("!(%1)").arg(messageShows(QStringLiteral("修改成功")))));
    QCOMPARE(value(type ? QStringLiteral("select printf('%.3f', discount) from poolTableType where id = 1")
                        : QStringLiteral("select printf('%.3f', discount) from poolTable where id = 1")),
        shown);
}

QTEST_MAIN(MoneyTypingPageTest)
#include "MoneyTypingPageTest.moc"
