#pragma once

#include "export/ImportRun.h"
#include "export/ImportSheet.h"

#include <QJsonObject>
#include <QStringList>
#include <QVector>

// Commodities with their stock from the commodity template. Each row adds a stock batch to the
// commodity of the same name, price (at cents), type and unit, or creates that commodity with
// the batch as its opening stock; a type or unit named for the first time is created once.
// Every row is checked first; then all of it is written in one transaction, or nothing is.
struct CommodityImportRow
{
    QString name;     // 1, trimmed
    int quantity = 0; // 2
    QString quantityCell; // 2 as read, shown when it is no whole number (quantity then 0)
    bool quantityWhole = true;
    double price = 0; // 3
    QString typeName; // 4, trimmed
    QString unitName; // 5, trimmed
    QString detail;   // 6
    double cost = 0;  // 7
    double memberPrice = 0;   // 8; 0 counts as not given
    double interiorPrice = 0; // 9; 0 counts as not given
    QStringList amountCells;  // 3, 7, 8 and 9 as read, shown when they hold no amount

    static CommodityImportRow fromCells(const ImportSheet::Row &cells);
};

namespace CommodityImport {

// The refusals of the rows, "第N行…" with N the row's position + 3.
QStringList check(const QVector<CommodityImportRow> &rows);

// The automation road leaves a new commodity's member and interior price unset when the row
// gives none; the file road gives it the selling price.
QJsonObject run(ImportSheet::Road road, const ImportRun::Pushes &pushes);

} // namespace CommodityImport
