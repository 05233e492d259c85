#include "bridge/stadium/Stadium.h"

Stadium::Stadium(QObject *parent)
    : QObject(parent)
{
}
