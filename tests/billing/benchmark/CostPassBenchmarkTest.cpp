#include "app/migrations/Migrations.h"
#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "billing/board/BoardPieces.h"
#include "billing/board/TableBoard.h"
#include "billing/board/TableDetail.h"
#include "billing/board/TableStatus.h"
#include "billing/kernel/CardPayment.h"
#include "billing/kernel/CouponKernel.h"
#include "billing/kernel/FeeDiscounts.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/ServeFee.h"
#include "billing/lights/TableClose.h"
#include "billing/pass/BillingMgr.h"
#include "billing/sale/CommoditySale.h"
#include "billing/statements/DailyStatementRow.h"
#include "db/PlannerStatistics.h"
#include "db/ReadWorker.h"
#include "db/RowSet.h"
#include "db/StatementHooks.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/RemoteSecrets.h"
#include "services/remote/WebsocketC.h"
#include "support/BenchmarkRuns.h"
#include "support/BusyEvening.h"
#include "support/CloudOnItsThread.h"
#include "support/CouponHooks.h"
#include "support/KernelPricing.h"
#include "support/LocalSql.h"
#include "support/ServedDuring.h"
#include "support/StandInCloud.h"
#include "support/StatementCount.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"

#include <QFileInfo>
#include <QThread>
#include <QHash>
#include <QJsonDocument>
#include <QSqlRecord>
#include <QSqlQuery>
#include <QtTest>

#include <sqlite3.h>

// The cost pass over a busy evening on a database file: 10, 100 and 400 open sessions in the
// charge modes priced by the hour, by a package, by periods of the day and per session (with a
// service fee), some paused, on tables with and without their type's discount, with stored-value
// cards of two levels (some nearly empty, one level at a member price), coupon lines for table
// time and goods, and purchases cards may and may not pay; each size on a new file and again
// after 200,000 closed bills (one in thirteen a move that carried its time over). The pass is
// measured against a baseline that leaves the same money the lean way: each kind of row read
// once for all open sessions, every amount worked out with the kernel's value functions, the
// results written with prepared statements. Both must leave every money column of every session
// (list and payable table fee, service fee, goods, price, discount), its purchases' shares and
// its coupon lines alike to the cent. The first baseline, which priced the list table fee and
// summed the goods only, is measured beside it so that both ratios can be read; none is
// asserted. Time-of-day sections (mode 4) take their own path and are measured with the table
// fee tests. Each run comes 10 seconds after the one before, as the timer's passes do, so every
// session's time has moved on and both write it; the money is compared once both have run at
// the same moment.
//
// TAV_BENCHMARK=full runs the sizes above; by default the run is short (10 and 100 sessions,
// 20,000 closed bills) and checks the same equalities. TAV_BENCHMARK_PASS_ONLY=N runs only the
// pass, N times after its warm-up run, with no baseline and no figures: for a profiler.
class CostPassBenchmarkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cost_pass_data();
    void cost_pass();
    void board_data();
    void board();
    void close();
    void cashier_during_pass();
    void sale_stock_check();
    void cashier_wait_data();
    void cashier_wait();
    void push_wait_data();
    void push_wait();

private:
    // The closed bills on the file, built once in one transaction; or taken off again, the file
    // made as small as a new one's.
    void growHistory();
    void shedHistory();

    std::unique_ptr<TestAppDir> m_dir;
    bool m_grown = false;
};

