#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// The weekday and festival prices of a charge rule for one member level (rows of festivalList).
struct FestivalRow
{
    double weekday[7] = {}; // Monday … Sunday; 0 means none
    QString date; // a festival date "yyyy-MM-dd", empty on a row without festival
    int festivalType = 0; // 1, 2 or 3: which festival price applies on that date
    double festival[3] = {};

    static FestivalRow fromRow(const QJsonObject &row);
};

// The price that replaces a rule's own on a date; used only when found.
struct FestivalPrice
{
    double price = 0;
    bool found = false;
};

namespace FestivalPrices {

// Rows walked in the order given: each row's price for the weekday of `date`, until a row of
// that festival date with festival type 1-3 gives its festival price and ends the walk. A price
// of 0 is no price. No rows, or a date that is not one: not found.
FestivalPrice lookup(const QList<FestivalRow> &rows, const QString &date);

} // namespace FestivalPrices
