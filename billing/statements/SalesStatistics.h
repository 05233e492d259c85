#pragma once

#include <QJsonObject>

// The sales statistics of a period for the running-tab export: commodities sold with their units,
// card sales and refills with how each was paid, and table fee and goods turnover per table type.
namespace SalesStatistics {

QJsonObject statistics(const QJsonObject &request);

} // namespace SalesStatistics