namespace {

const QString kTimeText = QStringLiteral("yyyy-MM-dd hh:mm:ss");

using namespace BusyEvening;

// Every money column the pass leaves on the open sessions (with the moments and seconds it
// counts them by), one row a session.
QStringList moneyOfSessions()
{
    return LocalSql::rows(QStringLiteral(
        "select id, timer, billing_second, stop_billing_second, serve_second, auto_entire_id, "
        "printf('%.2f', discount), printf('%.2f', original_price), printf('%.2f', origin_billing_price), "
        "printf('%.2f', site_use_fee), printf('%.2f', price), printf('%.2f', serve_price), "
        "printf('%.2f', origin_serve_price), printf('%.2f', buy_fee), printf('%.2f', origin_buy_fee), "
        "printf('%.2f', comm), printf('%.2f', origin_comm) from billingRecord "
        "where id < 100000 and type in (0, 4) order by id"));
}

// What the sessions' purchases and coupon lines were left at.
QStringList moneyOfLines()
{
    return LocalSql::rows(QStringLiteral(
               "select 'goods', id, printf('%.2f', unit_price), printf('%.2f', buy_unit_price), "
               "printf('%.2f', total_price) from userBuyRecord where billing_record_id < 100000 order by id"))
        + LocalSql::rows(QStringLiteral(
            "select 'coupon', id, printf('%.2f', table_deduct), printf('%.2f', commodity_deduct), "
            "printf('%.2f', assistant_deduct), printf('%.2f', rant_deduct), printf('%.2f', realCostOfBill) "
            "from billingCouponRecord order by id"));
}

// The list table fee and the goods total of every open session: all the first baseline makes.
QStringList listFeeOfSessions()
{
    return LocalSql::rows(QStringLiteral(
        "select id, printf('%.2f', original_price), printf('%.2f', origin_buy_fee) from billingRecord "
        "where id < 100000 and type in (0, 4) order by id"));
}

// Whatever a baseline must work out and write itself, cleared; the moments and the seconds
// counted up to them (timer, paused and service seconds) carry from pass to pass and stay.
void clearMoney()
{
    QVERIFY(LocalSql::runAll({
        "update billingRecord set original_price = 0, origin_billing_price = 0, site_use_fee = 0, price = 0, "
        "serve_price = 0, origin_serve_price = 0, buy_fee = 0, origin_buy_fee = 0, comm = 0, "
        "origin_comm = 0, auto_entire_id = 0, discount = 0, billing_second = 0 where id < 100000",
        "update userBuyRecord set buy_unit_price = 0, total_price = 0 where billing_record_id < 100000",
        "update billingCouponRecord set table_deduct = 0, commodity_deduct = 0, assistant_deduct = 0, "
        "rant_deduct = 0, realCostOfBill = 0",
    }));
}

QString inList(const QList<int> &ids)
{
    QStringList texts;
    for (int id : ids)
        texts << QString::number(id);
    return texts.join(QLatin1Char(','));
}

// An open session as both baselines read it.
struct Open
{
    BillableTime::Span span;
    int setting = 0, order = 0, table = 0, userCloud = 0;
    qint64 serveSeconds = 0;
};

// The paused sessions' time moved into their paused seconds by one statement, then the open
// sessions read in one, newest first as the pass takes them.
QList<Open> settleAndReadOpen(const QDateTime &moment)
{
    const QString now = moment.toString(kTimeText);
    {
        QSqlQuery settle(g_dbLocal);
        settle.prepare(QStringLiteral(
            "update billingRecord set stop_billing_second = stop_billing_second + "
            "(strftime('%s', ?) - strftime('%s', timer)), timer = ? where type = 4 and is_charging = 0"));
        settle.addBindValue(now);
        settle.addBindValue(now);
        settle.exec();
    }
    QList<Open> open;
    QSqlQuery q(g_dbLocal);
    q.exec(QStringLiteral("select "
                          "id,type,timer,\"end\",start,stop_billing_second,billing_time,setting_id,order_id,"
                          "number,user_cloud_id,"
                          "serve_second "
                          "from billingRecord where is_charging = 0 and type in (0,4) order by id desc"));
    while (q.next()) {
        Open o;
        o.span.recordId = q.value(0).toLongLong();
        o.span.type = q.value(1).toInt();
        o.span.timer = q.value(2).toString();
        o.span.end = q.value(3).toString();
        o.span.start = q.value(4).toString();
        o.span.pauseSeconds = q.value(5).toLongLong();
        o.span.billingTime = q.value(6).toString();
        o.span.now = moment;
        o.setting = q.value(7).toInt();
        o.order = q.value(8).toInt();
        o.table = q.value(9).toInt();
        o.userCloud = q.value(10).toInt();
        o.serveSeconds = q.value(11).toLongLong();
        open << o;
    }
    return open;
}

KernelPricing::Charges chargesOf(const QList<Open> &open)
{
    QList<qint64> settingIds;
    for (const Open &o : open)
        if (!settingIds.contains(o.setting))
            settingIds << o.setting;
    return KernelPricing::read(QStringLiteral("chargeSetting_copy1"), QStringLiteral("setting_id"),
        QStringLiteral("chargeRule_copy1"), QStringLiteral("setting_id"), settingIds);
}

// What both baselines start from: the open sessions, their orders, their ids as a list for
// statements, and their charges.
struct OpenSessions
{
    QList<Open> open;
    QList<int> orders;
    QString idList;
    KernelPricing::Charges charges;
};

OpenSessions openSessions(const QDateTime &moment)
{
    OpenSessions sessions;
    sessions.open = settleAndReadOpen(moment);
    QList<int> ids;
    for (const Open &o : qAsConst(sessions.open)) {
        ids << int(o.span.recordId);
        sessions.orders << o.order;
    }
    sessions.idList = inList(ids);
    sessions.charges = chargesOf(sessions.open);
    return sessions;
}

// The table's use of the day, a minute on per session, with prepared statements keyed as the
// day's rows are indexed (day, table type, table), the tables' types read once.
class UsageWrites
{
public:
    explicit UsageWrites(const QDate &day)
        : m_today(day.toString(QStringLiteral("yyyy-MM-dd")))
        , m_usage(g_dbLocal)
        , m_usageNew(g_dbLocal)
    {
        QSqlQuery tables(g_dbLocal);
        tables.setForwardOnly(true);
        tables.exec(QStringLiteral("select number, pool_table_type_id from poolTable"));
        while (tables.next())
            m_typeOf.insert(tables.value(0).toInt(), tables.value(1).toInt());
        m_usage.prepare(QStringLiteral("update usageRate set useSecond = useSecond + 60 where date = ? and "
                                       "pool_table_type_id = ? and poolTableNumber = ?"));
        m_usageNew.prepare(QStringLiteral(
            "insert into usageRate (date,poolTableNumber,useSecond,pool_table_type_id) values (?,?,60,?)"));
    }
    void add(int table)
    {
        const int type = m_typeOf.value(table);
        m_usage.addBindValue(m_today);
        m_usage.addBindValue(type);
        m_usage.addBindValue(table);
        m_usage.exec();
        if (m_usage.numRowsAffected() == 0) {
            m_usageNew.addBindValue(m_today);
            m_usageNew.addBindValue(table);
            m_usageNew.addBindValue(type);
            m_usageNew.exec();
        }
    }

private:
    QString m_today;
    QHash<int, int> m_typeOf;
    QSqlQuery m_usage, m_usageNew;
};

// The first baseline, kept for comparison with earlier figures: the list table fee priced by the
// kernel and the goods summed at their list prices; the cards, coupon lines and assistants read
// but not applied.
void listFeeReadsAndWrites()
{
    const QDateTime moment = SystemClock::now();
    const OpenSessions sessions = openSessions(moment);
    const QList<Open> &open = sessions.open;
    const QList<int> &orders = sessions.orders;
    const QString &idList = sessions.idList;
    const KernelPricing::Charges &charges = sessions.charges;

    QSqlQuery q(g_dbLocal);
    for (const QString &sql :
        { QStringLiteral("select m.member_id, um.balance, um.type, l.play_discount from memberBindingOrder m "
                         "join userMember um on um.id = m.member_id left join userMemberLevel l on "
                         "l.id = um.level_id where m.status = 0 and m.order_id in (%1)")
                .arg(inList(orders)),
            QStringLiteral("select t.id, y.is_discount, y.discount from poolTable t join poolTableType y on "
                           "y.id = t.pool_table_type_id"),
            QStringLiteral("select billing_id, coupon_id, price from billingCouponRecord where billing_id in (%1)")
                .arg(idList),
            QStringLiteral("select billing_record_id, status from assistantRecord where billing_record_id in (%1)")
                .arg(idList) }) {
        q.exec(sql);
        while (q.next()) {
        }
    }
    QHash<int, double> goods;
    q.exec(QStringLiteral("select billing_record_id, sum(org_unit_price * number) from userBuyRecord where "
                          "is_refund = 0 and set_meal_in_out = 0 and billing_record_id in (%1) group by "
                          "billing_record_id")
               .arg(idList));
    while (q.next())
        goods.insert(q.value(0).toInt(), q.value(1).toDouble());

    QSqlQuery write(g_dbLocal);
    write.prepare(QStringLiteral("update billingRecord set timer = ?, original_price = ?, origin_billing_price = ?, "
                                 "origin_buy_fee = ?, billing_second = ? where id = ?"));
    QSqlQuery pausedWrite(g_dbLocal);
    pausedWrite.prepare(QStringLiteral("update billingRecord set original_price = ?, origin_billing_price = ?, "
                                       "origin_buy_fee = ?, billing_second = ? where id = ?"));
    UsageWrites usage(moment.date());
    const QString now = moment.toString(kTimeText);
    for (const Open &o : qAsConst(open)) {
        const ChargeKernel::SiteResult fee
            = KernelPricing::price(o.span, charges.settings.value(o.setting), charges.rules.value(o.setting));
        const QString list = Money::fixed(fee.fee);
        QSqlQuery &w = o.span.type == 4 ? pausedWrite : write;
        if (o.span.type != 4)
            w.addBindValue(now);
        w.addBindValue(list);
        w.addBindValue(list);
        w.addBindValue(Money::fixed(goods.value(int(o.span.recordId))));
        w.addBindValue(fee.coveredSeconds);
        w.addBindValue(o.span.recordId);
        w.exec();
        usage.add(o.table);
    }
}

// One purchase of a session, with what its goods allow.
struct Purchase
{
    qint64 id = 0;
    int commodity = 0, commodityType = 0, number = 0;
    bool cardMayPay = false, paid = false;
    double unitPrice = 0, listPrice = 0, buyPrice = 0;
};

// The cards bound to each order, with their levels' rates, in one statement. A card no longer
// active stays bound and brings nothing.
QHash<int, QList<BillingMemberCard>> cardsOfOrders(const QList<int> &orders)
{
    struct Rate
    {
        const char *column;
        qint32 BillingMemberCard::*status;
        double BillingMemberCard::*discount;
    };
    static const Rate rates[] = {
        { "play", &BillingMemberCard::play_status, &BillingMemberCard::play_discount },
        { "zero_play", &BillingMemberCard::zero_play_status, &BillingMemberCard::zero_play_discount },
        { "comm", &BillingMemberCard::comm_status, &BillingMemberCard::comm_discount },
        { "zero_comm", &BillingMemberCard::zero_comm_status, &BillingMemberCard::zero_comm_discount },
        { "serve", &BillingMemberCard::serve_status, &BillingMemberCard::serve_discount },
        { "zero_serve", &BillingMemberCard::zero_serve_status, &BillingMemberCard::zero_serve_discount },
        { "play_with", &BillingMemberCard::play_with_status, &BillingMemberCard::play_with_discount },
        { "zero_play_with", &BillingMemberCard::zero_play_with_status,
            &BillingMemberCard::zero_play_with_discount },
        { "rent_out", &BillingMemberCard::rent_out_status, &BillingMemberCard::rent_out_discount },
        { "zero_rent_out", &BillingMemberCard::zero_rent_out_status,
            &BillingMemberCard::zero_rent_out_discount },
    };
    QStringList columns;
    for (const Rate &rate : rates)
        columns << QStringLiteral("l.%1_status, l.%1_discount").arg(QLatin1String(rate.column));
    QHash<int, QList<BillingMemberCard>> cards;
    QSqlQuery q(g_dbLocal);
    q.exec(QStringLiteral(
        "select m.order_id, m.id, m.member_id, m.member_type, um.id, um.balance, um.give_balance, "
        "um.level_id, %1 from memberBindingOrder m left join userMember um on um.id = m.member_id "
        "and um.status = 1 left join userMemberLevel l on l.id = um.level_id where m.id > 0 and "
        "m.order_id in (%2) order by m.id")
               .arg(columns.join(QLatin1Char(',')), inList(orders)));
    while (q.next()) {
        BillingMemberCard card;
        card.id = q.value(1).toInt();
        card.member_id = q.value(2).toInt();
        card.member_type = q.value(3).toInt();
        if (!q.value(4).isNull()) {
            card.balance = q.value(5).toDouble();
            card.give_balance = q.value(6).toDouble();
            card.level_id = q.value(7).toInt();
            int column = 8;
            for (const Rate &rate : rates) {
                card.*rate.status = q.value(column++).toInt();
                card.*rate.discount = q.value(column++).toDouble();
            }
        }
        cards[q.value(0).toInt()] << card;
    }
    return cards;
}

// The baseline pass: every money column the pass leaves, the lean way. The paused sessions'
// time moved into their paused seconds by one statement; the open sessions, their charge
// snapshots and rules, the member prices, their cards with their levels, the tables with their
// types, the coupon lines, the purchases and the assistants each read once for all of them.
// Each session priced with the kernel's value functions in the pass's order (goods and their
// coupons, the table fee with its coupons and discounts, the cards on the table fee, then on the
// goods); the results, the purchases' shares, the coupon lines and the table's use of the day
// written with prepared statements.
void baselineReadsAndWrites()
{
    const QDateTime moment = SystemClock::now();
    const OpenSessions sessions = openSessions(moment);
    const QList<Open> &open = sessions.open;
    const QList<int> &orders = sessions.orders;
    const QString &idList = sessions.idList;
    const KernelPricing::Charges &charges = sessions.charges;
    const QHash<int, QList<BillingMemberCard>> cards = cardsOfOrders(orders);

    QSqlQuery q(g_dbLocal);
    // Member prices of the levels, by level and setting.
    QHash<QPair<int, int>, double> memberPrices;
    QStringList settingIds;
    for (auto it = charges.settings.constBegin(); it != charges.settings.constEnd(); ++it)
        settingIds << QString::number(it.key());
    q.exec(QStringLiteral(
        "select member_level_id, setting_id, price from chargeMemberLevel_copy1 where status = 1 "
        "and is_del = 0 and price > 0 and setting_id in (%1) order by setting_ids desc")
               .arg(settingIds.join(QLatin1Char(','))));
    while (q.next())
        memberPrices.insert({ q.value(0).toInt(), q.value(1).toInt() }, q.value(2).toDouble());

    // The service fee of the settings that have one.
    struct ServeCost
    {
        ServeCostValues values;
        int allowBalance = 0, allowDiscount = 0;
    };
    QHash<int, ServeCost> serveCosts;
    q.exec(QStringLiteral(
        "select setting_id, type, start, \"end\", min_1, min_2, min_3, price, is_allow_balance_deduct, "
        "is_allow_discount from chargeServeCost_copy1 where setting_id in (%1) order by setting_ids desc")
               .arg(settingIds.join(QLatin1Char(','))));
    while (q.next()) {
        ServeCost cost;
        cost.values.type = q.value(1).toInt();
        cost.values.start = q.value(2).toInt();
        cost.values.end = q.value(3).toInt();
        cost.values.min1 = q.value(4).toInt();
        cost.values.min2 = q.value(5).toInt();
        cost.values.min3 = q.value(6).toInt();
        cost.values.price = q.value(7).toDouble();
        cost.allowBalance = q.value(8).toInt();
        cost.allowDiscount = q.value(9).toInt();
        serveCosts.insert(q.value(0).toInt(), cost);
    }

    QHash<int, TableDiscount> tables;
    QHash<int, int> tableTypes;
    q.exec(QStringLiteral("select t.id, t.is_discount, t.discount, t.is_virtual, t.pool_table_type_id, "
                          "y.is_discount, y.discount from poolTable t left join poolTableType y on "
                          "y.id = t.pool_table_type_id"));
    while (q.next()) {
        TableDiscount d;
        d.table_is_discount = q.value(1).toInt();
        d.table_discount = q.value(2).toDouble();
        d.is_virtual = q.value(3).toInt();
        if (!q.value(5).isNull()) {
            d.type_is_discount = q.value(5).toInt();
            d.type_discount = q.value(6).toDouble();
        }
        tables.insert(q.value(0).toInt(), d);
        tableTypes.insert(q.value(0).toInt(), q.value(4).toInt());
    }

    QHash<int, QList<CouponDeduct>> coupons;
    q.exec(QStringLiteral(
        "select b.billing_id, c.id, c.name, c.conditions, c.deduct_times, b.page, b.id "
        "from billingCouponRecord b join coupon c on c.id = b.coupon_id where b.billing_id in (%1) "
        "order by b.id")
               .arg(idList));
    while (q.next()) {
        CouponDeduct coupon = CouponKernel::fromTexts(q.value(1).toInt(), q.value(6).toInt(),
            q.value(2).toString(), q.value(5).toInt(), q.value(3).toString(), q.value(4).toString());
        coupon.billingId = q.value(0).toInt();
        coupons[coupon.billingId] << coupon;
    }

    QHash<int, QList<Purchase>> purchases;
    q.exec(QStringLiteral(
        "select u.billing_record_id, u.id, u.commodity_id, c.type, u.number, "
        "c.allow_mumber_card_pay, u.is_pay, u.unit_price, u.org_unit_price, u.buy_unit_price from "
        "userBuyRecord u "
        "join commodity c on c.id = u.commodity_id where u.is_refund = 0 and u.set_meal_in_out = 0 "
        "and u.billing_record_id in (%1) order by u.billing_record_id, u.buy_time, u.id")
               .arg(idList));
    while (q.next())
        purchases[q.value(0).toInt()] << Purchase { q.value(1).toLongLong(), q.value(2).toInt(),
            q.value(3).toInt(), q.value(4).toInt(), q.value(5).toInt() == 1, q.value(6).toInt() != 0,
            q.value(7).toDouble(), q.value(8).toDouble(), q.value(9).toDouble() };

    // No assistant is booked on these sessions: read as the pass reads them.
    q.exec(QStringLiteral(
        "select billing_record_id, status from assistantRecord where billing_record_id in (%1)")
               .arg(idList));
    while (q.next()) { }

    QSqlQuery write(g_dbLocal);
    write.prepare(QStringLiteral(
        "update billingRecord set timer = ifnull(?, timer), billing_second = ifnull(?, billing_second), "
        "original_price = ?, origin_billing_price = ?, site_use_fee = ?, price = ?, serve_second = ?, "
        "serve_price = ?, "
        "origin_serve_price = ?, buy_fee = ?, origin_buy_fee = ?, comm = ?, origin_comm = ?, "
        "auto_entire_id = ifnull(?, auto_entire_id), discount = ifnull(?, discount) where id = ?"));
    QSqlQuery share(g_dbLocal);
    share.prepare(
        QStringLiteral("update userBuyRecord set buy_unit_price = ?, total_price = ? where id = ?"));
    QSqlQuery couponLine(g_dbLocal);
    couponLine.prepare(
        QStringLiteral("update billingCouponRecord set table_deduct = ?, commodity_deduct = ?, "
                       "assistant_deduct = ?, rant_deduct = ?, "
                       "realCostOfBill = ? + leave_deduct + card_deduct + renew_deduct where id = ?"));
    UsageWrites usage(moment.date());
    const QString now = moment.toString(kTimeText);
    FeeDiscounts::Settings venue;
    venue.entireDiscounts = g_jsonEntireDiscount;
    venue.isChain = g_strIsChain == QLatin1String("1");
    venue.vipDiscount = g_dVipDiscount;
    const QVariant none(QVariant::String);

    for (const Open &o : qAsConst(open)) {
        const int id = int(o.span.recordId);
        const ChargeSettingValues setting = charges.settings.value(o.setting);
        const QList<ChargeRuleValues> rules = charges.rules.value(o.setting);
        const KernelPricing::CardSwitches switches = charges.switches.value(o.setting);
        QList<BillingMemberCard> sessionCards = cards.value(o.order);
        QList<CouponDeduct> sessionCoupons = coupons.value(id);
        const QList<Purchase> bought = purchases.value(id);
        const int tableType = tableTypes.value(o.table);
        CardPaymentPlan plan;

        // The goods that cards may pay, then the others, each unit offered to the coupons at
        // what it costs the customer.
        double amount[2] = { 0, 0 }, original[2] = { 0, 0 };
        for (int half = 0; half < 2; ++half)
            for (const Purchase &p : bought) {
                if (p.cardMayPay != (half == 0))
                    continue;
                original[half] += p.number * p.listPrice;
                amount[half] += p.number * p.unitPrice;
                for (int unit = 0; unit < p.number; ++unit)
                    amount[half] -= CouponKernel::applyCouponsDeduct(CouponCommodity, p.commodityType,
                        p.commodity, std::min(p.listPrice, p.unitPrice), sessionCoupons);
            }
        FeeDeduction cardGoods = FeeDeduction::of(amount[0]);
        cardGoods.original_amount = original[0];
        FeeDeduction otherGoods = FeeDeduction::of(amount[1]);
        otherGoods.original_amount = original[1];

        // The table fee, less the coupons' share of the time inside their windows, then the
        // table's or its type's discount (the fee before any card).
        const BillingDuration played = KernelPricing::billable(o.span, setting);
        const ChargeKernel::SiteResult site = KernelPricing::price(played, moment, setting, rules);
        double remaining = site.fee;
        double couponSum = 0;
        for (CouponDeduct &coupon : sessionCoupons) {
            if (!CouponKernel::checkCouponApplicable(CouponTable, tableType, o.table, coupon)
                || coupon.conditions.value(CouponTable).deduct != 1)
                continue;
            const BillingDuration inside = BillableTime::windowDuration(played, {}, coupon.deductTimes);
            const double inWindows
                = inside.seconds > 0 ? KernelPricing::price(inside, moment, setting, rules).fee : 0.0;
            const double taken = CouponKernel::calcCouponDeduct(
                CouponTable, tableType, o.table, std::min(inWindows, remaining), coupon);
            if (taken > 0) {
                remaining -= taken;
                couponSum += taken;
                coupon.addAmount(CouponTable, taken);
            }
        }
        TableDiscount discount = tables.value(o.table);
        const double afterDiscounts = FeeDiscounts::applyFeeDiscounts(site.fee, played.start,
            CardPayment::cardFeeDiscount(FeeKind::TableFee, BillingMemberCard()), discount,
            switches.memberCardDiscount, o.userCloud, 1.0, couponSum, venue);
        FeeDeduction tableFee = FeeDeduction::of(afterDiscounts);
        tableFee.original_amount = Money::cents(site.fee, Money::Rounding::Binary);

        // The cards on the table fee, at their level's member price where it has one.
        if (switches.memberCardDeduct != 0
            && Money::isPositive(tableFee.payable_amount, Money::Precision::TenthOfCent))
            for (int i = 0; i < sessionCards.size(); ++i) {
                BillingMemberCard &card = sessionCards[i];
                MemberPriceInfo price;
                price.rule_price = rules.isEmpty() ? 0.0 : rules.first().price;
                price.member_price = memberPrices.value({ card.level_id, o.setting });
                price.has_member_price = price.member_price > 0;
                CardPayment::calculateFeeCardPayment(card, tableFee, price, plan, switches.memberCardDiscount,
                    i == sessionCards.size() - 1, FeeKind::TableFee,
                    CardPayment::discountOnly(FeeKind::TableFee, card.member_type));
            }

        // The service fee, then the cards on it where the setting lets them pay it.
        FeeDeduction serve;
        double serveList = 0;
        qint64 serveSeconds = 0;
        if (switches.serve != 0) {
            const ServeCost cost = serveCosts.value(o.setting);
            const ServeFee::Result fee = ServeFee::serve(cost.values, moment,
                QDateTime::fromString(o.span.timer, kTimeText), o.serveSeconds, o.span.type);
            serveList = fee.price;
            serveSeconds = fee.seconds;
            serve = FeeDeduction::of(cost.allowDiscount > 0
                    ? fee.price * CardPayment::cardFeeDiscount(FeeKind::ServeFee, BillingMemberCard())
                    : fee.price);
            serve.original_amount = fee.price;
            if (cost.allowBalance != 0
                && Money::isPositive(serve.payable_amount, Money::Precision::TenthOfCent))
                for (int i = 0; i < sessionCards.size(); ++i)
                    CardPayment::calculateFeeCardPayment(sessionCards[i], serve, MemberPriceInfo(), plan,
                        cost.allowDiscount, i == sessionCards.size() - 1, FeeKind::ServeFee,
                        CardPayment::discountOnly(FeeKind::ServeFee, sessionCards[i].member_type));
        }

        // The cards on the goods: what cards may pay from their balance or at the last card's
        // rate; the other goods at the rate of the first card with money left.
        if (!sessionCards.isEmpty()
            && (Money::isPositive(cardGoods.payable_amount, Money::Precision::TenthOfCent)
                || Money::isPositive(otherGoods.payable_amount, Money::Precision::TenthOfCent))) {
            int rated = sessionCards.size() - 1;
            for (int i = 0; i < sessionCards.size(); ++i)
                CardPayment::calculateFeeCardPayment(sessionCards[i], cardGoods, MemberPriceInfo(), plan, 1,
                    i == sessionCards.size() - 1, FeeKind::CommFee,
                    CardPayment::discountOnly(FeeKind::CommFee, sessionCards[i].member_type));
            for (int i = 0; i < sessionCards.size(); ++i)
                if (sessionCards[i].balance > 0) {
                    rated = i;
                    break;
                }
            CardPayment::applyCardDiscountToFee(
                sessionCards[rated], otherGoods, plan, 1, true, FeeKind::CommFee);
        }

        // Each open purchase's share of what the goods now come to, written where it changed.
        const double originals = original[0] + original[1];
        if (!Money::isZero(originals, Money::Precision::Intermediate))
            for (const Purchase &p : bought) {
                const QString unit = Money::fixed(
                    (cardGoods.payable_amount + otherGoods.payable_amount) / originals * p.listPrice);
                if (p.paid || unit == Money::fixed(p.buyPrice))
                    continue;
                share.addBindValue(unit);
                share.addBindValue(Money::fixed(p.number * unit.toDouble()));
                share.addBindValue(p.id);
                share.exec();
            }

        write.addBindValue(o.span.type == 4 ? none : QVariant(now));
        write.addBindValue(site.writesSeconds ? QVariant(site.coveredSeconds) : none);
        write.addBindValue(Money::fixed(tableFee.original_amount));
        write.addBindValue(Money::fixed(tableFee.original_amount));
        write.addBindValue(Money::fixed(tableFee.payable_amount));
        write.addBindValue(
            Money::fixed(tableFee.payable_amount + serve.payable_amount + cardGoods.payable_amount));
        write.addBindValue(serveSeconds);
        write.addBindValue(Money::fixed(serve.payable_amount));
        write.addBindValue(Money::fixed(serveList));
        write.addBindValue(Money::fixed(cardGoods.payable_amount));
        write.addBindValue(Money::fixed(cardGoods.original_amount + otherGoods.original_amount));
        write.addBindValue(Money::fixed(otherGoods.payable_amount));
        write.addBindValue(Money::fixed(0)); // origin_buy_fee holds both groups
        write.addBindValue(discount.applied_kind > 0 ? QVariant(discount.applied_kind) : none);
        write.addBindValue(
            discount.applied_kind > 0 ? QVariant(Money::fixed(discount.applied_factor)) : none);
        write.addBindValue(id);
        write.exec();

        for (const CouponDeduct &coupon : qAsConst(sessionCoupons)) {
            double written = 0;
            for (int kind : { CouponTable, CouponCommodity, CouponAssistant, CouponRant }) {
                const double money = Money::cents(coupon.amountOf(kind), Money::Rounding::Decimal);
                written += money;
                couponLine.addBindValue(Money::fixed(money));
            }
            couponLine.addBindValue(Money::fixed(Money::cents(written, Money::Rounding::Decimal)));
            couponLine.addBindValue(coupon.recordId);
            couponLine.exec();
        }
        usage.add(o.table);
    }
}

void baselinePass()
{
    g_dbLocal.transaction();
    baselineReadsAndWrites(); // its statements are done with before the commit
    g_dbLocal.commit();
}

void listFeeBaselinePass()
{
    g_dbLocal.transaction();
    listFeeReadsAndWrites();
    g_dbLocal.commit();
}

void pass()
{
    BillingMgr::GetInstance().CalculateCostHander(0, 0);
}

// The next pass of the timer, 10 seconds on.
void tenSecondsOn()
{
    SystemClock::pin(SystemClock::now().addSecs(10));
}

// The statements one piece of work ran, with their values, in order.
class Recorder
{
public:
    Recorder()
        : m_db(StatementCount::localHandle())
    {
        sqlite3_trace_v2(m_db, SQLITE_TRACE_PROFILE, &Recorder::onRun, this);
    }
    ~Recorder() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;
    QStringList statements;

private:
    static int onRun(unsigned, void *self, void *stmt, void *)
    {
        char *expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(stmt));
        static_cast<Recorder *>(self)->statements << QString::fromUtf8(expanded);
        sqlite3_free(expanded);
        return 0;
    }
    sqlite3 *m_db;
};

