/*
 * Works the commodity and stock screens of the running program as a cashier would, then checks
 * each result on the page and, for nearly every change, in the local database as well. Qt Test
 * runs the slots in the order they are declared, and they share one venue and one database, so
 * each slot starts from what the earlier ones left: the 雪碧 made first is edited next and counted
 * in the display order, and cola must still stand at 10 when the stock-in begins. The program is
 * pointed at a local object store and a folder that takes the print jobs, so uploads and dockets
 * can be read back as files.
 */
#include "app/state/EasyIni.h"
#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/PrintedPdf.h"
#include "support/TestAppDir.h"
#include "tools/devcloud/ObjectStoreStandIn.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QtTest>

#include <memory>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000071");
const QString kSecret = QStringLiteral("Goods-0wner-pass");
// Written to the configuration as webUrlPrefix. The stored ossPath must begin with it, and what is
// left after cutting it off is the name under which the picture is looked up in the object store.
const QString kWebPrefix = QStringLiteral("https://system-photo.example/");
// The same name has to stand in the stadium row and in TAV_FILE_PRINTER: the first chooses the
// printer for the docket, the second ties that printer to the folder the test reads.
const QString kPrinter = QStringLiteral("前台票据机");

// Looks a key up among the shipped defaults of the OSS group. The test overrides only the endpoint
// and the web prefix, so the object store has to be built with the shipped key pair and searched
// under the shipped bucket name to match what the program uses.
QString shipped(const char *key)
{
    return Ini::EasyIni::shippedDefault(QStringLiteral("OSS"), QLatin1String(key)).toString();
}

// Puts the form's class in front as an ancestor: ".commodity-form-price input" becomes
// ".commodity-form .commodity-form-price input", so a match outside the form is never taken.
QString form(const QString &selector)
{
    return QStringLiteral(".commodity-form ") + selector;
}

} // namespace

// The commodity tab of the settings screen and the stock screen in the real program: a commodity
// made through the form with its prices and unit cost typed key by key and its picture picked in
// the native file dialog (answered by the test), stored locally and in the object-storage
// stand-in, with its opening stock in the chosen area; an edit that saves the stored picture to a
// file, keeps the picture and sets the default attribute; off sale and back; the display order and
// a delete the native side refuses; units, types, areas and specifications with the native
// refusals shown; stock-in from the stock screen with the counts of the area, one row for a
// commodity held in two areas. Screenshots go to $TAV_SCREENSHOT_DIR when it is set.
class CommoditiesPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void commodityWithPicture();
    void editKeepsPictureAndSetsDefault();
    void offSaleAndBack();
    void orderAndDelete();
    void unitsTypesAreasAndSpecifications();
    void stockIn();

private:
    bool seed();
    QString db() const { return m_venue.db(); }
    // Amounts, counts and weights go in as single key presses, so the number fields handle each
    // character as it comes. Names and the barcode are set by the typeInto script instead.
    bool type(const QString &selector, const QString &text) { return Keyboard::typeKeys(m_page, selector, text); }
    // True means the radio was clicked, not that the section has loaded its rows. Each caller
    // therefore waits for a known row before it acts on the section.
    bool showSection(const QString &label)
    {
        return m_page.waitUntil(clickText(".commodity-section .ivu-radio-wrapper", label));
    }

    PageVenue m_venue {kOwner, kSecret};
    // Bound to a part of m_venue, so it must stay declared below it: members are initialised in
    // the order of declaration.
    DevToolsPage &m_page = m_venue.page();
    // Declared ahead of m_store, so that on destruction the store goes first and its folder is
    // removed after it.
    QTemporaryDir m_storeFolder;
    std::unique_ptr<ObjectStoreStandIn> m_store;
    QTemporaryDir m_desktop;
    QTemporaryDir m_prints;
    // Path of the picture on the pretend desktop. It is the test's one answer to the native file
    // dialog, so the same path is the file picked for the upload and later the target when the
    // stored picture is saved.
    QString m_picture;
};

