#include "db/tables/billingRecord.h"

#include "app/state/globals.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"

#include <QSqlQuery>
#include <QVariant>

std::optional<QSqlRecord> tables::billingRecord::row(qint64 id, const char *function)
{
    return firstRow(QStringLiteral("select * from billingRecord where id = ?"), { id }, function);
}

std::optional<QSqlRecord> tables::billingRecord::inPlayOfOrder(qint64 orderId, const char *function)
{
    return firstRow(
        QStringLiteral("select * from billingRecord where type in (0,4,5,7) and order_id = ? order by id"),
        { orderId }, function);
}

std::optional<QSqlRecord> tables::billingRecord::unpaidCombined(qint64 id, const char *function)
{
    return firstRow(QStringLiteral("select * from billingRecord where type = 3 and is_pay = 0 and id = ?"),
        { id }, function);
}

bool tables::billingRecord::settled(qint64 id)
{
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select 1 from billingRecord where id = ? and (is_pay = 1 or type = 1)"));
    q.addBindValue(id);
    return q.exec() && q.next();
}

QString tables::billingRecord::rowsOf(const QString &ids)
{
    return QStringLiteral("select * from billingRecord where id in (") + ids + QLatin1Char(')');
}

QString tables::billingRecord::unpaidOnTables(const QList<qint64> &tables)
{
    return QStringLiteral("select * from billingRecord indexed by idx_billingRecord_number_type where number in (")
        + SqlQuote::integers(tables) + QStringLiteral(") and type in (0,4,7) and is_pay = 0 order by id");
}

std::optional<int> tables::billingRecord::memberTime(qint64 id)
{
    QSqlQuery q(g_dbLocal);
    if (q.exec(QStringLiteral("select member_time from billingRecord where id = %1;").arg(id)) && q.next())
        return q.value(0).toInt();
    return std::nullopt;
}
