/*
 * Runs the commodity import against a fresh database and a workbook written for each case, then
 * compares the returned JSON and the table rows. Each test function, and each data row of a
 * data-driven one, gets its own venue from init(), so no stock or ids carry over. A test writes
 * the sheet first, because the import asks the fixture's file chooser for its path. Both overloads
 * of importCommodity are covered: the plain one, and the one taking a QJsonObject, which treats
 * missing special prices differently.
 */
#include "ImportFixture.h"

#include "bridge/excel/Excel.h"
#include "support/TestClasses.h"

// Commodities from the commodity template: a row adds a stock batch to the commodity of the same
// name, price, type and unit, or creates it; types and units are created once.
class CommodityImportTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void stockAndNewCommodities();
    void refusedRows_data();
    void refusedRows();
    void automationLeavesSpecialPrices();

private:
    std::unique_ptr<ImportFixture> m_venue;
};

static RegisterTestClass<CommodityImportTest> registered;

namespace {

// An invalid QVariant stands for a cell left blank, which is not the same as a cell holding 0.
const QVariant kEmpty;

// The order of the returned list is the column order of the sheet. The description is fixed and
// sits between unit and cost, so the arguments do not map one to one onto the columns.
QVariantList goods(const QVariant &name, const QVariant &count, const QVariant &price, const QVariant &type,
    const QVariant &unit, const QVariant &cost = kEmpty, const QVariant &member = kEmpty,
    const QVariant &staff = kEmpty)
{
    return { name, count, price, type, unit, "说明", cost, member, staff };
}

} // namespace

void CommodityImportTest::init()
{
    m_venue = std::make_unique<ImportFixture>();
    QVERIFY(m_venue->ok);
    g_strOperatorName = "店长";
    // The ids matter to the expectations: commodity 10 is the highest, so new ones start at 11,
    // and the one seeded batch is left out later by id > 1. Type 2 and commodity 9 are marked
    // deleted and must not be matched.
    QVERIFY(LocalSql::runAll({
        "insert into commodityType (id, name, is_del) values (1, '饮料', 0), (2, '零食', 1)",
        "insert into commodityUnits (id, name) values (1, '瓶')",
        "insert into commodity (id, name, price, type, units, repertory, member_price, interior_price, is_del) "
        "values (10, '可乐', 3.5, 1, 1, 10, 3, 2.5, 0), (9, '雪碧', 2, 1, 1, 0, 2, 2, 2)",
        "insert into commodityInventoryRecord (commodity_id, number, surplus, area_id, time) "
        "values (10, 10, 10, 0, '2024-05-01 10:00:00')",
    }));
}

void CommodityImportTest::cleanup()
{
    m_venue.reset();
}

// Good rows that match, create or repeat entries in one sheet, so later rows must also find what
// earlier rows of the same import created.
void CommodityImportTest::stockAndNewCommodities()
{
    QVERIFY(m_venue->write({
        // The same name, price, type and unit: stock added, the member price changed.
        goods("可乐", 5, 3.5, " 饮料 ", "瓶", 1.2, 3.2, 0),
        // White space around the name (pasted from elsewhere) is the same commodity.
        goods(" 可乐 ", 2, 3.5, "饮料", "瓶", 1.3),
        // A type that exists only as deleted, and a unit named for the first time: made once.
        goods("薯片", 20, 12345.67, "零食", "包", 8.456),
        goods("薯片", 4, 12345.67, "零食", "包", 8),
        // Another price is another commodity.
        goods("可乐", 2, 4, "饮料", "瓶"),
        goods("O'Neil's", 1, 1, kEmpty, kEmpty),
        // A deleted commodity takes no stock.
        goods("雪碧", 6, 2, "饮料", "瓶"),
    }));
    Excel excel;
    QCOMPARE(excel.importCommodity(), (QJsonObject { { "status", 200 }, { "message", "导入成功" } }));

    // The padded type matched id 1. The deleted 零食 keeps id 2 and a single new row takes id 3,
    // although two rows name it.
    QCOMPARE(LocalSql::rows("select id, name from commodityType order by id"), (QStringList { "1|饮料", "2|零食", "3|零食" }));
    QCOMPARE(LocalSql::rows("select id, name from commodityUnits order by id"), (QStringList { "1|瓶", "2|包" }));
    // Stock of commodity 10 is 10 + 5 + 2 = 17, its staff price stays 2.5 despite the 0 in the
    // sheet, and its description stays empty. New commodities without special prices take the sale
    // price for both, and a blank type or unit is stored as 0.
    QCOMPARE(LocalSql::rows("select id, name, price, type, units, repertory, member_price, interior_price, detail, name_pinyin "
                  "from commodity order by id"),
        (QStringList { "9|雪碧|2|1|1|0|2|2||", "10|可乐|3.5|1|1|17|3.2|2.5||",
            "11|薯片|12345.67|3|2|24|12345.67|12345.67|说明|sp",
            "12|可乐|4|1|1|2|4|4|说明|kl",
            "13|O'Neil's|1|0|0|1|1|1|说明|oneils", "14|雪碧|2|1|1|6|2|2|说明|xb" }));
    // Each sheet row makes a batch of its own with its own cost, even where the stock was added to
    // one commodity; a blank cost is stored as 0.
    QCOMPARE(LocalSql::rows("select commodity_id, commodity_name, number, surplus, cost_price, area_id, allot, admin_name, time "
                  "from commodityInventoryRecord where id > 1 order by id"),
        (QStringList { "10|可乐|5|5|1.2|0|0|店长|2024-05-22 15:00:00", "10|可乐|2|2|1.3|0|0|店长|2024-05-22 15:00:00", "11|薯片|20|20|8.456|0|0|店长|2024-05-22 15:00:00",
            "11|薯片|4|4|8|0|0|店长|2024-05-22 15:00:00", "12|可乐|2|2|0|0|0|店长|2024-05-22 15:00:00",
            "13|O'Neil's|1|1|0|0|0|店长|2024-05-22 15:00:00", "14|雪碧|6|6|0|0|0|店长|2024-05-22 15:00:00" }));
    QVERIFY(ImportFixture::count("sql").toInt() >= 14);
    // The type map follows the new commodities.
    QCOMPARE(g_jsonCommodityTypeName.value("11").toString(), QString("零食"));
}

