#include "bridge/statement/Statement.h"

#include "billing/statements/StatementPeriod.h"

Statement::Statement(QObject *parent)
    : QObject(parent)
{
}

QJsonObject Statement::getSelectTime(QJsonObject value)
{
    return StatementPeriod::window(value);
}
