/*
 * Checks requests to open or close a table and carries out the opening. One Switch record passes
 * through the steps: read fills it from the request, check completes it from the database,
 * writeOpening stores the session, and afterOpening turns the light on and pushes the board. An
 * opening is checked twice, first with Asking::Ask, when the cashier may be questioned, then with
 * Asking::Replay inside the transaction, which reuses the answers so that no dialog waits there. A
 * Reply with a value ends the request with that answer, while an empty one means go on. A close
 * shares read and check, but is written in TableClose.
 */
#include "billing/lights/TableSwitch.h"

#include "app/state/globals.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/coupons/CouponConditions.h"
#include "billing/kernel/Money.h"
#include "billing/kernel/PayType.h"
#include "billing/lights/TableLights.h"
#include "billing/pass/Billing.h"
#include "billing/rights/MoneyRights.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/CashierQuestion.h"
#include "services/JsonRead.h"
#include "services/NoRight.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteSecrets.h"
#include "services/remote/WebsocketC.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {

// TableClose.cpp logs under the same name, so openings and closes of a table are found together.
const char *const kFunction = "MySerialPort::switchLight";

// A static inside the function is set up on first use, so connectCouponCheck can replace the
// default at any moment. The reference is what lets it assign the new check.
TableSwitch::CouponCheck &couponCheck()
{
    static TableSwitch::CouponCheck check = CouponConditions::verify;
    return check;
}

// A field that is missing or not an integer reads as 0, so 0 means "not given" throughout these
// checks.
qint64 integerOf(const QJsonObject &object, const char *key)
{
    return JsonRead::integerOr(object.value(QLatin1String(key)), 0);
}

QJsonObject refuse(const QString &message)
{
    return BridgeReply::fail(message);
}

std::optional<QSqlRecord> firstRow(const QString &sql, const QVariantList &values = {})
{
    // The leading :: reaches the shared helper, which the function here hides by having the same
    // name.
    return ::firstRow(sql, values, kFunction);
}

qint64 column(const QSqlRecord &row, const char *name)
{
    // NULL reads as 0, and so does a column the row does not have: a misspelt name gives no error.
    return row.value(QLatin1String(name)).toLongLong();
}

QString text(const QSqlRecord &row, const char *name)
{
    return row.value(QLatin1String(name)).toString();
}

// Whether a comma list holds the item.
bool listed(const QString &list, const QString &item)
{
    // Whole items are compared, so "12,3" does not hold "1". Nothing is trimmed, so "1, 2" does
    // not hold "2".
    return list.split(QLatin1Char(',')).contains(item);
}

// The entries of an object keyed "0", "1", … in key order.
QList<QJsonObject> entries(const QJsonObject &object)
{
    QList<QJsonObject> list;
    // The first missing key ends the list: with keys "0", "1" and "3" only two entries are
    // returned.
    for (int i = 0; object.contains(QString::number(i)); ++i)
        list << object.value(QString::number(i)).toObject();
    return list;
}

// A question to the cashier. A remote terminal cannot answer it, and a check on the stored state
// only repeats the answer given before.
enum class Answer { Yes, No, CounterOnly };

// The answer is kept in the Switch through `given`, which is how the replay knows it. A question
// that first comes up on the replay, because the clock or the data moved on, has no answer yet and
// counts as No.
Answer ask(const TableSwitch::Switch &s, TableSwitch::Asking asking, std::optional<bool> &given,
    const QString &title, const QString &body)
{
    if (asking == TableSwitch::Asking::Replay)
        return given.value_or(false) ? Answer::Yes : Answer::No;
    if (s.server != 0)
        return Answer::CounterOnly;
    const QString ok = QStringLiteral("确定");
    // Any result other than the text of the confirm button is a No.
    given = CashierQuestion::ask(title, body, { ok, QStringLiteral("取消") }) == ok;
    return *given ? Answer::Yes : Answer::No;
}

