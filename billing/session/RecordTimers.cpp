#include "billing/session/RecordTimers.h"

#include "app/state/globals.h"
#include "billing/session/CheckoutFlash.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/SystemClock.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace RecordTimers {

namespace {

    const char *const kRestore = "BillingRecord::assistantUserTimer";

    // The longest single wait of a timer, in seconds: 24 days, below what its interval in
    // milliseconds can hold.
    constexpr qint64 kLongestWait = 24 * 24 * 3600;

    void armLeave(qint64 assistantId, qint64 seconds)
    {
        TimerMgr &timers = TimerMgr::GetInstance();
        const std::string name = "AddAssistant" + std::to_string(assistantId);
        TimerParams params { { "id", std::to_string(assistantId) } };
        // A longer leave waits in steps; the tick of a step that is not the last arms the next.
        if (seconds > kLongestWait)
            params["until"] = std::to_string(SystemClock::now().toSecsSinceEpoch() + seconds);
        timers.addTimer(name, int(std::min(seconds, kLongestWait) * 1000), &endLeave, params);
        timers.startTimer(name);
    }

    // The assistant free and its timer row gone, or neither.
    bool freeAssistant(qint64 assistantId, const char *function)
    {
        TransactionScope part(function, TransactionScope::Savepoint);
        if (!Write::run(QStringLiteral("update assistantUser set status = 0 where id = ")
                    + SqlQuote::integer(assistantId),
                Mirror::Update, function, __LINE__)
            || !Write::run(QStringLiteral("delete from assistantUserTimer where assistant_id = ")
                    + SqlQuote::integer(assistantId),
                Mirror::None, function, __LINE__))
            return false;
        return part.commit();
    }

} // namespace

void restore()
{
    QList<std::pair<qint64, qint64>> leaves; // assistant, seconds left
    {
        TransactionScope tx(kRestore);
        QList<std::pair<qint64, QString>> rows;
        QSqlQuery q(g_dbLocal);
        if (q.exec(QStringLiteral("select assistant_id,time from assistantUserTimer")))
            while (q.next())
                rows.append({ q.value(0).toLongLong(), q.value(1).toString() });
        q.finish();
        const QDateTime now = SystemClock::now();
        for (const auto &row : rows) {
            const QDateTime end = QDateTime::fromString(row.second, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            // A time that cannot be read counts as past.
            const qint64 left = end.isValid() ? now.secsTo(end) : -1;
            if (left < 0)
                freeAssistant(row.first, kRestore);
            else
                leaves.append({ row.first, left });
        }
        tx.commit();
    }
    for (const auto &leave : leaves)
        armLeave(leave.first, leave.second);

    loadVenueSettings();
    CheckoutFlash::rearmAll();
}

bool endLeave(const TimerParams &params)
{
    qDebug() << "BillingRecord::stopAssistantStatusSlot";
    const auto found = params.find("id");
    if (found == params.end())
        return true;
    bool ok = false;
    const qint64 id = QString::fromStdString(found->second).toLongLong(&ok);
    if (!ok)
        return true;
    const auto until = params.find("until");
    const qint64 left = until == params.end()
        ? 0
        : QString::fromStdString(until->second).toLongLong() - SystemClock::now().toSecsSinceEpoch();
    if (left > 0) {
        // This timer goes once the tick returns; the next step is armed after that.
        QTimer::singleShot(0, [id, left] { armLeave(id, left); });
        return true;
    }
    freeAssistant(id, "BillingRecord::stopAssistantStatusSlot");
    return true;
}

void loadVenueSettings()
{
    const QJsonObject row = Database::selectList(QStringLiteral("select * from stadiumSeting"))
                                .value(QStringLiteral("0"))
                                .toObject();
    auto integer = [&](const char *column) { return row.value(QLatin1String(column)).toVariant().toInt(); };
    g_strShowAssistantStatus = row.value(QStringLiteral("isShowAssistantUser")).toVariant().toString();
    g_strHideAssistantStatus = row.value(QStringLiteral("notShowAssistantUser")).toVariant().toString();
    g_strSuperAssistantMessage = row.value(QStringLiteral("superAssistantMessage")).toVariant().toString();
    if (g_strSuperAssistantMessage.isEmpty())
        g_strSuperAssistantMessage = QStringLiteral("事假");
    g_nOutTip = integer("out_tip");
    g_nOutTable = integer("out_table");
}

} // namespace RecordTimers
