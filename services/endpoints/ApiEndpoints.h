#pragma once

#include <string>

// Addresses of the two HTTP services the program calls besides its cloud service: the online
// payment service and the approval service (both https), which also answers store binding.
// Each is a complete URL handed unchanged to a request. One program-wide set: filled from the
// configuration at start-up, and the payment group re-based once for the chosen environment.

namespace WebPayUrl {
extern std::string g_strDomainUrl;
extern std::string g_strRegisterUrl;
extern std::string g_strSignTestUrl;
extern std::string g_strReverseScanPayUrl;
extern std::string g_strRefundUrl;
extern std::string g_strBatchRefundUrl;
extern std::string g_strAccountInfoUrl;
extern std::string g_strApplyOpenUrl;
extern std::string g_strServiceStatusUrl;
extern std::string g_strRefreshTransactionUrl;
extern std::string g_strPayConfigUrl;
extern std::string g_strTransactionUrl;
extern std::string g_strRefundStatusUrl;
extern std::string g_strRefundRecordUrl;
extern std::string g_strOrderTransactionsUrl;
extern std::string g_strRefundBalanceUrl;

// Points the payment addresses and g_strServiceUrl at base. The batch refund address keeps its
// first text: its one caller joins the path to g_strServiceUrl instead.
void rebase(const std::string &base);
} // namespace WebPayUrl

namespace WebStoreBindUrl {
extern std::string g_strDomainUrl;
extern std::string g_strDevicesUrl;
extern std::string g_strDeviceUrl;
extern std::string g_strStoreBindInfoUrl;
extern std::string g_strCanBindStoreInfoUrl;
} // namespace WebStoreBindUrl

namespace WebApprovalUrl {
extern std::string g_strAddApprovalAuthCodeUrl;
extern std::string g_strUpApprovalAuthCodeUrl;
extern std::string g_strApprovalAuthCodeListUrl;
extern std::string g_strAddAuthApprovalUrl;
extern std::string g_strAuthApprovalListUrl;
extern std::string g_strUpApprovalApprovalUrl;
} // namespace WebApprovalUrl

namespace ApiEndpoints {

// Builds every address from the two bases (scheme and host, no trailing "/").
void build(const std::string &paymentBase, const std::string &approvalBase);

// Builds every address from the configuration ([ENDPOINTS] payUrl, approvalUrl).
void load();

// The payment base of an environment: [ENDPOINTS] payUrl for production (0), payTestUrl for
// test and development (any other value).
std::string paymentBase(int serverUsed);

} // namespace ApiEndpoints
