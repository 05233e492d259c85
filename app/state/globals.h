#pragma once

#include <atomic>

// Program-wide state shared by every subsystem. Start-up fills most of it; the operations that
// change the underlying data refresh it. Read and written on the GUI thread unless noted.

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QSerialPort>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <string>

// Connections, environment and paths
// The local database as the running thread reads it: the GUI thread's connection, or on a worker
// of db/ReadWorker a read-only connection of its own (empty on any other thread).
extern thread_local QSqlDatabase g_dbLocal;
extern QSqlDatabase g_dbCloud;
extern bool g_bCloudDbOpen;
extern QJsonObject g_jsonEnvProduction;
extern QJsonObject g_jsonEnvTest;
extern QJsonObject g_jsonEnvDev;
extern int g_nServerUsed;
extern QString g_strCloudUrl;
extern QString g_strWebSocketUrl;
extern QString g_strMpUrl;
extern QString g_strWebUrl;
// Base URL of the first-run login service ("/api/initialize/logins").
extern QString g_strFirstLoginUrl;
extern std::string g_strServiceUrl;
extern QString g_strDbFileName;
extern QString g_strAppDirPath;
extern QString g_strExeDir;
extern QString g_strPageUrl;
extern int g_nAppVersion;
extern int g_httpGetTimeoutMs;
extern int g_httpTimeoutMs;
extern int g_nBillingTimer;
extern int g_nSyncSqlTimer;
extern QString g_strStartDate;

// Venue identity and chain
extern QString g_strStadiumId;
extern QString g_strStadiumName;
extern QString g_strStadiumTel;
extern QString g_strIsChain;
extern int g_nMainStoreId;
extern QStringList g_listChainVenue;
extern QJsonObject g_jsonChainStadium;
extern QString g_strUserCloudTime;
extern double g_dVipDiscount;

// Hours and business day
extern QString g_strOpenTime;
extern QString g_strCloseTime;
extern bool g_bCloseNextDay;
extern int g_nUsageRateSeconds;
extern QString g_strUsageRateDate;
extern QJsonObject g_jsonUsageSecond;
extern QString g_strIncomeTime;
extern QString g_strStatementDate;

// Venue switches and amounts
extern int g_nRoundNumbers;
extern int g_nCommInterior;
extern int g_nCommMember;
extern int g_nMemberSearchType;
extern double g_dStadiumAssistantPrice;
extern int g_nSuperAssistantDeduction;
extern QString g_strSuperAssistantMessage;
extern QString g_strDivideScenario;
extern int g_nRequestTimeRecord;
extern QString g_strShowAssistantStatus;
extern QString g_strHideAssistantStatus;
extern int g_nOutTip;
extern int g_nOutTable;
extern int g_nBillingRecordFirstInstance;

// Voice, pop-ups and printing
extern int g_nPayVoice;
extern int g_nCountdownVoice;
extern int g_nAppTtsType;
extern int g_nMiniProgramTtsType;
extern int g_nTtsLocale;
extern int g_nTtsVoice;
extern double g_dVoiceSize;
extern double g_dVoiceSpeed;
extern int g_nPop;
extern int g_nLastMessageId;
extern QString g_strPrintTopWelcome;
extern QString g_strPrintBottomEnd;
extern QString g_strPrintStadiumTel;
extern QString g_strPrintStadiumAddress;
extern QString g_strQrCodeUrl;
extern QString g_strQrCodeDescribe;
extern QString g_strPrinterName;
extern int g_nPrinterFontSize;
extern int g_nPrinterSize;

// Login
extern QString g_strLoginAccount;
extern QString g_strLastLoginAccount;
extern QString g_strAdminId;
extern QString g_strOperatorName;
extern QString g_strLoginUser;
extern QString g_strRoleId;
extern QString g_strRoleName;
extern bool g_bUnlimitedDiscount;
// The urls of the permissions the logged-in account holds, read once at login.
extern QStringList g_listOperatorPermissions;
extern double g_dEraseMaxLimit;

