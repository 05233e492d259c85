#include "billing/board/TableStatus.h"

#include "app/state/globals.h"
#include "db/RowSet.h"
#include "billing/kernel/Money.h"
#include "billing/statements/StatementPeriod.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/tables/assistantRecord.h"
#include "db/tables/billingRecord.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

QString indentedText(const QJsonObject &rows)
{
    return QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Indented));
}

// Seconds from one wall-clock time to another; a time that does not read counts as no time.
qint64 span(const QString &from, const QString &to)
{
    const QDateTime a = TimeText::parse(from);
    const QDateTime b = TimeText::parse(to);
    if (!a.isValid() || !b.isValid())
        return 0;
    return RowSet::seconds(b) - RowSet::seconds(a);
}

// The session of a table in use, added to its entry.
void addSession(QJsonObject &entry, const QSqlRecord &open)
{
    const auto I = [&open](const char *c) { return open.value(QLatin1String(c)).toLongLong(); };
    entry.insert(QStringLiteral("type"), I("type"));
    const QString ids = Database::relatedBillingIds(QString::number(I("id")));

    qint64 minutes = 0;
    qint64 paused = 0;
    double fee = 0;
    Database::forEachRow(tables::billingRecord::rowsOf(ids) + QStringLiteral(" ORDER BY type desc , start asc;"),
                         [&](const QSqlQuery &q) {
                             // Played time up to the record's last pricing, whole minutes per record.
                             minutes += span(q.value(QStringLiteral("start")).toString(),
                                             q.value(QStringLiteral("timer")).toString())
                                        / 60;
                             paused += q.value(QStringLiteral("stop_billing_second")).toLongLong();
                             fee += q.value(QStringLiteral("price")).toDouble() + q.value(QStringLiteral("comm")).toDouble();
                         });

    entry.insert(QStringLiteral("memberType"), I("member_id") != 0 ? 1 : I("user_member_cloud_id") != 0 ? 2 : 0);

    QStringList names;
    Database::forEachRow(QStringLiteral("select thirdPartyTicket.name from billingCouponRecord join thirdPartyTicket on "
                                        "thirdPartyTicket.id = billingCouponRecord.ticket_id where "
                                        "billingCouponRecord.billing_id in (")
                             + ids + QStringLiteral(");"),
                         [&names](const QSqlQuery &q) { names << q.value(0).toString(); });
    entry.insert(QStringLiteral("clientSource"), names.join(QStringLiteral("、")));
    entry.insert(QStringLiteral("way"), I("way") != 0 ? 1 : 0);

    Database::forEachRow(QStringLiteral("select sum(assistant_money) as price from assistantRecord where status in "
                                        "(0,1,2,3) and billing_record_id in (")
                             + ids + QStringLiteral(")"),
                         [&fee](const QSqlQuery &q) { fee += q.value(0).toDouble(); });
    entry.insert(QStringLiteral("assistantLease"),
                 indentedText(Database::selectList(
                     tables::assistantRecord::bookingsOf(ids))));
    entry.insert(QStringLiteral("commodity"),
                 indentedText(Database::selectList(QStringLiteral("select * from userBuyRecord where billing_record_id in (")
                                                   + ids + QStringLiteral(") and is_refund = 0"))));

    // The pauses of all records are summed before they are taken off in whole minutes.
    entry.insert(QStringLiteral("opening_time"), minutes - paused / 60);
    entry.insert(QStringLiteral("total_fee"), Money::fixed(fee));
}

} // namespace

