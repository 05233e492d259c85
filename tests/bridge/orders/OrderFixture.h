#pragma once

#include <QDateTime>
#include <QStringList>

// A venue's orders of every kind for the order screens' tests. The business day runs from 10:00
// to 01:59 the next morning; "now" is 00:50 on 15 December 2026, still the 14th's business day.
//
//  1 table bill, paid 20:00, price stored as 0: records 11 (table 3, a coupon, a purchase, cash 50,
//    card 10) and 12 merged into it (an assistant, WeChat 20); erase 0.5; member 1 bound
//  2 goods order paid 23:30: two lines, one merged out of orders 9 and 8, one with an earner
//  3 card sale paid 00:30 on the 15th, price stored as 0, paid 200 by card 1
//  4 card renewal paid 09:30 on the 14th, the business day before
//  5 card refund, paid 15:00     6 assistant order, paid 16:00 on a smart screen
//  7 points order, 17:00         8 and 9 the two refills, both 18:00; 9's card a term card
// 10 unpaid goods order (price 0, goods 12.5), changed 21:00
// 11 parked assistant order, changed 22:00          12 temporary order, never listed
// 13 free table bill paid 20:30, 12345.60 + goods 0.07
namespace OrderFixture {

inline const QDateTime kNow(QDate(2026, 12, 15), QTime(0, 50));

inline QStringList tables()
{
    return { "orders", "billingRecord", "payRecord", "memberCardUseRecord", "billingCouponRecord",
        "thirdPartyTicket", "antiVerifyCoupon", "assistantRecord", "assistantUser", "userBuyRecord", "commodity",
        "divideRecord", "memberCardRefillRecord", "memberReturn", "userMemberIntegral", "userMember", "user",
        "userMemberLevel", "memberBindingOrder", "online_pay_order_record", "billingEntireDiscountRecord",
        "poolTable", "poolTableType", "stadium", "coach", "assistantLevel", "sql", "error" };
}

inline QStringList seed()
{
    return {
        "insert into stadium (id,name,openTime,closeTime) values (7,'测试球房','10','2')",
        "insert into poolTableType (id,name) values (1,'中式')",
        "insert into poolTable (id,number,pool_table_type_id,alias,is_alias) values (3,3,1,'',0),(4,4,1,'贵宾',1)",
        "insert into userMemberLevel (id,name,play_discount,comm_discount) values (1,'金卡',0.8,0.9)",
        "insert into user (id,name,tel,status,pay_pwd) values (1,'张三','13800000000',1,'secret-pwd')",
        "insert into userMember (id,user_id,level_id,type,name,status,balance,integral,start_time,end_time) values "
        "(1,1,1,4,'月卡',1,300,300,'2024-01-01 00:00:00','2024-01-31 00:00:00')",
        "insert into orders (id,trade_no,type,status,is_free,is_temporary,pending,order_price,pay_price,erase_price,"
        "comm,the_member_discount,pay_time,update_time,order_time,user_id,member_id,admin_name,billing_id) values "
        "(1,'T001',1,1,0,0,0,0,70,0.5,0,0,'2026-12-14 20:00:00','2026-12-14 20:00:00','2026-12-14 18:00:00',1,0,'前台小王',0),"
        "(2,'T002',2,1,0,0,0,36,36,0,36,0,'2026-12-14 23:30:00','2026-12-14 23:30:00','2026-12-14 23:00:00',0,0,'前台小王',0),"
        "(3,'T003',3,1,0,0,0,0,200,0,0,0,'2026-12-15 00:30:00','2026-12-15 00:30:00','2026-12-15 00:30:00',1,1,'前台小王',0),"
        "(4,'T004',4,1,0,0,0,100,100,0,0,0,'2026-12-14 09:30:00','2026-12-14 09:30:00','2026-12-14 09:30:00',1,1,'前台小王',0),"
        "(5,'T005',5,1,0,0,0,80,80,0,0,0,'2026-12-14 15:00:00','2026-12-14 15:00:00','2026-12-14 15:00:00',1,1,'前台小王',0),"
        "(6,'T006',6,1,0,0,0,0,120,0,0,0,'2026-12-14 16:00:00','2026-12-14 16:00:00','2026-12-14 15:00:00',0,0,'前台小王',0),"
        "(7,'T007',7,1,0,0,0,0,0,0,0,0,'2026-12-14 17:00:00','2026-12-14 17:00:00','2026-12-14 17:00:00',1,1,'前台小王',0),"
        "(8,'T008',8,1,0,0,0,300,300,0,0,0,'2026-12-14 18:00:00','2026-12-14 18:00:00','2026-12-14 18:00:00',1,1,'前台小王',0),"
        "(9,'T009',9,1,0,0,0,0,500,0,0,0,'2026-12-14 18:00:00','2026-12-14 18:00:00','2026-12-14 18:00:00',1,1,'前台小王',0),"
        "(10,'T010',2,0,0,0,1,0,0,0,12.5,0,null,'2026-12-14 21:00:00','2026-12-14 21:00:00',0,0,'前台小王',0),"
        "(11,'T011',6,0,0,0,1,90,0,0,0,0,null,'2026-12-14 22:00:00','2026-12-14 22:00:00',0,0,'前台小王',0),"
        "(12,'T012',2,0,0,1,0,10,0,0,10,0,null,'2026-12-14 23:00:00','2026-12-14 23:00:00',0,0,'前台小王',0),"
        "(13,'T013',1,1,1,0,0,12345.6,0,0,0.07,0,'2026-12-14 20:30:00','2026-12-14 20:30:00','2026-12-14 19:00:00',0,0,'前台小王',0)",
        // The table bill: record 11 on table 3, record 12 merged into it.
        "insert into billingRecord (id,type,number,poolNumber,order_id,merge_id,price,site_use_fee,original_price,"
        "serve_price,origin_serve_price,comm,buy_fee,round_amount,start,\"end\",is_pay,pay_time) values "
        "(11,1,3,3,1,0,60.3,60.3,60.3,0,0,8,8,0.3,'2026-12-14 18:00:00','2026-12-14 19:00:00',1,'2026-12-14 20:00:00'),"
        "(12,3,4,4,1,11,30,30,30,0,0,0,0,0,'2026-12-14 18:30:00','2026-12-14 19:30:00',1,'2026-12-14 20:00:00'),"
        "(13,1,3,3,13,0,12345.6,12345.6,12345.6,0,0,0,0,0,'2026-12-14 19:00:00','2026-12-14 20:30:00',1,'2026-12-14 20:30:00')",
        "insert into memberBindingOrder (id,member_id,user_id,order_id,origin_stadium) values (1,1,1,1,0)",
        "insert into thirdPartyTicket (id,name,type) values (2,'美团100抵60',1)",
        "insert into billingCouponRecord (id,billing_id,order_id,ticket_id,name,is_online,realCostOfBill) values "
        "(1,11,1,2,'美团100抵60',1,12.5)",
        "insert into antiVerifyCoupon (id,billingCouponRecordId,receipt_code,deal_id,timestamp) values "
        "(1,1,'R-778','D-9','1765700000')",
        "insert into assistantUser (id,name,head_pic) values (1,'小美','/img/a.png')",
        "insert into coach (id,name,tel,gender) values (1,'李教练','13900000000',1)",
        "insert into assistantLevel (id,name,single_assistant_price) values (1,'高级',60)",
        "insert into assistantRecord (id,billing_record_id,order_id,orders_id,assistant_user_id,assistant_user_name,"
        "type,status,number,assistant_money,assistant_origin_money,coach_id,assistant_level_id) values "
        "(1,12,1,'',1,'小美',0,1,1,35,40,1,1),"
        "(2,0,6,'',1,'小美',0,1,2,120,120,1,1),"
        "(3,0,11,'14,2',1,'小美',0,0,1,90,90,0,1)",
        "insert into commodity (id,name,price,head_pic,member_price,interior_price,allow_mumber_card_pay) values "
        "(1,'可乐',6,'/img/cola.png',5,4,1),(2,'红牛',12,'/img/rb.png',10,9,1)",
        "insert into userBuyRecord (id,billing_record_id,order_id,commodity_id,commodity_name,number,unit_price,"
        "total_price,is_pay,is_refund,orders_id,specification,attribute) values "
        "(1,11,1,1,'可乐',2,4,8,1,0,'','',''),"
        "(2,0,2,1,'可乐',2,6,12,1,0,'9,8','',''),"
        "(3,0,2,2,'红牛',2,12,24,1,0,'','',''),"
        "(4,0,10,2,'红牛',1,12.5,12.5,0,0,'','','')",
        "insert into divideRecord (id,order_id,type,status,worker_id,worker_name,parent_id,total_price) values "
        "(1,2,1,0,5,'阿强',3,24)",
        "insert into payRecord (id,billing_record_id,pay_type,money,date,type,is_online_pay,source) values "
        "(1,11,3,50,'2026-12-14 20:00:00',1,0,0),"
        "(2,11,1,20,'2026-12-14 20:00:00',1,0,0),"
        "(3,2,1,36,'2026-12-14 23:30:00',2,0,0),"
        "(4,1,3,200,'2026-12-15 00:30:00',3,0,0),"
        "(5,4,2,100,'2026-12-14 09:30:00',4,0,0),"
        "(6,1,3,80,'2026-12-14 15:00:00',5,0,0),"
        "(7,6,5,120,'2026-12-14 16:00:00',6,1,1),"
        "(8,8,3,300,'2026-12-14 18:00:00',8,0,0),"
        "(9,9,4,500,'2026-12-14 18:00:00',9,0,0)",
        "insert into online_pay_order_record (id,orders_tb_id,order_id,status,pay_amt,req_id,source) values "
        "(1,6,'PAY-6',8,120,'REQ-6006',1)",
        "insert into memberCardUseRecord (id,billing_id,member_id,value,type,status,is_our,deduct_value) values "
        "(1,11,1,10,1,1,1,0),(2,5,1,80,1,3,1,0)",
        "insert into memberCardRefillRecord (id,member_id,user_id,top_up,give,type,order_id) values "
        "(1,1,1,200,20,1,3),(2,1,1,100,0,2,4),(3,1,1,300,0,8,8),(4,1,1,500,0,9,9)",
        "insert into memberReturn (id,member_id,user_id,price,order_id) values (1,1,1,80,5)",
        "insert into userMemberIntegral (id,member_id,integral,type,order_id) values (1,1,50,7,7)",
    };
}

} // namespace OrderFixture
