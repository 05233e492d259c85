#include "app/migrations/MigrationSteps.h"

#include "app/migrations/MigrationSql.h"
#include "app/state/EasyIni.h"
#include "db/Database.h"
#include "db/FixedTicketKinds.h"
#include "db/SqlQuote.h"
#include "db/SyncQueue.h"

using namespace MigrationSql;

namespace {

// Tables kept out of a whole-database refresh of the mirror.
const char *const kNotMirrored
    = "'sn','billingRecordFlash','billingSectionRecord','assistantUserTimer','stadium','requestForOrder',"
      "'official_qr_code','multipleShopMemberDeduct','online_pay_bind_account','log','"
      "setPoolTableAssitantsNums',"
      "'prizeOrder','prize','festivalList','attendance','activity','message','weekendsAndholidays','"
      "mesRemind',"
      "'rowTables','memberCardCancelCopy','stadiumCloud','wxMessagePush','sql','sqlite_sequence','permission'"
      ","
      "'error','sqlCloud','userCloud','userMemberCloud','userMemberLevelCloud','getVenueUpSql'";

// Sends the tables to the mirror again; with `clearFirst` the mirror's rows of this venue in
// each table go first (the local tables stay as they are). All deletes, then all rows, behind
// whatever was already queued.
Migrations::Outcome refreshMirror(const QString &tablesSql, bool clearFirst)
{
    const auto read = rows(tablesSql);
    if (!read)
        return Migrations::Outcome::Failed;
    // Only tables the cloud keeps a mirror of: a statement on any other would stop the queue.
    QStringList tables;
    for (const QSqlRecord &row : *read) {
        if (SyncQueue::isMirrored(row.value(0).toString()))
            tables << row.value(0).toString();
    }
    if (clearFirst) {
        for (const QString &table : tables) {
            if (!queueDelete(QStringLiteral("delete from ") + table))
                return Migrations::Outcome::Failed;
        }
    }
    for (const QString &table : tables)
        Database::createAll(table);
    return Migrations::Outcome::Done;
}

QString wholeDatabase()
{
    return QStringLiteral("select name from sqlite_master where type = 'table' AND name not in (")
        + QLatin1String(kNotMirrored) + QStringLiteral(") order by name");
}

// The ticket statement of the old form (one column per ticket kind 1 to 10) in rows by kind.
bool ticketStatementToRows()
{
    const auto days = rows(QStringLiteral("select * from thirdPartyTicketStatement order by rowid;"));
    if (!days)
        return false;
    for (const QSqlRecord &day : *days) {
        const auto dateId = insert(QStringLiteral("insert into thirdPartyTicketStatementDate (date) values (")
                + SqlQuote::text(day.value(QStringLiteral("date")).toString()) + QStringLiteral(");"),
            QStringLiteral("thirdPartyTicketStatementDate"), __LINE__);
        if (!dateId)
            continue;
        for (int kind = 1; kind <= 10; ++kind) {
            const double figure = day.value(QStringLiteral("v") + QString::number(kind)).toDouble();
            if (figure == 0)
                continue;
            insert(
                QStringLiteral("insert into thirdPartyTicketStatementValue (date_id,ticket_id,data) values (")
                    + SqlQuote::integer(*dateId) + QLatin1Char(',') + QString::number(kind) + QLatin1Char(',')
                    + SqlQuote::money(figure) + QStringLiteral(");"),
                QStringLiteral("thirdPartyTicketStatementValue"), __LINE__);
        }
    }
    return true;
}

} // namespace

namespace Migrations {

Outcome newvalue2B(const Start &)
{
    // Statements queued with an encoded plus sign carry a plain one.
    local(QStringLiteral("UPDATE `sql` SET `value` = REPLACE(value, '%2B', '+') where `value` like '%2B%';"),
        __LINE__);
    return Outcome::Done;
}

Outcome stadiumSeting(const Start &)
{
    Database::createAll(QStringLiteral("stadiumSeting"));
    return Outcome::Done;
}

Outcome updateAntiVerifyCoupon(const Start &)
{
    const auto read = rows(QStringLiteral(
        "select "
        "antiVerifyCoupon.id,billingCouponRecord.billing_id,billingCouponRecord.ticket_id,billingRecord."
        "number "
        "as pooltableId from antiVerifyCoupon join billingCouponRecord on billingCouponRecord.id = "
        "antiVerifyCoupon.billingCouponRecordId join billingRecord on billingRecord.id = "
        "billingCouponRecord.billing_id where antiVerifyCoupon.billing_id = 0 or "
        "antiVerifyCoupon.pooltableId = 0 or "
        "antiVerifyCoupon.ticket_id = 0;"));
    if (!read)
        return Outcome::Failed;
    for (const QSqlRecord &row : *read)
        update(QStringLiteral("update antiVerifyCoupon set pooltableId = ")
                + SqlQuote::integer(row.value(3).toLongLong()) + QStringLiteral(",billing_id = ")
                + SqlQuote::integer(row.value(1).toLongLong()) + QStringLiteral(",ticket_id = ")
                + SqlQuote::integer(row.value(2).toLongLong()) + QStringLiteral(" where id = ")
                + SqlQuote::integer(row.value(0).toLongLong()),
            __LINE__);
    return Outcome::Done;
}

Outcome thirdPartyTicket(const Start &start)
{
    if (start.ini->value(QStringLiteral("SURPLUS"), QStringLiteral("thirdPartyTicket")).toInt() != 0)
        return Outcome::NotRun;
    // The fixed platform kinds write the flag once everything here is stored.
    if (!ticketStatementToRows() || !FixedTicketKinds::ensure(*start.ini))
        return Outcome::Failed;
    return Outcome::Done;
}

Outcome newmeituandouyin(const Start &)
{
    for (const auto &kind :
        { std::make_pair(1000, "(1000,'线上美团',1,1)"), std::make_pair(1001, "(1001,'线上抖音',1,2)") }) {
        if (Database::selectExists(
                QStringLiteral("select id from thirdPartyTicket where id = ") + QString::number(kind.first)))
            continue;
        insert(QStringLiteral("insert into thirdPartyTicket(id,name,is_record_cost,type) values")
                + QString::fromUtf8(kind.second),
            QStringLiteral("thirdPartyTicket"), __LINE__);
    }
    return Outcome::Done;
}

Outcome renewSyncSqliteDataNotDeleteOnlineData(const Start &)
{
    return refreshMirror(wholeDatabase(), false);
}

Outcome renewSyncSqliteDataDeleteOnlineData(const Start &)
{
    return refreshMirror(wholeDatabase(), true);
}

Outcome commRenewSyncSqliteDataDeleteOnlineData(const Start &)
{
    return refreshMirror(
        QStringLiteral("select name from sqlite_master where type = 'table' AND name like 'commodity%' "
                       "order by name"),
        true);
}

} // namespace Migrations
