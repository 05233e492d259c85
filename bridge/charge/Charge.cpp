#include "bridge/charge/Charge.h"

#include "billing/kernel/ChargeDescription.h"
#include "db/ChargeSnapshot.h"

#include <QDebug>

Charge::Charge(QObject *parent)
    : QObject(parent)
{
}

bool Charge::chargeCopy(int id)
{
    return ChargeSnapshot::copy(id);
}

bool Charge::chargeCopy(int id, int setting_id)
{
    return ChargeSnapshot::copy(id, setting_id);
}

QString Charge::chargeDescribe(const QJsonObject &setting, const QString &heading)
{
    const QString text = ChargeDescription::describe(setting, heading);
    qDebug() << text;
    return text;
}