// The timed close of table `table` (its bill parked) as the pass makes it, answered when this
// returns: the board push that follows is left to the next turn of the event loop.
void closeTable(int table)
{
    TransactionScope pass("CostPassBenchmarkTest::close");
    TableClose::onTimedEnd(QJsonObject { { "id", table }, { "number", table } }, 1);
    pass.commit();
}

// The two board commands of the push, as the table object answers them.
class BoardCommands : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE QJsonObject selectPoolTableCloud() { return TableStatus::cloud(); }
    Q_INVOKABLE QJsonObject selectPoolTable(QJsonObject value) { return TableBoard::select(value); }
};

void smallRead()
{
    QSqlQuery read(g_dbLocal);
    read.exec(QStringLiteral("select number, use_type from poolTable where id = 1"));
    read.next();
}

// The program's link to the stand-in cloud with remote terminals connected, the two board
// commands its table of commands.
class BoardLink
{
public:
    BoardLink()
    {
        commands.addChannel(
            QStringLiteral("poolTable"), [] { return static_cast<QObject *>(new BoardCommands); });
        commands.add(QStringLiteral("poolTable"),
            { Remote::data(QStringLiteral("selectPoolTables"), Remote::BoardRefresh),
                Remote::row(
                    QStringLiteral("selectPoolTableCloud"), QStringLiteral("selectPoolTableCloud"), {}) });
        commands.allow("poolTable", Remote::Everyone | Remote::FromProgram, QString(),
            { "selectPoolTables", "selectPoolTableCloud" });
    }
    ~BoardLink()
    {
        WebsocketC::setBoardBuilds(nullptr);
        client.closeConnection();
    }
    BoardLink(const BoardLink &) = delete;
    BoardLink &operator=(const BoardLink &) = delete;

