/*
 * Defines the program-wide state from one macro list and builds its reset and its text form from
 * the same list, so the three cannot drift apart. TAV_PROGRAM_STATE applies the macro it is given
 * to each entry: TAV_DEFINE makes a variable of it, TAV_RESET an assignment of its default,
 * TAV_TEXT a line of text. The connections, the locks, the serial port and the two atomic flags
 * are written out by hand, and of these only the flags are reset and printed. Both functions hold
 * g_mutexPendingSql while they run.
 */
#include "app/state/globals.h"
#include "app/state/ProgramStateText.h"

#include <QDebug>
#include <QMutexLocker>

// Every global that resetProgramState() puts back, once, in declaration order: type, name and
// declared default (empty: the type's own). The same list defines them below.
// clang-format off
#define TAV_PROGRAM_STATE(X)                                    \
    /* Connections, environment and paths */                     \
    X(bool, g_bCloudDbOpen, false)                               \
    X(QJsonObject, g_jsonEnvProduction, )                        \
    X(QJsonObject, g_jsonEnvTest, )                              \
    X(QJsonObject, g_jsonEnvDev, )                               \
    X(int, g_nServerUsed, 0)                                     \
    X(QString, g_strCloudUrl, )                                  \
    X(QString, g_strWebSocketUrl, )                              \
    X(QString, g_strMpUrl, )                                     \
    X(QString, g_strWebUrl, )                                    \
    X(QString, g_strFirstLoginUrl, )                             \
    X(std::string, g_strServiceUrl, )                            \
    X(QString, g_strDbFileName, )                                \
    X(QString, g_strAppDirPath, )                                \
    X(QString, g_strExeDir, )                                    \
    X(QString, g_strPageUrl, QStringLiteral("pages/index.html")) \
    X(int, g_nAppVersion, 169002)                                \
    X(int, g_httpGetTimeoutMs, 3000)                             \
    X(int, g_httpTimeoutMs, 0)                                   \
    X(int, g_nBillingTimer, 0)                                   \
    X(int, g_nSyncSqlTimer, 0)                                   \
    X(QString, g_strStartDate, ) /* set by main as it starts */  \
                                                                 \
    /* Venue identity and chain */                               \
    X(QString, g_strStadiumId, )                                 \
    X(QString, g_strStadiumName, )                               \
    X(QString, g_strStadiumTel, )                                \
    X(QString, g_strIsChain, )                                   \
    X(int, g_nMainStoreId, 0)                                    \
    X(QStringList, g_listChainVenue, )                           \
    X(QJsonObject, g_jsonChainStadium, )                         \
    X(QString, g_strUserCloudTime, )                             \
    X(double, g_dVipDiscount, 0)                                 \
                                                                 \
    /* Hours and business day */                                 \
    X(QString, g_strOpenTime, )                                  \
    X(QString, g_strCloseTime, )                                 \
    X(bool, g_bCloseNextDay, false)                              \
    X(int, g_nUsageRateSeconds, 0)                               \
    X(QString, g_strUsageRateDate, )                             \
    X(QJsonObject, g_jsonUsageSecond, )                          \
    X(QString, g_strIncomeTime, )                                \
    X(QString, g_strStatementDate, )                             \
                                                                 \
    /* Venue switches and amounts */                             \
    X(int, g_nRoundNumbers, 0)                                   \
    X(int, g_nCommInterior, 0)                                   \
    X(int, g_nCommMember, 0)                                     \
    X(int, g_nMemberSearchType, 0)                               \
    X(double, g_dStadiumAssistantPrice, 0)                       \
    X(int, g_nSuperAssistantDeduction, 0)                        \
    X(QString, g_strSuperAssistantMessage, "事假")                 \
    X(QString, g_strDivideScenario, )                            \
    X(int, g_nRequestTimeRecord, 0)                              \
    X(QString, g_strShowAssistantStatus, "0,1,2")                \
    X(QString, g_strHideAssistantStatus, "3,4")                  \
    X(int, g_nOutTip, 0)                                         \
    X(int, g_nOutTable, 0)                                       \
    /* The first BillingRecord of the process restores the timers */ \
    X(int, g_nBillingRecordFirstInstance, 1)                     \
                                                                 \
    /* Voice, pop-ups and printing */                            \
    X(int, g_nPayVoice, 0)                                       \
    X(int, g_nCountdownVoice, 0)                                 \
    X(int, g_nAppTtsType, 0)                                     \
    X(int, g_nMiniProgramTtsType, 0)                             \
    X(int, g_nTtsLocale, 0)                                      \
    X(int, g_nTtsVoice, 0)                                       \
    X(double, g_dVoiceSize, 0)                                   \
    X(double, g_dVoiceSpeed, 0)                                  \
    X(int, g_nPop, 0)                                            \
    X(int, g_nLastMessageId, 0)                                  \
    X(QString, g_strPrintTopWelcome, )                           \
    X(QString, g_strPrintBottomEnd, )                            \
    X(QString, g_strPrintStadiumTel, )                           \
    X(QString, g_strPrintStadiumAddress, )                       \
    X(QString, g_strQrCodeUrl, )                                 \
    X(QString, g_strQrCodeDescribe, )                            \
    X(QString, g_strPrinterName, )                               \
    X(int, g_nPrinterFontSize, 0)                                \
    X(int, g_nPrinterSize, 0)                                    \
                                                                 \
    /* Login */                                                  \
    X(QString, g_strLoginAccount, )                              \
    X(QString, g_strLastLoginAccount, )                          \
    X(QString, g_strAdminId, "0")                                \
    X(QString, g_strOperatorName, )                              \
    X(QString, g_strLoginUser, )                                 \
    X(QString, g_strRoleId, )                                    \
    X(QString, g_strRoleName, )                                  \
    X(bool, g_bUnlimitedDiscount, false)                         \
    X(QStringList, g_listOperatorPermissions, )                  \
    X(double, g_dEraseMaxLimit, 0)                               \
                                                                 \
    /* Coupon platforms */                                       \
    X(QString, g_strMeituanToken, )                              \
    X(QString, g_strPlatformToken, )                             \
    X(QString, g_strMeituanChainToken, )                         \
    X(QString, g_strMeituanRefreshToken, )                       \
    X(QString, g_strMeituanTimeoutDate, )                        \
    X(QString, g_strMeituanBid, )                                \
    X(QString, g_strMeituanOpenShopUuid, )                       \
    X(int, g_nRefreshMeituanTokenGroupId, 0)                     \
    X(QString, g_strDouyinPoiId, )                               \
    X(QString, g_strDouyinAccountId, )                           \
    X(QString, g_strDouyinClientKey, "qtnvhe5r2kdx7wpb")         \
    X(QString, g_strDouyinClientSecret, )                        \
    X(QString, g_strDouyinProductTitle, )                        \
    X(QJsonObject, g_jsonMeituanErrorMessage, )                  \
    X(QJsonObject, g_jsonDouyinErrorMessage, )                   \
                                                                 \
    /* Lookup maps keyed by database id (decimal text) */        \
    X(QJsonObject, g_jsonPoolTableLabel, )                       \
    X(QJsonObject, g_jsonPoolTableTypeName, )                    \
    X(QJsonObject, g_jsonPoolTableTypeById, )                    \
    X(QJsonObject, g_jsonPoolTableNumber, )                      \
    X(QJsonObject, g_jsonPoolTableAlias, )                       \
    X(QJsonObject, g_jsonPoolTableAaFlag, )                      \
    X(QJsonObject, g_jsonPoolTableLightType, )                   \
    X(QJsonObject, g_jsonCommodityArea, )                        \
    X(QJsonObject, g_jsonCommodityAreaAlone, )                   \
    X(QJsonObject, g_jsonCommodityTypeName, )                    \
    X(QJsonObject, g_jsonCommodityUnit, )                        \
    X(QJsonObject, g_jsonCharge, )                               \
    X(QJsonObject, g_jsonChargeSetting, )                        \
    X(QJsonObject, g_jsonAssistantLevel, )                       \
    X(QJsonObject, g_jsonIntegralSetting, )                      \
    X(QJsonObject, g_jsonEntireDiscount, )                       \
    X(QJsonObject, g_jsonThirdPartyTicketType, )                 \
    X(QJsonObject, g_jsonCouponCost, )                           \
                                                                 \
    /* Counts */                                                 \
    X(int, g_nPoolTableCount, 0)                                 \
    X(double, g_dAssistantCount, 0)                              \
    X(int, g_nOnlinePayAccountCount, 0)                          \
                                                                 \
    /* Running work */                                           \
    X(QStringList, g_listPendingSql, )                           \
    X(QList<QVariant>, g_listAssistantTiming, )                  \
    X(QStringList, g_listTimedCloseTables, )                     \
    X(QStringList, g_listStatementDaysRefreshed, )               \
    X(bool, g_bInCloudUpload, false)                             \
    X(bool, g_bMessageNotificationBusy, false)                   \
    X(qint64, g_lastSubmitStamp, 0)                              \
    X(int, g_nRecalcMode, 0)                                     \
    X(bool, g_bHasRemoteClient, false)                           \
    X(int, g_nSocketCount, 0)                                    \
    X(QString, g_strWsClientId, )                                \
                                                                 \
    /* Devices */                                                \
    X(bool, g_bMqttConnected, false)                             \
    X(bool, g_bLightConfigured, false)                           \
    X(QString, g_strComPort, )                                   \
    X(int, g_nComType, 0)                                        \
    X(int, g_nComNumber, 0)                                      \
    X(int, g_nComStatus, 0)                                      \
    X(QString, g_strLastSerialReply, )