QJsonObject TableStatus::cloud()
{
    const qint64 now = RowSet::seconds(SystemClock::now());
    QJsonArray data;
    QVector<QSqlRecord> tables;
    Database::forEachRow(QStringLiteral("select * from poolTable order by weight asc,pool_table_type_id asc, number asc;"),
                         [&tables](const QSqlQuery &q) { tables.append(q.record()); });

    for (const QSqlRecord &t : qAsConst(tables)) {
        const auto I = [&t](const char *c) { return t.value(QLatin1String(c)).toLongLong(); };
        const qint64 id = I("id");
        qint64 kind = 0;
        bool typeRead = false;
        Database::forEachRow(QStringLiteral("select * from poolTableType where id=") + QString::number(I("pool_table_type_id")),
                             [&](const QSqlQuery &q) {
                                 if (!typeRead)
                                     kind = q.value(QStringLiteral("type")).toLongLong();
                                 typeRead = true;
                             });
        QJsonObject entry { { QStringLiteral("id"), id },
                            { QStringLiteral("number"), I("number") },
                            { QStringLiteral("alias"), t.value(QStringLiteral("alias")).toString() },
                            { QStringLiteral("is_alias"), I("is_alias") },
                            { QStringLiteral("poolTableType"), kind },
                            { QStringLiteral("status"), I("use_type") },
                            { QStringLiteral("opening_time"), 0 },
                            { QStringLiteral("total_fee"), QStringLiteral("0.00") } };

        if (I("use_type") == 1) {
            // A table with an open record is in its session, whatever light end time was left
            // behind on the table; the oldest unpaid record is the open one.
            bool inSession = false;
            QSqlRecord open;
            Database::forEachRow(QStringLiteral("select * from billingRecord where number = ") + QString::number(id)
                                     + QStringLiteral(" and type in (0,4,7) and is_pay = 0 order by id asc limit 1;"),
                                 [&](const QSqlQuery &q) {
                                     open = q.record();
                                     inSession = true;
                                 });
            const QString lightEnd = t.value(QStringLiteral("temporary_light_switch")).toString();
            if (inSession) {
                addSession(entry, open);
            } else if (!lightEnd.isEmpty()) {
                const QDateTime end = TimeText::parse(lightEnd);
                entry.insert(QStringLiteral("status"), 2);
                entry.insert(QStringLiteral("way"), 2);
                entry.insert(QStringLiteral("opening_time"), end.isValid() ? (RowSet::seconds(end) - now) / 60 : 0);
            }
        }
        data.append(entry);
    }

    return { { QStringLiteral("action"), QStringLiteral("sync_desk") },
             { QStringLiteral("stadium_id"), g_strStadiumId },
             { QStringLiteral("data"), data },
             { QStringLiteral("operator"), g_strOperatorName } };
}

QJsonObject TableStatus::particulars(const QJsonObject &value)
{
    qint64 id = 0;
    if (!JsonRead::sentAsInteger(value.value(QLatin1String("id")), &id))
        id = 0;
    const QString ids = Database::relatedBillingIds(QString::number(id));
    QJsonObject data;
    data.insert(QStringLiteral("userBuyRecord"),
                Database::selectList(QStringLiteral("select userBuyRecord.*,commodityUnits.name as units_name from userBuyRecord "
                                                    "join commodity on commodity.id = userBuyRecord.commodity_id join "
                                                    "commodityUnits on commodityUnits.id = commodity.units where "
                                                    "userBuyRecord.is_refund = 0 and userBuyRecord.billing_record_id in (")
                                     + ids + QStringLiteral(") order by userBuyRecord.id desc")));
    data.insert(QStringLiteral("assistantRecord"),
                Database::selectList(QStringLiteral("select * from assistantRecord where number = 0 and type = 0 and status in "
                                                    "(0,1,2,3) and billing_record_id in (")
                                     + ids + QStringLiteral(") order by id desc")));
    data.insert(QStringLiteral("supserAssistants"),
                Database::selectList(QStringLiteral("select * from assistantRecord where number > 0 and type = 0 and status in "
                                                    "(0,1,2,3) and billing_record_id in (")
                                     + ids + QStringLiteral(") order by id desc")));
    const QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"), data);
    qDebug() << reply;
    return reply;
}

QJsonObject TableStatus::ranking(const QJsonObject &value, const QJsonObject &window)
{
    const QString start = window.value(QLatin1String("sqlStartTime")).toString();
    const QString end = window.value(QLatin1String("sqlEndTime")).toString();
    const bool hasWindow = window.contains(QLatin1String("sqlStartTime")) || window.contains(QLatin1String("sqlEndTime"));
    // The bounds go into the statement: only date-time texts, and quoted.
    const auto dateTime = [](const QString &text) { return TimeText::parse(text).isValid(); };
    if (StatementPeriod::refusedTimes(window) || (hasWindow && (!dateTime(start) || !dateTime(end))))
        return BridgeReply::fail(QStringLiteral("参数错误"));

    qint64 number = 0;
    QString length = QStringLiteral("20");
    if (JsonRead::sentAsInteger(value.value(QLatin1String("number")), &number) && number != 0)
        length = QString::number(number);

    const QString sql = QStringLiteral("select count(*) as count,poolNumber,sum(price-round_amount) + sum(comm) as "
                                       "price,sum(site_use_fee-round_amount) as site_use_fee, sum(strftime('%s',end)) - "
                                       "sum(strftime('%s',start)) as duration from billingRecord where end BETWEEN ")
                        + SqlQuote::text(start) + QStringLiteral(" and ") + SqlQuote::text(end)
                        + QStringLiteral(" and type != 0 group by poolNumber order by duration desc limit 0, ") + length
                        + QStringLiteral(";");
    const QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"), Database::selectList(sql));
    qDebug() << reply;
    return reply;
}