// "hh:mm" as the decimal number hh.mm, the way the set meal's window is compared.
double clockNumber(const QString &hhmm)
{
    // Copied because replace changes the string in place. "09:05" becomes 9.05 and "09:30" becomes
    // 9.3, so the numbers sort like the times as long as minutes have two digits. Their
    // differences are not durations.
    QString t = hhmm;
    return t.replace(QLatin1Char(':'), QLatin1Char('.')).toDouble();
}

// Step of the charge setting: the one the request names, or the table type's default.
TableSwitch::Reply checkCharge(TableSwitch::Switch &s, TableSwitch::Asking asking)
{
    if (!s.request.contains(QStringLiteral("charge_id"))) {
        const auto row
            = firstRow(QStringLiteral("select poolTable.status,poolTableType.default_set from poolTable "
                                      "join poolTableType on poolTableType.id = "
                                      "poolTable.pool_table_type_id where poolTable.id = ?"),
                { s.table });
        // The join gives no row when either the table or its type is missing, and both end with
        // the same error number.
        if (!row)
            return refuse(QStringLiteral("计费规则错误，错误编号:set100"));
        if (column(*row, "status") == 0)
            return refuse(QStringLiteral("球桌禁用"));
        if (column(*row, "default_set") == 0)
            return refuse(QStringLiteral("计费规则错误，错误编号:back100"));
        s.chargeId = column(*row, "default_set");
        return std::nullopt;
    }
    // A charge_id that is present but zero or unreadable is refused below, not replaced by the
    // table type's default.
    s.chargeId = integerOf(s.request, "charge_id");
    if (s.chargeId == 0)
        return refuse(QStringLiteral("计费规则错误，错误编号:web100"));
    if (firstRow(
            QStringLiteral("select id from chargeSetting where mode_id = 4 and section_type = 2 and id = ?"),
            { s.chargeId }))
        return refuse(QStringLiteral("分时段按包段计费已禁止使用"));
    const auto allowed
        = firstRow(QStringLiteral("select poolTableType.default_set,poolTableType.else_choose_set "
                                  "from poolTable join poolTableType on poolTableType.id = "
                                  "poolTable.pool_table_type_id where poolTable.id = ?"),
            { s.table });
    // With default 3 and else_choose_set "5,7", the settings 3, 5 and 7 are accepted.
    if (allowed && column(*allowed, "default_set") != s.chargeId
        && !listed(text(*allowed, "else_choose_set"), QString::number(s.chargeId))) {
        // The error is recorded by the asking pass only, not by the replay, which runs inside the
        // opening's transaction.
        if (asking == TableSwitch::Asking::Ask)
            Database::recordError(QStringLiteral("传的计费规则id是") + QString::number(s.chargeId)
                    + QStringLiteral(",球桌绑定的规则是") + text(*allowed, "default_set")
                    + QStringLiteral("和") + text(*allowed, "else_choose_set"),
                QLatin1String(kFunction), __LINE__);
        return refuse(QStringLiteral("计费规则错误，请刷新后重试，错误编号:web102"));
    }
    return std::nullopt;
}

