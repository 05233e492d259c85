#include "billing/lights/TableClose.h"

#include "app/state/globals.h"
#include "billing/pass/Billing.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/lights/TableLights.h"
#include "billing/lights/TemporaryLight.h"
#include "billing/rights/MoneyRights.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/multipleShopMemberDeduct.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSqlQuery>

namespace {

const char *const kFunction = "MySerialPort::switchLight";

QJsonObject saveFailed()
{
    return BridgeReply::fail(QStringLiteral("结账异常: 数据保存失败"));
}

int statusOf(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("status")).toInt();
}

// A remote close is spoken and listed with the bill's amount and the seconds played.
void announceRemoteClose(const TableSwitch::Switch &s)
{
    const QString notice = s.server == 2 ? QStringLiteral("收到小程序端的开关请求")
        : s.server == 3                  ? QStringLiteral("收到APP端的开关灯请求")
        : s.server == 4                  ? QStringLiteral("收到智慧屏端的开关灯请求")
                                         : QString();
    const QJsonObject price = CheckoutMgr::GetInstance().calculateOrderPrice(
        QJsonObject { { QStringLiteral("id"), s.openOrderId } });
    const QJsonValue payable
        = price.value(QStringLiteral("data")).toObject().value(QStringLiteral("payable"));
    const QString payableText = payable.isString() ? payable.toString() : QString::number(payable.toDouble());
    const int useSecond
        = Database::billingSeconds(Database::relatedBillingIds(QString::number(s.openRecordId)));
    const QJsonObject extra { { QStringLiteral("id"), s.openOrderId },
        { QStringLiteral("payable"), payableText }, { QStringLiteral("useSecond"), useSecond } };
    qDebug() << extra << "endComputational";
    Database::multiportTtsAndNotification(s.server, notice, QStringLiteral("switchLights"), s.request, extra);
}

// Whether the request names an order other than the table's open one: a close repeated after
// the table was closed (and perhaps opened again) must not settle the next session. A missing,
// empty or zero "order_id" names none.
bool namesAnotherOrder(const TableSwitch::Switch &s)
{
    const QJsonValue sent = s.request.value(QStringLiteral("order_id"));
    if (sent.isUndefined() || sent.isNull() || JsonRead::textOr(sent).isEmpty())
        return false;
    qint64 order = 0;
    if (!JsonRead::integer(sent, &order))
        return true;
    return order != 0 && order != s.openOrderId;
}

// A chain-store bill answered 301: the pending deduction is recorded, unless one of this order
// is still waiting (a close repeated meanwhile must not ask the home venue a second time).
TableClose::Outcome recordPendingDeduction(const TableSwitch::Switch &s, QJsonObject reply)
{
    TableClose::Outcome out;
    reply.insert(QStringLiteral("oldValue"), s.received);
    out.reply = reply;
    const qint64 order = JsonRead::integerOr(reply.value(QStringLiteral("order_id")), 0);
    TransactionScope tx(kFunction, TransactionScope::Savepoint);
    QSqlQuery waiting(g_dbLocal);
    waiting.prepare(tables::multipleShopMemberDeduct::pendingCount());
    waiting.addBindValue(order);
    if (!tx.isActive() || !waiting.exec() || !waiting.next()) {
        out.reply = saveFailed();
        return out;
    }
    if (waiting.value(0).toLongLong() > 0)
        return out;
    const std::optional<qint64> id
        = Write::insert(Write::Statement(tables::multipleShopMemberDeduct::insert(),
                            { QString::fromUtf8(QJsonDocument(s.received).toJson(QJsonDocument::Compact)), 1,
                                order, SystemClock::now().toString(TimeText::kDateTime) }),
            Mirror::None, "Orders::insertMultipleShopMemberDeduct", __LINE__);
    if (!id || !tx.commit()) {
        // Without its pending row the deduction could not be followed up: not started.
        qWarning() << kFunction << "连锁店扣款记录保存失败" << reply;
        out.reply = BridgeReply::fail(QStringLiteral("添加失败insertMultipleShopMemberDeduct"));
        return out;
    }
    out.startRelay = true;
    return out;
}

// After the commit: the next session at once, or the table board pushed and, when the table
// asks for it, its light on again as a long-term temporary light.
void afterClose(const TableSwitch::Switch &s, const QJsonObject &reply)
{
    if (s.isRechargeableOpen != 0) {
        // Its reply is not looked at: the close stands whatever comes of it.
        TableSwitch::openTable(QJsonObject { { QStringLiteral("number"), s.number },
            { QStringLiteral("id"), s.table }, { QStringLiteral("type"), 1 } });
        return;
    }
    TableSwitch::pushTableBoard();
    qDebug() << "接口结束" << kFunction << reply << "subData";
    if (s.isTemporaryOpen == 0)
        return;
    TemporaryLight::Switch light;
    {
        TransactionScope tx("MySerialPort::onOff");
        const QJsonObject lit
            = TemporaryLight::write(QJsonObject { { QStringLiteral("pool_id"), s.table },
                                        { QStringLiteral("type"), 1 }, { QStringLiteral("status"), 1 },
                                        { QStringLiteral("temporary_light_switch"),
                                            QString::fromLatin1(TemporaryLight::kLongTerm) } },
                &light);
        if (statusOf(lit) != 200 || !tx.commit()) {
            qWarning() << kFunction << "结账后临时开灯失败" << lit;
            return;
        }
    }
    TemporaryLight::switchAndPush(light);
}

} // namespace

