#pragma once

#include <QString>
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

    // Opens g_dbLocal on "/mirtData.db" and creates every table; seeds as after the first login.
    bool buildDatabase(bool withSeeds = true);
    void closeDatabase();

private:
    QTemporaryDir m_dir;
    QString m_oldAppDir;
};
