#pragma once

#include "app/state/globals.h"
#include "pay/PayMgr.h"
#include "services/HttpMgr.h"
#include "services/SystemClock.h"
#include "services/SnowflakeGuidMgr.h"
#include "services/TimerMgr.h"
#include "services/endpoints/ApiEndpoints.h"
#include "support/LocalSql.h"
#include "support/PayServiceStandIn.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"

#include <QSqlDatabase>
#include <QtTest>

#include <memory>

// A venue with its payment account registered at the payment service's stand-in over TLS, and a
// fresh local database for every test.
struct PayVenue
{
    TestCertificates certificates;
    std::unique_ptr<TestAppDir> dir;
    std::unique_ptr<PayServiceStandIn> service;

    static PayMgr &pay() { return PayMgr::GetInstance(); }
    static QString value(const QString &sql) { return LocalSql::column(sql).value(0); }

    // Once per test case: the payment manager made without starting its network watch.
    bool makeOnce()
    {
        if (!certificates.make())
            return false;
        dir = std::make_unique<TestAppDir>();
        if (!dir->buildDatabase(true))
            return false;
        g_strStadiumId = QStringLiteral("88");
        g_httpTimeoutMs = HttpMgr::kRequestTimeoutMs;
        pay();
        TimerMgr::GetInstance().stopTimer("CheckNetOnline");
        return true;
    }

    // Before each test: a new database, a new service, the account registered and active.
    bool open()
    {
        // Registered on the running clock: a clock a test left pinned would number its requests
        // as the ones made after it is pinned again.
        SystemClock::release();
        dir = std::make_unique<TestAppDir>();
        if (!dir->buildDatabase(true))
            return false;
        g_strStadiumId = QStringLiteral("88");
        g_strStadiumName = QStringLiteral("星光台球");
        g_httpTimeoutMs = HttpMgr::kRequestTimeoutMs;
        dir->setConfig(QStringLiteral("WEBSOCKET"), QStringLiteral("caFile"),
            certificates.path(QStringLiteral("ca.pem")));
        service = std::make_unique<PayServiceStandIn>(
            certificates.path(QStringLiteral("server.pem")), certificates.path(QStringLiteral("server.key")));
        // The service keeps the program's clock, pinned or not.
        service->setClock(&SystemClock::currentSecsSinceEpoch);
        if (!service->start())
            return false;
        WebPayUrl::rebase(service->baseUrl().toStdString());
        pay().reset();
        SnowflakeGuidMgr::GetInstance().reset();
        return pay().loadOrRegisterPayAccount().isEmpty() && pay().account().accountState == 1;
    }

    // A paid transaction of a local order, known here and to the service. source 0 is the
    // payment service's, any other the smart screen's.
    bool paid(qint64 transactionId, const QString &orderNo, double amount, qint64 ordersId, int source = 0)
    {
        if (source == 0)
            service->addTransaction(orderNo, transactionId, amount);
        return LocalSql::run(
            QStringLiteral("insert into online_pay_order_record (id, order_id, order_no, "
                           "orders_tb_id, account_id, order_type, status, pay_amt, refund_amt, "
                           "source) values (%1, '%2', '%2', %3, '%4', 2, 8, %5, 0, %6)")
                .arg(transactionId)
                .arg(orderNo)
                .arg(ordersId)
                .arg(QString::fromStdString(pay().account().accountId))
                .arg(amount, 0, 'f', 2)
                .arg(source));
    }

    // Table 1 played one hour at 60.00 up to now on bill 1 of order 101, closed by the light
    // switch; the clock pinned at a fixed afternoon, whatever the hour the test runs at, and ids
    // numbered afresh from it (registration numbered them on the wall clock). `extra` rows are
    // stored after.
    static bool tablePlayedAnHour(const QStringList &extra = {})
    {
        g_strOperatorName = QStringLiteral("前台小王");
        const QDateTime now(QDate(2026, 12, 15), QTime(15, 0));
        SystemClock::pin(now);
        SnowflakeGuidMgr::GetInstance().reset();
        g_strStartDate = now.toString("yyyy-MM-dd");
        const QString start = now.addSecs(-3600).toString("yyyy-MM-dd hh:mm:ss");
        g_bLightConfigured = true;
        g_nComStatus = 0;
        g_dEraseMaxLimit = 10;
        g_nPayVoice = 0;
        g_strIsChain = QStringLiteral("0");
        QStringList rows { "delete from poolTableType", "delete from chargeSetting", "delete from chargeRule",
            "insert into poolTableType (id,name,default_set,else_choose_set) values (1,'中式',1,'')" };
        rows += TestAppDir::standardCharge();
        rows << QString("insert into poolTable (id,number,pool_table_type_id,status,use_type,fee_time,is_free) "
                        "values (1,1,1,1,1,'%1',0)")
                    .arg(start)
             << QString("insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,start,timer,"
                        "\"end\",discount,user_id) values (1,0,1,1,1,101,'%1','%2','',1,0)")
                    .arg(start, now.toString("yyyy-MM-dd hh:mm:ss"))
             << "insert into orders (id,type,status) values (101,1,0)";
        return LocalSql::runAll(rows + extra);
    }

    // Table bill 50 (order 500) paid 60.00 an hour before 15:00 through the payment service,
    // transaction 70001, booked as pay type 5.
    bool tablePaidOnline()
    {
        return LocalSql::runAll({
                   "insert into billingRecord "
                   "(id,type,order_id,site_use_fee,already_pay_price,is_pay,pay_time) "
                   "values (50,1,500,60,60,1,'2026-12-15 14:00:00')",
                   "insert into orders (id,type,status,pay_price,order_price,pay_time,billing_id) values "
                   "(500,1,1,60,60,'2026-12-15 14:00:00','50')",
                   "insert into payRecord (billing_record_id,type,pay_type,money,is_pay,status,is_online_pay,"
                   "online_id) values (50,1,5,60,1,0,1,70001)",
               })
            && paid(70001, QStringLiteral("P70001"), 60, 500);
    }

    // In the child process of a kill test, the parent's venue as `parent` names it ("<application
    // directory>|<service address>|<pinned moment in ms>"): its database, clock and account. 0 when
    // open, otherwise the child's exit code.
    static int openInChild(const QString &parent)
    {
        const QStringList args = parent.split(QLatin1Char('|'));
        if (args.size() != 3)
            return 2;
        // The parent's pinned moment: the service there keeps that clock.
        SystemClock::pin(QDateTime::fromMSecsSinceEpoch(args.at(2).toLongLong()));
        g_strAppDirPath = args.at(0);
        g_strExeDir = args.at(0);
        g_strDbFileName = QStringLiteral("/mirtData.db");
        g_dbLocal = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sqlite"));
        g_dbLocal.setDatabaseName(g_strAppDirPath + g_strDbFileName);
        if (!g_dbLocal.open())
            return 3;
        g_strStadiumId = QStringLiteral("88");
        g_strStadiumName = QStringLiteral("星光台球");
        g_httpTimeoutMs = HttpMgr::kRequestTimeoutMs;
        pay();
        TimerMgr::GetInstance().stopTimer("CheckNetOnline");
        WebPayUrl::rebase(args.at(1).toStdString());
        pay().reset();
        return pay().loadOrRegisterPayAccount().isEmpty() ? 0 : 4;
    }

    static QString refundedOf(qint64 transactionId)
    {
        return value(QStringLiteral("select refund_amt from online_pay_order_record where id = %1")
                         .arg(transactionId));
    }
};
