#include "billing/session/SessionCoupons.h"

#include "app/state/globals.h"
#include "billing/pass/BillingMgr.h"
#include "billing/kernel/Money.h"
#include "billing/session/CostRefresh.h"
#include "billing/session/CouponBinding.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSqlRecord>

#include <algorithm>

namespace SessionCoupons {

namespace {

    struct Binding
    {
        qint64 id = 0;
        qint64 billingId = 0;
        qint64 couponId = 0;
        qint64 page = 0;
        double price = 0;
        double payPrice = 0;
        double totalPrice = 0;
        QString time; // of the binding
        QString date; // its first ten characters: the ticket value's day
    };

    std::optional<Binding> readBinding(qint64 id, const char *function)
    {
        const auto row
            = firstRow(QStringLiteral("select billing_id,coupon_id,page,price,pay_price,total_price,time "
                                      "from billingCouponRecord where id = ?"),
                { id }, function);
        if (!row)
            return std::nullopt;
        Binding b;
        b.id = id;
        b.billingId = row->value(0).toLongLong();
        b.couponId = row->value(1).toLongLong();
        b.page = row->value(2).toLongLong();
        b.price = row->value(3).toDouble();
        b.payPrice = row->value(4).toDouble();
        b.totalPrice = row->value(5).toDouble();
        b.time = row->value(6).toString();
        b.date = b.time.left(10);
        return b;
    }

    // The coupon total of the binding's business day moves by `amount` (positive: up), on the
    // statement row the binding's opening moved.
    bool moveStatement(const Binding &b, double amount)
    {
        return Database::statement(b.time,
            QStringLiteral("update statement set coupon = coupon + (%1) where date = %2")
                .arg(SqlQuote::money(amount), SqlQuote::text(b.date)));
    }

    // The coupon's sheets left move by `sheets`, and the day's value of its ticket kind by
    // `amount` when the kind's costs are recorded.
    // Sheets are taken only while the coupon has them.
    bool moveStock(const Binding &b, qint64 sheets, double amount, const char *function)
    {
        QString sql = QStringLiteral("update coupon set page = page + (%1) where id = %2")
                          .arg(SqlQuote::integer(sheets), SqlQuote::integer(b.couponId));
        if (sheets < 0)
            sql += QStringLiteral(" and page >= ") + SqlQuote::integer(-sheets);
        const std::optional<int> moved = Write::runCounted(sql, Mirror::Update, function, __LINE__);
        if (!moved || (sheets < 0 && *moved == 0))
            return false;
        const auto ticket
            = firstRow(QStringLiteral("select thirdPartyTicket.id,thirdPartyTicket.is_record_cost from "
                                      "coupon join thirdPartyTicket on thirdPartyTicket.id = "
                                      "coupon.ticket_id where coupon.id = ?"),
                { b.couponId }, function);
        if (!ticket || ticket->value(1).toLongLong() == 0)
            return true;
        return Database::thirdPartyTicketStatementValue(
            b.date, ticket->value(0).toString(), amount < 0 ? -amount : amount, amount < 0 ? 0 : 1);
    }

    bool writeCountdown(qint64 billingId, const QString &columns, const char *function)
    {
        return Write::run(QStringLiteral("update billingRecord set %1 where id = %2")
                              .arg(columns, SqlQuote::integer(billingId)),
            Mirror::Update, function, __LINE__);
    }

    // A binding leaving the bill takes back the free table seconds its row gave the countdown
    // (the same figure the binding added); a countdown with no more than that left is cleared. A
    // record without a countdown is not changed.
    bool takeCouponSeconds(const Binding &b, const char *function)
    {
        const auto coupon = firstRow(
            QStringLiteral("select conditions from coupon where id = ?"), { b.couponId }, function);
        const qint64 seconds = coupon ? CouponBinding::freeSeconds(coupon->value(0).toString()) : 0;
        if (seconds <= 0 || b.billingId <= 0)
            return true;
        const auto record = firstRow(QStringLiteral("select way,way_second from billingRecord where id = ?"),
            { b.billingId }, function);
        if (!record || record->value(0).toLongLong() != -1)
            return true;
        return writeCountdown(b.billingId,
            record->value(1).toLongLong() > seconds
                ? QStringLiteral("way_second = way_second - %1,total_way_second = total_way_second - %1")
                      .arg(seconds)
                : QStringLiteral("way = 0,way_second = 0,total_way_second = 0,way_type = 0"),
            function);
    }

