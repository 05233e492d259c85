/*
 * Imports commodities from a workbook: run() reads and parses the sheet, checks every row, and
 * only when none has an error writes the rows in order inside one transaction. Each row either
 * adds stock to the commodity it matches or creates a new commodity, and units and types named in
 * the sheet are created on first use. The first row that cannot be written stops the loop, and
 * commit() is then never reached. The lookup maps are reloaded through an after-commit hook.
 */
#include "export/CommodityImport.h"

#include "billing/commodity/CommodityEdits.h"
#include "billing/commodity/CommodityTypes.h"
#include "billing/commodity/CommodityUnits.h"
#include "billing/commodity/StockIn.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/StartUpMaps.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"

#include <QDebug>
#include <QHash>
#include <QSqlQuery>

#include <cmath>

namespace {

const char *const kFunction = "Excel::importCommodity";

// A reply without a numeric status reads as 0 and so counts as a failure.
bool stored(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("status")).toInt() == 200;
}

// Six significant digits without trailing zeros: 12.50 shows as 12.5, and 1234567 as 1.23457e+06.
QString figure(double value)
{
    return QString::number(value, 'g', 6);
}

// Names to ids of the commodity types in use or of the units; grows with the ones created.
class NameIds
{
public:
    NameIds(const QString &table, const QString &read)
        : m_table(table)
    {
        eachRow(read, {}, kFunction, [this](const QSqlQuery &q) {
            // Both reads are ordered by id, so of several rows with one name the lowest id is
            // kept.
            if (!m_ids.contains(q.value(1).toString()))
                m_ids.insert(q.value(1).toString(), q.value(0).toLongLong());
        });
    }

    // The id of `name` (0 for an empty name), creating it through `add` the first time; nothing
    // when it could not be created.
    std::optional<qint64> idOf(const QString &name, const std::function<QJsonObject(const QString &)> &add)
    {
        if (name.isEmpty())
            return 0;
        // value() gives 0 for a name not in the map, so 0 stands for "unknown" here.
        const qint64 known = m_ids.value(name);
        if (known != 0)
            return known;
        if (!stored(add(name)))
            return std::nullopt;
        // The new id is read back by name. The highest one is taken because an older row may bear
        // the same name, such as a deleted type that the first read left out.
        const auto row = firstRow(QStringLiteral("select max(id) from ") + m_table + QStringLiteral(" where name = ?"),
            { name }, kFunction);
        if (!row || row->value(0).toLongLong() == 0)
            return std::nullopt;
        m_ids.insert(name, row->value(0).toLongLong());
        return row->value(0).toLongLong();
    }

private:
    QString m_table;
    QHash<QString, qint64> m_ids;
};

