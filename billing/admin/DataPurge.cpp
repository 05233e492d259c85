#include "billing/admin/DataPurge.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/DbBackup.h"
#include "db/SqlQuote.h"
#include "db/SyncQueue.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/jobLogging.h"
#include "services/BridgeReply.h"
#include "services/BusinessDay.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDate>
#include <QSqlQuery>
#include <QVector>

namespace {

const char *const kByCategory = "Initialize::clearData";
const char *const kByDate = "Initialize::clearDataByTime";

const QString kBusy = QStringLiteral("清除失败，请关闭所有球桌并结清所有挂单");
const QString kFailed = QStringLiteral("清除失败");

// One delete of the purge: the local statement, and the mirror statement when the table has a
// mirror in the cloud (empty: none).
struct Step
{
    QString local;
    QString mirror;
};

bool exists(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    return q.exec(sql) && q.next();
}

// A card still holding money, time or visits: the purge by date keeps it and its holder.
QString holdsValue()
{
    // Empty columns count as nothing held (a NULL would keep the whole test unknown).
    return QStringLiteral("(coalesce(balance,0) > 0 or coalesce(give_balance,0) > 0 or coalesce(times,0) > 0"
                          " or coalesce(hour,0) > 0 or coalesce(second,0) > 0 or coalesce(end_time,'') > ")
        + SqlQuote::text(SystemClock::now().toString(TimeText::kDateTime)) + QStringLiteral(")");
}

// Runs the steps in one transaction, each mirror (when asked and the table is mirrored) queued
// right after its statement, behind the statements already waiting.
bool runAll(const QVector<Step> &steps, bool mirrored, const char *function)
{
    TransactionScope tx(function);
    if (!tx.isActive())
        return false;
    for (const Step &step : steps) {
        const bool ran = mirrored && !step.mirror.isEmpty()
            ? Write::runMirroredAs(step.local, step.mirror, function, __LINE__)
            : Write::run(step.local, Mirror::None, function, __LINE__);
        if (!ran)
            return false; // the scope rolls back; the error row stays
    }
    return tx.commit();
}

Step whole(const QString &table, const QString &venue, const QString &condition = QString())
{
    const bool quoted = table == QLatin1String("user") || table.startsWith(QLatin1String("userMember"))
        || table == QLatin1String("userCloud");
    const QString local = quoted ? QLatin1Char('`') + table + QLatin1Char('`') : table;
    const QString mirrorName = quoted ? QStringLiteral("`mirt_sync_") + table + QLatin1Char('`')
                                      : QStringLiteral("mirt_sync_") + table;
    Step step;
    step.local = QStringLiteral("delete from ") + local
        + (condition.isEmpty() ? QString() : QStringLiteral(" where ") + condition);
    if (SyncQueue::isMirrored(table))
        step.mirror = QStringLiteral("delete from ") + mirrorName + QStringLiteral(" where ")
            + (condition.isEmpty() ? QString() : QLatin1Char('(') + condition + QStringLiteral(") and "))
            + QStringLiteral("stadium_id=") + venue;
    return step;
}

// The categories of the purge by category, in their order, with the flag that names each.
QVector<QPair<QString, QVector<Step>>> categories(const QString &venue)
{
    auto all = [&](std::initializer_list<const char *> tables) {
        QVector<Step> steps;
        for (const char *t : tables)
            steps << whole(QString::fromLatin1(t), venue);
        return steps;
    };
    const QString member = QStringLiteral("user_id != 0");
    return {
        // The owner's account (id 1, and the super-administrator role's) and its grants stay.
        { "isDeleteAllUserExceptAdmin",
            { whole("admin", venue, QStringLiteral("id!=1 and role_id!=1")),
                whole("adminPermission", venue, QStringLiteral("r_u_id!=1")) } },
        { "poolTable",
            all({ "poolTable", "poolTableType", "chargeSetting", "chargeServeCost", "usageRate",
                "costTimeInterval", "entireDiscount", "assistantLevel", "assistantUser" }) },
        { "commodity",
            { whole("commodity", venue), whole("commodityType", venue), whole("commodityUnits", venue),
                whole("userBuyRecord", venue), whole("orders", venue, QStringLiteral("type = 2")) } },
        { "member",
            QVector<Step> { whole("billingRecord", venue, QStringLiteral("user_id != 0 or user_cloud_id != 0")),
                whole("orders", venue, member) }
                + all({ "memberCard", "memberCardUseRecord", "memberCardUseRecordCloud", "user", "userMember",
                    "userMemberIntegral", "userMemberLevel", "integralExchangeRecord", "memberCardRefillRecord",
                    "userCloud" }) },
        { "record", all({ "billingRecord", "orders", "userBuyRecord", "commodityInventoryRecord", "jobLogging" }) },
        { "statements",
            all({ "statement", "billingCouponRecord", "billingEntireDiscountRecord", "thirdPartyTicketStatement",
                "thirdPartyTicketStatementDate", "thirdPartyTicketStatementValue", "payRecord", "assistantRecord" }) },
        { "coupon", all({ "coupon", "thirdPartyTicket" }) },
        { "assistant", all({ "assistantUser", "assistantRecord", "assistantLevel" }) },
        { "setMeal", all({ "setMealCommodity", "setMeal", "setMealServe" }) },
    };
}

const QString kSessionsInPlay = QStringLiteral("from billingRecord where type in (0,4,5)");
const QString kOrdersParked = QStringLiteral("from orders where status = 0 and pending = 1 and is_temporary = 0");

// The work a purge cannot run beside: a session in play, paused or parked, or a parked order,
// each up to `until` when one is given.
bool businessOpen(const QString &until)
{
    const QString upTo = until.isEmpty() ? QString() : QStringLiteral(" and start <= ") + SqlQuote::text(until);
    const QString ordersUpTo
        = until.isEmpty() ? QString() : QStringLiteral(" and order_time <= ") + SqlQuote::text(until);
    return exists(QStringLiteral("select 1 ") + kSessionsInPlay + upTo + QStringLiteral(" limit 1"))
        || exists(QStringLiteral("select 1 ") + kOrdersParked + ordersUpTo + QStringLiteral(" limit 1"));
}

// The members whose bill is still open (a session in play, paused or parked, or a parked
// order), as a literal list, so that the cloud's copy keeps the same ones: "(0)" for none.
QString membersInPlay()
{
    QStringList ids { QStringLiteral("0") };
    QSqlQuery q(g_dbLocal);
    if (q.exec(QStringLiteral("select user_id ") + kSessionsInPlay + QStringLiteral(" union select user_id ")
               + kOrdersParked))
        while (q.next())
            if (q.value(0).toLongLong() != 0)
                ids << SqlQuote::integer(q.value(0).toLongLong());
    return QLatin1Char('(') + ids.join(QLatin1Char(',')) + QLatin1Char(')');
}

DataPurge::Outcome refused(const QString &message)
{
    return { BridgeReply::fail(message), false, QString() };
}

DataPurge::Outcome run(const QVector<Step> &steps, bool mirrored, const char *function)
{
    DataPurge::Outcome outcome;
    if (steps.isEmpty()) {
        outcome.reply = BridgeReply::ok(QStringLiteral("清除成功"));
        outcome.purged = true;
        return outcome;
    }
    outcome.backup = DbBackup::copyBefore("purge");
    if (outcome.backup.isEmpty())
        return refused(QStringLiteral("清除失败，数据备份失败"));
    if (!runAll(steps, mirrored, function)) {
        outcome.reply = BridgeReply::fail(kFailed);
        return outcome;
    }
    outcome.reply = BridgeReply::ok(QStringLiteral("清除成功"));
    outcome.purged = true;
    return outcome;
}

} // namespace

