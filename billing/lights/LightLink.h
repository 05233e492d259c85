#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

// The link to the configured light controller of device types 1 to 5: section CHOOSE_COM of
// "/ini/pelk.ini" (COM, TYPE, COM_NUMBER, COM_STATUS), the serial port and its check. The link
// state g_nComStatus says whether the last check or frame found the controller reachable.
namespace LightLink {

// CHOOSE_COM into g_strComPort, g_nComType and g_nComNumber (absent keys: empty, 0).
void readConfiguration();
// Stores a new choice in the configuration and the globals.
void storeChoice(const QString &port, int type, int boards);

// Closes the port, reads the configuration and opens the chosen port. True when it opened;
// a port that does not open leaves the link down.
bool open();

// The check behind the page's 连接: reopen the port and send the probe twice; the reply the
// page shows.
QJsonObject check();
// The same without waiting here on the port: `done` gets the reply on this thread once the
// controller's answer is in or the wait is over.
void checkLater(std::function<void(const QJsonObject &)> done);

} // namespace LightLink
