#pragma once

#include <QJsonObject>

// Whole-bill discounts of the table fee by date (type 1, "yyyy-MM-dd") or weekday (type 2, "1"
// Monday to "7" Sunday): a factor from 0 to 1. The automatic ones (is_auto 1) are kept in the
// program-wide map g_jsonEntireDiscount, which follows every stored change. The writes run inside
// their caller's transaction.
namespace EntireDiscounts {

// {"type": 1 or 2, or absent / 0 for all}: 200 "查询成功！", "data" newest first.
QJsonObject index(const QJsonObject &value);
QJsonObject show(qint64 id);

// {"type", "time", "discount", "is_auto", "next_day"}: 200 "添加成功！"; 400
// "添加失败！折扣为0~1之间" (a discount that is no number or outside 0–1),
// "添加失败，当天台费整单折扣已存在！" or "添加失败！".
QJsonObject insert(const QJsonObject &data);

// {"id" and the columns to change}: 200 "修改成功！"; 400 "修改失败！折扣为0~1之间" or
// "修改失败！". Only the discount's columns may be named.
QJsonObject update(const QJsonObject &data);

// 200 "删除成功！" (also for an id without a row) or 400 "删除失败！".
QJsonObject remove(qint64 id);

} // namespace EntireDiscounts
