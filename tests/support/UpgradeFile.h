#pragma once

#include <QSqlDatabase>
#include <QString>

class TestAppDir;

// A venue's file as an updated venue brings it to its first start of this version: made by the
// cloud's schema alone (an earlier version, or a cloud whose schema table never listed what the
// program adds for itself), then started as start-up starts it.
namespace UpgradeFile {

// Takes out of an open file everything of the program's own set: its tables, its indexes and the
// columns it adds to the cloud's tables. The rows of the cloud's tables stay as they are.
bool toCloudContract(QSqlDatabase db, QString *error = nullptr);

// Closes the fixture's database and runs the program's database start-up (Database::Initialize)
// on it, the cloud unreachable (a loopback port where nothing listens) or at `cloudPort`.
void startOffline(TestAppDir &dir);
void startWithCloud(TestAppDir &dir, quint16 cloudPort);

} // namespace UpgradeFile