// The set meal: the table type, the weekday, the daily window and its time limit.
TableSwitch::Reply checkSetMeal(TableSwitch::Switch &s, TableSwitch::Asking asking)
{
    const auto row = firstRow(QStringLiteral("select * from setMeal where id = ?"), { s.setMealId });
    if (!row)
        return std::nullopt;
    if (!listed(text(*row, "poolTable_type_id"), QString::number(s.tableType)))
        return refuse(QStringLiteral("当前球桌类型不支持使用此套餐"));
    // Taken from the stored set meal, whereas the time limit below works with the seconds the
    // request carries.
    s.setMealSecond = static_cast<int>(column(*row, "second"));
    const QDateTime now = SystemClock::now();
    // Qt counts weekdays from 1 for Monday to 7 for Sunday, and the stored list is matched against
    // these numbers.
    const int weekday = now.date().dayOfWeek();
    if (!listed(text(*row, "week"), QString::number(weekday)))
        return refuse(
            QStringLiteral("当前时间不支持星期 ") + QString::number(weekday) + QStringLiteral(" 使用此套餐"));

    const QString from = text(*row, "time_section_start");
    const QString to = text(*row, "time_section_end");
    // Equal ends mean the whole day, like 00:00 to 24:00. There is then no window to overrun, so
    // the time limit is not looked at either.
    if ((from == QLatin1String("00:00") && to == QLatin1String("24:00")) || from == to)
        return std::nullopt;
    const QString today = now.toString(TimeText::kDate);
    const QString tomorrow = now.date().addDays(1).toString(TimeText::kDate);
    // No clock time 24:00 exists, so that end is written as midnight of the next day.
    QString windowEnd = to == QLatin1String("24:00") ? tomorrow + QStringLiteral(" 00:00:00")
                                                     : today + QLatin1Char(' ') + to + QStringLiteral(":00");
    const double a = clockNumber(from);
    const double b = clockNumber(to);
    const double n = clockNumber(now.toString(TimeText::kHourMinute));
    // The window passes midnight. For 22:00 to 02:00, a start at 23:00 ends tomorrow at 02:00, one
    // at 01:00 keeps today's 02:00, and one at 10:00 is refused.
    if (a > b) {
        if (a <= n)
            windowEnd = tomorrow + QLatin1Char(' ') + to + QStringLiteral(":00");
        else if (!(n < b))
            return refuse(QStringLiteral("当前时间不在使用此套餐内"));
    } else if (!(a <= n && n < b)) {
        // The start belongs to the window and the end does not: for 09:00 to 18:00, 09:00 passes
        // and 18:00 is refused.
        return refuse(QStringLiteral("当前时间不在使用此套餐内"));
    }

    const qint64 end = TimeText::parse(windowEnd).toSecsSinceEpoch();
    const qint64 wanted = integerOf(s.setMeal, "second");
    // Asked only when the meal is time-limited and would run past the window. At 17:00 with 7200
    // seconds wanted and an end at 18:00, play would last until 19:00, so the cashier is asked.
    if (column(*row, "time_limit_use") == 0 || end >= now.toSecsSinceEpoch() + wanted)
        return std::nullopt;
    const Answer answer = ask(s, asking, s.setMealConfirmed, QStringLiteral("塔维计费系统：套餐开台提醒"),
        QStringLiteral(
            "<body style='height:300px;'><text style='font-size: 18px;line-height: 300px;align-content: "
            "center;color: red'><b>提示：套餐设置限时使用，套餐将于")
            + windowEnd + QStringLiteral("结束，超时将产生额外费用；</b></text></body>"));
    if (answer == Answer::CounterOnly)
        return refuse(WebsocketC::counterOnlyMessage());
    if (answer == Answer::No)
        return refuse(QStringLiteral("已取消"));
    // The clock is read again because the question may have stood open for a while. The meal is
    // cut to end one second before the window: from 17:00:00 to 18:00:00 leaves 3599 seconds.
    s.setMeal.insert(QStringLiteral("second"), end - SystemClock::currentSecsSinceEpoch() - 1);
    return std::nullopt;
}

// What the set meal brings must exist: commodities in stock, lease equipment, assistants.
TableSwitch::Reply checkSetMealContents(const TableSwitch::Switch &s)
{
    // Stock is only compared here, nothing is taken from it. The first item that fails ends the
    // check with its name in the message.
    for (const QJsonObject &item : entries(s.setMeal.value(QStringLiteral("setMealCommodity")).toObject())) {
        const QString name = JsonRead::textOr(item.value(QStringLiteral("commodity_name")));
        const auto row = firstRow(QStringLiteral("select repertory from commodity where id = ?"),
            { integerOf(item, "commodity_id") });
        if (!row)
            return refuse(QStringLiteral("套餐商品（") + name + QStringLiteral("）不存在"));
        if (row->value(0).toDouble() < JsonRead::moneyOr(item.value(QStringLiteral("number")), 0))
            return refuse(name + QStringLiteral("商品不足"));
    }
    // Both kinds live in assistantUser and differ by type, 1 for lease equipment and 0 for
    // assistants, so one loop serves the two lists.
    const struct
    {
        const char *list;
        int type;
        const char *refusal;
    } services[]
        = { { "setMealServeLease", 1, "租赁设备错误" }, { "setMealServeAssistant", 0, "助教添加错误" } };
    for (const auto &service : services)
        for (const QJsonObject &item : entries(s.setMeal.value(QLatin1String(service.list)).toObject()))
            if (!firstRow(
                    QStringLiteral("select id from assistantUser where is_del = 0 and type = ? and id = ?"),
                    { service.type, integerOf(item, "assistant_id") }))
                return refuse(QString::fromUtf8(service.refusal));
    return std::nullopt;
}