// One row: its stock batch on the commodity it matches, or a new commodity with it as opening
// stock. False when a write failed.
bool writeRow(ImportSheet::Road road, const CommodityImportRow &row, NameIds &units, NameIds &types)
{
    // Both names are resolved before either result is tested, so a unit may already have been
    // created when the type fails; the row then counts as failed and the import stops.
    const auto unit = units.idOf(row.unitName, [](const QString &name) { return CommodityUnits::add(name); });
    const auto type = types.idOf(row.typeName,
        [](const QString &name) { return CommodityTypes::add(QJsonObject { { QStringLiteral("name"), name } }); });
    if (!unit || !type)
        return false;

    const QString detail = row.name + QStringLiteral(" 数量") + QString::number(row.quantity);
    // A deleted commodity (is_del 2) takes no more stock: the row makes a new one.
    const auto match = firstRow(QStringLiteral("select id from commodity where name = ? and type = ? and units = ? "
                                               "and abs(price - ?) < 0.005 and is_del in (0,1) order by id limit 1"),
        { row.name, *type, *unit, row.price }, kFunction);
    // Name, type, unit and price must all agree, the price to within half a cent: 10.00 matches
    // 10.004 but not 10.01, so the same name at another price becomes a commodity of its own.
    if (match) {
        const qint64 id = match->value(0).toLongLong();
        QStringList prices;
        // A price of 0 means the sheet gives none, and the stored one stays. The detail column is
        // not applied to an existing commodity either.
        if (row.memberPrice != 0)
            prices << QStringLiteral("member_price=") + SqlQuote::money(row.memberPrice);
        if (row.interiorPrice != 0)
            prices << QStringLiteral("interior_price=") + SqlQuote::money(row.interiorPrice);
        if (!prices.isEmpty()
            && !Write::run(QStringLiteral("update commodity set ") + prices.join(QLatin1Char(','))
                    + QStringLiteral(" where id = ") + SqlQuote::integer(id) + QLatin1Char(';'),
                Mirror::Update, kFunction, __LINE__))
            return false;
        return stored(StockIn::add(QJsonObject { { QStringLiteral("id"), id },
            { QStringLiteral("number"), row.quantity }, { QStringLiteral("area_id"), 0 },
            { QStringLiteral("cost_price"), row.cost }, { QStringLiteral("commodity_name"), row.name } }));
    }

    QJsonObject request { { QStringLiteral("name"), row.name }, { QStringLiteral("price"), row.price },
        { QStringLiteral("repertory"), row.quantity }, { QStringLiteral("cost_price"), row.cost },
        { QStringLiteral("detail"), row.detail }, { QStringLiteral("type"), *type },
        { QStringLiteral("units"), *unit }, { QStringLiteral("area_id"), 0 } };
    const bool file = road == ImportSheet::Road::File;
    // On the File road a missing member or interior price falls back to the sale price: price 20
    // with member price 0 sends member_price 20. On another road the key is left out of the
    // request.
    if (row.memberPrice != 0 || file)
        request.insert(QStringLiteral("member_price"), row.memberPrice != 0 ? row.memberPrice : row.price);
    if (row.interiorPrice != 0 || file)
        request.insert(QStringLiteral("interior_price"), row.interiorPrice != 0 ? row.interiorPrice : row.price);
    CommodityEdits::Change change = CommodityEdits::prepareAdd(request);
    if (!change.ready())
        return false;
    qDebug() << kFunction << detail;
    return stored(CommodityEdits::writeAdd(change));
}

} // namespace

CommodityImportRow CommodityImportRow::fromCells(const ImportSheet::Row &cells)
{
    auto at = [&cells](int column) { return cells.value(column - 1); };
    CommodityImportRow row;
    // White space around the name would make a second commodity beside the one it names.
    row.name = ImportSheet::text(at(1)).trimmed();
    row.quantityWhole = ImportSheet::isWhole(at(2));
    // A quantity that is not whole is stored as 0 with the flag down; check() tests the flag first
    // and quotes the cell's own text.
    row.quantity = row.quantityWhole ? ImportSheet::integer(at(2)) : 0;
    row.quantityCell = ImportSheet::text(at(2));
    row.price = ImportSheet::number(at(3));
    row.typeName = ImportSheet::text(at(4)).trimmed();
    row.unitName = ImportSheet::text(at(5)).trimmed();
    row.detail = ImportSheet::text(at(6));
    row.cost = ImportSheet::number(at(7));
    row.memberPrice = ImportSheet::number(at(8));
    row.interiorPrice = ImportSheet::number(at(9));
    // The order must stay that of the amounts array in check(): price, cost, member price,
    // interior price. That code finds the text of a bad amount by its index.
    for (int column : { 3, 7, 8, 9 })
        row.amountCells << ImportSheet::text(at(column));
    return row;
}