    // Connected and registered, the venue's terminals present.
    bool open(TestAppDir &dir)
    {
        if (!certificates.make() || !cloud.start(certificates))
            return false;
        dir.setConfig("WEBSOCKET", "caFile", certificates.path("ca.pem"));
        g_strStadiumId = QStringLiteral("7");
        g_bHasRemoteClient = true;
        client.openConnection(cloud.url());
        return QTest::qWaitFor([this] { return client.isConnected() && !cloud.frames().isEmpty(); });
    }

    TestCertificates certificates;
    CloudOnItsThread cloud;
    Remote::CommandTable commands;
    WebsocketC client { &commands };
};

double medianOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// The terminals' board the lean way: every kind of row it shows read once for all tables and
// sessions (tables, kinds, areas, open records, their charge snapshots and rules, bookings,
// purchases, payments, coupons, customers with cards and levels, the waiting counters), each
// row turned into JSON, grouped by table and session, the money of each record summed, the
// document written out. Returns each record's "pricec" as the board shows it.
QStringList baselineBoard()
{
    QSqlQuery q(g_dbLocal);
    const auto rowsBy = [&q](const QString &sql, const char *key) {
        QHash<qint64, QJsonObject> groups;
        q.exec(sql);
        const QSqlRecord record = q.record();
        const int k = record.indexOf(QLatin1String(key));
        while (q.next())
            RowSet::append(groups[q.value(k).toLongLong()], RowSet::row(q, record));
        return groups;
    };
    const QHash<qint64, QJsonObject> tables = rowsBy(
        QStringLiteral("select * from poolTable order by weight asc,number asc,id asc"), "id");
    QList<qint64> order;
    q.exec(QStringLiteral("select id from poolTable order by weight asc,number asc,id asc"));
    while (q.next())
        order << q.value(0).toLongLong();
    const QHash<qint64, QJsonObject> kinds = rowsBy(
        QStringLiteral("select poolTableType.*,chargeSetting.member_card_deduct,chargeSetting.member_card_discount "
                       "from poolTableType join chargeSetting on chargeSetting.id = poolTableType.default_set"),
        "id");
    const QHash<qint64, QJsonObject> areas = rowsBy(QStringLiteral("select * from commodityArea where pool_type is "
                                                                   "not null and pool_type != '' and is_del = 0"),
        "id");
    // The unpaid records on the tables in use, and those merged or moved into them, each through
    // its own index: years of closed bills share their tables and types.
    const QString open
        = QStringLiteral("select id from billingRecord indexed by idx_billingRecord_number_type "
                         "where number in (select id from poolTable where use_type = 1) and type in "
                         "(0,4,7) and is_pay = 0");
    const QString session = QStringLiteral("(") + open
        + QStringLiteral(" union select id from billingRecord where "
                         "merge_id in (")
        + open + QStringLiteral(") union select id from billingRecord where exchange_id in (") + open
        + QStringLiteral("))");
    const QHash<qint64, QJsonObject> records = rowsBy(
        QStringLiteral("select billingRecord.*,poolTable.is_alias,poolTable.alias from billingRecord left join "
                       "poolTable on poolTable.id = billingRecord.number where billingRecord.id in ")
            + session + QStringLiteral(" order by billingRecord.type, billingRecord.id"),
        "number");
    const QHash<qint64, QJsonObject> charges = rowsBy(
        QStringLiteral("select * from chargeSetting_copy1 where setting_id in (select setting_id from billingRecord "
                       "where id in ")
            + session + QStringLiteral(")"),
        "setting_id");
    const QHash<qint64, QJsonObject> rules = rowsBy(
        QStringLiteral("select * from chargeRule_copy1 where setting_id in (select setting_id from billingRecord "
                       "where id in ")
            + session + QStringLiteral(") order by setting_ids"),
        "setting_id");
    const QHash<qint64, QJsonObject> bookings = rowsBy(
        QStringLiteral("select assistantRecord.*,assistantUser.head_pic,chargeSetting.name from assistantRecord join "
                       "assistantUser on assistantUser.id = assistantRecord.assistant_user_id left join chargeSetting "
                       "on chargeSetting.id = assistantRecord.charge_id where assistantRecord.status in (0,1,2,3) and "
                       "assistantRecord.billing_record_id in ")
            + session,
        "billing_record_id");
    const QHash<qint64, QJsonObject> purchases = rowsBy(
        QStringLiteral("select userBuyRecord.*,commodity.head_pic,commodity.units from userBuyRecord join commodity on "
                       "commodity.id = userBuyRecord.commodity_id where userBuyRecord.is_refund = 0 and "
                       "userBuyRecord.billing_record_id in ")
            + session + QStringLiteral(" order by userBuyRecord.id"),
        "billing_record_id");
    const QHash<qint64, QJsonObject> payments = rowsBy(
        QStringLiteral("select * from payRecord where type = 1 and billing_record_id in ") + session, "billing_record_id");
    const QHash<qint64, QJsonObject> coupons = rowsBy(
        QStringLiteral("select billingCouponRecord.*,coupon.is_online,coupon.minute from billingCouponRecord left join "
                       "coupon on coupon.id = billingCouponRecord.coupon_id where billing_id in ")
            + session,
        "billing_id");
    const QHash<qint64, QJsonObject> users = rowsBy(
        QStringLiteral("select * from user where id in (select user_id from billingRecord where id in ") + session
            + QStringLiteral(")"),
        "id");
    const QHash<qint64, QJsonObject> cards = rowsBy(
        QStringLiteral("select userMember.*,memberCardType.name as typeName,userMemberLevel.name as levelName,"
                       "userMemberLevel.play_discount,userMemberLevel.play_status,userMemberLevel.serve_discount,"
                       "userMemberLevel.serve_status from userMember join memberCardType on memberCardType.id = "
                       "userMember.type left join userMemberLevel on userMemberLevel.id = userMember.level_id where "
                       "userMember.id in (select member_id from billingRecord where id in ")
            + session + QStringLiteral(")"),
        "id");
    QJsonObject counters;
    for (const QString &sql : { QStringLiteral("select count(*) from billingRecord where type = 5"),
             QStringLiteral("select count(*) from orders where type = 2 and status = 0 and source = 0"),
             QStringLiteral("select count(*) from orders where type = 6 and status = 0") }) {
        q.exec(sql);
        counters.insert(sql, q.next() ? q.value(0).toLongLong() : 0);
    }

    QStringList prices;
    QJsonObject data;
    for (qint64 id : qAsConst(order)) {
        QJsonObject table = tables.value(id).value(QLatin1String("0")).toObject();
        const qint64 kind = RowSet::integer(table, "pool_table_type_id");
        table.insert(QStringLiteral("pool_table_type"), kinds.value(kind));
        table.insert(QStringLiteral("commodityArea"), areas.value(kind));
        QJsonObject entries = records.value(id);
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            QJsonObject entry = it.value().toObject();
            const qint64 record = RowSet::integer(entry, "id");
            double total = RowSet::number(entry, "site_use_fee") + RowSet::number(entry, "buy_fee")
                + RowSet::number(entry, "serve_price") + RowSet::number(entry, "comm");
            for (const QJsonValue &b : bookings.value(record))
                total += RowSet::number(b.toObject(), "assistant_money");
            prices << Money::shortText(total);
            entry.insert(QStringLiteral("charge"), charges.value(RowSet::integer(entry, "setting_id")));
            entry.insert(QStringLiteral("rule"), rules.value(RowSet::integer(entry, "setting_id")));
            entry.insert(QStringLiteral("assistantRecord"), bookings.value(record));
            entry.insert(QStringLiteral("user_buy_record"), purchases.value(record));
            entry.insert(QStringLiteral("payRecrd"), payments.value(record));
            entry.insert(QStringLiteral("billingCouponRecord"), coupons.value(record));
            QJsonObject user = users.value(RowSet::integer(entry, "user_id")).value(QLatin1String("0")).toObject();
            user.insert(QStringLiteral("data"), cards.value(RowSet::integer(entry, "member_id")));
            entry.insert(QStringLiteral("user"), user);
            entry.insert(QStringLiteral("member"), cards.value(RowSet::integer(entry, "member_id")));
            entry.insert(QStringLiteral("pricec"), Money::shortText(total));
            it.value() = entry;
        }
        table.insert(QStringLiteral("data"), entries);
        RowSet::append(data, table);
    }
    QJsonObject reply { { QStringLiteral("data"), data } };
    for (auto it = counters.begin(); it != counters.end(); ++it)
        reply.insert(it.key(), it.value());
    QJsonDocument(reply).toJson();
    return prices;
}

