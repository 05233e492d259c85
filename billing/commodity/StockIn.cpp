/*
 * Books a new batch of stock for one commodity. The request is checked first, then the stock is
 * counted, the batch row inserted with the counts that result, and the commodity's own total set
 * to match. Failures from the commodity lookup onwards go through one helper that also logs the
 * attempt, while a malformed request is refused without a log entry. The push to the terminals
 * waits for the commit.
 */
#include "billing/commodity/StockIn.h"
#include "billing/commodity/CommodityCatalogue.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/commodityInventoryRecord.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QLocale>
#include <QVariant>

namespace {

const char *const kFunction = "Commodity::addSurplus";

// A whole JSON number; anything else (a fraction, a text, nothing) reads as 0.
qint64 wholeNumber(const QJsonObject &value, const char *key)
{
    // Since 0 also stands for unreadable, add refuses an id or number of 0, whereas an area that
    // is missing or unreadable is carried on as area 0.
    qint64 out = 0;
    return JsonRead::sentAsInteger(value.value(QLatin1String(key)), &out) ? out : 0;
}

// The refusal after the checks passed; the operation log is handed what failed.
QJsonObject failed(const QString &name, qint64 number, const QString &cost, qint64 area)
{
    // The request carries only the area's id, so its name is looked up for the log text.
    const QString areaName = Database::selectValue(
        QStringLiteral("select name from commodityArea where id=") + SqlQuote::integer(area),
        QStringLiteral("name"));
    Database::operationLog(QStringLiteral("重要"), QStringLiteral("库存"), QStringLiteral("添加库存"),
        QStringLiteral("添加") + name + QStringLiteral("数量") + QString::number(number)
            + QStringLiteral("个成本价") + cost + QStringLiteral("元到") + areaName
            + QStringLiteral("添加库存失败"));
    return BridgeReply::fail(QStringLiteral("添加库存失败"));
}

} // namespace

QJsonObject StockIn::add(const QJsonObject &value)
{
    const qint64 id = wholeNumber(value, "id");
    if (id == 0)
        return BridgeReply::fail(QStringLiteral("添加库存失败,web:2203"));
    const qint64 number = wholeNumber(value, "number");
    // Also catches a fraction such as 2.5 or the text "5", which wholeNumber has turned into 0.
    if (number < 1)
        return BridgeReply::fail(QStringLiteral("添加库存失败,入库数量至少为1"));
    double cost = 0;
    // A missing cost skips the check and stays 0; one that is present must read as money and not
    // be negative.
    const QJsonValue costValue = value.value(QStringLiteral("cost_price"));
    if (!costValue.isUndefined() && (!JsonRead::money(costValue, &cost) || cost < 0))
        return BridgeReply::fail(QStringLiteral("添加库存失败,成本价不正确"));
    // The unit cost as entered (3.456 stays 3.456), never cut to cents.
    const QString costText = QString::number(cost, 'g', QLocale::FloatingPointShortest);
    const qint64 area = wholeNumber(value, "area_id");
    const QString name = JsonRead::textOr(value.value(QStringLiteral("commodity_name")));

    if (!firstRow(QStringLiteral("select id from commodity where id = ?"), { id }, kFunction)) {
        Database::recordError(QStringLiteral("select * from commodity where id = ") + SqlQuote::integer(id),
            QString::fromLatin1(kFunction), __LINE__);
        return failed(name, number, costText, area);
    }

    // Counted before the new batch exists.
    const auto stock = tables::commodityInventoryRecord::counts(id, area, kFunction, __LINE__);
    if (!stock)
        return failed(name, number, costText, area);
    // With 10 units coming in, 5 available in the area and 12 overall, the batch records 15 and
    // 22.
    const qint64 areaAfter = number + stock->available();
    const qint64 totalAfter = number + stock->totalAvailable();

    // The values are bound by position and must follow the column list. The number appears twice:
    // as the size of the batch and as its surplus, since nothing has been taken from it yet.
    const std::optional<qint64> batch = Write::insert(
        Write::Statement(
            QStringLiteral("insert into commodityInventoryRecord (repertory,total_repertory,admin_name,"
                           "number,time,commodity_name,commodity_id,cost_price,surplus,area_id) "
                           "values(?,?,?,?,?,?,?,?,?,?)"),
            { areaAfter, totalAfter, g_strOperatorName, number, Database::currentDateTimeText(), name, id,
                cost, number, area }),
        QStringLiteral("commodityInventoryRecord"), kFunction, __LINE__);
    if (!batch)
        return failed(name, number, costText, area);
    // Writes the freshly counted total and does not add to the old value, so a wrong earlier
    // figure is not carried on.
    if (!Write::run(QStringLiteral("update commodity set repertory = ") + SqlQuote::integer(totalAfter)
                + QStringLiteral(" where id = ") + SqlQuote::integer(id),
            Mirror::Update, kFunction, __LINE__))
        return failed(name, number, costText, area);

    // Registered only after both writes succeeded and run once they are committed, so the
    // terminals are not sent stock that might still be rolled back.
    TransactionScope::afterCommit(&CommodityCatalogue::pushToTerminals);
    return BridgeReply::ok(QStringLiteral("添加库存成功"),
        QJsonObject { { QStringLiteral("id"), *batch }, { QStringLiteral("commodity_name"), name },
            { QStringLiteral("cost_price"), costText }, { QStringLiteral("area_id"), area },
            { QStringLiteral("number"), number } });
}
