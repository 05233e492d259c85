#pragma once

#include <QJsonObject>

#include <functional>
#include <map>
#include <string>

// A callable published under a name: takes the request data, answers with a reply object.
using SignalHandler = std::function<QJsonObject(QJsonObject)>;

// Lets an object publish some of its operations by name, so that a caller holding only the name
// can run them. Names are compared byte by byte (case-sensitive). GUI thread only.
class SystemBaseManager
{
public:
    virtual ~SystemBaseManager();

    // An empty handler is ignored; a known name gets the new handler in place of the old one.
    void RegisterSignalHandler(const std::string &name, SignalHandler handler);

    // Runs the handler of the name and stores its reply in result; false (result untouched)
    // when no handler has that name.
    bool DispatchSignalMessage(const std::string &name, QJsonObject data, QJsonObject &result);

private:
    std::map<std::string, SignalHandler> handlers;
};
