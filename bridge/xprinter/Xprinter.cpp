#include "bridge/xprinter/Xprinter.h"

Xprinter::Xprinter(QObject *parent)
    : QObject(parent)
{
}
