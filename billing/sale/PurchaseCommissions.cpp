/*
 * Gives the earners of a purchase line their commission rows and keeps the unsettled ones in step
 * with that line. Naming earners first counts the rows the line already has and only then goes
 * through the same write that other callers can use directly. That write gathers the line, its
 * commodity and the unit name by successive reads and hands them to Database::addDivede as one
 * object. The follow-up step reads the purchase line back from the database, so the line's own
 * change has to be stored first.
 */
#include "billing/sale/PurchaseCommissions.h"

#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QVariant>

namespace {

// Goes with the reads, the Write::run calls and the error record, so all three functions report
// under this one label.
const char *const kFunction = "Commodity::upBuyRecord";

} // namespace

bool PurchaseCommissions::write(const QJsonObject &request)
{
    qint64 id = 0;
    qint64 orderId = 0;
    // Both ids are parsed before the first read, so a malformed request ends here with only an
    // error record.
    if (!JsonRead::integer(request.value(QStringLiteral("id")), &id)
        || !JsonRead::integer(request.value(QStringLiteral("order_id")), &orderId)) {
        Database::recordError(QStringLiteral("divideRecord: id or order_id is no whole number"),
            QString::fromLatin1(kFunction), __LINE__);
        return false;
    }
    const std::optional<QSqlRecord> line = firstRow(
        QStringLiteral("select commodity_id,commodity_name,buy_unit_price from userBuyRecord where id = ?"),
        { id }, kFunction);
    if (!line)
        return true; // no such purchase line: nobody earns on it
    const qint64 commodityId = line->value(QStringLiteral("commodity_id")).toLongLong();
    const std::optional<QSqlRecord> commodity = firstRow(
        QStringLiteral("select units,type from commodity where id = ?"), { commodityId }, kFunction);
    // A commodity without a row goes on with units 0 and type 0, and an unknown unit gives an
    // empty name; neither stops the commission.
    const qint64 units = commodity ? commodity->value(QStringLiteral("units")).toLongLong() : 0;
    const qint64 type = commodity ? commodity->value(QStringLiteral("type")).toLongLong() : 0;
    const std::optional<QSqlRecord> unit
        = firstRow(QStringLiteral("select name from commodityUnits where id = ?"), { units }, kFunction);

    // The commission is earned on what the line charged, not on its list price.
    const qint64 number = JsonRead::integerOr(request.value(QStringLiteral("number")), 0);
    const double unitPrice = line->value(QStringLiteral("buy_unit_price")).toDouble();
    // ItemId carries the commodity's type, while "id" is the purchase line. The quantity comes
    // from the request, not from the stored line: 3 units at a charged 12.50 make a total_price of
    // 37.50, and a missing number counts as 0.
    return Database::addDivede(QJsonObject {
        { QStringLiteral("id"), id },
        { QStringLiteral("is_pay"), JsonRead::integerOr(request.value(QStringLiteral("is_pay")), 0) },
        { QStringLiteral("is_free"), JsonRead::integerOr(request.value(QStringLiteral("is_free")), 0) },
        { QStringLiteral("number"), number },
        { QStringLiteral("order_id"), orderId },
        { QStringLiteral("ItemType"), 1 },
        { QStringLiteral("ItemId"), type },
        { QStringLiteral("units_id"), units },
        { QStringLiteral("units_name"), unit ? unit->value(0).toString() : QString() },
        { QStringLiteral("name"), line->value(QStringLiteral("commodity_name")).toString() },
        { QStringLiteral("unit_price"), unitPrice },
        { QStringLiteral("total_price"), number * unitPrice },
        { QStringLiteral("divedePerson"), JsonRead::textOr(request.value(QStringLiteral("divedePerson"))) },
    });
}

QJsonObject PurchaseCommissions::name(const QJsonObject &request)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("提成设置失败"));
    qint64 id = 0;
    if (!JsonRead::integer(request.value(QStringLiteral("id")), &id))
        return failed;
    const std::optional<QSqlRecord> named = firstRow(
        QStringLiteral("select count(*) from divideRecord where parent_id = ? and type = 1"), { id }, kFunction);
    // A count returns a row even when nothing matches, so having none means the read itself
    // failed.
    if (!named)
        return failed;
    // The count does not look at status, so settled rows block a second naming too.
    if (named->value(0).toLongLong() > 0)
        return BridgeReply::fail(QStringLiteral("该商品已设置提成"));
    return write(request) ? BridgeReply::ok(QStringLiteral("提成设置成功")) : failed;
}

bool PurchaseCommissions::follow(qint64 id)
{
    const std::optional<QSqlRecord> line
        = firstRow(QStringLiteral("select is_refund,number,total_price from userBuyRecord where id = ?"),
            { id }, kFunction);
    // Shared by the delete and the update below, so both leave settled rows alone.
    const QString mine = QStringLiteral(" where parent_id = ") + SqlQuote::integer(id)
        + QStringLiteral(" and type = 1 and status = 0");
    if (line && line->value(QStringLiteral("is_refund")).toLongLong() != 0)
        return Write::run(
            QStringLiteral("delete from divideRecord") + mine, Mirror::Delete, kFunction, __LINE__);
    const qint64 number = line ? line->value(QStringLiteral("number")).toLongLong() : 0;
    // The amounts are set outright, not shifted by a difference, so running this twice gives the
    // same rows. With a line total of 80.00, a row whose divideRate is 0.05 gets a dividePrice of
    // 4.
    const QString total = SqlQuote::money(line ? line->value(QStringLiteral("total_price")).toDouble() : 0);
    // Each earner keeps its share; its amount follows the new total.
    return Write::run(QStringLiteral("update divideRecord set number = ") + SqlQuote::integer(number)
            + QStringLiteral(",total_price=") + total + QStringLiteral(", dividePrice=divideRate*") + total
            + mine,
        Mirror::Update, kFunction, __LINE__);
}
