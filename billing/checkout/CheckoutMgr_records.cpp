#include "billing/checkout/CheckoutMgr.h"

#include "app/state/globals.h"
#include "billing/assistants/AssistantRecords.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/income.h"
#include "db/tables/payRecord.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlQuery>
#include <algorithm>

// The rows a settlement writes about the bill itself (summary, payment rows moved onto the
// record, paid flags, the order with its income and erase rows, the day's erase, the record),
// and the parking of a bill. Each step answers false when one of its statements failed; the
// checkout then undoes everything.

namespace {

qint64 payTimeOf(const QString &time)
{
    return TimeText::parse(time).toSecsSinceEpoch();
}

QString adminName()
{
    return g_strOperatorName.isEmpty() ? QStringLiteral("系统管理员") : g_strOperatorName;
}

// What the discounts took off the table fee at the close: its list price less the fee the pricing
// left, less what the coupons took off it (their own figure). Only the close knows it: a figure
// stored while the session ran is short of what the fee grew to since.
double tableFeeDiscount(const QJsonObject &summary)
{
    const QString ids = summary.value(QStringLiteral("billing_record_id")).toString();
    if (ids.isEmpty())
        return 0;
    const double discounted = Database::selectPrice(
        QStringLiteral("select sum(original_price - site_use_fee) as price from billingRecord where id in (")
        + ids + QLatin1Char(')'));
    const double coupons = Database::selectPrice(
        QStringLiteral(
            "select sum(round(table_deduct, 2)) as price from billingCouponRecord where billing_id in (")
        + ids + QLatin1Char(')'));
    return std::max(Money::cents(discounted - coupons, Money::Rounding::Binary), 0.0);
}

} // namespace

QJsonObject CheckoutMgr::collectBillSummary(QString id)
{
    const QString list = Database::relatedBillingIds(id);
    int setMealInOut = 0;
    if (!list.isEmpty())
        Database::forEachRow(
            QStringLiteral("select set_meal_in_out from billingRecord where id in (%1)").arg(list),
            [&](const QSqlQuery &q) {
                if (q.value(0).toInt() != 0)
                    setMealInOut = q.value(0).toInt();
            });
    return QJsonObject { { QStringLiteral("ids"), list }, { QStringLiteral("billing_record_id"), list },
        { QStringLiteral("set_meal_in_out"), setMealInOut } };
}

bool CheckoutMgr::mergeBillingRecords(const BillingSnapshot &info, const QJsonObject &summary)
{
    const QString ids = summary.value(QStringLiteral("ids")).toString();
    if (ids.isEmpty())
        return true;
    // Only the money taken in advance since the bill was last settled moves onto the record and
    // its member and is settled now. The lines of an earlier payment (a bill reversed and paid
    // again, its card moved since) belong to the day and shift that took them: their staff,
    // record and paid mark stay as that day's screens read them. Read here, written by id: the
    // cloud's copy knows nothing of the reversal's own records.
    QList<qint64> open;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("select id from payRecord where billing_record_id in (") + ids
            + QStringLiteral(") and type = 1 and ") + tables::payRecord::prepayment()
            + QStringLiteral(" order by id"))) {
        Database::recordError(q.lastQuery(), QStringLiteral("CheckoutMgr::mergeBillingRecords"), __LINE__);
        return false;
    }
    while (q.next())
        open << q.value(0).toLongLong();
    if (open.isEmpty())
        return true;
    const QString lines = QStringLiteral(" where id in (") + SqlQuote::integers(open) + QLatin1Char(')');
    // The paid mark moves with the close; the moment it did keeps a closed day's 预付费 as it was.
    if (!Write::run(QStringLiteral("insert or ignore into prepaymentSettled (line_id, time) select id, ")
                + SqlQuote::text(SystemClock::now().toString(TimeText::kDateTime))
                + QStringLiteral(" from payRecord") + lines,
            Mirror::None, "CheckoutMgr::mergeBillingRecords", __LINE__))
        return false;
    return Write::run(QStringLiteral("UPDATE payRecord SET billing_record_id = %1, user_id = %2, is_pay = 1")
                          .arg(info.id)
                          .arg(info.user_id)
            + lines,
        Mirror::Update, "CheckoutMgr::mergeBillingRecords", __LINE__);
}