TableSwitch::Reply termCardRefusal(const QString &message)
{
    qDebug() << message;
    return refuse(message);
}

// The member card: its units, and for a term card its open sessions, expiry, table types and
// daily window. The seconds a term card keeps are only worked out here; they are stored with
// the session.
TableSwitch::Reply checkMemberCard(TableSwitch::Switch &s, TableSwitch::Asking asking)
{
    // The same Switch is checked twice. A value left from the first pass would otherwise be stored
    // by writeOpening even if the second pass no longer arrives at one.
    s.cardSeconds.reset();
    if (s.memberId == 0)
        return std::nullopt;
    const auto card
        = firstRow(QStringLiteral("select * from userMember where status = 1 and id = ?"), { s.memberId });
    if (!card)
        return refuse(QStringLiteral("添加会员卡失败"));
    // A member_time of 0 asks for no units, so the balance is not compared.
    if (s.memberTime != 0 && card->value(QStringLiteral("times")).toDouble() < s.memberTime)
        return refuse(QStringLiteral("添加会员卡失败,卡剩余不足"));
    if (column(*card, "type") != 4)
        return std::nullopt;

    // The query is not limited to this table: an unsettled session of the member anywhere blocks
    // the term card.
    if (firstRow(QStringLiteral("select id from billingRecord where type in (0,4,5) and member_id = ?"),
            { s.memberId }))
        return termCardRefusal(QStringLiteral("还有未结账的台费订单，期限卡不能重复绑卡"));
    qint64 left = column(*card, "second");
    // An overdrawn card counts as having nothing left, and the 0 is stored with the session in
    // place of the negative value.
    if (left < 0) {
        s.cardSeconds = 0;
        left = 0;
    }
    const QDateTime now = SystemClock::now();
    if (TimeText::parse(text(*card, "end_time")) < now)
        return termCardRefusal(QStringLiteral("添加会员卡失败,期限卡已过期"));
    // Converted through double and cut to whole hours, so 8.5 counts as 8.
    int from = static_cast<int>(card->value(QStringLiteral("start")).toDouble());
    int to = static_cast<int>(card->value(QStringLiteral("end")).toDouble());
    // Compared before 24 is turned into 0, so 18 to 24 passes. A window across midnight, such as
    // 22 to 2, is refused.
    if (to < from)
        return termCardRefusal(QStringLiteral("卡设置错误，限制使用时段有误"));
    // A card without a plan, or whose plan has no row, is not limited by table type. A plan with
    // an empty list allows no type at all.
    if (const qint64 plan = column(*card, "card_id")) {
        if (const auto type
            = firstRow(QStringLiteral("select deadline from memberCard where id = ?"), { plan })) {
            const QString deadline = type->value(0).toString();
            if (deadline.isEmpty() || !listed(deadline, QString::number(s.tableType)))
                return termCardRefusal(QStringLiteral("此期限卡不允许在此球桌类型中使用"));
        }
    }
    // 24 and 0 are the same midnight. A window of 0 to 24 thus becomes 0 to 0 and is treated as no
    // window.
    if (from == 24)
        from = 0;
    if (to == 24)
        to = 0;
    if (from == to)
        return std::nullopt;
    // A card with a daily window opens its session with a member time of 1, whatever the request
    // sent.
    s.memberTime = 1;
    // Turns a closing hour of 0 back into 24, so that the hour comparisons below still work for a
    // window ending at midnight.
    const int lastHour = to == 0 ? 24 : to;
    if (from >= lastHour)
        return std::nullopt;
    if (now.time().hour() >= lastHour)
        return termCardRefusal(QStringLiteral("添加会员卡失败,不在可使用有效期范围内"));
    // QTime has no hour 24, so the end of the day is built as 00:00 of the next date.
    const QDateTime windowEnd = lastHour == 24 ? QDateTime(now.date().addDays(1), QTime(0, 0))
                                               : QDateTime(now.date(), QTime(lastHour, 0));
    // The moment the card would run dry if play began now and went on without a break.
    const QDateTime useEnd = now.addSecs(left);
    qDebug() << "checkTime" << windowEnd << "endTemp" << useEnd << "cardEndTemp";
    // At 17:00 with 7200 seconds left and a window to 18:00, the card would last until 19:00, so
    // the question follows. With 1800 seconds left it ends inside the window and nothing is asked.
    if (!(windowEnd < useEnd))
        return std::nullopt;
    const Answer answer = ask(s, asking, s.cardConfirmed, QStringLiteral("塔维计费系统"),
        QStringLiteral(
            "<br><br><br><body style='height:300px;'><text style='font-size: 18px;line-height: "
            "300px;align-content: center;color: "
            "red'><b>期限卡有使用时间限制，期限卡时间已超出可用时间段，超出时间另外收费</b></text></body>"));
    if (answer == Answer::CounterOnly)
        return refuse(WebsocketC::counterOnlyMessage());
    if (answer == Answer::No)
        return termCardRefusal(QStringLiteral("取消绑定会员卡"));
    // With the cashier's consent the card keeps only the time up to the window's end, 3600 seconds
    // in that case. The replay works it out again from its own clock.
    s.cardSeconds = now.secsTo(windowEnd);
    return std::nullopt;
}

