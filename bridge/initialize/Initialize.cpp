#include "bridge/initialize/Initialize.h"

Initialize::Initialize(QObject *parent)
    : QObject(parent)
{
}

Initialize *Initialize::instance()
{
    static Initialize object;
    return &object;
}
