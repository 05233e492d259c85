/*
 * Erases business data for the page, by category or up to a day. Both operations take the same
 * path: the root consent check, the erasure in DataPurge, a log entry, and, when the outcome says
 * data was purged, the refresh in afterPurge. A refusal returns before anything is erased or
 * logged here. The page gets the reply DataPurge made, whatever the refresh does.
 */
#include "bridge/initialize/Initialize.h"

#include "app/state/globals.h"
#include "billing/admin/DataPurge.h"
#include "billing/rights/RootConsent.h"
#include "db/Database.h"
#include "services/ProcessLog.h"
#include "services/remote/WebsocketC.h"

#include <QJsonDocument>

namespace {

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Who erased what, and where the copy taken before lies.
void logPurge(const QString &title, const QString &detail, const QJsonObject &request, const DataPurge::Outcome &outcome)
{
    QLOG_INFO() << title << "by admin" << g_strAdminId << compact(request) << compact(outcome.reply) << "subData"
                << "backup" << outcome.backup;
    // The backup is named only when there is one: detail "X" with backup "b" is stored as
    // "X，备份：b", and with an empty backup as "X" alone.
    Database::operationLog(QStringLiteral("重要"), QStringLiteral("数据"), title,
                           outcome.backup.isEmpty() ? detail : detail + QStringLiteral("，备份：") + outcome.backup);
}

} // namespace

void Initialize::afterPurge()
{
    // The newest statistics row counted again over what is left, and the chain's card use pulled.
    CloudSql(3);
    // With the flag "0" or empty no card data is asked for; the CloudSql call above has run either
    // way.
    if (g_strIsChain == QLatin1String("0") || g_strIsChain.isEmpty())
        return;
    // One client carries the messages of the whole loop, one per venue. A venue id that is not a
    // number goes out as 0, which is what toInt gives on failure.
    WebsocketC *client = WebsocketC::ensureConnected(WebsocketC::instance());
    for (const QString &venue : g_listChainVenue)
        client->sendJson(QJsonObject { { "channel", "stadium" }, { "signal", "getChainDatas" },
            { "stadium_id", venue.toInt() }, { "server", 4 } });
}

QJsonObject Initialize::clearData(QJsonObject value)
{
    if (const auto refusal = RootConsent::refuse(QStringLiteral("leadingIn")))
        return *refusal;
    const DataPurge::Outcome outcome = DataPurge::byCategory(value);
    // Logged before the purged check, so an attempt that erased nothing leaves its trace too.
    logPurge(QStringLiteral("按项目清除数据"), outcome.reply.value(QStringLiteral("message")).toString(), value, outcome);
    if (outcome.purged)
        afterPurge();
    return outcome.reply;
}

QJsonObject Initialize::clearDataByTime(QJsonObject value)
{
    if (const auto refusal = RootConsent::refuse(QStringLiteral("leadingIn")))
        return *refusal;
    const DataPurge::Outcome outcome = DataPurge::byDate(value);
    // Ten characters are the date part of a text such as yyyy-MM-dd hh:mm, so the log names the
    // last second of that day. This text serves the log only: DataPurge::byDate works from the
    // request itself.
    const QString end = value.value(QStringLiteral("time")).toString().left(10) + QStringLiteral(" 23:59:59");
    const QString detail = outcome.purged ? QStringLiteral("清除") + end + QStringLiteral("及其之前数据成功")
                                          : QStringLiteral("清除") + end + QStringLiteral("及其之前数据失败：")
            + outcome.reply.value(QStringLiteral("message")).toString();
    logPurge(QStringLiteral("按时间清除数据"), detail, value, outcome);
    if (outcome.purged)
        afterPurge();
    return outcome.reply;
}