// A table type, two areas (the bar sells at the counter), two types, two units, a specification
// with two attributes, and two commodities: cola with a batch of 10 at the bar, crisps with none.
bool CommoditiesPageTest::seed()
{
    // The numbers hang together and later slots count on them. Cola's repertory of 10 equals the
    // surplus of its single batch, which gives 16 and then 28 after the stock-ins; crisps have 0
    // and no batch, which puts them on the running-out list and lets them be deleted. The printer
    // settings are an update because they go into a stadium row that already exists.
    return LocalSql::runAll({
        "insert into poolTableType (id, name, type, weight) values (1, '中式八球', 1, 1), (2, '斯诺克', 1, 2)",
        "insert into commodityArea (id, name, pool_type, is_alone, is_del) values (1, '吧台', '1', 1, 0), "
        "(2, '二楼仓库', '', 0, 0)",
        "insert into commodityType (id, name, sort, is_del) values (1, '饮料', 1, 0), (2, '零食', 2, 0)",
        "insert into commodityUnits (id, name) values (1, '瓶'), (2, '包')",
        "insert into commoditySpecification (id, name, status) values (1, '温度', 1)",
        "insert into commoditySpecificationAttribute (id, sort, name, is_default, specification_id) values "
        "(1, 0, '常温', 1, 1), (2, 1, '冰', 0, 1)",
        "insert into commodity (id, name, price, member_price, interior_price, type, units, area_id, sort, repertory, "
        "is_del, barcode) values (1, '可乐', 5, 4.5, 4, 1, 1, 1, 1, 10, 0, '6901'), "
        "(2, '薯片', 8, 8, 8, 2, 2, 1, 2, 0, 0, '6902')",
        "insert into commodityInventoryRecord (commodity_id, commodity_name, area_id, number, surplus, cost_price, "
        "repertory, total_repertory, time) values (1, '可乐', 1, 10, 10, 2.5, 10, 10, '2026-12-01 10:00:00')",
        "update stadium set printer_name = '" + kPrinter + "', printerSize = 80, printer_font_size = 2",
    });
}

void CommoditiesPageTest::initTestCase()
{
    // The store comes before the venue because its endpoint is written into the program's
    // configuration. Being made in the first statement, it also exists for cleanupTestCase when a
    // later check ends this slot early.
    m_store = std::make_unique<ObjectStoreStandIn>(m_storeFolder.path(), shipped("accessKeyId"),
        shipped("accessKeySecret"));
    QVERIFY(m_store->start());

    // The picture the cashier picks on the desktop.
    m_picture = m_desktop.filePath(QStringLiteral("sprite.png"));
    // A real image rather than arbitrary bytes: the page later has to decode it and report a width
    // above zero.
    QImage image(160, 160, QImage::Format_RGB32);
    image.fill(QColor(60, 170, 90));
    QVERIFY(image.save(m_picture, "PNG"));

    // The first function fills the database, the second sends the program's uploads to the local
    // store. The two environment entries answer the file dialog with m_picture and map the
    // printer's name to the m_prints folder, in the form name=folder.
    QVERIFY2(m_venue.start([this] { return seed(); }, [this](TestAppDir &dir) {
                 dir.setConfig("OSS", "endpoint", m_store->endpoint());
                 dir.setConfig("OSS", "webUrlPrefix", kWebPrefix);
             }, {{"TAV_PROMPT_FILE", m_picture}, {"TAV_FILE_PRINTER", kPrinter + QLatin1Char('=') + m_prints.path()}}),
             qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openScreen("setUp"));
    QVERIFY(m_page.waitUntil(showTab("商品")));
    // Waits until the list is filled, so the first slot does not act on an empty table. Prices are
    // shown with two decimals, 5.00 for a stored 5.
    QVERIFY(m_page.waitUntil(rowShows(".commodity-table .commodity-row", { "可乐", "饮料", "瓶", "5.00", "4.50", "10" })));
}

void CommoditiesPageTest::cleanupTestCase()
{
    // The program stops before the store it uploads to, the reverse of the order they were started
    // in.
    m_venue.stop();
    m_store->stop();
}