// The prepayment of an opening ("prestore", "prestoreType"). A customer's terminal brings none:
// its money comes only through the payment service, which books its own lines. From staff it is
// a pay line as the checkout reads one, taken at the counter: an online type is booked by the
// payment service's own flow once the session is open, never claimed here.
TableSwitch::Reply checkPrepayment(const TableSwitch::Switch &s)
{
    const QJsonValue prestore = s.request.value(QStringLiteral("prestore"));
    if (prestore.isUndefined() || prestore.isNull())
        return std::nullopt;
    double money = 0;
    // Only a readable amount of zero is nothing. An unreadable one is not, so from a customer it
    // is refused like real money.
    const bool nothing = JsonRead::money(prestore, &money) && money == 0;
    // Either sign is enough: the connection the call came in on, or the terminal kind the request
    // names.
    if (RemoteCaller::fromCustomer() || RemoteCaller::isCustomerKind(s.server))
        return nothing ? std::nullopt : TableSwitch::Reply(refuse(NoRight::text()));
    const QJsonObject line { { QStringLiteral("money"), prestore },
        { QStringLiteral("type"), s.request.value(QStringLiteral("prestoreType")) } };
    // The line is validated before a zero is let through, so a malformed staff prepayment is
    // refused even without money in it.
    if (!CheckoutMgr::payMoneyValid(QJsonObject { { QStringLiteral("prestore"), line } }))
        return refuse(QStringLiteral("参数错误"));
    if (nothing)
        return std::nullopt;
    const qint64 type = integerOf(s.request, "prestoreType");
    if (PayType::needsTransaction(type) || integerOf(s.request, "is_online_pay") != 0)
        return refuse(QStringLiteral("参数错误"));
    return std::nullopt;
}

} // namespace

// Connecting an empty check does not switch the test off: read then refuses requests that carry
// coupons.
void TableSwitch::connectCouponCheck(CouponCheck check)
{
    couponCheck() = std::move(check);
}