// clang-format on

#define TAV_DEFINE(type, name, init) type name { init };
// A new entry in the list is defined, reset and printed without further code, but other files see
// it only through an extern line in globals.h. An empty init leaves bare braces, which give an
// empty QString or QJsonObject; braces also reject a narrowing default, such as 0.5 for an int, at
// compile time. A type with a comma of its own, such as a map template, would be split into two
// macro arguments. Comments in the list must keep the block form: the backslashes join the lines
// first, so a line comment would swallow the entries after it.
TAV_PROGRAM_STATE(TAV_DEFINE)
#undef TAV_DEFINE

// Never reset: the connections are handles into Qt's registry of named connections, opened and
// closed by their owners; the locks and the relay port cannot be assigned. The pinyin table is a
// constant of its own file.
thread_local QSqlDatabase g_dbLocal;
// One handle for the whole process, unlike the thread-local one above. It is an invalid connection
// until an opened one is assigned to it.
QSqlDatabase g_dbCloud;
// Not recursive: a thread that already holds it would deadlock by calling resetProgramState() or
// programStateText(), which both lock it.
QMutex g_mutexPendingSql;
// A QObject with static lifetime: it is constructed before main runs and destroyed after main
// returns.
QSerialPort g_serialPort;
// Neither function in this file takes this lock or the next one, so holding them does not keep a
// reset out.
QMutex g_mutexSql;
QMutex g_mutexDaoFactory;
// Atomics cannot be assigned a copy; resetProgramState() stores their default.
std::atomic<bool> g_bMeituanAuthPolling { false };
// An atomic flag needs its own line in three places, since the list cannot carry it: the
// definition here, the store in resetProgramState() and the text in programStateText().
std::atomic<bool> g_bDouyinAuthPolling { false };

