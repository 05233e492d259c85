#pragma once

// What a file printer (TAV_FILE_PRINTER="name=dir") was given: its jobs in the order they were
// printed, and a job's text lines as pdftotext reads them, blanks squeezed to one.

#include <QCollator>
#include <QDir>
#include <QProcess>
#include <QStringList>

namespace PrintedPdf {

inline QStringList jobs(const QString &dir)
{
    QStringList names = QDir(dir).entryList({ QStringLiteral("job-*.pdf") }, QDir::Files);
    QCollator numeric;
    numeric.setNumericMode(true);
    std::sort(names.begin(), names.end(), [&numeric](const QString &a, const QString &b) { return numeric.compare(a, b) < 0; });
    for (QString &n : names)
        n = QDir(dir).filePath(n);
    return names;
}

inline QStringList lines(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), { QStringLiteral("-layout"), path, QStringLiteral("-") });
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    QStringList result;
    for (const QString &l : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (!l.simplified().isEmpty())
            result << l.simplified();
    return result;
}

} // namespace PrintedPdf