// Works from the request and the coupon check, and leaves the table's own row to check, which has
// to follow before anything is written.
TableSwitch::Reply TableSwitch::read(const QJsonObject &value, Switch &s)
{
    qDebug() << "接口开始" << kFunction;
    // A customer's opening may carry the card's payment password: it never reaches the log.
    QLOG_INFO() << kFunction
                << QJsonDocument(RemoteSecrets::withoutSecrets(value)).toJson(QJsonDocument::Compact);
    // received stays exactly as sent, and the chain-store deduction in TableClose stores it for
    // its relay. request is the working copy, from which fields may be removed below.
    s.received = value;
    s.request = value;
    s.server = static_cast<int>(integerOf(value, "server"));
    s.kind = static_cast<int>(integerOf(value, "type"));
    // Refused before it is announced: a refused opening leaves nothing behind.
    if (s.kind == 1)
        if (Reply reply = checkPrepayment(s))
            return reply;
    // A customer's terminal binds, and closes on, its member's card alone: it exists and is the
    // member named.
    if (Reply reply = MoneyRights::checkCardProof(s.request, s.server))
        return reply;
    // Only an opening is announced here. A remote close is announced by TableClose, where the
    // bill's amount can be given with it.
    if (s.server != 0 && s.kind == 1) {
        const QString notice = s.server == 2 ? QStringLiteral("收到小程序端的开关灯请求")
            : s.server == 3                  ? QStringLiteral("收到APP端的开关灯请求")
            : s.server == 4                  ? QStringLiteral("收到智慧屏端的开关灯请求")
                                             : QString();
        Database::multiportTtsAndNotification(s.server, notice, QStringLiteral("switchLights"), value, {});
    }
    s.table = integerOf(value, "id");
    // A free session carries no payment or discount. The keys are removed before the coupons are
    // read, so those of a free session are not checked either.
    if (integerOf(value, "is_free") == 1)
        for (const char *key : { "coupon", "pay", "erase_price", "entire_id", "entire_discount" })
            s.request.remove(QLatin1String(key));
    s.setMeal = s.request.value(QStringLiteral("setMeal")).toObject();
    s.setMealId = integerOf(s.setMeal, "setMealId");
    s.way = static_cast<int>(integerOf(s.request, "way"));
    s.wayType = static_cast<int>(integerOf(s.request, "way_type"));
    // A way without seconds counts as none, and its type is cleared with it: way 1 with way_second
    // 0 ends as 0 and 0.
    if (s.way != 0 && integerOf(s.request, "way_second") == 0) {
        s.way = 0;
        s.wayType = 0;
    }
    if (s.table == 0)
        return refuse(QStringLiteral("参数错误"));

    const QList<QJsonObject> coupons = entries(s.request.value(QStringLiteral("coupon")).toObject());
    for (const QJsonObject &coupon : coupons) {
        if (!couponCheck()) {
            qWarning().noquote() << kFunction << "no coupon check connected";
            return refuse(QStringLiteral("优惠券校验暂不可用"));
        }
        // The first coupon that does not answer 200 ends the request, and the check's own reply
        // goes back unchanged.
        const QJsonObject reply
            = couponCheck()(QJsonObject { { QStringLiteral("id"), coupon.value(QStringLiteral("id")) },
                { QStringLiteral("table_id"), s.table } });
        if (reply.value(QStringLiteral("status")).toInt() != 200)
            return reply;
    }
    return std::nullopt;
}

