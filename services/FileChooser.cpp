#include "services/FileChooser.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

QString (*FileChooser::open)(const QString &, const QString &, const QString &) = nullptr;
QString (*FileChooser::saveAs)(const QString &, const QString &, const QString &) = nullptr;

namespace {

QSet<QString> &chosen()
{
    static QSet<QString> paths;
    return paths;
}

QString cleaned(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

QString FileChooser::choose(const QString &title, const QString &folder, const QString &filter)
{
    if (!open)
        return {};
    const QString path = open(title, folder, filter);
    if (!path.isEmpty())
        chosen().insert(cleaned(path));
    return path;
}

bool FileChooser::wasChosen(const QString &path)
{
    return !path.isEmpty() && chosen().contains(cleaned(path));
}

QString FileChooser::chooseSave(const QString &title, const QString &folder, const QString &filter)
{
    return saveAs ? saveAs(title, folder, filter) : QString();
}
