#pragma once

#include <QJsonObject>
#include <QString>

// The one-line plain text that describes a charge setting (in the shape of a charge-setting
// detail row) for the operation log: name, cap, segments, member prices per segment, service
// fee, starting fare and the member-card flags, after `heading`.
namespace ChargeDescription {

QString describe(const QJsonObject &setting, const QString &heading);

} // namespace ChargeDescription