// Each record's "pricec" on the terminals' board.
QStringList pricesOnBoard(const QJsonObject &board)
{
    QStringList prices;
    const QJsonObject data = board.value(QLatin1String("data")).toObject();
    for (int i = 0; i < data.size(); ++i) {
        const QJsonObject entries
            = data.value(QString::number(i)).toObject().value(QLatin1String("data")).toObject();
        for (int e = 0; e < entries.size(); ++e)
            prices << entries.value(QString::number(e)).toObject().value(QLatin1String("pricec")).toString();
    }
    return prices;
}


} // namespace

void CostPassBenchmarkTest::initTestCase()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    QVERIFY(QFileInfo(g_dbLocal.databaseName()).isFile()); // a file, as at the venue
    SystemClock::pin(kNow);
    CouponHooks::connect(); // the coupon lines are priced as the program prices them
    QVERIFY(g_dbLocal.transaction());
    QVERIFY(LocalSql::runAll(venueSeed()));
    QVERIFY(g_dbLocal.commit());
    StatementCount probe;
    QVERIFY2(probe.isCounting(), "the local connection is not SQLite");
}

void CostPassBenchmarkTest::cleanupTestCase()
{
    CouponCalls::disconnect();
    SystemClock::release();
    m_dir.reset();
}

void CostPassBenchmarkTest::growHistory()
{
    if (m_grown)
        return;
    QVERIFY(g_dbLocal.transaction());
    QVERIFY(LocalSql::run(historySeed(historySize())));
    QVERIFY(g_dbLocal.commit());
    QVERIFY(PlannerStatistics::refresh()); // as every start does
    m_grown = true;
}

