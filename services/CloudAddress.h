#pragma once

#include <QJsonObject>
#include <QString>

// The address of an environment's cloud HTTP service: "<cloudScheme>://<cloudHost>". The scheme
// is https unless the configuration says http: statements and accounts travel to the cloud,
// and must not cross the network in the clear by default.
namespace CloudAddress {

QString base(const QJsonObject &environment);
// A path ("/api/…") joined to a base that may end in "/" (g_strCloudUrl does), without doubling it.
QString join(QString base, const QString &path);

} // namespace CloudAddress
