#include "bridge/serialport/MySerialPort.h"

#include "app/state/globals.h"
#include "billing/Billing.h"
#include "billing/lights/TableLights.h"
#include "billing/lights/TableSwitch.h"
#include "bridge/orders/Orders.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"

#include <QSqlQuery>
#include <QDebug>
#include <QJsonDocument>

#include <functional>

namespace {

const char *const kFunction = "MySerialPort::switchLight";

// A remote close is spoken and listed with the bill's amount and the seconds played.
void announceRemoteClose(const TableSwitch::Switch &s)
{
    const QString notice = s.server == 2 ? QStringLiteral("收到小程序端的开关请求")
        : s.server == 3                  ? QStringLiteral("收到APP端的开关灯请求")
        : s.server == 4                  ? QStringLiteral("收到智慧屏端的开关灯请求")
                                         : QString();
    const QJsonObject price
        = Orders().calculateOrderPrice(QJsonObject { { QStringLiteral("id"), s.openOrderId } });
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

} // namespace

QJsonObject MySerialPort::closeTable(TableSwitch::Switch &s)
{
    const QJsonObject &r = s.request;
    const auto integer = [&r](const char *key) {
        return static_cast<int>(JsonRead::integerOr(r.value(QLatin1String(key)), 0));
    };
    const QJsonObject pay = r.value(QStringLiteral("pay")).toObject();
    const double erasePrice = JsonRead::moneyOr(r.value(QStringLiteral("erase_price")), 0);
    const QJsonObject coupon = r.value(QStringLiteral("coupon")).toObject();
    const bool discounted = r.contains(QStringLiteral("entire_discount"));
    const double entireDiscount = JsonRead::moneyOr(r.value(QStringLiteral("entire_discount")), 1.0);
    const QString orderId = JsonRead::textOr(r.value(QStringLiteral("order_id")));

    QList<std::function<void()>> afterCommit;
    QJsonObject reply;
    {
        // The bill and the table's state are one unit: a settled bill never stays on a table in use.
        TransactionScope tx(kFunction);
        if (!tx.isActive())
            return BridgeReply::fail(QStringLiteral("结账异常: 数据保存失败"));
        // Checked again on what is stored now: another close may have freed the table meanwhile.
        if (TableSwitch::Reply refusal = TableSwitch::check(s, TableSwitch::Asking::Replay))
            return *refusal;
        if (s.server != 0)
            announceRemoteClose(s);
        reply = Bill::Billing().newEnd(s.now, static_cast<int>(s.table), g_strOperatorName, pay,
            integer("credit"), erasePrice, coupon, integer("entire_id"), entireDiscount, s.message, 1, 0,
            orderId, integer("is_free"), integer("cloudMemberAlreadySubBalance"), &afterCommit);
        const int status = reply.value(QStringLiteral("status")).toInt();
        if (status != 200) {
            // Nothing of this pass stays, the announcement's row included; the table, its light
            // and the remote terminals are left as they are.
            tx.rollback();
            if (status != 301) {
                qDebug() << reply << "subData";
                return reply;
            }
        } else {
            if (!Write::run(QStringLiteral("update poolTable set use_type = '0' ,fee_time = '',is_free = 0 "
                                           "where id='")
                        + SqlQuote::integer(s.table) + QStringLiteral("';"),
                    Mirror::Update, kFunction, __LINE__)) {
                tx.rollback();
                return BridgeReply::fail(QStringLiteral("结账异常: 数据保存失败"));
            }
            if (discounted)
                Database::operationLog(QStringLiteral("重要"), QStringLiteral("营业"), QStringLiteral("结账"),
                    QString::number(s.table) + QStringLiteral("账单整场打折")
                        + QString::number(entireDiscount, 'g', 6) + QStringLiteral("折"));
            if (!tx.commit())
                return BridgeReply::fail(QStringLiteral("结账异常: 数据保存失败"));
        }
    }

    if (reply.value(QStringLiteral("status")).toInt() == 301) {
        // The member's home venue deducts first; the close is repeated once it has.
        reply.insert(QStringLiteral("oldValue"), s.received);
        // A close repeated while the home venue is still deducting must not ask it a second time.
        const qint64 order = JsonRead::integerOr(reply.value(QStringLiteral("order_id")), 0);
        QSqlQuery waiting(g_dbLocal);
        waiting.prepare(QStringLiteral("select count(*) from multipleShopMemberDeduct where order_id = ? and status = 0"));
        waiting.addBindValue(order);
        if (!waiting.exec() || !waiting.next())
            return BridgeReply::fail(QStringLiteral("结账异常: 数据保存失败"));
        if (waiting.value(0).toLongLong() > 0) {
            qDebug() << reply << "subData";
            return reply;
        }
        const QJsonObject pending = Orders().insertMultipleShopMemberDeduct(
            QJsonObject { { QStringLiteral("data"),
                              QString::fromUtf8(QJsonDocument(s.received).toJson(QJsonDocument::Compact)) },
                { QStringLiteral("order_id"),
                    QString::number(JsonRead::integerOr(reply.value(QStringLiteral("order_id")), 0)) },
                { QStringLiteral("type"), QStringLiteral("1") } });
        if (pending.value(QStringLiteral("status")).toInt() != 200) {
            // Without its pending row the deduction could not be followed up: not started.
            qWarning() << kFunction << "连锁店扣款记录保存失败" << reply;
            return pending;
        }
        chainStores(reply);
        qDebug() << reply << "subData";
        return reply;
    }

    // Only what the stored close allows follows: the light, the checkout's own later work, the
    // next session or the long-term temporary light.
    if (g_nComStatus != 0)
        TableLights::command(s.table, 0);
    for (const std::function<void()> &step : afterCommit)
        step();
    if (s.isRechargeableOpen != 0) {
        switchLight(QJsonObject { { QStringLiteral("number"), s.number }, { QStringLiteral("id"), s.table },
            { QStringLiteral("type"), 1 } });
        return reply;
    }
    TableSwitch::pushTableBoard();
    qDebug() << "接口结束" << kFunction << reply << "subData";
    if (s.isTemporaryOpen != 0)
        onOff(QJsonObject { { QStringLiteral("pool_id"), s.table }, { QStringLiteral("type"), 1 },
            { QStringLiteral("status"), 1 },
            { QStringLiteral("temporary_light_switch"), QStringLiteral("2199-01-01 00:00:00") } });
    return reply;
}
