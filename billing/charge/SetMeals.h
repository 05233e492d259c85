#pragma once

#include <QJsonObject>

// Set meals: a priced bundle of table time, commodities, assistant and lease services by level,
// and member-level prices, kept in setMeal and its child tables setMealCommodity, setMealServe
// and setMealMemberLevel (each child row points to its set meal by set_meal_id).
//
// The writes run inside the caller's transaction scope and answer the page's reply: status 200
// only when every statement ran and was queued for the cloud mirror. A reply of 400 means the
// caller must roll back; nothing of the operation is to be kept.
namespace SetMeals {

// Every live set meal, or the set meal `id` whether deleted or not, each widened with its table
// types, commodities, services, one assistant or lease item per level it names and a price row
// for every member level.
QJsonObject list();
QJsonObject show(int id);

// Request: {"setMeal": the set meal's row, "setMealCommodity", "setMealServeLease",
// "setMealServeAssistant", "setMealMemberLevel": rows keyed "0", "1", …}.
QJsonObject insert(const QJsonObject &value);
// The same request with the set meal's "id": its row changed, commodities and services
// replaced, member-level prices changed in place ("id" of the row) or added ("id" 0).
QJsonObject update(const QJsonObject &value);
// Flags the set meal deleted, unless a table in play, paused or pending uses it.
QJsonObject remove(int id);

} // namespace SetMeals
