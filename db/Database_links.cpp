#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QSet>
#include <QSqlQuery>
#include <QVector>

// The walks read ids from the caller as text; only decimal ids reach the statements. Rows are
// taken in id order so a group always lists the same way.

namespace {

struct Link
{
    QString id;
    qint64 merge = 0;
    qint64 exchange = 0;
};

bool canonicalId(const QString &text, QString *out)
{
    qint64 v = 0;
    if (!JsonRead::integer(text, &v))
        return false;
    *out = QString::number(v);
    return true;
}

// Follows one link of a row: descends into a record not met yet; a link that is empty or points
// back at the step's own record counts that record.
void followLink(qint64 target, const QString &id, QStringList &found)
{
    const QString text = QString::number(target);
    if (target != 0 && text != id) {
        if (!found.contains(text)) {
            found.append(text);
            Database::collectRelatedBillingIds(text, found, id);
        }
    } else if (!found.contains(id)) {
        found.append(id);
    }
}

// Seconds of a "yyyy-MM-dd HH:mm:ss" text read as a wall-clock count, so no time-zone change
// falls inside a play.
qint64 wallSeconds(const QDateTime &local)
{
    return QDateTime(local.date(), local.time(), Qt::UTC).toSecsSinceEpoch();
}

} // namespace

QString Database::relatedBillingIds(const QString &billingId)
{
    QString id;
    if (!canonicalId(billingId, &id))
        return {};
    QSqlQuery query(g_dbLocal);
    if (!query.exec(QStringLiteral("select id,merge_id,exchange_id from billingRecord where id = ") + id)
        || !query.next())
        return {};
    const qint64 merge = query.value(1).toLongLong();
    const qint64 exchange = query.value(2).toLongLong();
    query.finish();

    QStringList found { id };
    collectRelatedBillingIds(id, found, QStringLiteral("0"));
    if (merge != 0)
        collectRelatedBillingIds(QString::number(merge), found, id);
    if (exchange != 0)
        collectRelatedBillingIds(QString::number(exchange), found, id);
    found.removeDuplicates();
    return found.join(QLatin1Char(','));
}

QString Database::collectRelatedBillingIds(const QString &id, QStringList &found, const QString &excludeId)
{
    QString self;
    QString exclude;
    if (id == QLatin1String("0") || !canonicalId(id, &self) || !canonicalId(excludeId, &exclude))
        return {};
    QVector<Link> rows;
    {
        QSqlQuery query(g_dbLocal);
        // One lookup per link column, each by its own index: as one condition joined by "or" the
        // planner reads the whole history once the links' keys look common (most bills have none).
        const QString link = QStringLiteral("select id,merge_id,exchange_id from billingRecord where %1 = ")
            + self + QStringLiteral(" and id != ") + exclude;
        if (!query.exec(link.arg(QStringLiteral("exchange_id")) + QStringLiteral(" union ")
                + link.arg(QStringLiteral("merge_id")) + QStringLiteral(" union ") + link.arg(QStringLiteral("id"))
                + QStringLiteral(" order by id")))
            return {};
        while (query.next())
            rows.append({ QString::number(query.value(0).toLongLong()), query.value(1).toLongLong(),
                query.value(2).toLongLong() });
    }
    // Every id joins found before the walk descends into it, so each record is expanded once
    // and links that form a cycle end the walk.
    for (const Link &row : qAsConst(rows)) {
        if (row.id != self && !found.contains(row.id)) {
            found.append(row.id);
            collectRelatedBillingIds(row.id, found, self);
        }
        followLink(row.merge, self, found);
        followLink(row.exchange, self, found);
    }
    return {};
}

QString Database::exchangeChainIds(const QString &billingId, const QString &chargeId)
{
    QString current;
    QString charge;
    if (!canonicalId(billingId, &current) || !canonicalId(chargeId, &charge))
        return {};
    QStringList chain { current };
    QSet<QString> seen { current };
    QSqlQuery query(g_dbLocal);
    while (query.exec(QStringLiteral(
                          "select id from billingRecord where type = 2 and is_charging = 1 and charge_id = ")
               + charge + QStringLiteral(" and exchange_id = ") + current
               + QStringLiteral(" order by id limit 1"))
        && query.next()) {
        current = QString::number(query.value(0).toLongLong());
        // Links that lead back to a record already in the chain would never end.
        if (seen.contains(current))
            break;
        seen.insert(current);
        chain.append(current);
    }
    return chain.join(QLatin1Char(','));
}

int Database::billingSeconds(const QString &ids)
{
    QStringList valid;
    for (const QString &part : ids.split(QLatin1Char(','))) {
        QString id;
        if (canonicalId(part, &id))
            valid << id;
    }
    if (valid.isEmpty())
        return 0;
    QSqlQuery query(g_dbLocal);
    if (!query.exec(
            QStringLiteral("select start,\"end\",stop_billing_second from billingRecord where id in (")
            + valid.join(QLatin1Char(',')) + QLatin1Char(')')))
        return 0;
    const qint64 now = wallSeconds(SystemClock::now());
    qint64 total = 0;
    while (query.next()) {
        const QDateTime start = TimeText::parse(query.value(0).toString());
        if (!start.isValid())
            continue;
        const QString endText = query.value(1).toString();
        const QDateTime end = TimeText::parse(endText);
        const qint64 endSeconds = endText.size() == 19 && end.isValid() ? wallSeconds(end) : now;
        total += endSeconds - wallSeconds(start) - query.value(2).toLongLong();
    }
    return static_cast<int>(total);
}
