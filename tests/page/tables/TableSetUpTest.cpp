#include "app/state/globals.h"
#include "db/Database.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/TestAppDir.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000003");
const QString kSecret = QStringLiteral("Table-0wner-pass");

} // namespace

// The settings screen's tables tab in the real program: a table type made with a series of
// tables through the form, listed with its count and area; a table changed, a duplicate number
// refused with the native side's message; an after-checkout switch; smart screens released, one
// refused while its table is in use. Screenshots go to $TAV_SCREENSHOT_DIR when it is set.
class TableSetUpTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void typeWithTablesThroughTheForm();
    void tableEditAndRefusal();
    void smartScreensReleased();

private:
    bool seed();
    QString db() const { return m_venue.db(); }

    PageVenue m_venue {kOwner, kSecret};
    DevToolsPage &m_page = m_venue.page();
    QString m_typeId;
};

// The rows the tab works with: two charge settings, a table type with two tables on smart screens
// (one in use), and two commodity areas besides the default one.
bool TableSetUpTest::seed()
{
    return LocalSql::run(
              "insert into chargeSetting (id, name, mode_id, exceed_type) values (1, '标准计费', 1, 1),"
              " (2, '夜场计费', 1, 1)")
        && LocalSql::run("insert into chargeRule (set_id, start_time, end_time, price, section_time) "
                         "values (1, 0, 0, 30, 1), (2, 0, 0, 45, 1)")
        && LocalSql::run(
            "insert into poolTableType (id, name, default_set, else_choose_set, discount, type, weight) "
            "values (1, '中式八球', 1, '1', 1, 1, 1)")
        && LocalSql::run(
            "insert into poolTable (number, pool_table_type_id, comChannel, comNumber, weight, use_type, "
            "equipmentId) values (1, 1, 1, 1, 1, 0, 'SCREEN-A'), (2, 1, 1, 2, 1, 1, 'SCREEN-B')")
        && LocalSql::run(
            "insert into commodityArea (id, name, pool_type) values (1, '吧台', '1'), (2, '二楼', '')");
}

void TableSetUpTest::initTestCase()
{
    QVERIFY2(m_venue.start([this] { return seed(); }),
             qPrintable(m_venue.errorText()));
    QVERIFY(m_page.waitUntil(click(".sidebar-item[data-url='setUp']")));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/setUp'")));
    QVERIFY(m_page.waitUntil(showTab("桌台")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("[...document.querySelectorAll('.type-table .type-row')].some((r) =>"
                       " r.textContent.includes('中式八球') && r.textContent.includes('吧台'))"
                       " && document.querySelectorAll('.pool-table .pool-row').length === 2")));
}

void TableSetUpTest::cleanupTestCase()
{
    m_venue.stop();
}

// A type with three tables from number 7, two charge settings and the second area.
void TableSetUpTest::typeWithTablesThroughTheForm()
{
    QVERIFY(m_page.evaluate(click(".type-add")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.type-form .type-form-name input')")));
    QVERIFY(m_page.evaluate(typeInto(".type-form .type-form-name input", "美式九球")).toBool());
    QVERIFY(m_page.evaluate(click(".type-form .type-form-kind .ivu-select-selection")).toBool());
    QVERIFY(m_page.waitUntil(clickText(".type-form .type-form-kind .ivu-select-item", "台球")));
    QVERIFY(m_page.evaluate(click(".type-form .type-form-default .ivu-select-selection")).toBool());
    QVERIFY(m_page.waitUntil(clickText(".type-form .type-form-default .ivu-select-item", "标准计费")));
    QVERIFY(m_page.evaluate(tick(".type-form .type-form-choices", "夜场计费")).toBool());
    QVERIFY(m_page.waitUntil(tick(".type-form .type-form-areas", "二楼")));
    QVERIFY(m_page.evaluate(typeInto(".type-form .type-form-number input", "3")).toBool());
    QVERIFY(m_page.evaluate(typeInto(".type-form .type-form-start input", "7")).toBool());
    // A new type sorts after the existing one.
    QCOMPARE(
        m_page.evaluate(QStringLiteral("document.querySelector('.type-form .type-form-weight input').value"))
            .toString(),
        QStringLiteral("2"));
    QVERIFY(m_page.evaluate(click(".type-form .type-form-save")).toBool());
    QVERIFY(m_page.waitUntil(messageShows("添加成功")));

    // Listed with its count and area, and shown with its tables.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "[...document.querySelectorAll('.type-table .type-row')].some((r) =>"
        " r.textContent.includes('美式九球') && r.querySelector('.type-count').textContent === '3'"
        " && r.querySelector('.type-areas').textContent === '二楼')")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("[...document.querySelectorAll('.pool-table .pool-number')].map((e) => e.textContent)"
                       ".join() === '7号台,8号台,9号台'")));

    const QStringList type = storedRows(db(),
        "select id, default_set, else_choose_set, type, weight from poolTableType "
        "where name = '美式九球'");
    QCOMPARE(type.size(), 1);
    m_typeId = type.first().section('|', 0, 0);
    QCOMPARE(type.first().section('|', 1), QStringLiteral("1|2|1|2"));
    QCOMPARE(storedRows(db(),
                 "select number, comChannel, comNumber, weight from poolTable where pool_table_type_id = "
                     + m_typeId + " order by number"),
        (QStringList { "7|10|7|2", "8|10|8|2", "9|10|9|2" }));
    QCOMPARE(storedRows(db(), "select id, pool_type from commodityArea where id in (1, 2) order by id"),
        (QStringList { "1|1", "2|" + m_typeId }));
}