// Coupon platforms
extern QString g_strMeituanToken;
extern QString g_strPlatformToken;
extern QString g_strMeituanChainToken;
extern QString g_strMeituanRefreshToken;
extern QString g_strMeituanTimeoutDate;
extern QString g_strMeituanBid;
extern QString g_strMeituanOpenShopUuid;
extern int g_nRefreshMeituanTokenGroupId;
extern QString g_strDouyinPoiId;
extern QString g_strDouyinAccountId;
extern QString g_strDouyinClientKey;
// Filled from the configuration file at start-up; never shipped in code.
extern QString g_strDouyinClientSecret;
extern QString g_strDouyinProductTitle;
// Written by the GUI thread (start, close) and read and cleared by the polling job's thread.
extern std::atomic<bool> g_bMeituanAuthPolling;
extern std::atomic<bool> g_bDouyinAuthPolling;
extern QJsonObject g_jsonMeituanErrorMessage;
extern QJsonObject g_jsonDouyinErrorMessage;

// Lookup maps keyed by database id (decimal text)
extern QJsonObject g_jsonPoolTableLabel;
extern QJsonObject g_jsonPoolTableTypeName;
extern QJsonObject g_jsonPoolTableTypeById;
extern QJsonObject g_jsonPoolTableNumber;
extern QJsonObject g_jsonPoolTableAlias;
extern QJsonObject g_jsonPoolTableAaFlag;
extern QJsonObject g_jsonPoolTableLightType;
extern QJsonObject g_jsonCommodityArea;
extern QJsonObject g_jsonCommodityAreaAlone;
extern QJsonObject g_jsonCommodityTypeName;
extern QJsonObject g_jsonCommodityUnit;
extern QJsonObject g_jsonCharge;
extern QJsonObject g_jsonChargeSetting;
extern QJsonObject g_jsonAssistantLevel;
extern QJsonObject g_jsonIntegralSetting;
extern QJsonObject g_jsonEntireDiscount;
extern QJsonObject g_jsonThirdPartyTicketType;
extern QJsonObject g_jsonCouponCost;

// Counts
extern int g_nPoolTableCount;
extern double g_dAssistantCount;
extern int g_nOnlinePayAccountCount;

// Running work
extern QStringList g_listPendingSql;
// Guards g_listPendingSql: job threads append, the GUI thread takes.
extern QMutex g_mutexPendingSql;
extern QList<QVariant> g_listAssistantTiming;
extern QStringList g_listTimedCloseTables;
// Statement days the coupon-aware cost pass has refreshed in this process.
extern QStringList g_listStatementDaysRefreshed;
extern bool g_bInCloudUpload;
extern bool g_bMessageNotificationBusy;
extern qint64 g_lastSubmitStamp;
extern int g_nRecalcMode;
extern bool g_bHasRemoteClient;
extern int g_nSocketCount;
extern QString g_strWsClientId;

// Devices
extern bool g_bMqttConnected;
extern QSerialPort g_serialPort;
extern QString g_strComPort;
extern int g_nComType;
extern int g_nComNumber;
// 1 while the light link works: the port opened (and, for type 3, its controller answered)
// and the last frame was written; 0 otherwise.
extern int g_nComStatus;
// A light controller has been configured or linked during this run.
extern bool g_bLightConfigured;
extern QString g_strLastSerialReply;

// Locks
extern QMutex g_mutexSql;
extern QMutex g_mutexDaoFactory;

// Text utilities: one upper-case pinyin initial per ideograph U+4E00..U+9FA5 (20902 letters).
extern const std::string g_strPinyinInitials;

// Puts every global above back to its declared default, but for the database connections, the
// locks, the relay port and the pinyin table. Test fixtures call it, so no test sees another's.
void resetProgramState();
