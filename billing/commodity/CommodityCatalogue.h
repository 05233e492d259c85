#pragma once

#include <QJsonObject>
#include <QString>

// The catalogue list of the commodity screens and the remote terminals: one row per commodity and
// area, with the area's available count, the last stock-in cost and the commodity's
// specifications with their default attributes. Read only.
namespace CommodityCatalogue {

// Request keys "type", "is_del", "is_alone", "name", "area_id" (the list of that area; absent for
// every area that holds a batch of the commodity and its own area), "page" ({"page", "limit"}).
// A page of a size other than the whole-catalogue sizes (1000, 10000, 100000, 1000000) carries
// the stock-in, sale, stock value and cost-group figures of each row too.
QJsonObject list(const QJsonObject &request);
// The " limit offset,size" of a page request {"page", "limit"}: the whole list when "limit" is
// absent, the first page for a page number below 2. `limit` receives the size.
QString pageClause(const QJsonObject &paging, qint64 *limit);

// Every commodity, deleted ones too, whose name or barcode holds `text`.
QJsonObject search(const QString &text);

// The list pushed to the remote terminals after their available counts changed (a stock-in, a
// sale, a return): the dispatcher runs the list for channel "commodity", signal "commodityLists".
void pushToTerminals();

} // namespace CommodityCatalogue
