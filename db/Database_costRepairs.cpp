#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"

#include <QDebug>
#include <QSqlQuery>

#include <cmath>

namespace {

// The conditions of a coupon stored before coupons had conditions: its price and minutes off
// table time, nothing else. Members in this exact order, compact.
QString tableOnlyConditions(double price, double minute)
{
    const QString off = QStringLiteral("\"deduct\":1,\"deduct_minute\":0,\"deduct_price\":0,\"state\":0,\"types\":[],\"whole\":1");
    return QStringLiteral("{\"assistant\":{") + off + QStringLiteral("},\"card\":{\"items\":[],\"state\":0},")
        + QStringLiteral("\"commodity\":{\"deduct\":1,\"deduct_price\":0,\"items\":[],\"state\":0,\"types\":[],\"whole\":1},")
        + QStringLiteral("\"leave\":{\"deduct\":1,\"deduct_count\":0,\"deduct_price\":0,\"state\":0,\"types\":[],\"whole\":1},")
        + QStringLiteral("\"rant\":{") + off + QStringLiteral("},\"renew\":{\"items\":[],\"state\":0},")
        + QStringLiteral("\"table\":{\"deduct\":1,\"state\":1,\"types\":[],\"whole\":1,\"deduct_price\":")
        + SqlQuote::integer(std::llround(price)) + QStringLiteral(",\"deduct_minute\":")
        + SqlQuote::integer(std::llround(minute)) + QStringLiteral("}}");
}

} // namespace

bool Database::ReCalculateCouponCondition()
{
    qDebug() << "Database::ReCalculateCouponCondition";
    TransactionScope scope(Q_FUNC_INFO, TransactionScope::Savepoint);
    QSqlQuery query(g_dbLocal);
    if (!scope.isActive() || !query.exec(QStringLiteral("select id, price, minute from coupon where conditions is null "
                                                         "and minute > 0")))
        return false;
    const QString wholeDay = SqlQuote::text(QStringLiteral("[{\"end_time\":\"24:00\",\"start_time\":\"00:00\"}]"));
    while (query.next()) {
        const QString sql = QStringLiteral("update coupon set minute=0,conditions=")
            + SqlQuote::text(tableOnlyConditions(query.value(1).toDouble(), query.value(2).toDouble()))
            + QStringLiteral(",deduct_times=") + wholeDay + QStringLiteral(",verify_times=") + wholeDay
            + QStringLiteral(" where id = ") + SqlQuote::integer(query.value(0).toLongLong());
        qDebug() << sql;
        Write::run(sql, Mirror::Update, "Database::executeUpdate", __LINE__);
    }
    return scope.commit();
}

bool Database::ReCalculateOriginBuyFee()
{
    TransactionScope scope(Q_FUNC_INFO, TransactionScope::Savepoint);
    QSqlQuery query(g_dbLocal);
    if (!scope.isActive()
        || !query.exec(QStringLiteral("select sum(org_unit_price*number) as price,billing_record_id from userBuyRecord "
                                      "where is_refund = 0 and billing_record_id > 0 group by billing_record_id;")))
        return false;
    while (query.next())
        Write::run(QStringLiteral("update billingRecord set origin_buy_fee = ") + SqlQuote::money(query.value(0).toDouble())
                + QStringLiteral(" where id = ") + SqlQuote::integer(query.value(1).toLongLong()),
            Mirror::Update, "Database::executeUpdate", __LINE__);
    return scope.commit();
}