void CostPassBenchmarkTest::shedHistory()
{
    QVERIFY(LocalSql::run(QStringLiteral("delete from billingRecord where id >= %1").arg(kHistoryId)));
    QVERIFY(LocalSql::run(QStringLiteral("vacuum")));
    QVERIFY(PlannerStatistics::refresh());
    m_grown = false;
}

void CostPassBenchmarkTest::cost_pass_data()
{
    QTest::addColumn<int>("sessions");
    QTest::addColumn<bool>("grown");
    QTest::addColumn<int>("runs");
    const QList<QPair<int, int>> sizes = fullRun() ? QList<QPair<int, int>> { { 10, 20 }, { 100, 10 }, { 400, 5 } }
                                                   : QList<QPair<int, int>> { { 10, 10 }, { 100, 5 } };
    for (bool grown : { false, true })
        for (const auto &size : sizes)
            QTest::addRow("%d sessions%s", size.first, grown ? ", grown history" : "")
                << size.first << grown << size.second;
}

void CostPassBenchmarkTest::cost_pass()
{
    QFETCH(int, sessions);
    QFETCH(bool, grown);
    QFETCH(int, runs);
    if (grown)
        growHistory(); // kept for the rows that follow
    QVERIFY(g_dbLocal.transaction());
    QVERIFY(LocalSql::runAll(sessionSeed(sessions)));
    QVERIFY(g_dbLocal.commit());

    if (const int passOnly = qEnvironmentVariableIntValue("TAV_BENCHMARK_PASS_ONLY")) {
        measureRuns(passOnly, pass, tenSecondsOn);
        SystemClock::pin(kNow);
        return;
    }
    const BenchmarkMeasure measured = measureRuns(runs, pass, tenSecondsOn);
    const BenchmarkMeasure baseline = measureRuns(runs, baselinePass, tenSecondsOn);
    const BenchmarkMeasure listFee = measureRuns(runs, listFeeBaselinePass, tenSecondsOn);
    // Each baseline once more at one moment with the pass, from where the pass left the sessions
    // and with what it must work out cleared.
    pass();
    const QStringList byPass = moneyOfSessions();
    const QStringList linesByPass = moneyOfLines();
    const QStringList listByPass = listFeeOfSessions();
    clearMoney();
    baselinePass();
    const QStringList byBaseline = moneyOfSessions();
    const QStringList linesByBaseline = moneyOfLines();
    clearMoney();
    listFeeBaselinePass();
    const QStringList listByBaseline = listFeeOfSessions();
    SystemClock::pin(kNow);

    // Both priced every session, to the cent alike.
    QCOMPARE(byPass.size(), sessions);
    QCOMPARE(LocalSql::column(QStringLiteral(
                 "select count(*) from billingRecord where id < 100000 and original_price > 0")),
        QStringList { QString::number(sessions) });
    for (int i = 0; i < byPass.size(); ++i)
        QCOMPARE(byBaseline.value(i), byPass.at(i));
    for (int i = 0; i < linesByPass.size(); ++i)
        QCOMPARE(linesByBaseline.value(i), linesByPass.at(i));
    QCOMPARE(linesByBaseline.size(), linesByPass.size());
    QCOMPARE(listByBaseline, listByPass);

    const auto ratio = [&](const BenchmarkMeasure &base) {
        return base.medianMs > 0 ? measured.medianMs / base.medianMs : 0.0;
    };
    qInfo(
        "cost pass, %d sessions%s: pass %.2f ms, %lld statements (%lld writes); set-read baseline of every "
        "money "
        "column %.2f ms, %lld statements (%lld writes), time ratio %.2f, statement ratio %.1f; list-fee-only "
        "baseline %.2f ms, %lld statements, time ratio %.2f",
        sessions, grown ? qPrintable(QStringLiteral(", %1 closed bills").arg(historySize())) : "",
        measured.medianMs, measured.statements, measured.writes, baseline.medianMs, baseline.statements,
        baseline.writes, ratio(baseline),
        baseline.statements > 0 ? double(measured.statements) / baseline.statements : 0.0, listFee.medianMs,
        listFee.statements, ratio(listFee));
}

// The push that follows every pass and close: the terminals' board and the cloud board, at 20,
// 80 and 200 tables with a session on every other table, against the terminals' board read the
// lean way (the cloud board has its own benchmark with a baseline building the same document).
// Both show the same money on every record.
void CostPassBenchmarkTest::board_data()
{
    QTest::addColumn<int>("tables");
    QTest::addColumn<int>("runs");
    QTest::newRow("20 tables") << 20 << 21;
    QTest::newRow("80 tables") << 80 << 11;
    QTest::newRow("200 tables") << 200 << 7;
}

void CostPassBenchmarkTest::board()
{
    QFETCH(int, tables);
    QFETCH(int, runs);
    QVERIFY(g_dbLocal.transaction());
    QVERIFY(LocalSql::runAll(sessionSeed(tables / 2)));
    QVERIFY(g_dbLocal.commit());
    pass();
    tablesUpTo(tables);

    QStringList onBoard, byBaseline;
    const BenchmarkMeasure measured = measureRuns(runs, [&] {
        const QJsonObject reply = TableBoard::select(QJsonObject());
        QJsonDocument(reply).toJson();
        onBoard = pricesOnBoard(reply);
    });
    const BenchmarkMeasure baseline = measureRuns(runs, [&] { byBaseline = baselineBoard(); });
    const BenchmarkMeasure push = measureRuns(runs, [] {
        QJsonDocument(TableStatus::cloud()).toJson();
        QJsonDocument(TableBoard::select(QJsonObject())).toJson();
    });
    allTables();

    QCOMPARE(onBoard.size(), tables / 2);
    std::sort(byBaseline.begin(), byBaseline.end());
    std::sort(onBoard.begin(), onBoard.end());
    QCOMPARE(byBaseline, onBoard);
    qInfo("terminals' board, %d tables, %d sessions: %.2f ms, %lld statements; set-read baseline %.2f ms, "
          "%lld statements; time ratio %.2f; the whole push (with the cloud board) %.2f ms, %lld statements",
        tables, tables / 2, measured.medianMs, measured.statements, baseline.medianMs, baseline.statements,
        baseline.medianMs > 0 ? measured.medianMs / baseline.medianMs : 0.0, push.medianMs, push.statements);
}

// A table's close on the grown file, answered when its own work is done, against the same
// statements run again on their own (the floor of what the close must cost); and the board push
// that now follows the answer, measured apart.
void CostPassBenchmarkTest::close()
{
    constexpr int kRuns = 9;
    QVERIFY(g_dbLocal.transaction());
    QVERIFY(LocalSql::runAll(sessionSeed(20)));
    QVERIFY(g_dbLocal.commit());
    pass();
    g_bLightConfigured = true; // no relay answers: the light is not part of what is measured
    g_strStadiumId = QStringLiteral("7");
    int table = 0;
    QStringList statements;
    const BenchmarkMeasure closing = measureRuns(kRuns, [&] {
        Recorder recorder;
        closeTable(++table);
        statements = recorder.statements;
    });
    QCOMPARE(LocalSql::column(QStringLiteral("select count(*) from poolTable where use_type = 0 and id <= 20")),
        QStringList { QString::number(kRuns + 1) });
    const BenchmarkMeasure replay = measureRuns(kRuns, [&] {
        for (const QString &sql : qAsConst(statements))
            QSqlQuery(g_dbLocal).exec(sql);
    });
    // What the push builds: the cloud's board and the terminals' board.
    const BenchmarkMeasure board = measureRuns(kRuns, [] {
        QJsonDocument(TableStatus::cloud()).toJson();
        QJsonDocument(TableBoard::select(QJsonObject())).toJson();
    });
    qInfo("close on %d closed bills: answered in %.2f ms (%d statements); its statements alone %.2f ms; "
          "ratio %.2f; the board push that now follows the answer %.2f ms (%lld statements)",
        m_grown ? historySize() : 0, closing.medianMs, int(statements.size()), replay.medianMs,
        replay.medianMs > 0 ? closing.medianMs / replay.medianMs : 0.0, board.medianMs, board.statements);
}