    QJsonObject failed(const QString &message)
    {
        return BridgeReply::fail(message);
    }

} // namespace

QJsonObject changeSheets(const QJsonObject &value)
{
    const char *const function = "PoolTable::upBindingCoupon";
    qDebug() << value << function;
    const QString failure = QStringLiteral("修改失败");
    qint64 id = 0;
    qint64 page = 0;
    if (!JsonRead::integer(value.value(QStringLiteral("id")), &id)
        || !JsonRead::integer(value.value(QStringLiteral("page")), &page) || page < 0)
        return failed(QStringLiteral("参数错误"));
    const std::optional<Binding> found = readBinding(id, function);
    if (!found)
        return failed(QStringLiteral("参数错误"));
    const Binding &b = *found;
    // The paid amount is spread per sheet: a binding without sheets has nothing to spread.
    if (b.page <= 0)
        return failed(failure);
    // A platform voucher in use stands for its sheet: more would discount units never used up,
    // none would drop a unit the platform counts used. It leaves the bill by its reversal.
    if (firstRow(QStringLiteral(
                     "select id from antiVerifyCoupon where isAntiVerify = 1 and billingCouponRecordId = ?"),
            { id }, function))
        return failed(failure);

    // A row's free table seconds do not depend on its sheets: only a row leaving moves the
    // countdown.
    if (page != 0) {
        const double payPrice = Money::cents(b.payPrice / b.page * page, Money::Rounding::Binary);
        if (!Write::run(
                QStringLiteral("update billingCouponRecord set page = %1,total_price = %2,pay_price = %3 "
                               "where id = %4")
                    .arg(SqlQuote::integer(page), SqlQuote::money(page * b.price), SqlQuote::money(payPrice),
                        SqlQuote::integer(b.id)),
                Mirror::Update, function, __LINE__))
            return failed(failure);
        const double change = (page - b.page) * b.price;
        if (!moveStatement(b, change) || !moveStock(b, b.page - page, change, function))
            return failed(failure);
        return BridgeReply::ok(QStringLiteral("修改成功"));
    }

    // No sheets left: the binding goes, and with it everything its sheets had added.
    if (!takeCouponSeconds(b, function)
        || !Write::run(
            QStringLiteral("delete from billingCouponRecord where id = ") + SqlQuote::integer(b.id),
            Mirror::Delete, function, __LINE__))
        return failed(failure);
    if (!moveStatement(b, -b.totalPrice) || !moveStock(b, b.page, -b.totalPrice, function))
        return failed(failure);
    if (b.billingId > 0 && !BillingMgr::GetInstance().CalculateCostHander(static_cast<int>(b.billingId), 1))
        return failed(failure);
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

QJsonObject remove(const QJsonObject &value)
{
    const char *const function = "PoolTable::unBindingCoupon";
    qDebug() << value << function;
    const QString failure = QStringLiteral("删除失败");
    qint64 id = 0;
    if (!JsonRead::integer(value.value(QStringLiteral("id")), &id))
        return failed(failure);
    const std::optional<Binding> found = readBinding(id, function);
    if (!found)
        return failed(failure);
    const Binding &b = *found;
    if (firstRow(QStringLiteral(
                     "select id from antiVerifyCoupon where isAntiVerify = 1 and billingCouponRecordId = ?"),
            { id }, function))
        return failed(QStringLiteral("删除失败，系统异常"));

    const double amount = Money::cents(b.price * b.page, Money::Rounding::Decimal);
    if (!moveStatement(b, -amount)
        || !Write::run(QStringLiteral("delete from billingCouponRecord where id = ") + SqlQuote::integer(id),
            Mirror::Delete, function, __LINE__)
        || !moveStock(b, b.page, -amount, function))
        return failed(failure);

    // The countdown loses the coupon's table minutes.
    if (!takeCouponSeconds(b, function))
        return failed(failure);

    if (!CostRefresh::refresh(Database::relatedBillingIds(QString::number(b.billingId))))
        return failed(failure);
    return BridgeReply::ok(QStringLiteral("删除成功"));
}

} // namespace SessionCoupons
