#include "billing/coupons/PlatformVouchers.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QtTest>

// The catalogue syncs insert the platform ticket kinds only when they are missing.
class PlatformVouchersTest : public QObject
{
    Q_OBJECT

private slots:
    void thirdPartyTicketExists_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("tableThere");
        QTest::addColumn<bool>("expected");
        QTest::newRow("Meituan kind stored") << 1000 << true << true;
        QTest::newRow("Douyin kind missing") << 1001 << true << false;
        QTest::newRow("statement fails") << 1000 << false << false;
    }

    void thirdPartyTicketExists()
    {
        QFETCH(int, id);
        QFETCH(bool, tableThere);
        QFETCH(bool, expected);

        TestAppDir dir;
        QVERIFY(dir.buildDatabase());
        QVERIFY(LocalSql::run(
            "insert into thirdPartyTicket(id,name,is_record_cost,type) values(1000,'线上美团',1,1)"));
        if (!tableThere)
            QVERIFY(LocalSql::run("drop table thirdPartyTicket"));
        QCOMPARE(::thirdPartyTicketExists(id), expected);
    }
};

QTEST_GUILESS_MAIN(PlatformVouchersTest)
#include "PlatformVouchersTest.moc"
