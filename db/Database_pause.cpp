/*
 * Starts and ends pauses, kept as stopRecord rows per type and parent id. Both directions first
 * look for an open row, one with switchType 0: ending closes it with its length in seconds,
 * starting inserts one only if none is open. The outcome goes back as a bridge reply, logged on
 * the way out.
 */
#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlQuery>

namespace {

QJsonObject logged(const QJsonObject &out)
{
    qDebug() << "returnData" << out << "Database::stopRecord";
    return out;
}

// Treats the clock reading as UTC, so a difference of two results is plain clock time, unaffected
// by a daylight saving change in between.
qint64 wallSeconds(const QString &text)
{
    const QDateTime t = TimeText::parse(text);
    return QDateTime(t.date(), t.time(), Qt::UTC).toSecsSinceEpoch();
}

} // namespace

QJsonObject Database::stopRecord(
    int closing, int type, int status, int parentId, const QString &name, const QString &nameCopy)
{
    const QString now = currentDateTimeText();
    // If several rows are open, the one with the lowest id is taken.
    QSqlQuery query(g_dbLocal);
    const bool found
        = query.exec(QStringLiteral("select id,start from stopRecord where switchType = 0 and type = ")
              + QString::number(type) + QStringLiteral(" and parent_id = ") + QString::number(parentId)
              + QStringLiteral(" order by id limit 1"))
        && query.next();

    if (closing != 0) {
        if (!found)
            return logged(BridgeReply::fail(QStringLiteral("未查询到可暂停的记录")));
        const qint64 id = query.value(0).toLongLong();
        // A pause started at 10:00:00 and ended at 10:02:30 is stored as 150 seconds.
        const qint64 second = wallSeconds(now) - wallSeconds(query.value(1).toString());
        const QString sql = QStringLiteral("update stopRecord set switchType = 1,end = ")
            + SqlQuote::text(now) + QStringLiteral(",second = ") + QString::number(second)
            + QStringLiteral(" where id = ") + QString::number(id);
        if (!Write::run(sql, Mirror::Update, "Database::stopRecord", __LINE__))
            return logged(BridgeReply::fail(QStringLiteral("暂停记录保存失败")));
        return logged(BridgeReply::ok(QStringLiteral("执行成功")));
    }

    // One running pause per record: a second one would count the same pause time twice.
    if (found)
        return logged(BridgeReply::ok(QStringLiteral("执行成功")));
    // switchType 0 marks the row as running, which is what the lookup above searches for. The end
    // time and the seconds are filled in only when it is closed.
    const QString sql
        = QStringLiteral(
              "insert into stopRecord (switchType,type,status,parent_id,name,name_copy,start) values(0,")
        + QString::number(type) + QLatin1Char(',') + QString::number(status) + QLatin1Char(',')
        + QString::number(parentId) + QLatin1Char(',') + SqlQuote::text(name) + QLatin1Char(',')
        + SqlQuote::text(nameCopy) + QLatin1Char(',') + SqlQuote::text(now) + QStringLiteral(");");
    if (!Write::insert(sql, QStringLiteral("stopRecord"), "Database::stopRecord", __LINE__))
        return logged(BridgeReply::fail(QStringLiteral("暂停记录保存失败")));
    return logged(BridgeReply::ok(QStringLiteral("执行成功")));
}