void CommoditiesPageTest::commodityWithPicture()
{
    QVERIFY(m_page.waitUntil(click(".commodity-add")));
    // The empty name field shows that the form is open and blank. Without this wait the typing
    // below, which is evaluated just once, could run before the field is there.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector(%1).value === ''")
                                 .arg(quoted(form(".commodity-form-name input")))));
    QVERIFY(m_page.evaluate(typeInto(form(".commodity-form-name input"), "雪碧")).toBool());
    QVERIFY(m_page.evaluate(typeInto(form(".commodity-form-barcode input"), "6903")).toBool());
    QVERIFY(type(form(".commodity-form-price input"), "3.5"));
    QVERIFY(type(form(".commodity-form-member-price input"), "3"));
    QVERIFY(m_page.waitUntil(pick(form(".commodity-form-type"), "饮料")));
    QVERIFY(m_page.waitUntil(pick(form(".commodity-form-units"), "瓶")));
    QVERIFY(m_page.waitUntil(pick(form(".commodity-form-area"), "吧台")));
    QVERIFY(type(form(".commodity-form-repertory input"), "24"));
    QVERIFY(type(form(".commodity-form-cost input"), "2.125"));
    QVERIFY(m_page.waitUntil(tick(form(".commodity-form-specs"), "温度")));
    QVERIFY(m_page.evaluate(click(form(".commodity-picture-pick"))).toBool());
    // The form shows the full path of the picked file, which proves that the dialog has been
    // answered before the form is saved.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector(%1).textContent.includes(%2)")
                                 .arg(quoted(form(".commodity-form-picture")), quoted(m_picture))));
    // The typed amounts show with their decimals once left.
    QCOMPARE(m_page.evaluate(QStringLiteral("document.querySelector(%1).value")
                                 .arg(quoted(form(".commodity-form-cost input")))).toString(),
        QStringLiteral("2.125"));
    QVERIFY(m_page.evaluate(click(form(".commodity-form-save"))).toBool());
    QVERIFY(m_page.waitUntil(messageShows("添加成功")));
    QVERIFY(m_page.waitUntil(rowShows(".commodity-table .commodity-row", { "雪碧", "饮料", "瓶", "3.50", "3.00", "24", "温度" })));
    // An img element is in the row even when its source cannot be loaded. Only a naturalWidth
    // above 0 tells that the picture was fetched and decoded.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "[...document.querySelectorAll('.commodity-table .commodity-row')].some((r) => r.textContent.includes('雪碧')"
        " && !!r.querySelector('img.commodity-picture') && r.querySelector('img.commodity-picture').naturalWidth > 0)")));

    const QStringList stored = storedRows(db(),
        "select price, member_price, interior_price, type, units, area_id, specification_id, head_pic, ossPath, repertory "
        "from commodity where name = '雪碧' and is_del = 0");
    QCOMPARE(stored.size(), 1);
    const QStringList cells = stored.first().split('|');
    // The third cell is the interior price, which the test never typed: it comes out as 3.5, the
    // sale price, and not as the member price of 3. The specification is stored as its id in
    // brackets, so 温度 with id 1 gives (1).
    QCOMPARE(cells.mid(0, 7), (QStringList { "3.5", "3", "3.5", "1", "1", "1", "(1)" }));
    const QString head = cells.at(7);
    const QString url = cells.at(8);
    QCOMPARE(cells.at(9), QStringLiteral("24"));
    QVERIFY2(head.startsWith("/system_photo/product_head/"), qPrintable(head));
    QVERIFY(QFile::exists(m_venue.appDir().path() + head));
    QVERIFY2(url.startsWith(kWebPrefix), qPrintable(url));
    // The picture is kept twice: head_pic is a path below the program's folder, ossPath a web
    // address. With the prefix cut off, the address leaves the object's key, and the file must lie
    // under that key in the shipped bucket.
    QVERIFY(QFile::exists(m_store->objectFile(shipped("bucketName"), url.mid(kWebPrefix.size()))));
    // The opening batch lies in the chosen area at the unit cost as typed.
    QCOMPARE(storedRows(db(), "select area_id, number, surplus, cost_price from commodityInventoryRecord "
                              "where commodity_name = '雪碧'"),
        QStringList { "1|24|24|2.125" });
    QVERIFY(m_venue.shoot("setup-commodities.png"));
    // Waits for the message to go, so that a later wait for the same words is not met by this old
    // one.
    QVERIFY(m_page.waitUntil(QStringLiteral("!(%1)").arg(messageShows("添加成功"))));
}

