#include "app/state/globals.h"
#include "bridge/charge/Charge.h"
#include "bridge/coupon/Coupon.h"
#include "bridge/pooltable/PoolTable.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

using Call = std::function<QJsonObject()>;

} // namespace

Q_DECLARE_METATYPE(Call)

// Prices, whole-bill and table discounts and the tables themselves are the settings screen's:
// a cashier's role without the settings right changes none of them at the counter, and a table
// needs a number of its own. The counter's account is a role-2 cashier with the rights its
// login read.
class PriceRightsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_dir = std::make_unique<TestAppDir>();
        QVERIFY(m_dir->buildDatabase(false));
        QVERIFY(LocalSql::runAll({
            "insert into poolTableType (id,name) values (1,'中式')",
            "insert into poolTable (id,number,pool_table_type_id,status,discount) values (1,1,1,1,1)",
            "insert into chargeSetting (id,mode_id) values (1,1)",
            "insert into chargeRule (id,set_id,start_time,end_time,price) values (11,1,0,24,38)",
            "insert into entireDiscount (id,type,time,discount,is_auto,next_day) values "
            "(4,1,'2026-12-14',0.8,0,0)",
            "insert into permission (id,channel,url,name,type) values (1,'page','trade','营业',1),"
            "(58,'page','setUp','设置',1)",
        }));
    }

    void cleanupTestCase() { m_dir.reset(); }

    void refused_data()
    {
        QTest::addColumn<QStringList>("rights");
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("message");
        // The refusal names the right the cashier lacks and whom to ask for it.
        const QString noRight = QStringLiteral("您无此操作权限：需要“设置”权限，请联系管理员开通");
        const QStringList cashier { "trade" };
        QTest::newRow("price list to 0.01 an hour") << cashier << Call([] {
            return Charge().chargeUpdate(json(R"({"id":1,"rule":{"0":{"id":11,"price":0.01}}})"));
        }) << noRight;
        QTest::newRow("a setting deleted")
            << cashier << Call([] { return Charge().chargeDelete(1); }) << noRight;
        QTest::newRow("a table's discount to 0.01") << cashier << Call([] {
            return PoolTable().updatePoolTable(json(R"({"id":1,"discount":0.01})"));
        }) << noRight;
        QTest::newRow("a whole-bill discount of 0.01") << cashier << Call([] {
            return Coupon().insertDiscount(
                json(R"({"type":1,"time":"2026-12-15","discount":0.01,"is_auto":1})"));
        }) << noRight;
        QTest::newRow("a listed discount lowered")
            << cashier << Call([] { return Coupon().updateDiscount(json(R"({"id":4,"discount":0.01})")); })
            << noRight;
        QTest::newRow("a table without a number") << QStringList { "setUp" } << Call([] {
            return PoolTable().insertPoolTable(json(R"({"number":0,"pool_table_type_id":1})"));
        }) << QStringLiteral("添加失败,桌台号不能为空");
        QTest::newRow("a table's number taken") << QStringList { "setUp" } << Call([] {
            return PoolTable().insertPoolTable(json(R"({"number":1,"pool_table_type_id":1})"));
        }) << QStringLiteral("添加失败,相同类型下的球桌号不能相同~");
        QTest::newRow("a table's number cleared") << QStringList { "setUp" } << Call([] {
            return PoolTable().updatePoolTable(json(R"({"id":1,"number":0})"));
        }) << QStringLiteral("修改失败,桌台号不能为空");
    }

    void refused()
    {
        QFETCH(QStringList, rights);
        QFETCH(Call, call);
        TestAppDir::logIn(5, 2, rights);
        const QString before = LocalSql::dump();
        const QJsonObject reply = call();
        QCOMPARE(reply.value("status").toInt(), 400);
        QTEST(reply.value("message").toString(), "message");
        QCOMPARE(LocalSql::dump(), before);
    }

    // The same role with the settings right changes a table's discount.
    void theSettingsRightChangesThem()
    {
        TestAppDir::logIn(5, 2, { "trade", "setUp" });
        QCOMPARE(
            PoolTable().updatePoolTable(json(R"({"id":1,"discount":0.9})")).value("status").toInt(), 200);
        QCOMPARE(LocalSql::column("select discount from poolTable where id = 1"), QStringList { "0.9" });
    }

private:
    std::unique_ptr<TestAppDir> m_dir;
};

static RegisterTestClass<PriceRightsTest> registered;

#include "PriceRightsTest.moc"
