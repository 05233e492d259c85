/*
 * Holds the hooks, all null until set, so a caller must test one before calling.
 */
#include "db/RemoteHooks.h"

void (*RemoteHooks::send)(const QJsonObject &) = nullptr;
void (*RemoteHooks::pushMessages)(const QJsonObject &, const QJsonObject &) = nullptr;
void (*RemoteHooks::refreshCloud)(int) = nullptr;
QJsonObject (*RemoteHooks::refreshCloudAnswering)(const QJsonObject &) = nullptr;
