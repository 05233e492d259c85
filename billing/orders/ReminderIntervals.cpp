/*
 * Saves reminder intervals either by one statement that copies each row's defaults over its custom
 * values, or by one update per submitted entry. Submitted entries are first read and checked into
 * a list, then written in a second pass. No transaction is opened here, so undoing the updates
 * made before a failed one is left to the caller.
 */
#include "billing/orders/ReminderIntervals.h"

#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QJsonArray>
#include <QList>

namespace {
const char *const kFunction = "Stadium::reminderIntervalSetting";
} // namespace

QJsonObject ReminderIntervals::save(const QJsonObject &value)
{
    if (JsonRead::integerOr(value.value(QStringLiteral("restore_default")), 0) == 1) {
        // There is no where clause: each row is reset, and its selection is recomputed from its
        // defaults, whatever was chosen before.
        if (!Write::run(QStringLiteral("update voice_reminder_interval_setting set custom_interval = "
                                       "default_interval,custom_type = default_type,is_select = case when  "
                                       "default_type = 1 and default_interval = 1 then 1 else 0 end;"),
                Mirror::Update, kFunction, __LINE__))
            return BridgeReply::fail(QStringLiteral("恢复默认失败"));
        return BridgeReply::ok(QStringLiteral("修改成功"));
    }
    if (!value.value(QStringLiteral("data")).isArray())
        return BridgeReply::fail(QStringLiteral("参数错误"));

    struct Row
    {
        qint64 id, select, interval, type;
    };
    // Every entry is checked before any is written: a bad one leaves all rows as they were.
    QList<Row> rows;
    for (const QJsonValue &entry : value.value(QStringLiteral("data")).toArray()) {
        const QJsonObject o = entry.toObject();
        Row row {};
        // Skipping comes before the range check, so an entry with custom_interval 0 but no
        // custom_type is passed over, not refused.
        if (!JsonRead::integer(o.value(QStringLiteral("id")), &row.id)
            || !JsonRead::integer(o.value(QStringLiteral("is_select")), &row.select)
            || !JsonRead::integer(o.value(QStringLiteral("custom_interval")), &row.interval)
            || !JsonRead::integer(o.value(QStringLiteral("custom_type")), &row.type))
            continue;
        if (row.interval < 1 || (row.type != 0 && row.type != 1))
            return BridgeReply::fail(QStringLiteral("参数错误"));
        rows << row;
    }
    for (const Row &row : rows)
        if (!Write::run(
                QStringLiteral("update voice_reminder_interval_setting set is_select = %1, custom_interval = "
                               "%2, custom_type = %3 where id = %4")
                    .arg(SqlQuote::integer(row.select), SqlQuote::integer(row.interval),
                        SqlQuote::integer(row.type), SqlQuote::integer(row.id)),
                Mirror::Update, kFunction, __LINE__))
            return BridgeReply::fail(QStringLiteral("修改失败"));
    // Also reached when the array is empty or each entry was skipped, with nothing written.
    return BridgeReply::ok(QStringLiteral("修改成功"));
}
