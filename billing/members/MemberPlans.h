#pragma once

#include <QJsonObject>
#include <QtGlobal>

// Card plans the venue sells (table memberCard), the card kinds (memberCardType) and a plan's two
// commission rates in divide_config (ItemType 4 for a sale, 5 for a refill of its cards).
//
// The writes run inside the caller's transaction scope and answer the reply: status 200 only
// when every statement ran and was queued for the cloud mirror; a reply of 400 means the caller
// must roll back, nothing of the operation is to be kept.
namespace MemberPlans {

// Live plans of card kind `type` (0: every kind), stopped ones included, each with its level's
// name, "number" (cards sold from it), "new_rate", "rnew_rate" and "total_balance".
QJsonObject list(int type);
// Live plans by {"type", "is_sold_out"}: 0 or 1 filters on the sale state, any other value
// lists both; a missing "is_sold_out" lists the plans on sale.
QJsonObject list(const QJsonObject &value);

QJsonObject insert(const QJsonObject &value);
// An edit (with "name"; the plan's cards take the new name, the rates are rewritten), or a stop
// or resumption of the sale ({"id", "is_sold_out"}: only that column changes).
QJsonObject update(QJsonObject value);
// Flags the plan deleted, unless a usable card of it exists.
QJsonObject remove(qint64 id);

// One commission rate of a plan ({"id", "name", "rate", "ItemType"}): changes the members given
// on its divide_config row, or adds the row. True when there was nothing to do.
bool divide(const QJsonObject &value);

// Card kinds.
QJsonObject types();
QJsonObject insertType(const QJsonObject &value);
// Renames kind "id"; the plans are not touched.
QJsonObject updateType(const QJsonObject &value);
// Hides kind `id` from the lists, unless a live plan or a usable card is of that kind.
QJsonObject removeType(qint64 id);

} // namespace MemberPlans