void CommoditiesPageTest::editKeepsPictureAndSetsDefault()
{
    // Both picture columns joined into one cell, so they can be appended to the expected row after
    // the edit and compared in one go.
    const QString before = storedRows(db(), "select head_pic || '|' || ossPath from commodity where name = '雪碧'").value(0);
    QVERIFY(m_page.evaluate(clickInRow(".commodity-table .commodity-row", "雪碧", ".commodity-edit")).toBool());
    // 已上传 stands where the path of a newly picked file was shown, so the form has taken up the
    // stored picture as well as the name.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector(%1).value === '雪碧'"
                                            " && document.querySelector(%2).textContent === '已上传'")
                                 .arg(quoted(form(".commodity-form-name input")), quoted(form(".commodity-form-picture")))));
    // The stored picture saved where the cashier chooses (the desktop file it was picked from,
    // replaced).
    QFile::remove(m_picture);
    QVERIFY(m_venue.shoot("commodity-picture-save.png"));
    QVERIFY(m_page.evaluate(click(form(".commodity-picture-save"))).toBool());
    QVERIFY(m_venue.waitMessage("保存成功"));
    const QStringList stored
        = QDir(m_venue.appDir().path() + "/system_photo/product_head").entryList(QDir::Files);
    // Only 雪碧 has a picture, so the folder holds exactly one file. The check also guards the call
    // of first() below, which needs a list that is not empty.
    QCOMPARE(stored.size(), 1);
    QFile copy(m_picture);
    QFile original(m_venue.appDir().path() + "/system_photo/product_head/" + stored.first());
    QVERIFY(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    // The picked file was removed before saving, so these bytes can only come from the program's
    // save. Equal content shows that the stored picture was copied out unchanged.
    QCOMPARE(copy.readAll(), original.readAll());
    QVERIFY(type(form(".commodity-form-price input"), "3.8"));
    QVERIFY(m_page.waitUntil(pick(form(".spec-default"), "冰")));
    QVERIFY(m_page.evaluate(click(form(".commodity-form-save"))).toBool());
    QVERIFY(m_venue.waitMessage("修改成功"));
    QVERIFY(m_page.waitUntil(rowShows(".commodity-table .commodity-row", { "雪碧", "3.80", "温度(冰)" })));
    // The default attribute is stored as a pair of specification and attribute: (1):(2) is 温度 with
    // 冰, whose id is 2. The picture columns must equal the values read before the edit.
    QCOMPARE(storedRows(db(), "select price, specification_id, default_attr_id, head_pic || '|' || ossPath "
                              "from commodity where name = '雪碧'"),
        QStringList { "3.8|(1)|(1):(2)|" + before });
    // Still one file: saving without picking a new picture neither wrote a second copy nor removed
    // the first.
    QCOMPARE(QDir(m_venue.appDir().path() + "/system_photo/product_head").entryList(QDir::Files).size(), 1);
}

void CommoditiesPageTest::offSaleAndBack()
{
    // Crisps have no stock: the running-out list shows them.
    QVERIFY(showSection("库存预警"));
    QVERIFY(m_page.waitUntil(rowShows(".running-out-table .running-out-row", { "薯片", "6902" })));
    QVERIFY(showSection("商品"));
    QVERIFY(m_page.waitUntil(rowShows(".commodity-table .commodity-row", { "薯片" })));
    QVERIFY(m_page.evaluate(clickInRow(".commodity-table .commodity-row", "薯片", ".commodity-off")).toBool());
    QVERIFY(m_venue.waitMessage("修改成功"));
    QVERIFY(m_page.waitUntil(QStringLiteral("!(%1)").arg(rowShows(".commodity-table .commodity-row", { "薯片" }))));
    // The is_del column carries three states in these tests: 0 on sale, 1 off sale, 2 deleted. An
    // off-sale commodity keeps its row and can return to 0, as the second half of this slot shows.
    QCOMPARE(storedRows(db(), "select is_del from commodity where id = 2"), QStringList { "1" });

    QVERIFY(showSection("已下架"));
    QVERIFY(m_page.waitUntil(rowShows(".off-sale-table .off-sale-row", { "薯片", "零食", "包", "8.00" })));
    QVERIFY(m_page.evaluate(clickInRow(".off-sale-table .off-sale-row", "薯片", ".commodity-on")).toBool());
    QVERIFY(m_venue.waitMessage("修改成功"));
    QVERIFY(m_page.waitUntil(QStringLiteral("!(%1)").arg(rowShows(".off-sale-table .off-sale-row", { "薯片" }))));
    QCOMPARE(storedRows(db(), "select is_del from commodity where id = 2"), QStringList { "0" });
    // Goes back to the commodity section because orderAndDelete starts on its table without
    // choosing a section itself.
    QVERIFY(showSection("商品"));
    QVERIFY(m_page.waitUntil(rowShows(".commodity-table .commodity-row", { "薯片" })));
}