// Walks the list and assigns every default in declaration order. The lock covers only
// g_listPendingSql; the other listed globals are assigned without one, so no other thread may be
// reading them during the call. g_strStartDate goes back to empty although main set it at start,
// and g_nBillingRecordFirstInstance goes back to 1. State held outside the list, such as the
// restart flag in ProgramExit.cpp, keeps its value.
void resetProgramState()
{
    // Job threads append to the pending statements under their lock.
    QMutexLocker pending(&g_mutexPendingSql);
// Naming the type lets one form serve every entry: g_nAppVersion gets int { 169002 }, and
// g_strCloudUrl, whose init is empty, gets a default-constructed QString.
#define TAV_RESET(type, name, init) name = type { init };
    // Assignment changes the values but leaves each object where it is, so the addresses and
    // references that ReaderCopy keeps in its table stay valid after a reset.
    TAV_PROGRAM_STATE(TAV_RESET)
#undef TAV_RESET
    g_bMeituanAuthPolling = false;
    // Assigning a bool to the atomic is an atomic store, so a polling thread that reads the flag
    // at this moment sees either the old value or false, without a lock.
    g_bDouyinAuthPolling = false;
}

namespace {

// Serves every listed type that has no overload below. An int or a bool matches T exactly and so
// comes here rather than being converted to double; a bool prints as true or false.
template <typename T> QString stateText(const T &value)
{
    QString text;
    // nospace() drops the blank QDebug would add after the value, and noquote() writes strings
    // without quotes or escapes. An empty string therefore adds nothing, and a line break inside a
    // value stays in the text, though the value is still one element of the result.
    QDebug(&text).nospace().noquote() << value;
    return text;
}

// Chosen over the template for g_strServiceUrl, the one std::string in the list. The bytes are
// read as UTF-8.
QString stateText(const std::string &value)
{
    return QString::fromStdString(value);
}

QString stateText(double value)
{
    return QString::number(value, 'g', 17);
}

} // namespace

// The order of the lines is fixed by the list, so two results can be compared index by index, and
// a line that differs names the global that changed.
QStringList programStateText()
{
    // Keeps a job thread from appending to g_listPendingSql while its elements are being
    // formatted; held until the function returns.
    QMutexLocker pending(&g_mutexPendingSql);
    QStringList lines;
// The preprocessor turns the name into a literal and joins the blank to it. With its default,
// g_nAppVersion gives "g_nAppVersion 169002" and g_strHideAssistantStatus gives
// "g_strHideAssistantStatus 3,4". The init argument is not used here.
#define TAV_TEXT(type, name, init) lines << QStringLiteral(#name " ") + stateText(name);
    TAV_PROGRAM_STATE(TAV_TEXT)
#undef TAV_TEXT
    lines << QStringLiteral("g_bMeituanAuthPolling ") + stateText(bool(g_bMeituanAuthPolling))
          << QStringLiteral("g_bDouyinAuthPolling ") + stateText(bool(g_bDouyinAuthPolling));
    // The two polling flags follow the listed globals at the end. Each was loaded once through
    // bool(), so stateText() formatted a plain bool, as for the other switches.
    return lines;
}
