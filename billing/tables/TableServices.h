#pragma once

#include <QJsonObject>

// Small services of the tables for the page: the venue's network light controllers, the remark
// of a table's temporary light, and a table's QR code saved to a file the cashier picks.
namespace TableServices {

// {"status": 200, "message": "获取成功", "data": every `sn` row}.
QJsonObject controllers();

// Stores "remark" on temporaryLight row "id" (nothing else of the row changes) and queues it
// for the cloud mirror. Runs inside the caller's transaction scope: 200 "修改成功", or 400
// "修改失败" when there is no remark, no valid id or the write failed.
QJsonObject temporaryLightRemark(const QJsonObject &value);

// Asks where to save, starting in the desktop folder, and writes "img" (a PNG picture as a
// data URL) in the format the file's suffix names: 200 "保存成功", 200 "取消下载" when the
// cashier cancelled, 400 "保存失败" when the picture is no PNG or the file cannot be written.
QJsonObject saveQrCode(const QJsonObject &value, const QString &caption);

} // namespace TableServices