bool CheckoutMgr::markBillPaid(const QJsonObject &summary, QString time)
{
    const QString ids = summary.value(QStringLiteral("ids")).toString();
    if (ids.isEmpty())
        return true;
    return Write::run(
               QStringLiteral(
                   "UPDATE billingRecord SET is_pay = 1, pay_time = '%1', payTime = %2 WHERE id IN (%3)")
                   .arg(time)
                   .arg(payTimeOf(time))
                   .arg(ids),
               Mirror::Update, "CheckoutMgr::markBillPaid", __LINE__)
        && Write::run(
            QStringLiteral("update userBuyRecord set is_pay = 1, pay_time = '%1' WHERE billing_record_id IN "
                           "(%2) and is_pay = 0 and is_refund = 0")
                .arg(time, ids),
            Mirror::Update, "CheckoutMgr::markBillPaid", __LINE__);
}

int CheckoutMgr::updateOrderStatus(const BillingSnapshot &info, const QJsonObject &result,
    const CheckoutContext &context, QString time, QString operatorName, QString message, double paid,
    double erasePrice, double entireDiscount, int isFree, int pending, const QJsonObject &summary)
{
    Q_UNUSED(operatorName)
    const int orderId = info.order_id;
    if (orderId == 0)
        return 0;
    QJsonObject values { { QStringLiteral("id"), orderId }, { QStringLiteral("type"), QStringLiteral("1") },
        { QStringLiteral("status"), QStringLiteral("1") },
        { QStringLiteral("is_free"), QString::number(isFree) },
        { QStringLiteral("pending"), QString::number(pending) },
        { QStringLiteral("erase_price"), Money::fixed(erasePrice) },
        { QStringLiteral("pay_price"), Money::fixed(paid) },
        { QStringLiteral("is_discount"), entireDiscount != 1.0 ? QStringLiteral("1") : QStringLiteral("0") },
        { QStringLiteral("pay_time"), time }, { QStringLiteral("payTime"), QString::number(payTimeOf(time)) },
        { QStringLiteral("update_time"), time }, { QStringLiteral("user_id"), QString::number(info.user_id) },
        { QStringLiteral("member_id"), QString::number(info.member_id) },
        { QStringLiteral("user_cloud_id"), QString::number(info.user_cloud_id) },
        { QStringLiteral("user_member_cloud_id"), QString::number(info.user_member_cloud_id) },
        { QStringLiteral("origin_stadium"), QString::number(info.origin_stadium) },
        { QStringLiteral("admin_name"), adminName() },
        { QStringLiteral("set_meal_in_out"),
            QString::number(summary.value(QStringLiteral("set_meal_in_out")).toInt()) },
        { QStringLiteral("remark"), message } };
    const double round = JsonRead::moneyOr(result.value(QStringLiteral("round_amount")), 0);
    if (result.contains(QStringLiteral("order_receivable"))) {
        const double receivable = JsonRead::moneyOr(result.value(QStringLiteral("order_receivable")), 0);
        qDebug() << "order_total: " << receivable << " round_amount: " << round;
        values.insert(QStringLiteral("order_price"), Money::fixed(receivable + round));
    }
    if (entireDiscount != 1.0)
        values.insert(QStringLiteral("member_discount"), Money::fixed(entireDiscount));
    // A card's rate may be in the fee the pricing left or only in what the card paid: counted once,
    // as the member's, the rest as the table's.
    const double memberDiscount = isFree == 0 ? std::max(context.cardDiscount, 0.0) : 0;
    const double poolDiscount = isFree == 0 ? std::max(tableFeeDiscount(summary) - memberDiscount, 0.0) : 0;
    values.insert(QStringLiteral("the_pool_discount"), Money::fixed(poolDiscount));
    values.insert(QStringLiteral("the_member_discount"), Money::fixed(memberDiscount));
    const QString sql = Database::buildUpdateSql(QStringLiteral("orders"), values);
    qDebug() << "更新订单状态SQL: " << sql;
    if (!Write::run(sql, Mirror::Update, "CheckoutMgr::updateOrderStatus", __LINE__)) {
        qCritical() << "订单状态更新失败: " << sql;
        return 0;
    }
    qInfo() << "订单状态更新成功，order_id: " << orderId;

    // A free bill took no money: it is given (the order's is_free), not table-fee takings.
    // Each payment keeps its own rounding: the bill's column holds only the last one's.
    qint64 incomeId = 0;
    if (isFree == 0 && !insertIncomeRow(orderId, context, time, 0, &incomeId))
        return 0;
    if (incomeId != 0
        && !tables::income::keepRounding(
            incomeId, orderId, time, -round, "CheckoutMgr::updateOrderStatus", __LINE__))
        return 0;
    if (erasePrice > 0 && !insertEraseRow(orderId, context, time))
        return 0;
    const QString others
        = otherOrderIds(summary.value(QStringLiteral("billing_record_id")).toString(), orderId);
    if (!others.isEmpty()) {
        if (!Write::run(
                QStringLiteral("UPDATE orders SET pay_time='%1', payTime=%2, admin_name=%3, user_id=%4, "
                               "member_id=%5, user_cloud_id=%6, user_member_cloud_id=%7, origin_stadium=%8 "
                               "WHERE id IN (%9)")
                    .arg(time, QString::number(payTimeOf(time)), SqlQuote::text(adminName()),
                        QString::number(info.user_id), QString::number(info.member_id),
                        QString::number(info.user_cloud_id), QString::number(info.user_member_cloud_id),
                        QString::number(info.origin_stadium), others),
                Mirror::Update, "CheckoutMgr::updateOrderStatus", __LINE__))
            return 0;
        qDebug() << "其他订单状态更新成功: " << others;
    }
    return orderId;
}