// A page's calls while a 200-session pass runs: the pass in one transaction holds the event
// loop for its whole length; the timer's pass in slices only for a slice. Both leave the same
// money (checked); the longest wait of a call over the quiet loop's is printed, not asserted.
void CostPassBenchmarkTest::cashier_during_pass()
{
    constexpr int kSessions = 200;
    constexpr int kRuns = 5;
    QVERIFY(g_dbLocal.transaction());
    QVERIFY(LocalSql::runAll(sessionSeed(kSessions)));
    QVERIFY(g_dbLocal.commit());
    BillingMgr &engine = BillingMgr::GetInstance();
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    pass();

    QList<double> quiet, whole, sliced, wholeWall, slicedWall;
    bool over = false;
    QElapsedTimer quietClock;
    for (int run = 0; run < kRuns; ++run) {
        quiet << servedDuring(
            [&] { quietClock.start(); }, [&] { return quietClock.elapsed() >= 50; }, smallRead)
                     .longestMs;

        over = false;
        const Served one = servedDuring(
            [&] {
                pass();
                over = true;
            },
            [&] { return over; }, smallRead);
        whole << one.longestMs;
        wholeWall << one.wallMs;
        const QStringList byWhole = moneyOfSessions();

        const Served slices = servedDuring(
            [&] { engine.startPassInSlices(0); }, [&] { return !engine.isPassInSlicesRunning(); }, smallRead);
        sliced << slices.longestMs;
        slicedWall << slices.wallMs;
        QCOMPARE(moneyOfSessions(), byWhole);
    }
    QCOMPARE(moneyOfSessions().size(), kSessions);
    // The board push that follows a pass (on a turn of its own, when the cloud is connected).
    const BenchmarkMeasure board = measureRuns(kRuns, [] {
        QJsonDocument(TableStatus::cloud()).toJson();
        QJsonDocument(TableBoard::select(QJsonObject())).toJson();
    });

    // The same push through the websocket client to a stand-in cloud with terminals connected:
    // each board built whole by its command in one turn, or a run of tables per turn with the
    // text written on a worker thread. Both leave the same boards (checked).
    BoardLink link;
    QVERIFY(link.open(*m_dir));
    WebsocketC &client = link.client;
    const auto framesOnCloud = [&link] { return link.cloud.frames(); };
    QList<double> pushWhole, pushPieces, pushWholeWall, pushPiecesWall;
    int pushes = 0;
    for (int run = 0; run < kRuns; ++run) {
        for (int pieces = 0; pieces < 2; ++pieces) {
            if (pieces)
                BoardPieces::connectToPush();
            else
                WebsocketC::setBoardBuilds(nullptr);
            // Each push shows boards unlike the last (an unchanged board is not pushed again).
            QVERIFY(LocalSql::run(QStringLiteral("update poolTable set alias = 'p%1'").arg(++pushes)));
            const int from = framesOnCloud().size();
            const Served push = servedDuring([&] { client.scheduleTableBoard(); },
                [&] { return !client.isTableBoardInFlight(); }, smallRead);
            (pieces ? pushPieces : pushWhole) << push.longestMs;
            (pieces ? pushPiecesWall : pushWholeWall) << push.wallMs;
            if (run == 0) {
                QVERIFY(QTest::qWaitFor([&] { return framesOnCloud().size() >= from + 2; }));
                const QList<QJsonObject> frames = framesOnCloud();
                QCOMPARE(frames[from].value("data"), TableStatus::cloud().value("data"));
                QCOMPARE(frames[from + 1].value("data"),
                    RemoteSecrets::forCustomer(TableBoard::select(QJsonObject())).value("data"));
            }
        }
    }
    QLoggingCategory::setFilterRules(QString());

    const double calm = medianOf(quiet);
    qInfo("a page's call behind the board push (%d sessions, %d tables): built whole %.2f ms (+%.2f ms; push "
          "%.2f ms); in pieces %.2f ms (+%.2f ms; push %.2f ms, %.2f× the whole push's wall time)",
        kSessions, kTables, medianOf(pushWhole), medianOf(pushWhole) - calm, medianOf(pushWholeWall),
        medianOf(pushPieces), medianOf(pushPieces) - calm, medianOf(pushPiecesWall),
        medianOf(pushWholeWall) > 0 ? medianOf(pushPiecesWall) / medianOf(pushWholeWall) : 0.0);
    qInfo("a page's call during a %d-session pass on %d closed bills: longest wait quiet %.2f ms; "
          "behind the pass in one transaction %.2f ms (+%.2f ms; pass %.2f ms); behind the pass in slices "
          "%.2f ms (+%.2f ms; pass %.2f ms, %.2f× the one-transaction pass); the two boards that follow "
          "either, built whole in one turn, %.2f ms (the push builds them in pieces, above)",
        kSessions, m_grown ? historySize() : 0, calm, medianOf(whole), medianOf(whole) - calm,
        medianOf(wholeWall), medianOf(sliced), medianOf(sliced) - calm, medianOf(slicedWall),
        medianOf(wholeWall) > 0 ? medianOf(slicedWall) / medianOf(wholeWall) : 0.0, board.medianMs);
}

// The checks of a two-line counter sale, which count each line's units held by open bills: on the
// file as it is, and again once 400,000 paid and refunded lines of the same two commodities are
// on it. The count reads the open lines alone, so the ratio stays near 1; printed, not asserted.
void CostPassBenchmarkTest::sale_stock_check()
{
    constexpr int kRuns = 21;
    constexpr int kHistory = 400000;
    g_jsonCommodityAreaAlone.insert(QStringLiteral("901"), 1);
    QVERIFY(LocalSql::runAll({
        "insert into commodity (id,name,price,is_del,repertory) values (900001,'可乐',5,0,1000),"
        "(900002,'薯片',8,0,1000)",
        "insert into commodityInventoryRecord (commodity_id,area_id,number,surplus,cost_price) values "
        "(900001,901,1000,1000,2),(900002,901,1000,1000,3)",
        "insert into userBuyRecord (commodity_id,area_id,number,is_pay,is_refund,order_id) values "
        "(900001,901,2,0,0,1),(900002,901,1,0,0,1)",
    }));
    const QJsonObject sale = QJsonDocument::fromJson(R"({"is_pay":0,"remark":"","data":{
        "0":{"area_id":901,"commodity_id":900001,"commodity_name":"可乐","number":2,"unit_price":5},
        "1":{"area_id":901,"commodity_id":900002,"commodity_name":"薯片","number":1,"unit_price":8}}})")
                                 .object();
    const auto checked = [&] {
        CommoditySale::Sale parsed;
        const std::optional<QJsonObject> refusal = CommoditySale::check(sale, &parsed);
        QVERIFY2(!refusal, refusal ? qPrintable(QJsonDocument(*refusal).toJson()) : "");
    };
    const BenchmarkMeasure fresh = measureRuns(kRuns, checked);
    QVERIFY(g_dbLocal.transaction());
    QVERIFY(
        LocalSql::run(QString("insert into userBuyRecord (commodity_id,area_id,number,is_pay,is_refund,"
                              "order_id,total_price) with recursive n(i) as (select 1 union all select i + 1 "
                              "from n where i < %1) select 900001 + i % 2, 901, 1, 1 - i % 7 / 6, i % 7 / 6, "
                              "i, 5 from n")
                          .arg(kHistory)));
    QVERIFY(g_dbLocal.commit());
    const BenchmarkMeasure grown = measureRuns(kRuns, checked);
    qInfo("two-line sale's checks: %.3f ms on the file, %.3f ms after %d more goods lines of the same "
          "commodities; ratio %.2f (%lld statements)",
        fresh.medianMs, grown.medianMs, kHistory, fresh.medianMs > 0 ? grown.medianMs / fresh.medianMs : 0.0,
        grown.statements);
}

void CostPassBenchmarkTest::cashier_wait_data()
{
    QTest::addColumn<bool>("grown");
    QTest::newRow("new file") << false;
    QTest::newRow("grown file") << true;
}

