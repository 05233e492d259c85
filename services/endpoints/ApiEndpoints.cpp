/*
 * Defines the global address strings of the payment, store-binding and approval services and fills
 * them by joining fixed paths to a base read from the configuration. load() fills all three groups
 * through build(); rebase() later refills the payment group alone, through the same
 * buildPayment(), and also moves g_strServiceUrl. Because build() rewrites the payment group but
 * leaves g_strServiceUrl as it is, load() has to come before rebase(), or the two could point at
 * different bases.
 */
#include "services/endpoints/ApiEndpoints.h"

#include "app/state/EasyIni.h"
#include "app/state/globals.h"

#include <QDebug>

namespace WebPayUrl {
std::string g_strDomainUrl;
std::string g_strRegisterUrl;
std::string g_strSignTestUrl;
std::string g_strReverseScanPayUrl;
std::string g_strRefundUrl;
std::string g_strBatchRefundUrl;
std::string g_strAccountInfoUrl;
std::string g_strApplyOpenUrl;
std::string g_strServiceStatusUrl;
std::string g_strRefreshTransactionUrl;
std::string g_strPayConfigUrl;
std::string g_strTransactionUrl;
std::string g_strRefundStatusUrl;
std::string g_strRefundRecordUrl;
std::string g_strOrderTransactionsUrl;
std::string g_strRefundBalanceUrl;
} // namespace WebPayUrl

namespace WebStoreBindUrl {
std::string g_strDomainUrl;
std::string g_strDevicesUrl;
std::string g_strDeviceUrl;
std::string g_strStoreBindInfoUrl;
std::string g_strCanBindStoreInfoUrl;
} // namespace WebStoreBindUrl

namespace WebApprovalUrl {
std::string g_strAddApprovalAuthCodeUrl;
std::string g_strUpApprovalAuthCodeUrl;
std::string g_strApprovalAuthCodeListUrl;
std::string g_strAddAuthApprovalUrl;
std::string g_strAuthApprovalListUrl;
std::string g_strUpApprovalApprovalUrl;
} // namespace WebApprovalUrl

namespace {

const QString kSection = QStringLiteral("ENDPOINTS");

// Reads one key of [ENDPOINTS] and returns it ready to have a path joined on. The configuration is
// opened anew on each call, so a changed value is seen the next time.
std::string configured(const char *key)
{
    const Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
    std::string text = ini.value(kSection, QLatin1String(key)).toString().trimmed().toStdString();
    // The paths start with a slash, so "host/" and "host//" both become "host"; trimming first
    // keeps trailing blanks from hiding a slash. The empty test guards back() when the value is
    // missing or only slashes.
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

// Every payment address but the batch refund, which only the first build sets.
void buildPayment(const std::string &base)
{
    using namespace WebPayUrl;
    g_strDomainUrl = base;
    g_strRegisterUrl = base + "/api/account/register";
    g_strSignTestUrl = base + "/api/sign/test";
    g_strReverseScanPayUrl = base + "/api/pay/reverseScanPay";
    g_strRefundUrl = base + "/api/pay/refund";
    g_strAccountInfoUrl = base + "/api/account/info";
    g_strApplyOpenUrl = base + "/api/service/applyOpen";
    g_strServiceStatusUrl = base + "/api/service/status";
    g_strRefreshTransactionUrl = base + "/api/pay/refreshTransaction";
    g_strPayConfigUrl = base + "/api/pay/config";
    g_strTransactionUrl = base + "/api/pay/transaction";
    g_strRefundStatusUrl = base + "/api/pay/refundStatus";
    g_strRefundRecordUrl = base + "/api/pay/refundRecord";
    g_strOrderTransactionsUrl = base + "/api/pay/orderTransactions";
    g_strRefundBalanceUrl = base + "/api/pay/refundBalance";
}

} // namespace

void WebPayUrl::rebase(const std::string &base)
{
    buildPayment(base);
    g_strServiceUrl = base;
    qDebug() << QString::fromStdString(base) << "WebPayUrl::g_strDomainUrl"
             << "PayMgr::PayMgr" << __LINE__;
}

void ApiEndpoints::build(const std::string &paymentBase, const std::string &approvalBase)
{
    buildPayment(paymentBase);
    // Qualified, because a using directive for WebPayUrl here would make g_strDomainUrl ambiguous
    // with the one of WebStoreBindUrl below.
    WebPayUrl::g_strBatchRefundUrl = paymentBase + "/api/pay/batchRefund";

    using namespace WebStoreBindUrl;
    g_strDomainUrl = approvalBase;
    g_strDevicesUrl = approvalBase + "/api/stadium/devices";
    g_strDeviceUrl = approvalBase + "/api/stadium/device";
    g_strStoreBindInfoUrl = approvalBase + "/storebindinfo";
    g_strCanBindStoreInfoUrl = approvalBase + "/storebindinfo";

    // Whole texts: they do not follow a later change of the store-binding base.
    using namespace WebApprovalUrl;
    g_strAddApprovalAuthCodeUrl = approvalBase + "/api/qtauht/add_approval_auth_code";
    g_strUpApprovalAuthCodeUrl = approvalBase + "/api/qtauht/up_approval_auth_code";
    g_strApprovalAuthCodeListUrl = approvalBase + "/api/qtauht/approval_auth_code_list";
    g_strAddAuthApprovalUrl = approvalBase + "/api/qtauht/add_auth_approval";
    g_strAuthApprovalListUrl = approvalBase + "/api/qtauht/auth_approval_list";
    g_strUpApprovalApprovalUrl = approvalBase + "/api/qtauht/up_approval_approval";
}

void ApiEndpoints::load()
{
    build(configured("payUrl"), configured("approvalUrl"));
}

// Only returns the base; the addresses stay as they are until a caller passes it to rebase().
std::string ApiEndpoints::paymentBase(int serverUsed)
{
    return configured(serverUsed == 0 ? "payUrl" : "payTestUrl");
}