DataPurge::Outcome DataPurge::byCategory(const QJsonObject &value)
{
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("select id from stadium where id != 0")) || !q.next())
        return refused(kFailed);
    const QString venue = SqlQuote::integer(q.value(0).toLongLong());
    q.finish();
    if (businessOpen(QString()))
        return refused(kBusy);

    QVector<Step> steps;
    bool mirrored = false;
    if (value.contains(QStringLiteral("mode0"))) {
        const QJsonObject mode0 = value.value(QStringLiteral("mode0")).toObject();
        const bool everything = JsonRead::integerOr(mode0.value(QStringLiteral("mode")), 0) == 0;
        mirrored = JsonRead::integerOr(mode0.value(QStringLiteral("isDeleteSynToServer")), 0) != 0;
        for (const auto &category : categories(venue))
            if (everything || JsonRead::integerOr(mode0.value(category.first), 0) == 1)
                steps += category.second;
    }
    return run(steps, mirrored, kByCategory);
}

DataPurge::Outcome DataPurge::byDate(const QJsonObject &value)
{
    const QString day = JsonRead::textOr(value.value(QStringLiteral("time"))).left(10);
    if (!day.isEmpty() && !QDate::fromString(day, TimeText::kDate).isValid())
        return refused(QStringLiteral("清除失败，日期格式错误"));
    // The business day still running keeps its statements, payments and the shift not yet
    // handed over.
    if (!day.isEmpty() && day >= BusinessDay::textOf(SystemClock::now()))
        return refused(QStringLiteral("清除失败，只能清除今天之前的数据"));
    const QString end = day + QStringLiteral(" 23:59:59");
    if (businessOpen(end))
        return refused(kBusy);

    // Every row dated up to the end of the day, however old; rows without a date stay, and so do
    // the rows the next handover counts.
    auto upTo = [&](const char *table, const char *column, bool dayColumn = false) {
        Step step;
        step.local = QStringLiteral("delete from ") + QLatin1String(table) + QStringLiteral(" where ")
            + QLatin1String(column) + QStringLiteral(" > '' and ") + QLatin1String(column) + QStringLiteral(" <= ")
            + SqlQuote::text(dayColumn ? day : end);
        const QString openShift = tables::jobLogging::openShift(table);
        if (!openShift.isEmpty())
            step.local += QStringLiteral(" and not (") + openShift + QLatin1Char(')');
        if (SyncQueue::isMirrored(QLatin1String(table)))
            step.mirror = Database::mirrorDeleteText(step.local, g_strStadiumId);
        return step;
    };
    auto flag = [&](const char *key) { return JsonRead::integerOr(value.value(QLatin1String(key)), 0) != 0; };

    QVector<Step> steps;
    if (flag("pool"))
        steps << upTo("billingRecord", "start") << upTo("billingCouponRecord", "time")
              << upTo("usageRate", "date", true) << upTo("assistantRecord", "add_time")
              << upTo("stopRecord", "start") << upTo("temporaryLight", "start");
    // Current stock is not history: the commodities keep their quantities.
    if (flag("comm"))
        steps << upTo("userBuyRecord", "buy_time") << upTo("commodityInventoryRecord", "time")
              << upTo("commodityProfit", "time") << upTo("commodityAllot", "time")
              << upTo("userBuyRecordLine", "time");
    if (flag("member")) {
        // Members whose cards still hold money, time or visits are kept, with those cards, and so
        // are members with a bill still open, with all their cards.
        const QString inPlay = membersInPlay();
        Step users = upTo("user", "add_time");
        const QString keepHolders = QStringLiteral(" and id not in ") + inPlay
            + QStringLiteral(" and id not in (select user_id from userMember where ") + holdsValue() + QLatin1Char(')');
        users.local += keepHolders;
        // The cloud keeps the cards in its own mirror table of the venue.
        users.mirror = Database::mirrorDeleteText(users.local, g_strStadiumId)
                           .replace(QStringLiteral("select user_id from userMember where "),
                                    QStringLiteral("select user_id from mirt_sync_userMember where stadium_id = ")
                                        + g_strStadiumId + QStringLiteral(" and "));
        Step cards = upTo("userMember", "buy_time");
        cards.local += QStringLiteral(" and user_id not in ") + inPlay + QStringLiteral(" and not ") + holdsValue();
        cards.mirror = Database::mirrorDeleteText(cards.local, g_strStadiumId);
        steps << upTo("integralExchangeRecord", "time") << users << cards << upTo("userMemberIntegral", "time")
              << upTo("memberCardRefillRecord", "time") << upTo("memberCardUseRecord", "date")
              << upTo("memberReturn", "time") << upTo("memberCardCancelStatement", "startcardtime")
              << whole("userCloud", QString()) << whole("userMemberCloud", QString())
              << upTo("memberCardUseRecordCloud", "date");
    }
    if (flag("renew")) {
        Step renew = upTo("memberCardRefillRecord", "time");
        renew.local += QStringLiteral(" and type = 2");
        renew.mirror = Database::mirrorDeleteText(renew.local, g_strStadiumId);
        steps << renew;
    }
    if (flag("order"))
        steps << upTo("orders", "order_time") << upTo("memberReturnPending", "time")
              << upTo("memberReturnRequest", "time") << upTo("erase", "time") << upTo("income", "time")
              << upTo("incomeRounding", "time") << upTo("couponReversal", "time")
              << upTo("freeBillReversal", "time") << upTo("goodsReversal", "time")
              << upTo("assistantReversal", "time") << upTo("orderReversal", "time")
              << upTo("billingReversal", "time");
    if (flag("statement"))
        steps << upTo("jobLogging", "end_time") << upTo("payRecord", "date")
              << upTo("prepaymentRefundRequest", "time") << upTo("paymentRequest", "time")
              << upTo("statement", "date", true)
              << upTo("thirdPartyTicketStatement", "date", true) << upTo("thirdPartyTicketStatementDate", "date", true)
              << upTo("userBuyRecord", "buy_time") << upTo("userMemberIntegral", "time")
              << upTo("usageRate", "date", true);

    const bool mirrored = flag("synchronization");
    Outcome outcome = run(steps, mirrored, kByDate);
    if (outcome.purged && flag("pool"))
        g_jsonUsageSecond = QJsonObject();
    return outcome;
}