namespace {

constexpr int kRebuiltDays = 60;

// The day rows the start-up rebuilds: the history's last days (empty days on a new file).
QStringList dayRowsSeed()
{
    const int lastDay = historySize() / 200;
    return { "delete from statement",
        QStringLiteral("with recursive n(i) as (select %1 union all select i + 1 from n where i < %2) "
                       "insert into statement (date) select date('2021-01-01', '+' || i || ' days') from n")
            .arg(lastDay - kRebuiltDays + 1)
            .arg(lastDay) };
}

// The start-up's step that rebuilds the stored day rows, as a first start runs it: the rows are
// rebuilt on the event loop once the start-up has committed.
void startDayRowsRebuild()
{
    Ini::EasyIni ini(Ini::EasyIni::configPath());
    TransactionScope startUp("Database::Initialize");
    Migrations::run(ini, Migrations::only({ QStringLiteral("statement") }));
    startUp.commit();
}

bool dayRowsRebuilt()
{
    return Ini::EasyIni(Ini::EasyIni::configPath())
               .value(QStringLiteral("sync"), QStringLiteral("statement"))
               .toInt()
        == 1;
}

} // namespace

// A call from the page or a remote terminal while work runs beside the cashier: the timer's pass
// in slices, the board push built in pieces (remote terminals connected) and the start-up's
// rebuild of the stored day rows; 200 sessions, on a new file and on the grown one, in WAL mode as
// the program keeps it. Each call reads a row and sends a small frame on the websocket, as a
// remote command's answer does; each kind of work follows a quiet stretch of the same calls.
// Printed: the quiet call's longest wait and each work's worst wait as a ratio of it and as the
// time over it (a frame is 16 ms); none asserted.
void CostPassBenchmarkTest::cashier_wait()
{
    QFETCH(bool, grown);
    constexpr int kSessions = 200;
    constexpr int kRuns = 5;
    if (grown)
        growHistory();
    else
        shedHistory();
    QVERIFY(ReadWorker::useWal());
    QVERIFY(g_dbLocal.transaction());
    QVERIFY(LocalSql::runAll(sessionSeed(kSessions)));
    QVERIFY(LocalSql::runAll(dayRowsSeed()));
    QVERIFY(g_dbLocal.commit());
    // The program fills the hook as it loads the statements.
    StatementHooks::recompute = DailyStatementRow::recompute;
    BillingMgr &engine = BillingMgr::GetInstance();
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    pass();

    BoardLink link;
    QVERIFY(link.open(*m_dir));
    WebsocketC &client = link.client;
    BoardPieces::connectToPush();

    int answers = 0;
    const auto remoteCall = [&] {
        smallRead();
        client.sendJson(QJsonObject { { "channel", "message" }, { "signal", "answer" }, { "n", ++answers } });
    };
    QElapsedTimer quietClock;
    const auto quiet = [&] {
        return servedDuring(
            [&] { quietClock.start(); }, [&] { return quietClock.elapsed() >= 50; }, remoteCall)
            .longestMs;
    };
    QList<double> quietMs, passMs, pushMs, rebuildMs;
    for (int run = 0; run < kRuns; ++run) {
        quietMs << quiet();
        passMs << servedDuring(
            [&] { engine.startPassInSlices(0); }, [&] { return !engine.isPassInSlicesRunning(); }, remoteCall)
                      .longestMs;
        quietMs << quiet();
        // Each push shows boards unlike the last (an unchanged board is not pushed again).
        QVERIFY(LocalSql::run(QStringLiteral("update poolTable set alias = 'w%1'").arg(run)));
        pushMs << servedDuring(
            [&] { client.scheduleTableBoard(); }, [&] { return !client.isTableBoardInFlight(); }, remoteCall)
                      .longestMs;
        quietMs << quiet();
        m_dir->setConfig("sync", "statement", 0);
        rebuildMs << servedDuring(startDayRowsRebuild, dayRowsRebuilt, remoteCall).longestMs;
        QVERIFY(dayRowsRebuilt());
    }
    QLoggingCategory::setFilterRules(QString());

    const double calm = medianOf(quietMs);
    const auto worst = [calm](const char *what, const QList<double> &ms) {
        const double most = *std::max_element(ms.cbegin(), ms.cend());
        return QStringLiteral("%1 %2 ms (median of runs %3 ms; %4× quiet, +%5 ms)")
            .arg(QLatin1String(what))
            .arg(most, 0, 'f', 2)
            .arg(medianOf(ms), 0, 'f', 2)
            .arg(calm > 0 ? most / calm : 0.0, 0, 'f', 1)
            .arg(most - calm, 0, 'f', 2);
    };
    qInfo().noquote() << QStringLiteral(
        "a call beside the cashier's work (%1, %2 sessions, %3 day rows): quiet "
        "%4 ms; worst wait during %5; %6; %7; a frame is 16 ms")
                             .arg(grown ? QStringLiteral("%1 closed bills").arg(historySize())
                                        : QStringLiteral("new file"))
                             .arg(kSessions)
                             .arg(kRebuiltDays)
                             .arg(calm, 0, 'f', 2)
                             .arg(worst("the pass in slices", passMs),
                                 worst("the board push in pieces", pushMs),
                                 worst("the start-up rebuild of the day rows", rebuildMs));
}

// A page's small call and a table's detail with its bill's figures, asked without pause while the
// board push runs with a remote terminal connected, at 80, 200 and 400 tables with a session on
// every other one. Printed: each one's worst wait over the runs beside its quiet worst (a frame
// is 16 ms) and the size of the two boards as they leave; none asserted.
void CostPassBenchmarkTest::push_wait_data()
{
    QTest::addColumn<int>("tables");
    QTest::newRow("80 tables") << 80;
    QTest::newRow("200 tables") << 200;
    QTest::newRow("400 tables") << 400;
}

void CostPassBenchmarkTest::push_wait()
{
    QFETCH(int, tables);
    constexpr int kRuns = 5;
    // In WAL mode, as the program keeps the file: the push reads its boards on a worker then.
    QVERIFY(ReadWorker::useWal());
    QVERIFY(g_dbLocal.transaction());
    QVERIFY(LocalSql::runAll(sessionSeed(tables / 2)));
    QVERIFY(g_dbLocal.commit());
    pass();
    tablesUpTo(tables);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));

    BoardLink link;
    QVERIFY(link.open(*m_dir));
    WebsocketC &client = link.client;
    BoardPieces::connectToPush();
    const auto billFigures = [] { TableDetail::show(1); };
    QElapsedTimer quietClock;
    QList<double> quietCall, quietBill, pushCall, pushBill, quietCpu, pushCpu;
    const auto quiet = [&](const std::function<void()> &call) {
        const Served served
            = servedDuring([&] { quietClock.start(); }, [&] { return quietClock.elapsed() >= 50; }, call);
        quietCpu << served.longestCpuMs;
        return served.longestMs;
    };
    int pushes = 0;
    const auto duringPush = [&](const std::function<void()> &call) {
        // Each push shows boards unlike the last (an unchanged board is not pushed again).
        LocalSql::run(QStringLiteral("update poolTable set alias = 'q%1'").arg(++pushes));
        const Served served = servedDuring(
            [&] { client.scheduleTableBoard(); }, [&] { return !client.isTableBoardInFlight(); }, call);
        pushCpu << served.longestCpuMs;
        return served.longestMs;
    };
    for (int run = 0; run < kRuns; ++run) {
        quietCall << quiet(smallRead);
        pushCall << duringPush(smallRead);
        quietBill << quiet(billFigures);
        pushBill << duringPush(billFigures);
    }
    QVERIFY(QTest::qWaitFor([&] { return link.cloud.frames().size() >= 2 * pushes; }));
    const QList<QJsonObject> frames = link.cloud.frames();
    qint64 compact = 0;
    qint64 indented = 0;
    for (const QJsonObject &frame : frames.mid(frames.size() - 2)) {
        compact += QJsonDocument(frame).toJson(QJsonDocument::Compact).size();
        indented += QJsonDocument(frame).toJson(QJsonDocument::Indented).size();
    }
    QLoggingCategory::setFilterRules(QString());
    allTables();

    const auto most = [](const QList<double> &ms) { return *std::max_element(ms.cbegin(), ms.cend()); };
    qInfo("during a board push, %d tables, %d sessions, a terminal connected: a page's call waits at worst "
          "%.2f ms (quiet %.2f ms), a table's detail with its bill's figures %.2f ms (quiet %.2f ms); of a "
          "wait, the cashier's thread ran itself at most %.2f ms (quiet %.2f ms); a frame is 16 ms; the "
          "push's two boards %.2f MB as sent (%.2f MB indented)",
        tables, tables / 2, most(pushCall), most(quietCall), most(pushBill), most(quietBill), most(pushCpu),
        most(quietCpu), compact / 1e6, indented / 1e6);
}

QTEST_MAIN(CostPassBenchmarkTest)
#include "CostPassBenchmarkTest.moc"
