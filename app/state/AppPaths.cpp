#include "app/state/AppPaths.h"

#include <QCoreApplication>
#include <QDir>

QString AppPaths::applicationDirectory()
{
    const QString overridden = qEnvironmentVariable("TAV_APP_DIR");
    if (!overridden.isEmpty())
        return QDir(overridden).absolutePath();
    return QCoreApplication::applicationDirPath();
}
