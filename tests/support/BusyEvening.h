#pragma once

#include "support/LocalSql.h"

#include <QDateTime>
#include <QStringList>
#include <QtTest>

// A busy evening at a venue of up to 400 tables, as the benchmarks seed it: the charge settings,
// tables, members and goods, the open sessions of the evening, and years of closed bills on the
// same tables (a grown file). TAV_BENCHMARK=full grows the file tenfold.
namespace BusyEvening {

constexpr int kTables = 400;
// Closed bills (and their orders) take ids from here on; the evening's sessions stay below.
constexpr int kHistoryId = 100000;
// The evening's moment: its sessions started from 13:00 on.
inline const QDateTime kNow(QDate(2024, 5, 22), QTime(20, 0));

using LocalSql::rowsOf;

// Every table's row (columns and values), half of them of each kind.
inline QString tableRows()
{
    return "(id,number,pool_table_type_id,status,use_type,weight,discount,is_discount) values "
        + rowsOf(kTables, [](int i) { return QStringLiteral("(%1,%1,%2,1,1,1,1,0)").arg(i).arg(i % 2 + 1); });
}

inline bool fullRun()
{
    return qgetenv("TAV_BENCHMARK") == "full";
}

inline int historySize()
{
    return fullRun() ? 200000 : 20000;
}

inline int modeOf(int session)
{
    static const int modes[] = { 1, 2, 3, 5 };
    return modes[session % 4];
}

// Charge modes 1, 2, 3 and 5 (hourly, a three-hour package with blocks beyond it, periods of
// the day, per session, the last with a service fee), each as its live setting and its snapshot
// 10 + mode; cards may pay and the level discount applies, the gold level's at a member price by
// the hour; a coupon for table time and goods. Tables, members and goods for every session there may be.
inline QStringList venueSeed()
{
    const QString columns
        = QStringLiteral("(id,name,mode_id,starting_time,exceed_type,exceed_min_1,"
                         "exceed_price,section_type,member_card_deduct,member_card_discount,"
                         "serve)");
    const QString settings = QStringLiteral(
        "(1,'按时',1,15,1,0,0,0,1,1,0),(2,'套餐',2,0,4,30,10,0,1,1,0),(3,'时段',3,0,6,30,0,0,1,1,0),"
        "(5,'按次',5,0,0,0,0,0,1,1,1)");
    QString snapshots = settings;
    for (int mode : { 1, 2, 3, 5 })
        snapshots.replace(
            QStringLiteral("(%1,'").arg(mode), QStringLiteral("(%1,%2,'").arg(10 + mode).arg(mode));
    return {
        "insert into chargeSetting " + columns + " values " + settings,
        "insert into chargeSetting_copy1 (setting_id," + columns.mid(1) + " values " + snapshots,
        "insert into chargeRule (id,set_id,start_time,end_time,price,section_time) values (1,1,0,24,30,1),"
        "(2,2,3,0,50,0),(3,3,0,12,30,0),(4,3,12,18,40,0),(5,3,18,24,50,0),(9,5,0,24,25,0)",
        "insert into chargeRule_copy1 "
        "(setting_ids,id,set_id,setting_id,start_time,end_time,price,section_time) values "
        "(1,1,1,11,0,24,30,1),(2,2,2,12,3,0,50,0),(3,3,3,13,0,12,30,0),(4,4,3,13,12,18,40,0),"
        "(5,5,3,13,18,24,50,0),(9,9,5,15,0,24,25,0)",
        // Per session, with a service fee of 0.50 a full minute that cards may pay at their rate.
        "insert into chargeServeCost (id,set_id,type,start,\"end\",price,min_1,is_allow_balance_deduct,"
        "is_allow_discount) values (1,5,1,0,0,0.5,1,1,1)",
        "insert into chargeServeCost_copy1 (id,set_id,type,start,\"end\",price,min_1,is_allow_balance_deduct,"
        "is_allow_discount,setting_id) values (1,5,1,0,0,0.5,1,1,1,15)",
        "insert into poolTableType (id,name,default_set,else_choose_set,type,weight,is_discount,discount) "
        "values (1,'中式',1,'1,2,3,5',1,1,0,1),(2,'斯诺克',1,'1,2,3,5',2,2,1,0.9)",
        "insert into poolTable " + tableRows(),
        "insert into user (id,name,tel) values "
            + rowsOf(kTables,
                [](int i) {
                    return QStringLiteral("(%1,'会员%1','139%2')").arg(i).arg(i, 8, 10, QLatin1Char('0'));
                }),
        "insert into userMemberLevel "
        "(id,name,play_discount,play_status,serve_discount,serve_status,comm_discount,"
        "comm_status,zero_play_discount,zero_play_status) values "
        "(1,'金卡',0.8,1,0.9,1,0.9,1,0.95,1),(2,'银卡',0.95,1,0.9,1,1,0,1,0)",
        // Every ninth card has too little left for its table fee.
        "insert into userMember (id,user_id,type,status,balance,give_balance,level_id,times,hour) values "
            + rowsOf(kTables,
                [](int i) {
                    return QStringLiteral("(%1,%1,1,1,%2,0,%3,0,0)")
                        .arg(i)
                        .arg(i % 9 == 0 ? 20 : 500 + i)
                        .arg(i % 2 + 1);
                }),
        // The gold level plays by the hour at a member price.
        "insert into chargeMemberLevel_copy1 (id,member_level_id,set_id,status,price,is_del,setting_id) "
        "values "
        "(1,1,1,1,24,0,11)",
        // 10 off the table time and 3 off the goods.
        "insert into coupon (id,name,price,conditions) values "
        "(1,'满减券',10,'{\"table\":{\"state\":1,\"deduct\":1,"
        "\"deduct_price\":10,\"whole\":1},\"commodity\":{\"state\":1,\"deduct\":2,\"deduct_price\":3,"
        "\"whole\":1}}')",
        "insert into commodity (id,name,price,member_price,interior_price,allow_mumber_card_pay,units) "
        "values (1,'可乐',5,4.5,3,1,1),(2,'红牛',8,7,5,1,1),(3,'香烟',25,25,20,0,1)",
    };
}

// The open sessions: session i (1..n) on table i, started 13:00 plus i half-minutes; every 7th paused
// since 19:30; every 3rd with a stored-value card; every 4th with a coupon line; three purchases
// each, one of goods cards may not pay. What an earlier size left is cleared first.
inline QStringList sessionSeed(int n)
{
    const auto paused = [](int i) { return i % 7 == 0; };
    return {
        QStringLiteral("delete from billingRecord where id < %1").arg(kHistoryId),
        QStringLiteral("delete from orders where id < %1").arg(kHistoryId),
        "delete from memberBindingOrder",
        "delete from billingCouponRecord",
        "delete from userBuyRecord",
        "delete from usageRate",
        "insert into orders (id,type,status,source) values "
            + rowsOf(n, [](int i) { return QStringLiteral("(%1,1,0,0)").arg(1000 + i); }),
        "insert into billingRecord "
        "(id,type,number,poolNumber,order_id,charge_id,setting_id,start,startTime,timer,"
        "stop_billing_second,user_id,member_id,member_type,is_pay,is_charging,start_admin_id) "
        "values "
            + rowsOf(n,
                [&](int i) {
                    const QDateTime start = QDateTime(QDate(2024, 5, 22), QTime(13, 0)).addSecs(30 * i);
                    const bool card = i % 3 == 0;
                    return QStringLiteral("(%1,%2,%1,%1,%3,%4,%5,'%6',%7,'%8',%9,%10,%11,%12,0,0,'收银')")
                        .arg(i)
                        .arg(paused(i) ? 4 : 0)
                        .arg(1000 + i)
                        .arg(modeOf(i))
                        .arg(10 + modeOf(i))
                        .arg(start.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                        .arg(start.toSecsSinceEpoch())
                        .arg(paused(i) ? QStringLiteral("2024-05-22 19:30:00")
                                       : QStringLiteral("2024-05-22 19:59:00"))
                        .arg(paused(i) ? 300 : 0)
                        .arg(card ? i : 0)
                        .arg(card ? i : 0)
                        .arg(card ? 1 : 0);
                }),
        "insert into memberBindingOrder "
        "(member_id,user_id,order_id,member_type,order_type,origin_stadium,status) values "
            + rowsOf(n,
                [](int i) {
                    if (i % 3 != 0)
                        return QStringLiteral("(0,0,0,0,1,0,1)"); // a paid order's binding, never read
                    return QStringLiteral("(%1,%1,%2,1,1,0,0)").arg(i).arg(1000 + i);
                }),
        "insert into billingCouponRecord "
        "(billing_id,coupon_id,name,price,page,total_price,pay_price,time,ticket_id) values "
            + rowsOf(qMax(1, n / 4),
                [](int i) {
                    return QStringLiteral("(%1,1,'满减券',10,1,10,0,'2024-05-22 13:30:00',0)").arg(4 * i);
                }),
        "insert into userBuyRecord "
        "(billing_record_id,order_id,commodity_id,commodity_name,number,unit_price,total_price,"
        "org_unit_price,buy_unit_price,is_pay,is_refund,set_meal_in_out,buy_time) values "
            + rowsOf(n,
                [](int i) {
                    return QStringLiteral("(%1,%2,1,'可乐',2,5,10,5,5,0,0,0,'2024-05-22 14:00:00'),"
                                          "(%1,%2,2,'红牛',1,8,8,8,8,0,0,0,'2024-05-22 15:00:00'),"
                                          "(%1,%2,3,'香烟',1,25,25,25,25,0,0,0,'2024-05-22 16:00:00')")
                        .arg(i)
                        .arg(1000 + i);
                }),
    };
}

// Years of closed bills on the same tables and charge settings, in one statement: every
// thirteenth a move that carried its time over to the next, the rest paid.
inline QString historySeed(int bills)
{
    return QStringLiteral(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
        "insert into billingRecord (id,type,number,poolNumber,order_id,charge_id,setting_id,start,"
        "\"end\",timer,is_pay,is_charging,exchange_id,merge_id,price,site_use_fee,pay_time,"
        "start_admin_id) "
        "select %2 + i, case when i % 13 = 0 then 2 else 1 end, 1 + i % %3, 1 + i % %3, "
        "%2 + i, 1, 11, datetime('2021-01-01', '+' || (i / 200) || ' days'), "
        "datetime('2021-01-01', '+' || (i / 200) || ' days', '+2 hours'), "
        "datetime('2021-01-01', '+' || (i / 200) || ' days', '+2 hours'), 1, "
        "case when i % 13 = 0 then 1 else 0 end, case when i % 13 = 1 then %2 + i - 1 else 0 end, "
        "0, 60, 60, datetime('2021-01-01', '+' || (i / 200) || ' days', '+2 hours'), '收银' from n")
        .arg(bills)
        .arg(kHistoryId)
        .arg(kTables);
}

// Only the first `n` tables on the file; the rest come back with allTables().
inline void tablesUpTo(int n)
{
    QVERIFY(LocalSql::run(QStringLiteral("delete from poolTable where id > %1").arg(n)));
}

inline void allTables()
{
    QVERIFY(LocalSql::run("insert or ignore into poolTable " + tableRows()));
}

} // namespace BusyEvening
