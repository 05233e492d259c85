#pragma once

#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>

// A small PNG at `path` for upload tests; with size > 0 the file is stretched to that many bytes.
inline QString writeTestPicture(const QString &path, qint64 size, const QColor &colour)
{
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(colour);
    image.save(path, "PNG");
    if (size > 0) {
        QFile f(path);
        f.open(QIODevice::ReadWrite);
        f.resize(size);
    }
    return path;
}
