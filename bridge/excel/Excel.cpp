#include "bridge/excel/Excel.h"

Excel::Excel(QObject *parent)
    : QObject(parent)
{
}