void CommoditiesPageTest::orderAndDelete()
{
    // Crisps move up past cola: the whole order is stored.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "[...document.querySelectorAll('.commodity-table .commodity-row')].map((r) => r.cells[1].textContent.trim())"
        ".join(',').startsWith('雪碧,可乐,薯片')")));
    // One click moves the row up by one place: crisps go from third to second and cola drops to
    // third, while 雪碧 stays first.
    QVERIFY(m_page.evaluate(clickInRow(".commodity-table .commodity-row", "薯片", ".commodity-up")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "[...document.querySelectorAll('.commodity-table .commodity-row')].map((r) => r.cells[1].textContent.trim())"
        ".join(',') === '雪碧,薯片,可乐'")));
    // The inner select sorts before the names are joined, so the result is the stored order with
    // equal sort values settled by id. It must match the order on the page, which alone would not
    // prove that anything was written.
    QCOMPARE(storedRows(db(), "select group_concat(name) from (select name from commodity where is_del = 0 "
                              "order by sort, id)"),
        QStringList { "雪碧,薯片,可乐" });

    // Cola still has stock: the native refusal shows and nothing changes.
    QVERIFY(m_page.evaluate(clickInRow(".commodity-table .commodity-row", "可乐", ".commodity-delete")).toBool());
    QVERIFY(m_page.waitUntil(confirmShown("可乐")));
    QVERIFY(m_venue.waitMessage("删除失败，还有库存"));
    QCOMPARE(storedRows(db(), "select is_del from commodity where id = 1"), QStringList { "0" });

    // Crisps have no stock, so the same action that was refused for cola succeeds. The row stays
    // in the table and is only marked with 2.
    QVERIFY(m_page.evaluate(clickInRow(".commodity-table .commodity-row", "薯片", ".commodity-delete")).toBool());
    QVERIFY(m_page.waitUntil(confirmShown("薯片")));
    QVERIFY(m_venue.waitMessage("删除成功"));
    QVERIFY(m_page.waitUntil(QStringLiteral("!(%1)").arg(rowShows(".commodity-table .commodity-row", { "薯片" }))));
    QCOMPARE(storedRows(db(), "select is_del from commodity where id = 2"), QStringList { "2" });
}

