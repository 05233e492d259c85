/*
 * Constructs the object and hands the parent to QObject, which then owns it.
 */
#include "bridge/closeexe/CloseExe.h"

CloseExe::CloseExe(QObject *parent)
    : QObject(parent)
{
}
