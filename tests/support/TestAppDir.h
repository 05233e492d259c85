#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

// A temporary application directory with a local database built from the table definitions,
// and the program-wide state pointing at it, as start-up leaves it. Construction first puts the
// program-wide state back to its declared defaults, then has the venue's owner (account 1, role
// 1) logged in at the counter.
class TestAppDir
{
public:
    TestAppDir();
    ~TestAppDir();

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const;

    // Writes one key of "/ini/pelk.ini".
    void setConfig(const QString &section, const QString &key, const QVariant &value);
    // Points the started program's websocket at `socketUrl` (trusting `caFile`) and every other
    // peer at loopback where nothing answers.
    void onlyWebsocket(const QString &socketUrl, const QString &caFile);

    // Logs the account `adminId` in at the counter as the login leaves it for the checks of
    // rights: its role (1 the owner, 2 a cashier), the rights its role holds and its erase limit.
    static void logIn(int adminId, int roleId, const QStringList &rights = {}, double eraseMaxLimit = 0);

    // The venue's standard charge, as statements to seed with: setting 1 by time at 60 an hour
    // (rule 11) from the first minute, member cards paying and discounting.
    static QStringList standardCharge();

    // Opens g_dbLocal on "/mirtData.db" and creates every table; seeds as after the first login.
    bool buildDatabase(bool withSeeds = true);
    void closeDatabase();
    // The database as a restart finds it: a new connection on the same file, nothing built.
    bool reopenDatabase();

private:
    QTemporaryDir m_dir;
    QString m_oldAppDir;
};