void CommoditiesPageTest::unitsTypesAreasAndSpecifications()
{
    QVERIFY(showSection("单位"));
    QVERIFY(m_page.waitUntil(rowShows(".unit-table .unit-row", { "包" })));
    QVERIFY(m_page.evaluate(typeInto(".unit-new-name input", "箱")).toBool());
    QVERIFY(m_page.evaluate(click(".unit-add")).toBool());
    QVERIFY(m_venue.waitMessage("添加成功"));
    QVERIFY(m_page.waitUntil(rowShows(".unit-table .unit-row", { "箱" })));
    QCOMPARE(storedRows(db(), "select count(*) from commodityUnits where name = '箱'"), QStringList { "1" });

    // A weight another type has is refused with the native message; a new type takes its rate.
    QVERIFY(showSection("分类"));
    QVERIFY(m_page.waitUntil(rowShows(".type-table .type-row", { "零食", "2" })));
    QVERIFY(m_page.evaluate(clickInRow(".type-table .type-row", "零食", ".type-edit")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.type-form .type-form-name input').value === '零食'")));
    // Weight 1 already belongs to 饮料, so 零食 cannot take it and must keep its 2.
    QVERIFY(type(".type-form .type-form-sort input", "1"));
    QVERIFY(m_page.evaluate(click(".type-form .type-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("该权重已经存在，修改失败"));
    QCOMPARE(storedRows(db(), "select sort from commodityType where id = 2"), QStringList { "2" });
    // The refusal leaves the form open, so it has to be closed before a new type can be started
    // from the list.
    QVERIFY(m_page.evaluate(click(".type-form .ivu-modal-close")).toBool());
    QVERIFY(m_page.waitUntil(click(".type-add")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.type-form .type-form-name input').value === ''")));
    QVERIFY(m_page.evaluate(typeInto(".type-form .type-form-name input", "酒水")).toBool());
    QVERIFY(type(".type-form .type-form-sort input", "3"));
    QVERIFY(type(".type-form .type-form-rate input", "5"));
    QVERIFY(m_page.evaluate(click(".type-form .type-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("添加成功"));
    QVERIFY(m_page.waitUntil(rowShows(".type-table .type-row", { "酒水", "5%" })));
    // The rate is not a column of the type: it sits in divide_config, found by ItemType 1 and the
    // id of the type. The expected 3|5 is the weight 3 followed by the rate 5, which the page
    // shows as 5%.
    QCOMPARE(storedRows(db(), "select sort, (select divideRate from divide_config where ItemType = 1 and ItemId = "
                              "commodityType.id) from commodityType where name = '酒水'"),
        QStringList { "3|5" });

    // A new area serving the snooker tables, not sold at the counter.
    QVERIFY(showSection("区域"));
    QVERIFY(m_page.waitUntil(rowShows(".area-table .area-row", { "吧台", "中式八球", "允许" })));
    QVERIFY(m_page.waitUntil(click(".area-add")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.area-form .area-form-name input').value === ''")));
    QVERIFY(m_page.evaluate(typeInto(".area-form .area-form-name input", "三楼")).toBool());
    QVERIFY(m_page.waitUntil(tick(".area-form .area-form-tables", "斯诺克")));
    // A single click ends in is_alone 0 and 不允许, so a new area starts out allowed at the counter
    // and the click switches that off.
    QVERIFY(m_page.evaluate(click(".area-form .area-form-alone")).toBool());
    QVERIFY(m_page.evaluate(click(".area-form .area-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("添加成功"));
    QVERIFY(m_page.waitUntil(rowShows(".area-table .area-row", { "三楼", "斯诺克", "不允许" })));
    QCOMPARE(storedRows(db(), "select pool_type, is_alone from commodityArea where name = '三楼'"), QStringList { "2|0" });

    // The default area (id 0) is edited in place: no second 默认区域, its table types toggled.
    QVERIFY(m_page.waitUntil(rowShows(".area-table .area-row", { "默认区域" })));
    // The seed does not set this area's table types, so the state is read first and the test
    // expects its opposite. If the list holds 1, the tick takes it out; if not, the tick adds it.
    const QStringList defaultTypes = storedRows(db(), "select pool_type from commodityArea where id = 0");
    QCOMPARE(defaultTypes.size(), 1);
    // Splitting at the commas compares whole ids; a plain text search for 1 would also find it
    // inside 10 or 21.
    const bool servedEightBall = defaultTypes.first().split(',').contains(QStringLiteral("1"));
    QVERIFY(m_page.evaluate(clickInRow(".area-table .area-row", "默认区域", ".area-edit")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelector('.area-form .area-form-name input').value === '默认区域'"
        " && document.querySelector('.area-form .ivu-modal-header').textContent.includes('编辑区域')")));
    QVERIFY(m_page.waitUntil(tick(".area-form .area-form-tables", "中式八球")));
    QVERIFY(m_page.evaluate(click(".area-form .area-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("修改成功"));
    // Selecting by name and not by id is what would expose a copy: an edit saved as a new area
    // would return a second id beside 0.
    QCOMPARE(storedRows(db(), "select id from commodityArea where name = '默认区域'"), QStringList { "0" });
    QCOMPARE(storedRows(db(), "select pool_type from commodityArea where id = 0").value(0).split(',').contains(
                 QStringLiteral("1")),
        !servedEightBall);

    // A specification with two attributes; renaming it to a live name is refused, nothing changed.
    QVERIFY(showSection("规格"));
    QVERIFY(m_page.waitUntil(rowShows(".specification-table .specification-row", { "温度", "常温（默认）", "冰" })));
    QVERIFY(m_page.waitUntil(click(".specification-add")));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelector('.specification-form .specification-form-name input').value === ''")));
    QVERIFY(m_page.evaluate(typeInto(".specification-form .specification-form-name input", "杯型")).toBool());
    QVERIFY(m_page.evaluate(typeInto(".specification-form .attribute-line .attribute-name input", "中杯")).toBool());
    QVERIFY(m_page.evaluate(click(".specification-form .attribute-add")).toBool());
    // One click on the add button brings the count to two, so the form opens with one attribute
    // line. The second line must exist before the next step types into it.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.specification-form .attribute-line').length === 2")));
    QVERIFY(m_page.evaluate(typeInto(".specification-form .attribute-line:nth-of-type(2) .attribute-name input", "大杯"))
                .toBool());
    QVERIFY(m_page.evaluate(click(".specification-form .specification-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("添加成功"));
    QVERIFY(m_page.waitUntil(rowShows(".specification-table .specification-row", { "杯型", "中杯（默认）", "大杯" })));
    // The first attribute becomes the default without being chosen. Sorting by the sort column
    // before joining gives 中杯:1,大杯:0, each name followed by its default flag.
    QCOMPARE(storedRows(db(), "select group_concat(name || ':' || is_default) from (select a.name, a.is_default from "
                              "commoditySpecificationAttribute a join commoditySpecification s on s.id = a.specification_id "
                              "where s.name = '杯型' order by a.sort)"),
        QStringList { "中杯:1,大杯:0" });

    // The snapshot takes in is_del and is_update besides the name, so a refused edit that had
    // already flagged the old row or added a new one would show as a difference.
    const QStringList specificationsBefore = storedRows(db(), "select id, name, is_del, is_update from commoditySpecification");
    QVERIFY(m_page.evaluate(clickInRow(".specification-table .specification-row", "杯型", ".specification-edit")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelector('.specification-form .specification-form-name input').value === '杯型'")));
    QVERIFY(m_page.evaluate(typeInto(".specification-form .specification-form-name input", "温度")).toBool());
    QVERIFY(m_page.evaluate(click(".specification-form .specification-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("修改失败，内部错误"));
    QCOMPARE(storedRows(db(), "select id, name, is_del, is_update from commoditySpecification"), specificationsBefore);
    QVERIFY(m_page.evaluate(click(".specification-form .ivu-modal-close")).toBool());
}

void CommoditiesPageTest::stockIn()
{
    QVERIFY(m_venue.openScreen("stock"));
    QVERIFY(m_page.waitUntil(rowShows(".stock-table .stock-row", { "可乐", "吧台", "10", "2.50" })));
    QVERIFY(m_page.evaluate(clickInRow(".stock-table .stock-row", "可乐", ".stock-row-in")).toBool());
    // The form must come up filled with the commodity and area of the clicked row. While an
    // element is missing, the empty object put in its place makes the comparison false instead of
    // raising a script error, so the wait can go on.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(document.querySelector('.stock-in-form .stock-in-commodity input.ivu-select-input') || {}).value === '可乐'"
        " && ((document.querySelector('.stock-in-form .stock-in-area .ivu-select-selected-value') || {}).textContent"
        " || '').trim() === '吧台'")));
    // No stock-in of nothing, nor of a negative count.
    const QStringList batchesBefore = storedRows(db(), "select count(*) from commodityInventoryRecord");
    QVERIFY(type(".stock-in-form .stock-in-cost input", "3.456"));
    // The cost is already filled in, so the count is the only thing to refuse. Zero and a negative
    // number get the same message, and the form stays open for the next try.
    for (const char *count : { "0", "-3" }) {
        QVERIFY(type(".stock-in-form .stock-in-number input", count));
        QVERIFY(m_page.evaluate(click(".stock-in-form .stock-in-save")).toBool());
        QVERIFY(m_venue.waitMessage("入库数量至少为1"));
    }
    QCOMPARE(storedRows(db(), "select count(*) from commodityInventoryRecord"), batchesBefore);
    QVERIFY(type(".stock-in-form .stock-in-number input", "6"));
    QVERIFY(m_venue.shoot("stock-in.png"));
    QVERIFY(m_page.evaluate(click(".stock-in-form .stock-in-save")).toBool());
    QVERIFY(m_page.waitUntil(messageShows("添加库存成功")));
    // The area's available count, the commodity's total and the newest cost follow.
    QVERIFY(m_page.waitUntil(rowShows(".stock-table .stock-row", { "可乐", "吧台", "16", "3.46" })));
    // The newest batch records its own count and what was left, then the stock after it: 10 + 6 =
    // 16 for the area and also for the commodity, which so far lies only at the bar. The cost
    // keeps its three decimals here, while the page rounds 3.456 to 3.46.
    QCOMPARE(storedRows(db(), "select area_id, number, surplus, cost_price, repertory, total_repertory "
                              "from commodityInventoryRecord where commodity_id = 1 order by id desc limit 1"),
        QStringList { "1|6|6|3.456|16|16" });
    QCOMPARE(storedRows(db(), "select repertory from commodity where id = 1"), QStringList { "16" });

    // Another area: a first batch there, the bar's count unchanged.
    QVERIFY(m_page.waitUntil(QStringLiteral("!(%1)").arg(messageShows("添加库存成功"))));
    // Opened from the screen's own button and not from a row, so both the commodity and the area
    // are picked by hand.
    QVERIFY(m_page.evaluate(click(".stock-in")).toBool());
    QVERIFY(m_page.waitUntil(pick(".stock-in-form .stock-in-commodity", "可乐")));
    QVERIFY(m_page.waitUntil(pick(".stock-in-form .stock-in-area", "二楼仓库")));
    QVERIFY(type(".stock-in-form .stock-in-number input", "12"));
    QVERIFY(type(".stock-in-form .stock-in-cost input", "2"));
    QVERIFY(m_page.evaluate(click(".stock-in-form .stock-in-save")).toBool());
    QVERIFY(m_venue.waitMessage("添加库存成功"));
    // One row for the commodity, its two areas under it.
    QVERIFY(m_page.waitUntil(rowShows(".stock-table .stock-commodity", { "可乐", "2个区域", "28" })));
    QVERIFY(m_page.waitUntil(rowShows(".stock-table .stock-row", { "二楼仓库", "12" })));
    QVERIFY(m_page.waitUntil(rowShows(".stock-table .stock-row", { "吧台", "16" })));
    QVERIFY(m_venue.shoot("stock-areas.png"));
    // Counts the table rows that carry the name. With stock in two areas there must still be one,
    // the commodity's own row with the total of 16 + 12 = 28; the area rows show only the area and
    // its count.
    QCOMPARE(m_page
                 .evaluate(QStringLiteral("[...document.querySelectorAll('.stock-table tbody tr')]"
                                          ".filter((r) => r.textContent.includes('可乐')).length"))
                 .toInt(),
        1);
    QCOMPARE(storedRows(db(), "select repertory from commodity where id = 1"), QStringList { "28" });

    // The docket of both batches on the counter's printer: the titles, then each batch's name
    // and its id, unit cost and count.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.stock-entered .entered-batch').length === 2")));
    QVERIFY(m_page.evaluate(click(".stock-entered .stock-docket")).toBool());
    QVERIFY(m_venue.waitMessage("请求成功"));
    // The message can come before the print job has been written, so the folder is checked
    // repeatedly until the one job is there.
    QTRY_COMPARE(PrintedPdf::jobs(m_prints.path()).size(), 1);
    // Newest first: ids.at(0) is the batch of 12 at cost 2, ids.at(1) the earlier one of 6 at
    // 3.456. The docket prints them the other way round, in the order they were entered.
    const QStringList ids = storedRows(db(), "select id from commodityInventoryRecord where commodity_id = 1 "
                                             "order by id desc limit 2");
    QCOMPARE(ids.size(), 2);
    const QStringList printed = PrintedPdf::lines(PrintedPdf::jobs(m_prints.path()).constLast());
    const int name = printed.indexOf(QStringLiteral("名称:商品入库单"));
    // Fails both when the title is missing, where indexOf gives -1, and when it is the very first
    // line, since something has to be printed above it.
    QVERIFY(name > 0);
    // Skips the line after the title and takes five: the column headings, then two lines for each
    // of the two batches. The block therefore ends at name + 6, and the dashed rule is expected at
    // name + 7.
    const QStringList body = printed.mid(name + 2, 5);
    QCOMPARE(body, QStringList({ "商品名称 编号 成本 数量", "可乐", ids.at(1) + " 3.456 6", "可乐", ids.at(0) + " 2 12" }));
    QVERIFY(printed.value(name + 7).startsWith(QStringLiteral("-----")));
}

// Supplies the main function that runs the slots. The class with Q_OBJECT is defined in this
// source and not in a header, so its generated moc code has to be included below.
QTEST_MAIN(CommoditiesPageTest)
#include "CommoditiesPageTest.moc"
