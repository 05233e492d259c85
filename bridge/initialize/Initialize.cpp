#include "bridge/initialize/Initialize.h"

Initialize::Initialize(QObject *parent)
    : QObject(parent)
{
}
