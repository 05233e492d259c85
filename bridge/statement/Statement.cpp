#include "bridge/statement/Statement.h"

Statement::Statement(QObject *parent)
    : QObject(parent)
{
}
