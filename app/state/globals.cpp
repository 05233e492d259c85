#include "app/state/globals.h"


// Defined in declaration order: they are constructed in this order when the program loads.

// Connections, environment and paths
QSqlDatabase g_dbLocal;
QSqlDatabase g_dbCloud;
bool g_bCloudDbOpen = false;
QJsonObject g_jsonEnvProduction;
QJsonObject g_jsonEnvTest;
QJsonObject g_jsonEnvDev;
int g_nServerUsed = 0;
QString g_strCloudUrl;
QString g_strWebSocketUrl;
QString g_strMpUrl;
QString g_strWebUrl;
QString g_strFirstLoginUrl;
std::string g_strServiceUrl;
QString g_strDbFileName;
QString g_strAppDirPath;
QString g_strExeDir;
QString g_strPageUrl = QStringLiteral("pages/index.html");
int g_nAppVersion = 169002;
int g_httpGetTimeoutMs = 3000;
int g_httpTimeoutMs = 0;
int g_nBillingTimer = 0;
int g_nSyncSqlTimer = 0;
// Set by main as the program starts.
QString g_strStartDate;

// Venue identity and chain
QString g_strStadiumId;
QString g_strStadiumName;
QString g_strStadiumTel;
QString g_strIsChain;
int g_nMainStoreId = 0;
QStringList g_listChainVenue;
QJsonObject g_jsonChainStadium;
QString g_strUserCloudTime;
double g_dVipDiscount = 0;

// Hours and business day
QString g_strOpenTime;
QString g_strCloseTime;
bool g_bCloseNextDay = false;
int g_nUsageRateSeconds = 0;
QString g_strUsageRateDate;
QJsonObject g_jsonUsageSecond;
QString g_strIncomeTime;
QString g_strStatementDate;

// Venue switches and amounts
int g_nRoundNumbers = 0;
int g_nCommInterior = 0;
int g_nCommMember = 0;
int g_nMemberSearchType = 0;
double g_dStadiumAssistantPrice = 0;
int g_nSuperAssistantDeduction = 0;
QString g_strSuperAssistantMessage = "事假";
QString g_strDivideScenario;
int g_nRequestTimeRecord = 0;
QString g_strShowAssistantStatus = "0,1,2";
QString g_strHideAssistantStatus = "3,4";
int g_nOutTip = 0;
int g_nOutTable = 0;

// Voice, pop-ups and printing
int g_nPayVoice = 0;
int g_nCountdownVoice = 0;
int g_nAppTtsType = 0;
int g_nMiniProgramTtsType = 0;
int g_nTtsLocale = 0;
int g_nTtsVoice = 0;
double g_dVoiceSize = 0;
double g_dVoiceSpeed = 0;
int g_nPop = 0;
int g_nLastMessageId = 0;
QString g_strPrintTopWelcome;
QString g_strPrintBottomEnd;
QString g_strPrintStadiumTel;
QString g_strPrintStadiumAddress;
QString g_strQrCodeUrl;
QString g_strQrCodeDescribe;
QString g_strPrinterName;
int g_nPrinterFontSize = 0;
int g_nPrinterSize = 0;

// Login
QString g_strLoginAccount;
QString g_strLastLoginAccount;
QString g_strAdminId = "0";
QString g_strOperatorName;
QString g_strLoginUser;
QString g_strRoleId;
QString g_strRoleName;
bool g_bUnlimitedDiscount = false;
double g_dEraseMaxLimit = 0;

// Coupon platforms
QString g_strMeituanToken;
QString g_strPlatformToken;
QString g_strMeituanChainToken;
QString g_strMeituanRefreshToken;
QString g_strMeituanTimeoutDate;
QString g_strMeituanBid;
QString g_strMeituanOpenShopUuid;
int g_nRefreshMeituanTokenGroupId = 0;
QString g_strDouyinPoiId;
QString g_strDouyinAccountId;
QString g_strDouyinClientKey = "qtnvhe5r2kdx7wpb";
QString g_strDouyinClientSecret;
QString g_strDouyinProductTitle;
bool g_bMeituanAuthPolling = false;
bool g_bDouyinAuthPolling = false;
QJsonObject g_jsonMeituanErrorMessage;
QJsonObject g_jsonDouyinErrorMessage;

// Lookup maps keyed by database id (decimal text)
QJsonObject g_jsonPoolTableLabel;
QJsonObject g_jsonPoolTableTypeName;
QJsonObject g_jsonPoolTableTypeById;
QJsonObject g_jsonPoolTableNumber;
QJsonObject g_jsonPoolTableAlias;
QJsonObject g_jsonPoolTableAaFlag;
QJsonObject g_jsonPoolTableLightType;
QJsonObject g_jsonCommodityArea;
QJsonObject g_jsonCommodityAreaAlone;
QJsonObject g_jsonCommodityTypeName;
QJsonObject g_jsonCommodityUnit;
QJsonObject g_jsonCharge;
QJsonObject g_jsonChargeSetting;
QJsonObject g_jsonAssistantLevel;
QJsonObject g_jsonIntegralSetting;
QJsonObject g_jsonEntireDiscount;
QJsonObject g_jsonThirdPartyTicketType;
QJsonObject g_jsonCouponCost;

// Counts
int g_nPoolTableCount = 0;
double g_dAssistantCount = 0;
int g_nOnlinePayAccountCount = 0;

// Running work
QStringList g_listPendingSql;
QMutex g_mutexPendingSql;
QList<QVariant> g_listAssistantTiming;
QStringList g_listTimedCloseTables;
bool g_bInCloudUpload = false;
bool g_bMessageNotificationBusy = false;
qint64 g_lastSubmitStamp = 0;
int g_nRecalcMode = 0;
bool g_bHasRemoteClient = false;
int g_nSocketCount = 0;
QString g_strWsClientId;

// Devices
bool g_bMqttConnected = false;
QSerialPort g_serialPort;
QString g_strComPort;
int g_nComType = 0;
int g_nComNumber = 0;
int g_nComStatus = 0;
QString g_strLastSerialReply;

// Locks
QMutex g_mutexSql;
QMutex g_mutexDaoFactory;
