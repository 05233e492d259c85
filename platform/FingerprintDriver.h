#pragma once

#include <QString>

// The fingerprint reader's driver on this machine. Here the driver is the reader's library in
// the program's folder; an installer, when the deployment ships one, puts it there.
namespace FingerprintDriver {

// How long the installer may take to start, and then to finish.
constexpr int kInstallerWaitMs = 30000;

// Whether the driver called `displayName` is installed: its library file exists at `libraryPath`.
bool isInstalled(const QString &displayName, const QString &libraryPath);
// The installer the configuration names ([FINGERPRINT] installer: a path relative to the
// application directory, or absolute).
QString installerPath(const QString &applicationDirectory);
// Runs the installer at `path` as a program of its own, with no arguments and no shell, and
// waits for it: true when it started and ended with exit code 0 within the waits. An installer
// still running after `waitMs` is stopped and counts as failed.
bool runInstaller(const QString &path, int waitMs = kInstallerWaitMs);

} // namespace FingerprintDriver
