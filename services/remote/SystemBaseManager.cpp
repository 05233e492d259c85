/*
 * Maps names to callables: registering files one, and dispatching looks it up and returns its
 * reply.
 */
#include "services/remote/SystemBaseManager.h"

#include "services/remote/RemoteSecrets.h"

#include <QDebug>
#include <QJsonDocument>

SystemBaseManager::~SystemBaseManager() = default;

void SystemBaseManager::RegisterSignalHandler(const std::string &name, SignalHandler handler)
{
    // Calling an empty std::function throws; refusing it here lets dispatch call whatever it
    // finds.
    if (!handler)
        return;
    handlers[name] = std::move(handler);
}

bool SystemBaseManager::DispatchSignalMessage(const std::string &name, QJsonObject data,
                                              QJsonObject &result)
{
    // Logged even when no handler exists; the handler still receives the data with its secrets.
    qDebug().noquote() << "DispatchSignalMessage:"
                       << QString::fromUtf8(QJsonDocument(RemoteSecrets::withoutSecrets(data))
                                                .toJson(QJsonDocument::Compact));
    const auto it = handlers.find(name);
    if (it == handlers.end())
        return false;
    result = it->second(std::move(data));
    return true;
}
