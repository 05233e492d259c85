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

namespace {

// The patterns of a filter's first group: those in its parentheses, else the whole group.
QStringList firstPatterns(const QString &filter)
{
    QString group = filter.section(QStringLiteral(";;"), 0, 0);
    const int open = group.indexOf(QLatin1Char('('));
    if (open >= 0)
        group = group.mid(open + 1, group.indexOf(QLatin1Char(')'), open) - open - 1);
    return group.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

QString FileChooser::defaultSuffix(const QString &filter)
{
    const QStringList patterns = firstPatterns(filter);
    for (const QString &pattern : patterns)
        if (!pattern.startsWith(QLatin1String("*.")) || pattern.size() < 3)
            return QString();
    return patterns.isEmpty() ? QString() : patterns.first().mid(2);
}

QString FileChooser::chooseSave(const QString &title, const QString &folder, const QString &filter)
{
    const QString path = saveAs ? saveAs(title, folder, filter) : QString();
    const QString suffix = defaultSuffix(filter);
    if (path.isEmpty() || suffix.isEmpty())
        return path;
    const QString name = QFileInfo(path).fileName();
    for (const QString &pattern : firstPatterns(filter)) {
        const QString ending = pattern.mid(1); // ".xlsx"
        if (name.size() > ending.size() && name.endsWith(ending, Qt::CaseInsensitive))
            return path;
    }
    return path + QLatin1Char('.') + suffix;
}