void CommodityImportTest::refusedRows_data()
{
    // Messages are listed in the order expected under the keys "0", "1" and so on.
    QTest::addColumn<QList<QVariantList>>("sheet");
    QTest::addColumn<QStringList>("messages");
    // A good row first, with a type and unit to create: nothing of it is written either.
    const QVariantList good = goods("丙", 1, 1, "新类", "新单位");
    // The good row is row 3 of the sheet. The blank row is not counted, so 乙 is reported as row 5,
    // not 6.
    QTest::newRow("counts of 0 or less")
        << QList<QVariantList> { good, goods("甲", 0, 1, kEmpty, kEmpty), {}, goods("乙", -2, 1, kEmpty, kEmpty) }
        << QStringList { "第4行数量错误0", "第5行数量错误-2" };
    QTest::newRow("negative amounts")
        << QList<QVariantList> { good, goods("甲", 1, -1, kEmpty, kEmpty, -0.5, -2, -3) }
        << QStringList { "第4行价格错误-1", "第4行成本价错误-0.5", "第4行会员价错误-2", "第4行员工价错误-3" };
    // 4294967297 is 2^32 + 1, which would turn into a plausible 1 if it were cut to 32 bits.
    QTest::newRow("counts that are no whole numbers")
        << QList<QVariantList> { good, goods("甲", 2.5, 1, kEmpty, kEmpty), goods("乙", 4294967297.0, 1, kEmpty, kEmpty),
               goods("丙", "10箱", 1, kEmpty, kEmpty) }
        << QStringList { "第4行数量错误2.5", "第5行数量错误4294967297", "第6行数量错误10箱" };
    // The staff price " 8 " draws no message: spaces around a number are accepted, while units,
    // currency signs and commas are not.
    QTest::newRow("amounts that are no numbers")
        << QList<QVariantList> { good, goods("甲", 1, "12.5元", kEmpty, kEmpty, "¥3", "1,2", " 8 ") }
        << QStringList { "第4行价格错误12.5元", "第4行成本价错误¥3", "第4行会员价错误1,2" };
}

void CommodityImportTest::refusedRows()
{
    QFETCH(QList<QVariantList>, sheet);
    QFETCH(QStringList, messages);
    QVERIFY(m_venue->write(sheet));
    Excel excel;
    QJsonObject data;
    for (int i = 0; i < messages.size(); ++i)
        data.insert(QString::number(i), messages.at(i));
    QCOMPARE(excel.importCommodity(),
        (QJsonObject { { "status", 400 }, { "message", "execel文件中数据错误" }, { "data", data } }));
    // The counts are strings joined together, not a sum: 2 commodities, 2 types, 1 unit and 0
    // queued statements, just as seeded.
    QCOMPARE(ImportFixture::count("commodity") + ImportFixture::count("commodityType")
            + ImportFixture::count("commodityUnits") + ImportFixture::count("sql"),
        QString("2210"));
}

// With the QJsonObject overload a blank member or staff price is stored as 0 instead of the sale
// price; 芬达 shows that a given member price of 4 is still kept.
void CommodityImportTest::automationLeavesSpecialPrices()
{
    QVERIFY(m_venue->write({ goods("雪碧", 3, 4.5, "饮料", "瓶", 2), goods("芬达", 3, 4.5, "饮料", "瓶", 2, 4) }));
    Excel excel;
    QCOMPARE(excel.importCommodity(QJsonObject()), (QJsonObject { { "status", 200 }, { "message", "导入成功" } }));
    QCOMPARE(LocalSql::rows("select name, member_price, interior_price from commodity where id > 10 order by id"),
        (QStringList { "雪碧|0|0", "芬达|4|0" }));
}

#include "CommodityImportTest.moc"
