#pragma once

#include <QJsonObject>

// The venue's report headers offered by the report export (table `statementConfig`: "name",
// "sort"), listed in order, added, changed and deleted; every change is mirrored to the cloud.
namespace StatementConfig {

// 200 "列表查询成功" with every row by "sort" ascending.
QJsonObject list();
// {"name", "sort"}: 200 "添加成功", or 400 "添加失败".
QJsonObject insert(const QJsonObject &data);
// {"id", and "name" and/or "sort"}: 200 "修改成功"; 400 "修改失败" without an id or with a key
// that is neither.
QJsonObject update(const QJsonObject &data);
// {"id"}: 200 "删除成功", or 400 "删除失败".
QJsonObject remove(const QJsonObject &data);

} // namespace StatementConfig
