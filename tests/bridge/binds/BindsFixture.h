#pragma once

#include "app/state/globals.h"
#include "support/LocalSql.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <ctime>

// The pinned moment and a venue with table 1 (number 8, type 1, relay 10 of board 1), charged
// 60 an hour, and the order 101 of its session.
namespace BindsFixture {

inline const QDateTime kNow(QDate(2024, 5, 1), QTime(10, 0, 0));

inline QString at(qint64 seconds)
{
    return kNow.addSecs(seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

inline QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

inline QString value(const QString &sql)
{
    return LocalSql::column(sql).value(0);
}

inline bool seedVenue()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    g_strStadiumId = QStringLiteral("7");
    g_strStartDate = QStringLiteral("2024-05-01");
    return LocalSql::runAll({
        "insert into poolTableType (id,name) values (1,'中式')",
        "insert into chargeSetting (id,mode_id,starting_time,serve,member_card_deduct,member_card_discount,"
        "exceed_type,section_type,section_charge_type) values (1,1,0,0,0,0,1,1,1)",
        "insert into chargeRule (id,set_id,start_time,end_time,price) values (11,1,0,24,60)",
        "insert into thirdPartyTicket (id,name,is_record_cost) values (1000,'美团',1)",
    });
}

// The session's tables as they are at the start of each case: table 1 and record 41 of order
// 101, of `type`, opened `played` seconds ago and priced just now.
inline bool resetSession(int type, qint64 played = 0)
{
    return LocalSql::runAll({
        "delete from billingRecord",
        "delete from billingCouponRecord",
        "delete from poolTable",
        "delete from orders",
        "delete from coupon",
        "delete from antiVerifyCoupon",
        "delete from statement",
        "delete from thirdPartyTicketStatementDate",
        "delete from thirdPartyTicketStatementValue",
        "delete from userMember",
        "delete from sql",
        "delete from error",
        "insert into poolTable (id,number,alias,pool_table_type_id,comNumber,comChannel,is_free,fee_time) "
        "values "
        "(1,8,'',1,10,1,0,'')",
        "insert into orders (id,type,status) values (101,1,6)",
        QStringLiteral(
            "insert into billingRecord (id,type,is_charging,charge_id,setting_id,number,poolNumber,"
            "order_id,start,timer,\"end\",stop_billing_second,way,way_second,total_way_second,"
            "way_type) values (41,%1,0,1,0,1,'8',101,'%2','%3','',0,0,0,0,0)")
            .arg(type)
            .arg(at(-played), at(0)),
        "insert into statement (date,coupon) values ('2024-05-01',0)",
    });
}

} // namespace BindsFixture
