/*
 * Stores the units on sale at a period's end and later values them at the catalogue's current
 * prices. closed() judges an end by the clock alone; neither keep() nor value() asks it, so the
 * caller must. A row with commodity_id 0 marks an end as kept, which lets value() tell a period
 * with no stock from one never kept.
 */
#include "db/tables/stockOnSaleKept.h"

#include "app/state/globals.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/TimeText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>

namespace tables::stockOnSaleKept {

namespace {

    // How long after a period's end rows may still be written dated within it (a transaction begun
    // before the end and committed after).
    constexpr qint64 kSettleSeconds = 3600;

    void write(const QString &end, const Units &units)
    {
        QStringList rows { QStringLiteral("(%1,0,0)").arg(SqlQuote::text(end)) };
        // Id 0 belongs to the marker row, so units under it are left out. Seventeen significant
        // digits let a double be read back unchanged.
        for (auto it = units.cbegin(); it != units.cend(); ++it)
            if (it.key() != 0)
                rows << QStringLiteral("(%1,%2,%3)")
                            .arg(SqlQuote::text(end), SqlQuote::integer(it.key()))
                            .arg(it.value(), 0, 'g', 17);
        QSqlError failure;
        Write::tryRun(
            QStringLiteral("insert or replace into stockOnSaleKept (end_time, commodity_id, units) values ")
                + rows.join(QLatin1Char(',')),
            Mirror::None, &failure, "stockOnSaleKept::keep", __LINE__);
    }

} // namespace

bool closed(const QString &end, const QDateTime &now)
{
    const QDateTime last = TimeText::parse(end);
    // An end at 02:00:00 is closed from 03:00:00 on; one that cannot be parsed never is.
    return last.isValid() && last.secsTo(now) >= kSettleSeconds;
}

std::optional<double> value(const QString &end)
{
    QSqlQuery query(g_dbLocal);
    query.prepare(QStringLiteral(
        "select exists (select 1 from stockOnSaleKept where end_time = ? and commodity_id = 0), (select "
        "sum(c.price * k.units) from stockOnSaleKept k join commodity c on c.id = k.commodity_id where "
        "k.end_time = ?)"));
    query.addBindValue(end);
    query.addBindValue(end);
    if (!query.exec() || !query.next() || !query.value(0).toBool())
        return std::nullopt;
    // With the marker alone the sum is null, which reads as 0: a kept, empty stock.
    return query.value(1).toDouble();
}

void keep(const QString &end, const Units &units)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        write(end, units);
        return;
    }
    // The write runs after keep() has returned, so the lambda holds copies, and a value() asked
    // straight away may not find the end yet.
    QMetaObject::invokeMethod(
        app, [end, units] { write(end, units); }, Qt::QueuedConnection);
}

} // namespace tables::stockOnSaleKept
