/*
 * Works out the application directory afresh on each call; an empty override counts as unset, and
 * a relative one becomes absolute.
 */
#include "app/state/AppPaths.h"

#include "app/state/globals.h"

#include <QCoreApplication>
#include <QDir>

QString AppPaths::applicationDirectory()
{
    const QString overridden = qEnvironmentVariable("TAV_APP_DIR");
    if (!overridden.isEmpty())
        return QDir(overridden).absolutePath();
    return QCoreApplication::applicationDirPath();
}

QString AppPaths::pictureFolder()
{
    return g_strAppDirPath + QStringLiteral("/img");
}