namespace {

// One composition row (income or erase) of an order; nothing when every amount is "0.00".
// `extra` adds columns with their values (", job" / ", 12").
bool insertComposition(const QString &table, const QString &prefix, int orderId, const QStringList &amounts,
    const QString &time, const char *done, const QPair<QString, QString> &extra = {},
    qint64 *written = nullptr)
{
    bool allZero = true;
    for (const QString &a : amounts)
        if (a != QStringLiteral("0.00"))
            allZero = false;
    if (allZero)
        return true;
    QStringList columns;
    for (const char *kind : { "Site", "Comm", "Server", "Assistant", "SuperAssistant", "Lease" })
        columns << prefix + QLatin1String(kind);
    QStringList values;
    for (const QString &a : amounts) {
        // The amounts are the calculation's own two-decimal texts; they enter as numbers only.
        double amount = 0;
        if (!JsonRead::money(a, &amount))
            return false;
        values << Money::fixed(amount);
    }
    const auto id = Write::insert(
        QStringLiteral("INSERT INTO %1 (time, %2, order_id%3) VALUES (%4, %5, %6%7)")
            .arg(table, columns.join(QStringLiteral(", ")), extra.first, SqlQuote::text(time),
                values.join(QStringLiteral(", ")), SqlQuote::integer(orderId), extra.second),
        table, "CheckoutMgr::updateOrderStatus", __LINE__);
    if (!id)
        return false;
    qDebug() << done << *id;
    if (written)
        *written = *id;
    return true;
}

} // namespace

bool CheckoutMgr::insertIncomeRow(
    int orderId, const CheckoutContext &context, QString time, qint64 job, qint64 *written)
{
    return insertComposition(QStringLiteral("income"), QStringLiteral("pay"), orderId,
        { context.paySite, context.payComm, context.payServer, context.payAssistant,
            context.paySuperAssistant, context.payLease },
        time, "收入构成记录创建成功，record_id: ",
        job != 0 ? qMakePair(QStringLiteral(", job"), QStringLiteral(", ") + SqlQuote::integer(job))
                 : QPair<QString, QString>(),
        written);
}

bool CheckoutMgr::insertEraseRow(int orderId, const CheckoutContext &context, QString time)
{
    return insertComposition(QStringLiteral("erase"), QStringLiteral("erase"), orderId,
        { context.eraseSite, context.eraseComm, context.eraseServer, context.eraseAssistant,
            context.eraseSuperAssistant, context.eraseLease },
        time, "抹零构成记录创建成功，record_id: ");
}

