#pragma once

#include <QJsonObject>
#include <QString>

// A temporary light ("临时开灯"): a table lit without a session, recorded in `temporaryLight`,
// with an end time or long-term; switched off, the table is free and its open rows closed.
// Table id 0 acts on every table. The rows are written in the caller's transaction; the light is
// switched only after the caller's commit (switchAndPush), so a light never goes on for a change
// that was not stored.
namespace TemporaryLight {

// The end time of a long-term light.
constexpr const char *kLongTerm = "2199-01-01 00:00:00";

struct Switch
{
    qint64 table = 0;
    int type = 0;
};

// The rows of the request {"pool_id", "type", "status", "temporary_light_switch", "remark"};
// status 200 only when every row was written, so the caller may commit.
QJsonObject write(const QJsonObject &value, Switch *light);

// After the commit: the light switched and the table board pushed.
void switchAndPush(const Switch &light);

// The table's number and its type's name: {"0": {"number", "use_type_description"}}; empty when
// there is no such table.
QJsonObject selectPoolTableNumberAndType(const QString &poolTableId);

} // namespace TemporaryLight
