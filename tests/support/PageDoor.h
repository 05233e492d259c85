#pragma once

#include "db/tables/paymentAsk.h"
#include "services/remote/MoneyGate.h"

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <functional>

// A call of the page as its request function makes it: a money operation asks the gate of money in
// flight first (the command table's money rows must be filled), and its refusal is the reply.
inline QJsonObject pageCall(const char *channel, const char *operation, const QJsonObject &value,
    const std::function<QJsonObject()> &call)
{
    if (const auto refused = MoneyGate::refusal(
            QString::fromUtf8(channel), QString::fromUtf8(operation), { QVariant(value.toVariantMap()) }))
        return *refused;
    return call();
}

// Refused while money of the order is in flight: the one text, with what is pending after it.
inline bool busyText(const QString &message)
{
    return message.startsWith(tables::paymentAsk::busyText());
}