QString CheckoutMgr::otherOrderIds(QString billingIds, int orderId)
{
    if (billingIds.isEmpty())
        return QString();
    QStringList ids;
    Database::forEachRow(
        QStringLiteral("SELECT DISTINCT order_id FROM billingRecord WHERE id IN (%1) AND order_id != "
                       "%2 AND order_id > 0")
            .arg(billingIds)
            .arg(orderId),
        [&](const QSqlQuery &q) { ids << QString::number(q.value(0).toLongLong()); });
    return ids.join(QLatin1Char(','));
}

bool CheckoutMgr::addEraseToStatement(double eraseApplied, QString time)
{
    if (!Money::isPositive(eraseApplied, Money::Precision::TenthOfCent))
        return true;
    const QString sql = QStringLiteral("update statement set omitLooseChange = omitLooseChange +")
        + Money::fixed(eraseApplied) + QStringLiteral(" where date = '") + time.left(10)
        + QStringLiteral("';");
    if (!Database::statement(time, sql))
        return false;
    Database::operationLog(
        QStringLiteral("重要"), QStringLiteral("营业"), QStringLiteral("结账"), QStringLiteral("手动抹零"));
    return true;
}

namespace {

// The statement with the record's stored cost figures set as well, as literals: for the cloud's
// copy only, so the local row keeps its amounts to the last digit.
QString withStoredFigures(const QString &sql, qint64 id)
{
    static const char *const kMoney[] = { "original_price", "comm", "serve_price", "price", "site_use_fee",
        "origin_serve_price", "buy_fee", "origin_buy_fee", "origin_comm", "origin_billing_price" };
    QStringList columns { QStringLiteral("serve_second") };
    for (const char *c : kMoney)
        columns << QLatin1String(c);
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select %1 from billingRecord where id = ?").arg(columns.join(QLatin1Char(','))));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return sql;
    QStringList set { QStringLiteral("serve_second = ") + QString::number(q.value(0).toLongLong()) };
    for (int i = 1; i < columns.size(); ++i)
        set << columns.at(i) + QStringLiteral(" = ") + Money::fixed(q.value(i).toDouble(), Money::kIntermediate);
    const int where = sql.lastIndexOf(QStringLiteral(" WHERE "));
    return sql.left(where) + QStringLiteral(", ") + set.join(QStringLiteral(", ")) + sql.mid(where);
}

// A session still in play or paused ends where it is settled or parked: its end, and a pause
// running until then counts as paused. Empty for a session that has ended already.
QString endOfOpenSession(const BillingSnapshot &info, const QString &time, const QString &operatorName,
    const QString &timer)
{
    QString set;
    if (info.type == 0 || info.type == 4)
        set = QStringLiteral("end = '%1', endTime = %2, end_admin_id = %3, ")
                  .arg(time, QString::number(payTimeOf(time)), SqlQuote::text(operatorName));
    if (info.type == 4) {
        const qint64 paused = TimeText::parse(timer).secsTo(TimeText::parse(time));
        set += QStringLiteral("timer = '%1', stop_billing_second = stop_billing_second + %2, ")
                   .arg(time)
                   .arg(std::max<qint64>(paused, 0));
    }
    return set;
}

} // namespace

bool CheckoutMgr::updateBillingRecord(const BillingSnapshot &info, int orderId, QString time,
    QString operatorName, QString message, double erasePrice, double paid, double roundAmount)
{
    const QString sql = info.type == 5
        ? QStringLiteral(
            "UPDATE billingRecord SET message = %1, erase_price = %2, order_id = %3, type = 1, "
            "end_admin_id = %4, already_pay_price = already_pay_price + %5, round_amount = %6 WHERE id = %7")
              .arg(SqlQuote::text(message), Money::fixed(erasePrice), QString::number(orderId),
                  SqlQuote::text(operatorName), Money::fixed(paid), Money::fixed(roundAmount),
                  QString::number(info.id))
        : QStringLiteral("UPDATE billingRecord SET %1message = %2, erase_price = %3, order_id = %4, type = 1, "
                         "already_pay_price = already_pay_price + %5, round_amount = %6 WHERE id = %7")
              .arg(endOfOpenSession(info, time, operatorName, info.timer), SqlQuote::text(message),
                  Money::fixed(erasePrice), QString::number(orderId), Money::fixed(paid),
                  Money::fixed(roundAmount), QString::number(info.id));
    qDebug() << "更新计费记录SQL: " << sql;
    // A parked bill was priced while its session ran, and the cost pass does not tell the cloud:
    // its copy learns the stored figures with the payment, or it would show the bill at 0.
    const bool stored = info.type == 5
        ? Write::runMirroredAs(sql, Database::mirrorUpdateText(withStoredFigures(sql, info.id), g_strStadiumId),
              "CheckoutMgr::updateBillingRecord", __LINE__)
        : Write::run(sql, Mirror::Update, "CheckoutMgr::updateBillingRecord", __LINE__);
    if (!stored) {
        qCritical() << "计费记录更新失败: " << sql;
        return false;
    }
    qInfo() << "计费记录更新成功，billing_id: " << info.id;
    return true;
}

