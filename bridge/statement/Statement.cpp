#include "bridge/statement/Statement.h"

#include "billing/statements/BusinessOverview.h"
#include "billing/statements/DailyStatementRow.h"
#include "billing/statements/StatementPeriod.h"
#include "db/Database.h"

Statement::Statement(QObject *parent)
    : QObject(parent)
{
}

int Statement::getCount(const QString &sql)
{
    return Database::selectCount(sql);
}

int Statement::getCountX(const QString &sql)
{
    int rows = 0;
    Database::forEachRow(sql, [&rows](const auto &) { ++rows; });
    return rows;
}

double Statement::getPrice(const QString &sql)
{
    return Database::selectPrice(sql);
}

QJsonObject Statement::getSelectTime(QJsonObject value)
{
    return StatementPeriod::window(value);
}

QJsonObject Statement::business(QJsonObject value)
{
    return BusinessOverview::business(value);
}

QJsonObject Statement::newBusiness(QJsonObject value)
{
    return DailyStatementRow::sums(value);
}

QJsonObject Statement::newBusiness(QJsonObject row, QString start, QString end)
{
    return DailyStatementRow::figures(row, start, end);
}
