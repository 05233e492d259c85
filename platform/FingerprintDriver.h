#pragma once

#include <QString>

// The fingerprint reader's driver on this machine. Here the driver is the reader's library in
// the program's folder; no installer is ever run.
namespace FingerprintDriver {

// Whether the driver called `displayName` is installed: its library file exists at `libraryPath`.
bool isInstalled(const QString &displayName, const QString &libraryPath);
// Runs the installer at `path` and waits for it; this platform has none to run, so false.
bool runInstaller(const QString &path);

} // namespace FingerprintDriver
