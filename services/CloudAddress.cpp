#include "services/CloudAddress.h"

QString CloudAddress::base(const QJsonObject &environment)
{
    const QString scheme = environment.value(QStringLiteral("cloudScheme")).toString().trimmed().toLower();
    return (scheme == QLatin1String("http") ? scheme : QStringLiteral("https")) + QStringLiteral("://")
           + environment.value(QStringLiteral("cloudHost")).toString();
}
