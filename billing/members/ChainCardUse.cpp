/*
 * Turns the card uses reported by the cloud into local rows and moves the point from which the
 * next request starts. The direct route and the two-half route build the same address, note the
 * time before asking and end in the same storing step. That step opens the transaction, matches or
 * inserts the records and commits the rows together with the new start time. The start time lives
 * both in the venue's row and in g_strUserCloudTime, and the global changes only after a
 * successful commit.
 */
#include "billing/members/ChainCardUse.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/HttpMgr.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QJsonObject>
#include <QSqlQuery>
#include <QUrl>

ChainCardUse::Imported ChainCardUse::store(const QJsonArray &records, const char *function)
{
    Imported out;
    QStringList columns = Database::tableColumns(QStringLiteral("memberCardUseRecord"));
    // Values the record may carry under these three names are kept out of the insert, so the new
    // row does not take another database's row id or billing link.
    for (const char *local : { "id", "billing_id", "origin_stadium" })
        columns.removeAll(QLatin1String(local));
    for (const QJsonValue &element : records) {
        QJsonObject record = element.toObject();
        if (record.isEmpty())
            continue;
        ++out.read;
        const QString date = JsonRead::textOr(record.value(QStringLiteral("date")));
        const qint64 venue = JsonRead::integerOr(record.value(QStringLiteral("stadium_id")), 0);
        const qint64 card = JsonRead::integerOr(record.value(QStringLiteral("member_id")), 0);
        const qint64 kind = JsonRead::integerOr(record.value(QStringLiteral("type")), 0);
        const qint64 status = JsonRead::integerOr(record.value(QStringLiteral("status")), 0);
        const double value = JsonRead::moneyOr(record.value(QStringLiteral("value")), 0);
        // Amounts are compared in whole cents on both sides, because two floating values of the
        // same money may differ in their last digits: 19.9 is looked up as 1990.
        const auto stored = firstRow(
            QStringLiteral("select id from memberCardUseRecord where gone_stadium = ? and is_our = 0 and date = ? "
                           "and member_id = ? and type = ? and status = ? and round(value * 100) = ?"),
            { venue, date, card, kind, status, Money::wholeCents(value, Money::Rounding::Decimal) }, function);
        if (stored)
            continue;
        // The venue's record of a deduction it asked of us: the use row we wrote then takes the
        // record's time and status instead of a second row counting the same money.
        const auto asked = firstRow(
            QStringLiteral(
                "select id from memberCardUseRecord where gone_stadium = ? and is_our = 0 and status = 0 "
                "and member_id = ? and type = ? and round(value * 100) = ? order by id limit 1"),
            { venue, card, kind, Money::wholeCents(value, Money::Rounding::Decimal) }, function);
        if (asked) {
            // A failed write does not end the loop: it clears `complete`, and keep() then rolls
            // back the whole reply.
            if (!Write::run(QStringLiteral("update memberCardUseRecord set date = ") + SqlQuote::text(date)
                        + QStringLiteral(",status = ") + SqlQuote::integer(status)
                        + QStringLiteral(" where id = ") + SqlQuote::integer(asked->value(0).toLongLong()),
                    Mirror::Update, function, __LINE__))
                out.complete = false;
            continue;
        }
        // Both lookups above filter on these two fields, so they must be set here for a repeat of
        // the record to find this row.
        record.insert(QStringLiteral("gone_stadium"), venue);
        record.insert(QStringLiteral("is_our"), 0);
        record.insert(QStringLiteral("value"), value);
        // Only the columns the record carries: the others keep their defaults.
        QStringList carried;
        for (const QString &column : qAsConst(columns))
            if (record.contains(column))
                carried << column;
        const QString sql = Database::buildInsertSql(QStringLiteral("memberCardUseRecord"), record, carried);
        if (sql.isEmpty() || !Write::insert(sql, QStringLiteral("memberCardUseRecord"), function, __LINE__))
            out.complete = false;
    }
    return out;
}

namespace {

QString useUrl(const QString &since)
{
    return g_strCloudUrl + QStringLiteral("api/single/getVenueMemberRecord?stadium_id=")
        + QString::fromUtf8(QUrl::toPercentEncoding(g_strStadiumId)) + QStringLiteral("&start_date=")
        + QString::fromUtf8(QUrl::toPercentEncoding(since));
}

} // namespace

QJsonObject ChainCardUse::pull(const char *function)
{
    // Taken before the request so that no use falls between two pulls. If the request leaves at
    // 10:00:00 and a use at 10:00:02 misses the reply, the next pull still covers it; records that
    // come twice are filtered by store().
    const QString stamp = SystemClock::now().toString(TimeText::kDateTime);
    return keep(HttpMgr::CloudGet(useUrl(g_strUserCloudTime), QString()), stamp, function);
}

PeerAsk ChainCardUse::ask(const QString &since, Pulled next)
{
    const QString stamp = SystemClock::now().toString(TimeText::kDateTime);
    return PeerAsk::cloudGet(
        useUrl(since), QString(), [stamp, next](const QJsonObject &reply) { return next(reply, stamp); });
}

QJsonObject ChainCardUse::keep(const QJsonObject &reply, const QString &stamp, const char *function)
{
    if (reply.value(QStringLiteral("status")).toInt() != 200)
        return reply;
    TransactionScope tx(function);
    const Imported imported = store(reply.value(QStringLiteral("data")).toArray(), function);
    bool advanced = false;
    if (imported.complete && imported.read > 0)
        advanced = Write::run(Write::Statement(QStringLiteral("update stadium set userCloudTime = ? where id = ?"),
                                  { stamp, g_strStadiumId.toLongLong() }),
            Mirror::None, function, __LINE__);
    // Undoing the rows already written lets the next pull bring the whole reply again from the
    // unchanged start time. The caller still gets the cloud's reply, not the storing failure.
    if (!imported.complete) {
        tx.rollback();
        return reply;
    }
    if (tx.commit() && advanced)
        g_strUserCloudTime = stamp;
    return reply;
}
