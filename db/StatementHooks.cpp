/*
 * Defines the recompute hook, which is null until a function is assigned.
 */
#include "db/StatementHooks.h"

QJsonObject (*StatementHooks::recompute)(const QJsonObject &, const QStringList &) = nullptr;
