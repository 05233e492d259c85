/*
 * Announces a request that came in from one of the client programs: by speech, as a notification,
 * as a row in the message table and as a push to the remote hook. The server number says which
 * client it was, and together with the command it decides what the row holds. The row is written
 * before the unread count and the newest message are read, so the push includes it.
 * g_nLastMessageId carries over between calls and keeps a message from being pushed as new twice.
 */
#include "app/state/globals.h"
#include "db/Database.h"
#include "db/MessageCount.h"
#include "db/RemoteHooks.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/message.h"
#include "db/tables/stadium.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/notices/NotifyManager.h"
#include "services/notices/TTsMessageClass.h"

#include <QDebug>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Going through QVariant lets a number and a text both come out as text; QJsonValue::toString
// alone would return an empty string for a number. A missing value gives an empty text.
QString valueText(const QJsonValue &value)
{
    return value.toVariant().toString();
}

QString typeName(qint64 typeId)
{
    return Database::selectValue(QStringLiteral("select name from poolTableType where id =") + SqlQuote::integer(typeId),
                                 QStringLiteral("name"));
}

// When found is false the texts are empty, so a caller must test it before joining them into a
// label.
struct TableOfRequest
{
    QString typeName;
    QString number;
    bool found = false;
};

// The pool table the request's "id" names.
TableOfRequest tableOfRequest(const QJsonObject &request)
{
    TableOfRequest table;
    const QJsonObject row = Database::selectListOne(QStringLiteral("select pool_table_type_id,number from poolTable where id =")
                                                    + SqlQuote::integer(JsonRead::integerOr(request.value(QStringLiteral("id")), 0)));
    if (row.isEmpty())
        return table;
    table.found = true;
    table.typeName = typeName(JsonRead::integerOr(row.value(QStringLiteral("pool_table_type_id")), 0));
    table.number = valueText(row.value(QStringLiteral("number")));
    return table;
}

// With tableEvent false, type and the redundancy columns are not part of the statement, and values
// set in them are not stored.
struct MessageRow
{
    QString poolNumber;
    QString commodity;
    bool tableEvent = false; // writes type and the two redundancy columns too
    // For table events: 1 when a table is opened, 2 when it is closed, 3 when it is settled.
    int type = 0;
    // The meaning of the two columns depends on type: way and way_type from the request for 1,
    // payable and useSecond from the reply for 2 and 3.
    QString redundancy1;
    QString redundancy2;
};

// Values are bound: names, remarks and messages are typed by the venue's guests.
void insertMessage(int server, const QString &time, const MessageRow &row)
{
    // The order must match the placeholders of both statements. The long one names nine columns
    // but takes eight values, because isRead is a literal 0 between commodity and time.
    QVariantList values { Database::messageEventText(server), server, row.poolNumber, row.commodity, time };
    if (row.tableEvent)
        values << row.type << row.redundancy1 << row.redundancy2;
    const QString sql = row.tableEvent
        ? QStringLiteral("insert into message(event,eventType,poolNumber,commodity,isRead,time,type,"
                         "redundancy1,redundancy2) values(?,?,?,?,0,?,?,?,?)")
        : tables::message::insert();
    Write::run({ sql, values }, Mirror::None, "Database::multiportTtsAndNotification", __LINE__);
}

} // namespace

// The text is stored in the event column next to the number itself in eventType. Numbers outside 1
// to 4 share the catch-all text.
QString Database::messageEventText(int server)
{
    switch (server) {
    case 1: return QStringLiteral("pc端点单提醒");
    case 2: return QStringLiteral("小程序端点单提醒");
    case 3: return QStringLiteral("app端点单提醒");
    case 4: return QStringLiteral("智慧屏端点单提醒");
    default: return QStringLiteral("其它");
    }
}

// Gives "type-number" for the table of a billing record, or an empty text when the request has no
// record id of at least 1 or the record does not exist.
QString Database::billingRecordTableLabel(const QJsonObject &request)
{
    const qint64 recordId = JsonRead::integerOr(request.value(QStringLiteral("billing_record_id")), 0);
    if (recordId < 1)
        return QString();
    const QJsonObject record = selectListOne(QStringLiteral("select number,poolNumber from billingRecord where id =")
                                             + SqlQuote::integer(recordId));
    if (record.isEmpty())
        return QString();
    // In billingRecord, number holds the id of the pool table, while poolNumber is the number
    // shown to people. A record with number 7 and poolNumber 12, whose table 7 is of type "A",
    // gives "A-12".
    const QJsonObject table = selectListOne(QStringLiteral("select pool_table_type_id from poolTable where id =")
                                            + SqlQuote::integer(JsonRead::integerOr(record.value(QStringLiteral("number")), 0)));
    // A table that no longer exists: its type is taken from the record's table number.
    const qint64 typeId = table.isEmpty() ? JsonRead::integerOr(record.value(QStringLiteral("poolNumber")), 0)
                                          : JsonRead::integerOr(table.value(QStringLiteral("pool_table_type_id")), 0);
    return typeName(typeId) + QLatin1Char('-') + valueText(record.value(QStringLiteral("poolNumber")));
}

