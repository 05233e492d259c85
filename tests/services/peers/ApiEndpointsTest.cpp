/*
 * Checks how the service addresses are put together from their bases and which of them move when
 * the payment base changes. The addresses are global strings: ApiEndpoints::build() fills them,
 * WebPayUrl::rebase() rewrites part of them, and ApiEndpoints::load() fills them from the
 * configuration. Since tests change these globals, init() builds them afresh each time. One table
 * lists address, base and path, and the remaining cases cover the service address and the choice
 * of base from the settings.
 */
#include "support/TestClasses.h"

#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "services/endpoints/ApiEndpoints.h"
#include "support/TestAppDir.h"

#include <QtTest>

// Lets a pointer to a string travel through a QTest column. The macro has to stand at global
// scope, before the type is used with addColumn() and QFETCH.
Q_DECLARE_METATYPE(std::string *)

namespace {

// Three different hosts, so an address built on the wrong base cannot pass by chance.
const std::string kPay = "http://pay.example.test";
const std::string kPayTest = "http://pay-test.example.test:8080";
const std::string kApproval = "https://approval.example.test";

} // namespace

class ApiEndpointsTest : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs this before every data row, not just once per test function. Without it, the
    // re-basing done by one row would still be in force when the next row checks its address from
    // before the change.
    void init()
    {
        g_strServiceUrl.clear();
        ApiEndpoints::build(kPay, kApproval);
    }

    // Each row fills exactly one of the two base columns. With payBase set, the address starts on
    // kPay and moves to the test base; with fixedBase set, it stays where it is. A new address
    // needs a row here with the right column filled.
    void everyAddressIsItsBaseAndPath_data()
    {
        // A pointer rather than a copy: the rows are made before init() runs for them, and the
        // test reads the string twice, before and after the re-basing.
        QTest::addColumn<std::string *>("constant");
        QTest::addColumn<QString>("payBase"); // after re-basing to the test environment
        QTest::addColumn<QString>("fixedBase"); // the base it keeps, when it does not follow
        QTest::addColumn<QString>("path");

        const QString pay = QString::fromStdString(kPay);
        const QString test = QString::fromStdString(kPayTest);
        const QString approval = QString::fromStdString(kApproval);
        using namespace WebPayUrl;
        QTest::newRow("pay domain") << &g_strDomainUrl << test << QString() << "";
        QTest::newRow("register") << &g_strRegisterUrl << test << QString() << "/api/account/register";
        QTest::newRow("sign test") << &g_strSignTestUrl << test << QString() << "/api/sign/test";
        QTest::newRow("reverse scan")
            << &g_strReverseScanPayUrl << test << QString() << "/api/pay/reverseScanPay";
        QTest::newRow("refund") << &g_strRefundUrl << test << QString() << "/api/pay/refund";
        // Built on the payment base like its neighbours, yet expected to keep that base when the
        // others move.
        QTest::newRow("batch refund keeps its text")
            << &g_strBatchRefundUrl << QString() << pay << "/api/pay/batchRefund";
        QTest::newRow("account info") << &g_strAccountInfoUrl << test << QString() << "/api/account/info";
        QTest::newRow("apply open") << &g_strApplyOpenUrl << test << QString() << "/api/service/applyOpen";
        QTest::newRow("service status")
            << &g_strServiceStatusUrl << test << QString() << "/api/service/status";
        QTest::newRow("refresh") << &g_strRefreshTransactionUrl << test << QString()
                                 << "/api/pay/refreshTransaction";
        QTest::newRow("config") << &g_strPayConfigUrl << test << QString() << "/api/pay/config";
        QTest::newRow("transaction") << &g_strTransactionUrl << test << QString() << "/api/pay/transaction";
        QTest::newRow("refund status")
            << &g_strRefundStatusUrl << test << QString() << "/api/pay/refundStatus";
        QTest::newRow("refund record")
            << &g_strRefundRecordUrl << test << QString() << "/api/pay/refundRecord";
        QTest::newRow("order transactions")
            << &g_strOrderTransactionsUrl << test << QString() << "/api/pay/orderTransactions";
        QTest::newRow("refund balance")
            << &g_strRefundBalanceUrl << test << QString() << "/api/pay/refundBalance";
        // Written with its namespace because WebPayUrl, opened above, has a g_strDomainUrl as
        // well.
        QTest::newRow("bind domain") << &WebStoreBindUrl::g_strDomainUrl << QString() << approval << "";
        QTest::newRow("devices") << &WebStoreBindUrl::g_strDevicesUrl << QString() << approval
                                 << "/api/stadium/devices";
        QTest::newRow("device") << &WebStoreBindUrl::g_strDeviceUrl << QString() << approval
                                << "/api/stadium/device";
        QTest::newRow("bind info") << &WebStoreBindUrl::g_strStoreBindInfoUrl << QString() << approval
                                   << "/storebindinfo";
        // Two constants with one and the same address; each has its own row, so a change to either
        // is noticed.
        QTest::newRow("can bind info")
            << &WebStoreBindUrl::g_strCanBindStoreInfoUrl << QString() << approval << "/storebindinfo";
        using namespace WebApprovalUrl;
        QTest::newRow("add code") << &g_strAddApprovalAuthCodeUrl << QString() << approval
                                  << "/api/qtauht/add_approval_auth_code";
        QTest::newRow("up code") << &g_strUpApprovalAuthCodeUrl << QString() << approval
                                 << "/api/qtauht/up_approval_auth_code";
        QTest::newRow("code list") << &g_strApprovalAuthCodeListUrl << QString() << approval
                                   << "/api/qtauht/approval_auth_code_list";
        QTest::newRow("add approval")
            << &g_strAddAuthApprovalUrl << QString() << approval << "/api/qtauht/add_auth_approval";
        QTest::newRow("approval list")
            << &g_strAuthApprovalListUrl << QString() << approval << "/api/qtauht/auth_approval_list";
        QTest::newRow("up approval") << &g_strUpApprovalApprovalUrl << QString() << approval
                                     << "/api/qtauht/up_approval_approval";
    }

    // Built from the bases; re-basing the payment group moves only the addresses that follow it.
    void everyAddressIsItsBaseAndPath()
    {
        QFETCH(std::string *, constant);
        QFETCH(QString, payBase);
        QFETCH(QString, fixedBase);
        QFETCH(QString, path);

        const QString before = payBase.isEmpty() ? fixedBase : QString::fromStdString(kPay);
        QCOMPARE(QString::fromStdString(*constant), before + path);

        WebPayUrl::rebase(kPayTest);
        QCOMPARE(QString::fromStdString(*constant), (payBase.isEmpty() ? fixedBase : payBase) + path);
        // The service address takes the new base whichever row is running, even when the row's own
        // address stays put.
        QCOMPARE(g_strServiceUrl, kPayTest);
    }

    void serviceUrlIsEmptyUntilRebased()
    {
        // init() cleared the string and then called build(), so this also shows that build()
        // leaves it alone. Code that joins a path to it before rebase() gets a path without a
        // host.
        QVERIFY(g_strServiceUrl.empty());
        WebPayUrl::rebase(kPay);
        QCOMPARE(g_strServiceUrl + "/api/check_network", kPay + "/api/check_network");
    }

    void basesComeFromTheConfiguration_data()
    {
        QTest::addColumn<int>("serverUsed");
        QTest::addColumn<QString>("configuredKey");
        // Server 0 reads its own key, while 1 and 2 share the test key.
        QTest::newRow("production") << 0 << "payUrl";
        QTest::newRow("test") << 1 << "payTestUrl";
        QTest::newRow("development") << 2 << "payTestUrl";
    }

    void basesComeFromTheConfiguration()
    {
        QFETCH(int, serverUsed);
        QFETCH(QString, configuredKey);
        TestAppDir dir;

        // Shipped defaults first: https for both, no trailing "/".
        const std::string shipped = ApiEndpoints::paymentBase(serverUsed);
        // Compared with the shipped text itself, so the default can change without an edit here as
        // long as it stays https and has no slash at the end.
        QCOMPARE(QString::fromStdString(shipped),
            Ini::EasyIni::shippedDefault("ENDPOINTS", configuredKey).toString());
        QVERIFY(shipped.rfind("https://", 0) == 0);

        // Both values end in "/", and the expected results do not. The paths begin with "/", so a
        // slash kept from the setting would give "//api/stadium/devices". The plain http value
        // also shows that a configured base is not forced to https.
        dir.setConfig("ENDPOINTS", configuredKey, "http://10.0.0.7:9000/");
        dir.setConfig("ENDPOINTS", "approvalUrl", "https://approve.example.test/");
        QCOMPARE(ApiEndpoints::paymentBase(serverUsed), std::string("http://10.0.0.7:9000"));
        // paymentBase() picks up the new setting by itself, but the global addresses still hold
        // what init() built until load() runs.
        ApiEndpoints::load();
        QCOMPARE(WebStoreBindUrl::g_strDevicesUrl,
            std::string("https://approve.example.test/api/stadium/devices"));
    }
};

static RegisterTestClass<ApiEndpointsTest> registerApiEndpointsTest;
#include "ApiEndpointsTest.moc"
