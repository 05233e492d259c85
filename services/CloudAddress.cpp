#include "services/CloudAddress.h"

QString CloudAddress::base(const QJsonObject &environment)
{
    const QString scheme = environment.value(QStringLiteral("cloudScheme")).toString().trimmed().toLower();
    return (scheme == QLatin1String("http") ? scheme : QStringLiteral("https")) + QStringLiteral("://")
           + environment.value(QStringLiteral("cloudHost")).toString();
}

QString CloudAddress::join(QString base, const QString &path)
{
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return path.startsWith(QLatin1Char('/')) ? base + path : base + QLatin1Char('/') + path;
}