// Gathers the errors of all rows instead of stopping at the first; one row can add up to five, one
// for the quantity and one for each amount.
QStringList CommodityImport::check(const QVector<CommodityImportRow> &rows)
{
    QStringList errors;
    for (int i = 0; i < rows.size(); ++i) {
        const CommodityImportRow &row = rows.at(i);
        // The first parsed row is reported as row 3, so index 4 shows as 7. The write loop in
        // run() uses the same offset.
        const QString at = QStringLiteral("第") + QString::number(i + 3);
        // A batch counts what came in: a count of 0 or below would lower the stock unseen.
        if (!row.quantityWhole)
            errors << at + QStringLiteral("行数量错误") + row.quantityCell;
        else if (row.quantity <= 0)
            errors << at + QStringLiteral("行数量错误") + QString::number(row.quantity);
        const std::pair<double, const char *> amounts[] { { row.price, "行价格错误" }, { row.cost, "行成本价错误" },
            { row.memberPrice, "行会员价错误" }, { row.interiorPrice, "行员工价错误" } };
        for (int a = 0; a < 4; ++a) {
            const auto &[amount, what] = amounts[a];
            // A NaN or infinite amount has no useful figure to show, so the message quotes the
            // cell's text instead.
            if (amount < 0 || !ImportSheet::isAmount(amount))
                errors << at + QString::fromUtf8(what)
                        + (std::isfinite(amount) ? figure(amount) : row.amountCells.value(a));
        }
    }
    return errors;
}

QJsonObject CommodityImport::run(ImportSheet::Road road, const ImportRun::Pushes &pushes)
{
    if (ImportRun::running())
        return ImportRun::busyReply();
    // Held until run() returns, through the early returns too.
    ImportRun::Running running;
    const QString path = ImportRun::chooseWorkbook();
    if (path.isEmpty())
        return ImportRun::cancelled();

    // Created only once a path is chosen, so a cancelled choice reports no progress; each return
    // after this point calls finished() first.
    ImportRun::Progress progress(QStringLiteral("importCommodity"), pushes);
    ImportSheet::Rows sheet;
    QVector<CommodityImportRow> rows;
    QStringList errors;
    // The lambda fills sheet, rows and errors by reference and they are read right after this
    // call, so it may return only when the lambda is done.
    ImportRun::offThread([&](const auto &report) {
        // Nine columns are read, the ones fromCells() takes. The counts in the reports are
        // captured by value, so each report keeps its own number.
        sheet = ImportSheet::read(road, QStringLiteral("ket.Application"), path, 9,
            [&](int read) { report([&progress, read] { progress.reading(read); }); });
        rows.clear();
        for (const ImportSheet::Row &cells : qAsConst(sheet.rows))
            rows << CommodityImportRow::fromCells(cells);
        errors = check(rows);
        const int checked = rows.size();
        report([&progress, checked] { progress.checking(checked); });
    });

    // Tested before the empty check, so that a workbook that did not open is answered with its own
    // error and not as one without rows.
    if (!sheet.opened) {
        progress.finished(false);
        return ImportRun::notOpened(sheet.error);
    }
    if (rows.isEmpty()) {
        progress.finished(false);
        return ImportRun::noRows();
    }
    if (!errors.isEmpty()) {
        progress.finished(false);
        return ImportRun::refused(errors);
    }

    // Empty means no failure so far; the write loop, the commit and the final reply all go by it.
    QString failure;
    {
        TransactionScope tx(kFunction);
        // Both maps live for the whole loop, so a new name used by several rows is created once
        // and then found.
        NameIds units(QStringLiteral("commodityUnits"), QStringLiteral("select id, name from commodityUnits order by id"));
        NameIds types(QStringLiteral("commodityType"),
            QStringLiteral("select id, name from commodityType where is_del = 0 order by id"));
        for (int i = 0; i < rows.size() && failure.isEmpty(); ++i) {
            if (!writeRow(road, rows.at(i), units, types))
                failure = QStringLiteral("第") + QString::number(i + 3) + QStringLiteral("行商品写入失败");
            progress.writing(i + 1);
        }
        if (failure.isEmpty()) {
            // The lookup maps follow the new types, units and commodities.
            TransactionScope::afterCommit([] {
                Database::commodityIdForTypeFunc();
                Database::loadCommodityUnitNames();
                StartUpMaps::loadCommodityAreas();
            });
            // A failed commit is reported for the import as a whole, since no single row caused
            // it.
            if (!tx.commit())
                failure = QStringLiteral("导入失败,数据未写入");
        }
    }
    progress.finished(failure.isEmpty());
    const QJsonObject reply = failure.isEmpty() ? BridgeReply::ok(QStringLiteral("导入成功"))
                                                : ImportRun::notWritten({ failure });
    qDebug() << reply;
    return reply;
}
