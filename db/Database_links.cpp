#include "app/state/globals.h"
#include "db/Database.h"
#include "db/IdStretches.h"
#include "db/PreparedStatements.h"
#include "db/SqlQuote.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QVector>

#include <algorithm>

// The walks read ids from the caller as text; only decimal ids reach the statements. Rows are
// taken in id order so a group always lists the same way.

namespace {

using Link = Database::BillingLink;

bool canonicalId(const QString &text, QString *out)
{
    qint64 v = 0;
    if (!JsonRead::integer(text, &v))
        return false;
    *out = QString::number(v);
    return true;
}

// Where a walk reads its rows: from the file step by step, or from a set of rows read before.
struct LinkSource
{
    const Database::BillingLinks *links = nullptr;

    // The record itself; false when there is no such record.
    bool record(qint64 id, Link *row) const
    {
        if (links && links->expanded.contains(id)) {
            const auto it = links->byId.constFind(id);
            if (it == links->byId.constEnd())
                return false;
            *row = *it;
            return true;
        }
        QSqlQuery query(g_dbLocal);
        if (!query.exec(QStringLiteral("select id,merge_id,exchange_id from billingRecord where id = ")
                + QString::number(id))
            || !query.next())
            return false;
        *row = { id, query.value(1).toLongLong(), query.value(2).toLongLong() };
        return true;
    }

    // The records that move into or merge into `self`, and `self` itself, leaving `exclude` out,
    // in id order; false when they could not be read.
    bool step(qint64 self, qint64 exclude, QVector<Link> *rows) const
    {
        if (links && links->expanded.contains(self)) {
            QSet<qint64> ids;
            for (qint64 id : links->byExchange.values(self))
                ids.insert(id);
            for (qint64 id : links->byMerge.values(self))
                ids.insert(id);
            if (links->byId.contains(self))
                ids.insert(self);
            ids.remove(exclude);
            QList<qint64> sorted = ids.values();
            std::sort(sorted.begin(), sorted.end());
            for (qint64 id : qAsConst(sorted))
                rows->append(links->byId.value(id));
            return true;
        }
        QSqlQuery query(g_dbLocal);
        // One lookup per link column, each by its own index: as one condition joined by "or" the
        // planner reads the whole history once the links' keys look common (most bills have none).
        const QString link = QStringLiteral("select id,merge_id,exchange_id from billingRecord where %1 = ")
            + QString::number(self) + QStringLiteral(" and id != ") + QString::number(exclude);
        if (!query.exec(link.arg(QStringLiteral("exchange_id")) + QStringLiteral(" union ")
                + link.arg(QStringLiteral("merge_id")) + QStringLiteral(" union ")
                + link.arg(QStringLiteral("id")) + QStringLiteral(" order by id")))
            return false;
        while (query.next())
            rows->append(
                { query.value(0).toLongLong(), query.value(1).toLongLong(), query.value(2).toLongLong() });
        return true;
    }
};

void collectRelated(const LinkSource &source, qint64 self, QStringList &found, qint64 exclude);

// Follows one link of a row: descends into a record not met yet; a link that is empty or points
// back at the step's own record counts that record.
void followLink(const LinkSource &source, qint64 target, qint64 self, QStringList &found)
{
    const QString id = QString::number(self);
    if (target != 0 && target != self) {
        const QString text = QString::number(target);
        if (!found.contains(text)) {
            found.append(text);
            collectRelated(source, target, found, self);
        }
    } else if (!found.contains(id)) {
        found.append(id);
    }
}

void collectRelated(const LinkSource &source, qint64 self, QStringList &found, qint64 exclude)
{
    if (self == 0)
        return;
    QVector<Link> rows;
    if (!source.step(self, exclude, &rows))
        return;
    // Every id joins found before the walk descends into it, so each record is expanded once
    // and links that form a cycle end the walk.
    for (const Link &row : qAsConst(rows)) {
        const QString id = QString::number(row.id);
        if (row.id != self && !found.contains(id)) {
            found.append(id);
            collectRelated(source, row.id, found, self);
        }
        followLink(source, row.merge, self, found);
        followLink(source, row.exchange, self, found);
    }
}

QString related(const LinkSource &source, const QString &billingId)
{
    QString id;
    if (!canonicalId(billingId, &id))
        return {};
    Link record;
    if (!source.record(id.toLongLong(), &record))
        return {};
    QStringList found { id };
    collectRelated(source, record.id, found, 0);
    if (record.merge != 0)
        collectRelated(source, record.merge, found, record.id);
    if (record.exchange != 0)
        collectRelated(source, record.exchange, found, record.id);
    found.removeDuplicates();
    return found.join(QLatin1Char(','));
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
    return related(LinkSource {}, billingId);
}

QString Database::relatedBillingIds(const QString &billingId, const BillingLinks &links)
{
    return related(LinkSource { &links }, billingId);
}

QString Database::collectRelatedBillingIds(const QString &id, QStringList &found, const QString &excludeId)
{
    QString self;
    QString exclude;
    if (id == QLatin1String("0") || !canonicalId(id, &self) || !canonicalId(excludeId, &exclude))
        return {};
    collectRelated(LinkSource {}, self.toLongLong(), found, exclude.toLongLong());
    return {};
}

Database::BillingLinks Database::readBillingLinks(const QList<qint64> &ids)
{
    BillingLinks links;
    QSet<qint64> next(ids.begin(), ids.end());
    next.remove(0);
    // Round by round, every record a walk from `ids` may meet: the records themselves and those
    // that move or merge into them, then the same for what they link to. A chain longer than the
    // rounds allow is walked on from the file.
    // Each link column by its own index, named: with the links' keys looking common (most bills
    // have none) the planner would read the whole history for a list of them. A row found by
    // more than one of them comes more than once and is taken once.
    // Ids close together (a period's bills) are read as stretches of each index: far fewer steps
    // than a lookup per id, the rows of other records in them passed over.
    static const QString text = [] {
        const QString link = QStringLiteral("select billingRecord.id,merge_id,exchange_id from json_each(?) "
                                            "as span cross join billingRecord ");
        return link + QStringLiteral("indexed by idx_billingRecord_exchange_id where exchange_id")
            + IdStretches::kInSpan + QStringLiteral(" union all ") + link
            + QStringLiteral("indexed by idx_billingRecord_merge_id where merge_id") + IdStretches::kInSpan
            + QStringLiteral(" union all ") + link + QStringLiteral("where billingRecord.id")
            + IdStretches::kInSpan;
    }();
    for (int round = 0; round < 64 && !next.isEmpty(); ++round) {
        const QString spans = IdStretches::spans(QList<qint64>(next.cbegin(), next.cend()));
        PreparedStatements::Prepared read(text);
        QSqlQuery &query = read.query();
        if (!read.exec({ spans, spans, spans }))
            return {};
        QSet<qint64> found;
        while (query.next()) {
            const Link row { query.value(0).toLongLong(), query.value(1).toLongLong(),
                query.value(2).toLongLong() };
            if (!next.contains(row.id) && !next.contains(row.merge) && !next.contains(row.exchange))
                continue;
            if (links.byId.contains(row.id))
                continue;
            links.byId.insert(row.id, row);
            if (row.merge != 0)
                links.byMerge.insert(row.merge, row.id);
            if (row.exchange != 0)
                links.byExchange.insert(row.exchange, row.id);
            found << row.id << row.merge << row.exchange;
        }
        links.expanded.unite(next);
        next.clear();
        for (qint64 id : qAsConst(found))
            if (id != 0 && !links.expanded.contains(id))
                next.insert(id);
    }
    return links;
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