QJsonObject CheckoutMgr::parkBill(const BillingSnapshot &info, QString time, QString operatorName,
    QString timer, QString message, const QJsonObject &result, const QJsonObject &summary, QJsonObject reply,
    bool *stored)
{
    *stored = false;
    const QString set = endOfOpenSession(info, time, operatorName, timer);
    if (!Write::run(
            QStringLiteral("UPDATE billingRecord SET %1 message = %2, type = 5, remark = '%3' WHERE id = %4")
                .arg(set, SqlQuote::text(message), QStringLiteral("挂单操作"), QString::number(info.id)),
            Mirror::Update, "CheckoutMgr::parkBill", __LINE__)) {
        qCritical() << "更新计费记录挂单状态失败: " << info.id;
        reply.insert(QStringLiteral("status"), 500);
        reply.insert(QStringLiteral("message"), QStringLiteral("挂单错误"));
        return reply;
    }
    if (!Write::run(
            QStringLiteral("UPDATE orders SET status = 0, update_time = '%1', remark = %2 WHERE id = %3")
                .arg(time, SqlQuote::text(message), QString::number(info.order_id)),
            Mirror::Update, "CheckoutMgr::parkBill", __LINE__)) {
        qCritical() << "更新订单挂单状态失败: " << info.order_id;
        reply.insert(QStringLiteral("status"), 500);
        reply.insert(QStringLiteral("message"), QStringLiteral("挂单失败，更新订单状态错误"));
        return reply;
    }
    if (result.value(QStringLiteral("is_assistant")).toInt() != 0
        && !finishParkedAssistants(
            summary.value(QStringLiteral("billing_record_id")).toString(), info.type)) {
        reply.insert(QStringLiteral("status"), 500);
        reply.insert(QStringLiteral("message"), QStringLiteral("挂单错误"));
        return reply;
    }
    *stored = true;
    reply.insert(QStringLiteral("status"), 200);
    reply.insert(QStringLiteral("message"), QStringLiteral("挂单成功"));
    reply.insert(QStringLiteral("order_id"), info.order_id);
    qInfo() << "挂单成功，billing_id: " << info.id;
    return reply;
}

bool CheckoutMgr::finishParkedAssistants(QString billingIds, int type)
{
    if (billingIds.isEmpty())
        return true;
    QList<QPair<int, int>> rows; // id, status
    QList<int> modes;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(
            QStringLiteral("SELECT assistantRecord.*, chargeSetting.mode_id FROM assistantRecord LEFT JOIN "
                           "chargeSetting ON assistantRecord.charge_id = chargeSetting.id WHERE "
                           "assistantRecord.billing_record_id IN (%1) AND assistantRecord.status IN (0,3)")
                .arg(billingIds)))
        return true;
    while (q.next()) {
        rows.append({ q.value(QStringLiteral("id")).toInt(), q.value(QStringLiteral("status")).toInt() });
        modes.append(q.value(QStringLiteral("mode_id")).toInt());
    }
    q.finish();
    QJsonObject request;
    for (int i = 0; i < rows.size(); ++i) {
        request.insert(QStringLiteral("assistant_id"), rows[i].first);
        request.insert(QStringLiteral("mode_id"), modes[i]);
        const AssistantRecords::Outcome outcome = AssistantRecords::finish(request);
        if (!outcome.succeeded())
            return false;
        if (type != 5 && rows[i].second == 3) {
            const QJsonObject closed = Database::stopRecord(1, 1, 0, rows[i].first, QString(), QString());
            if (closed.value(QStringLiteral("message")).toString() == QStringLiteral("暂停记录保存失败"))
                return false;
        }
    }
    return true;
}