// Expects a Switch filled by read and may run more than once on it, as the stored state is read
// afresh each time. For a close (kind 0) it stops before the set meal and the card.
TableSwitch::Reply TableSwitch::check(Switch &s, Asking asking)
{
    if (!g_bLightConfigured)
        return refuse(QStringLiteral("请先选择串口设备！"));
    if (s.kind != 0)
        if (Reply reply = checkCharge(s, asking))
            return reply;
    // This is the time the session is begun or ended with. Since the replay sets it again, minutes
    // spent on a question are not billed.
    s.now = SystemClock::now().toString(TimeText::kDateTime);

    // The newest unpaid record, the same the checkout settles.
    const auto open
        = firstRow(QStringLiteral("select id,order_id,message from billingRecord where number = ? and "
                                  "(type = 0 or type = 4 or type = 7) and is_pay = 0 "
                                  "order by id desc limit 1;"),
            { s.table });
    // An unpaid record blocks the opening even when the table's use_type says it is free.
    if (open && s.kind == 1)
        return refuse(QStringLiteral("此球台已开台或数据异常，请先临时开台查看异常情况"));
    // 0 stands for no open record. TableClose compares the order sent with a repeated close
    // against openOrderId.
    s.openRecordId = open ? column(*open, "id") : 0;
    s.openOrderId = open ? column(*open, "order_id") : 0;
    // A message in the request wins even when it is empty. Without one, a close keeps the text
    // stored with the open record and an opening starts blank.
    if (s.request.contains(QStringLiteral("message")))
        s.message = JsonRead::textOr(s.request.value(QStringLiteral("message")));
    else
        s.message = s.kind == 0 && open ? text(*open, "message") : QString();

    const auto table = firstRow(QStringLiteral("select * from poolTable where id = ?"), { s.table });
    if (!table)
        return refuse(QStringLiteral("操作错误，错误编号:web101"));
    s.isTemporaryOpen = static_cast<int>(column(*table, "is_temporary_open"));
    s.isRechargeableOpen = static_cast<int>(column(*table, "is_rechargeable_open"));
    s.number = static_cast<int>(column(*table, "number"));
    s.isVirtual = static_cast<int>(column(*table, "is_virtual"));
    // use_type and kind share their values, 1 for in use and 0 for free, so equality means the
    // work is already done. The answer is a success, yet it still ends the request: callers must
    // not take status 200 from here as a switch that took place.
    if (column(*table, "use_type") == s.kind)
        return BridgeReply::ok(integerOf(s.request, "is_online_pay") == 1
                ? QString()
                : QStringLiteral("请刷新列表重新查看当前状态"));
    if (column(*table, "status") == 0)
        return refuse(QStringLiteral("球桌禁用"));
    // Customers' terminals open only tables that allow scanning: the mini-program and the
    // smart screen alike.
    if (RemoteCaller::isCustomerKind(s.server) && column(*table, "is_scan_QR_codes") == 0)
        return refuse(QStringLiteral("不允许扫码开台"));
    // The set meal and the term card are both matched against this type, so it must be set before
    // they are checked.
    s.tableType = column(*table, "pool_table_type_id");
    s.memberId = JsonRead::textOr(s.request.value(QStringLiteral("member_id"))).toLongLong();
    if (s.kind == 0)
        return std::nullopt;

    // The opening. The set meal and the card start from the request each time they are checked.
    s.setMeal = s.request.value(QStringLiteral("setMeal")).toObject();
    // The checks below alter these fields, shortening the meal's seconds or setting the member
    // time to 1. Starting over keeps the replay from working on values the first pass had already
    // changed.
    s.setMealSecond = 0;
    s.memberTime = static_cast<int>(integerOf(s.request, "member_time"));
    if (s.setMealId != 0) {
        if (Reply reply = checkSetMeal(s, asking))
            return reply;
        if (Reply reply = checkSetMealContents(s))
            return reply;
    }
    return checkMemberCard(s, asking);
}