QString Database::boughtItemsText(const QJsonObject &request)
{
    const QJsonObject items = request.value(QStringLiteral("data")).toObject();
    QStringList parts;
    // The items are an object with the keys "0", "1" and so on, not an array; an array would read
    // as empty here. The keys must run without a gap: with "0" and "2" the size is 2, so "1" is
    // read as a blank item and "2" is not reached.
    for (int i = 0; i < items.size(); ++i) {
        const QJsonObject item = items.value(QString::number(i)).toObject();
        // Passing both texts in one arg call keeps a "%2" inside a commodity name from being taken
        // for a placeholder. Two items give "cola x 2  ;tea x 1  ".
        parts << QStringLiteral("%1 x %2  ").arg(valueText(item.value(QStringLiteral("commodity_name"))),
                                                 valueText(item.value(QStringLiteral("number"))));
    }
    return parts.join(QLatin1Char(';'));
}

void Database::multiportTtsAndNotification(
    int server, const QString &notice, const QString &command, const QJsonObject &request, const QJsonObject &reply)
{
    // Server 4 is spoken regardless of the settings, 2 and 3 only when their own setting is
    // nonzero, and other numbers are not spoken.
    const bool speak = (g_nAppTtsType != 0 && server == 3) || (g_nMiniProgramTtsType != 0 && server == 2) || server == 4;
    if (speak && !notice.isEmpty())
        TTsMessageClass::instance()->speak(notice);
    // An empty notice ends the whole call: no notification, no message row and no push.
    if (notice.isEmpty())
        return;

    NotifyManager::instance()->notify(QStringLiteral("多端请求"), notice, QStringLiteral("://img/message.png"), QString());

    const QString now = SystemClock::now().toString(TimeText::kDateTime);
    MessageRow row;
    // Stays false for commands not handled below, and for table commands from a server other than
    // 2, 3 or 4. The count is still pushed in those cases.
    bool write = false;
    if (command == QLatin1String("buyRecords")) {
        row.poolNumber = billingRecordTableLabel(request);
        row.commodity = boughtItemsText(request);
        // Without a valid billing record id the purchase is announced but not stored.
        write = JsonRead::integerOr(request.value(QStringLiteral("billing_record_id")), 0) >= 1;
    } else if (command == QLatin1String("switchLights") || command == QLatin1String("poolBillingFinishs")) {
        const TableOfRequest table = tableOfRequest(request);
        // A table that is gone leaves the label empty.
        row.poolNumber = table.found ? table.typeName + QLatin1Char('-') + table.number : QString();
        // Server 2 brings its own message text in the request; for 3 and 4 the text is composed
        // here and the extra columns are filled.
        if (server == 2) {
            row.commodity = valueText(request.value(QStringLiteral("message")));
            write = true;
        } else if (server == 3 || server == 4) {
            row.tableEvent = true;
            row.commodity = table.typeName + QStringLiteral(" - ") + table.number
                            + (server == 3 ? QStringLiteral(" app开台") : QStringLiteral(" 智慧屏开台"));
            // A switchLights request with type 0, or with no type, is a settlement and not an
            // opening, so its amounts come from the reply.
            if (command == QLatin1String("poolBillingFinishs") || JsonRead::integerOr(request.value(QStringLiteral("type")), 0) == 0) {
                const bool ended = command == QLatin1String("poolBillingFinishs");
                row.type = ended ? 2 : 3;
                // The text was composed as an opening and only its verb is swapped. For table 8 of
                // type "A" on server 3, "A - 8 app开台" becomes "A - 8 app关台" on poolBillingFinishs
                // and "A - 8 app结账" on a settlement.
                row.commodity.replace(QStringLiteral("开台"), ended ? QStringLiteral("关台") : QStringLiteral("结账"));
                row.redundancy1 = valueText(reply.value(QStringLiteral("payable")));
                row.redundancy2 = valueText(reply.value(QStringLiteral("useSecond")));
            } else {
                row.type = 1;
                row.redundancy1 = valueText(request.value(QStringLiteral("way")));
                row.redundancy2 = valueText(request.value(QStringLiteral("way_type")));
            }
            write = true;
        }
    } else if (command == QLatin1String("addAssistants")) {
        row.poolNumber = billingRecordTableLabel(request);
        row.commodity = valueText(request.value(QStringLiteral("remark")));
        write = true;
    } else if (command == QLatin1String("refunds")) {
        // A refund stores only the table label; the commodity text stays empty.
        row.poolNumber = billingRecordTableLabel(request);
        write = true;
    }
    if (write)
        insertMessage(server, now, row);

    const QJsonObject count = MessageCount::current();
    // This call moves the announced mark, so it must run once per push; a second call would return
    // an empty object.
    const QJsonObject info = MessageCount::newestNotAnnounced();

    if (RemoteHooks::pushMessages)
        RemoteHooks::pushMessages(count, info);
    qDebug() << notice << "ttsString" << "Database::multiportTtsAndNotification";
}

// Returns the newest unread message only if its id is above the mark, then raises the mark. With
// the mark at 10 and a newest id of 12 the row is returned and the mark becomes 12; the next call
// returns an empty object until a higher id appears. If several messages arrived in between, only
// the newest is returned.
QJsonObject MessageCount::newestNotAnnounced()
{
    const QJsonObject info = Database::selectListOne(tables::message::newestUnread());
    const int newest = info.value(QStringLiteral("id")).toInt();
    if (newest <= g_nLastMessageId)
        return QJsonObject();
    g_nLastMessageId = newest;
    return info;
}

QJsonObject MessageCount::current()
{
    const int unread
        = Database::selectValue(tables::message::unreadCount(), QStringLiteral("total")).toInt();
    // When the query fails or has no row, g_nPop keeps its last value and that value is reported.
    QSqlQuery pop(g_dbLocal);
    if (pop.exec(tables::stadium::pop()) && pop.next())
        g_nPop = pop.value(0).toInt();
    return QJsonObject{{"pop", g_nPop}, {"mestotal", unread}};
}