TableClose::Outcome TableClose::close(TableSwitch::Switch &s, Caller caller)
{
    const QJsonObject &r = s.request;
    const auto integer = [&r](const char *key) {
        return static_cast<int>(JsonRead::integerOr(r.value(QLatin1String(key)), 0));
    };
    const QJsonObject pay = r.value(QStringLiteral("pay")).toObject();
    // The erase is an amount like any other: none, or whole cents from 0 up; anything else is
    // refused rather than read as none.
    const QJsonValue eraseValue = r.value(QStringLiteral("erase_price"));
    double erasePrice = 0;
    const bool eraseRead
        = eraseValue.isUndefined() || eraseValue.isNull() || JsonRead::amount(eraseValue, &erasePrice);
    const QJsonObject coupon = r.value(QStringLiteral("coupon")).toObject();
    const bool discounted = r.contains(QStringLiteral("entire_discount"));
    const double entireDiscount = JsonRead::moneyOr(r.value(QStringLiteral("entire_discount")), 1.0);
    const QString orderId = JsonRead::textOr(r.value(QStringLiteral("order_id")));

    Outcome out;
    if (!eraseRead) {
        out.reply = BridgeReply::fail(QStringLiteral("参数错误，请刷新后重新结账"));
        return out;
    }
    // The rights of whoever asks, before anything is stored; the program's own timed end acts
    // on the venue's settings.
    if (caller == Caller::Cashier)
        if (auto refusal = MoneyRights::checkSettlement(MoneyRights::fromRequest(r))) {
            out.reply = *refusal;
            return out;
        }
    // The bill and the table's state are one unit: a settled bill never stays on a table in use.
    TransactionScope tx(kFunction, TransactionScope::Savepoint);
    if (!tx.isActive()) {
        out.reply = saveFailed();
        return out;
    }
    // Checked again on what is stored now: another close may have freed the table meanwhile.
    if (TableSwitch::Reply refusal = TableSwitch::check(s, TableSwitch::Asking::Replay)) {
        out.reply = *refusal;
        if (statusOf(out.reply) == 200 && !tx.commit())
            out.reply = saveFailed();
        return out;
    }
    if (namesAnotherOrder(s)) {
        tx.rollback();
        out.reply = BridgeReply::fail(QStringLiteral("未找到计费记录"));
        out.reply.insert(QStringLiteral("status"), 404);
        return out;
    }
    if (s.server != 0)
        announceRemoteClose(s);
    // Only what the stored close allows follows, in this order: the light, the checkout's own
    // later work, the next session or the long-term temporary light. All of it is left with this
    // savepoint, so a close that is not kept switches and announces nothing.
    const qint64 table = s.table;
    TransactionScope::afterCommit([table] {
        if (g_nComStatus != 0)
            TableLights::command(static_cast<int>(table), 0);
    });
    out.reply = Bill::Billing().newEnd(s.now, static_cast<int>(s.table), g_strOperatorName, pay,
        integer("credit"), erasePrice, coupon, integer("entire_id"), entireDiscount, s.message, 1, 0, orderId,
        integer("is_free"), integer("cloudMemberAlreadySubBalance"));
    const int status = statusOf(out.reply);
    if (status != 200) {
        // Nothing of this close stays, the announcement's row included; the table, its light
        // and the remote terminals are left as they are.
        tx.rollback();
        if (status == 301 && caller == Caller::Cashier)
            return recordPendingDeduction(s, out.reply);
        qDebug() << out.reply << "subData";
        return out;
    }
    if (!Write::run(
            QStringLiteral("update poolTable set use_type = '0' ,fee_time = '',is_free = 0 where id='")
                + SqlQuote::integer(s.table) + QStringLiteral("';"),
            Mirror::Update, kFunction, __LINE__)) {
        tx.rollback();
        out.reply = saveFailed();
        return out;
    }
    if (discounted)
        Database::operationLog(QStringLiteral("重要"), QStringLiteral("营业"), QStringLiteral("结账"),
            QString::number(s.table) + QStringLiteral("账单整场打折")
                + QString::number(entireDiscount, 'g', 6) + QStringLiteral("折"));
    const TableSwitch::Switch closed = s;
    const QJsonObject reply = out.reply;
    TransactionScope::afterCommit([closed, reply] { afterClose(closed, reply); });
    if (!tx.commit()) {
        out.reply = saveFailed();
        return out;
    }
    out.closed = true;
    return out;
}

bool TableClose::onTimedEnd(const QJsonObject &table, int credit)
{
    TableSwitch::Switch s;
    const QJsonObject request { { QStringLiteral("id"), table.value(QStringLiteral("id")) },
        { QStringLiteral("number"), table.value(QStringLiteral("number")) }, { QStringLiteral("type"), 0 },
        { QStringLiteral("credit"), credit } };
    if (TableSwitch::Reply refusal = TableSwitch::read(request, s)) {
        qWarning() << "定时关台未执行" << *refusal;
        return false;
    }
    if (TableSwitch::Reply refusal = TableSwitch::check(s, TableSwitch::Asking::Ask)) {
        // Also a table found free already: no bill was settled, so the end did not take place.
        qWarning() << "定时关台未执行" << *refusal;
        return false;
    }
    const Outcome out = close(s, Caller::TimedEnd);
    if (!out.closed)
        qWarning() << "定时关台未执行" << out.reply;
    return out.closed;
}