// A table's alias and discount changed through its form; a number its type already has refused;
// the after-checkout switch written for the table.
void TableSetUpTest::tableEditAndRefusal()
{
    QVERIFY(!m_typeId.isEmpty());
    QVERIFY(m_page.evaluate(clickInRow(".pool-table .pool-row", "8号台", ".pool-edit")).toBool());
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.table-form .table-form-number input').value === '8'")));
    QVERIFY(m_page.evaluate(typeInto(".table-form .table-form-alias input", "VIP包厢")).toBool());
    QVERIFY(m_page.evaluate(clickText(".table-form label.ivu-checkbox-wrapper", "显示别名")).toBool());
    QVERIFY(m_page.evaluate(typeInto(".table-form .table-form-discount input", "0.857")).toBool());
    QVERIFY(m_page.evaluate(click(".table-form .table-form-save")).toBool());
    QVERIFY(m_page.waitUntil(messageShows("修改成功！")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("[...document.querySelectorAll('.pool-table .pool-row')].some((r) =>"
                       " r.textContent.includes('8号台') && r.textContent.includes('VIP包厢'))")));
    QCOMPARE(storedRows(db(),
                 "select number, alias, is_alias, discount, comChannel, comNumber, weight from poolTable "
                 "where pool_table_type_id = "
                     + m_typeId + " and number = 8"),
        QStringList { "8|VIP包厢|1|0.857|10|8|2" });

    // Table 9 renumbered as 7, which the type has: refused, nothing changed.
    QVERIFY(m_page.waitUntil(clickInRow(".pool-table .pool-row", "9号台", ".pool-edit")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.table-form .table-form-number input').value === '9'")));
    QVERIFY(m_page.evaluate(typeInto(".table-form .table-form-number input", "7")).toBool());
    QVERIFY(m_page.evaluate(click(".table-form .table-form-save")).toBool());
    QVERIFY(m_page.waitUntil(messageShows("修改失败,相同类型下的球桌号不能相同~")));
    QCOMPARE(storedRows(db(),
                 "select number from poolTable where pool_table_type_id = " + m_typeId + " order by number"),
        (QStringList { "7", "8", "9" }));
    QVERIFY(m_page.evaluate(clickText(".table-form .foot button", "取消")).toBool());

    // After checkout, table 7 opens again at once.
    QVERIFY(m_page.waitUntil(clickInRow(".pool-table .pool-row", "7号台", ".pool-renew")));
    QTRY_COMPARE(
        storedRows(db(),
            "select is_rechargeable_open, is_temporary_open from poolTable where pool_table_type_id = "
                + m_typeId + " and number = 7"),
        QStringList { "1|0" });
}

// The screen of a free table is released; the one of a table in use stays, with the native
// side's reason.
void TableSetUpTest::smartScreensReleased()
{
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelectorAll('.screen-table .screen-row').length === 2")));
    QVERIFY(m_page.evaluate(clickInRow(".screen-table .screen-row", "SCREEN-B", ".screen-release")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("[...document.querySelectorAll('.ivu-modal-confirm')].some((m) =>"
                                            " m.textContent.includes('确定解绑此桌台?'))")));
    QVERIFY(m_page.waitUntil(click(".ivu-modal-confirm-footer .ivu-btn-primary")));
    QVERIFY(m_page.waitUntil(messageShows("解除失败，当前球桌正在使用")));
    QCOMPARE(
        storedRows(db(), "select equipmentId from poolTable where number = 2 and pool_table_type_id = 1"),
        QStringList { "SCREEN-B" });

    // A confirmation asked while the last one is still going away goes with it.
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector('.ivu-modal-confirm')")));
    QVERIFY(m_page.evaluate(clickInRow(".screen-table .screen-row", "SCREEN-A", ".screen-release")).toBool());
    QVERIFY(m_page.waitUntil(click(".ivu-modal-confirm-footer .ivu-btn-primary")));
    QVERIFY(m_page.waitUntil(messageShows("解除成功")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("[...document.querySelectorAll('.screen-table .screen-row')].map((r) =>"
                       " r.textContent.includes('SCREEN-B')).join() === 'true'")));
    QCOMPARE(
        storedRows(db(), "select equipmentId from poolTable where number = 1 and pool_table_type_id = 1"),
        QStringList { "" });

    const QString dir = qEnvironmentVariable("TAV_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        // Let the messages fade and the fonts settle.
        QTest::qWait(5000);
        QVERIFY(m_page.screenshot(dir + QStringLiteral("/setup-tables.png")));
    }
}

QTEST_MAIN(TableSetUpTest)
#include "TableSetUpTest.moc"