// Must run inside the caller's transaction, after a check on the same Switch. A failure can leave
// earlier writes behind, and the caller undoes them by not committing.
QJsonObject TableSwitch::writeOpening(Switch &s)
{
    // Made when refused, so that it can say what the failed write met (a full disk).
    const auto failed = [] { return refuse(QStringLiteral("计费错误")); };
    // The optional is tested, not its value: 0 is a real result for a used-up card and has to be
    // stored.
    if (s.cardSeconds
        && !Write::run(QStringLiteral("update userMember set second = ") + SqlQuote::integer(*s.cardSeconds)
                + QStringLiteral(" where id = ") + SqlQuote::integer(s.memberId),
            Mirror::Update, kFunction, __LINE__))
        return failed();

    const QJsonObject &r = s.request;
    // Filled by Begin through the pointer and handed on in both the Switch and the reply.
    int billingId = 0;
    const bool begun = Bill::Billing().Begin(s.now, static_cast<int>(s.table), g_strOperatorName,
        r.contains(QStringLiteral("billingTime")) ? JsonRead::textOr(r.value(QStringLiteral("billingTime")))
                                                  : QString(),
        JsonRead::moneyOr(r.value(QStringLiteral("prestore")), 0), static_cast<int>(integerOf(r, "user_id")),
        static_cast<int>(s.memberId), static_cast<int>(integerOf(r, "prestoreType")),
        static_cast<int>(s.chargeId), s.way, static_cast<int>(integerOf(r, "way_second")), s.wayType,
        s.message, static_cast<int>(integerOf(r, "number")), static_cast<int>(integerOf(r, "user_cloud_id")),
        static_cast<int>(s.setMealId), s.setMeal, QString::number(integerOf(r, "is_quota")),
        // The amount as sent, every digit kept.
        JsonRead::textOr(r.value(QStringLiteral("quota_pirce"))),
        static_cast<int>(integerOf(r, "is_online_pay")),
        static_cast<int>(integerOf(r, "user_member_cloud_id")),
        static_cast<int>(integerOf(r, "origin_stadium")), r.value(QStringLiteral("coupon")).toObject(),
        s.setMealSecond, s.memberTime, s.isVirtual, &billingId, static_cast<int>(integerOf(r, "online_id")),
        static_cast<int>(integerOf(r, "source")));
    if (!begun)
        return failed();
    s.billingId = billingId;
    // Marked in the same transaction as the new session, so a table is not left in use without
    // one. Later checks read use_type to recognise a repeated opening.
    if (!Write::run(QStringLiteral("update poolTable set use_type = 1 where id='")
                + SqlQuote::integer(s.table) + QStringLiteral("';"),
            Mirror::Update, kFunction, __LINE__))
        return failed();
    Database::operationLog(QStringLiteral("不重要"), QStringLiteral("营业"), QStringLiteral("正常开灯"),
        QStringLiteral("用户点击正常开灯"));
    QJsonObject reply = BridgeReply::ok(QStringLiteral("开启成功"));
    reply.insert(QStringLiteral("billingId"), billingId);
    return reply;
}

// To be called after the commit, so that no light goes on for an opening that was not kept.
void TableSwitch::afterOpening(const Switch &s)
{
    // While the link is marked down no command is sent. The session stands and the board is still
    // pushed.
    if (g_nComStatus != 0)
        TableLights::command(s.table, 1);
    pushTableBoard();
}

// Expects that read and an asking check have already passed. Every early return leaves the inner
// block without a commit, so nothing of the opening is kept.
QJsonObject TableSwitch::open(Switch &s)
{
    // Declared outside the block because it is returned after the transaction scope has ended.
    QJsonObject reply;
    {
        TransactionScope tx(kFunction);
        // Checked again on what is stored now: a question may have waited while others worked.
        if (Reply refusal = check(s, Asking::Replay))
            return *refusal;
        reply = writeOpening(s);
        if (reply.value(QStringLiteral("status")).toInt() != 200)
            return reply;
        if (!tx.commit())
            return refuse(QStringLiteral("计费错误"));
    }
    afterOpening(s);
    qDebug() << "接口结束" << kFunction << reply << "subData";
    return reply;
}

// The whole path of an opening in one call. TableClose uses it as well, to start the next session
// after a close.
QJsonObject TableSwitch::openTable(const QJsonObject &request)
{
    Switch s;
    if (Reply reply = read(request, s))
        return *reply;
    // read accepts a close too, so the kind is tested here before anything that belongs to an
    // opening.
    if (s.kind != 1)
        return refuse(QStringLiteral("参数错误"));
    // The cashier is questioned here, before open starts its transaction, so the transaction does
    // not wait for an answer.
    if (Reply reply = check(s, Asking::Ask))
        return *reply;
    return open(s);
}

void TableSwitch::pushTableBoard()
{
    // After the reply: the caller's answer does not wait for the board.
    WebsocketC::ensureConnected(WebsocketC::instance())->scheduleTableBoard();
}
