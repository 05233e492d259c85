#pragma once

#include <QSslConfiguration>

// What the program trusts on its TLS links to the cloud (HTTPS and the websocket): the system's
// authorities and, when the configuration names one ([WEBSOCKET] caFile, a path absolute or in
// the application directory), the venue deployment's own authority file. Peers are verified.
namespace TlsTrust {

QSslConfiguration configuration();

} // namespace TlsTrust
