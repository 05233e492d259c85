#include "services/QrCodeMgr.h"

#include <QDebug>
#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace {

struct QrFree
{
    void operator()(QRcode *code) const { QRcode_free(code); }
};

} // namespace

QImage QrCodeMgr::generateQrImage(const QString &text, int size)
{
    const QByteArray bytes = text.toUtf8();
    std::unique_ptr<QRcode, QrFree> code(
        QRcode_encodeString(bytes.constData(), 1, QR_ECLEVEL_L, QR_MODE_8, 1));
    if (!code || code->width <= 0 || size <= 0) {
        qWarning() << "Failed to generate QR code";
        return QImage();
    }
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    const int width = code->width;
    const int module = size / width;
    QPainter painter(&image);
    // Squares filled without an outline, so that each module covers exactly module × module
    // pixels and the picture keeps a whole-pixel grid.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int i = 0; i < width; ++i) {
        for (int j = 0; j < width; ++j) {
            if (code->data[i * width + j] & 1)
                painter.drawRect(j * module, i * module, module, module);
        }
    }
    painter.end();
    return image;
}

bool QrCodeMgr::saveQrImage(const QString &text, const QString &path)
{
    const QImage image = generateQrImage(text, kSavedSize);
    if (image.isNull()) {
        qDebug() << "Failed to generate QR code";
        return false;
    }
    if (!image.save(path)) {
        qDebug() << "Failed to save QR code to" << path;
        return false;
    }
    qDebug() << "QR code saved to" << path;
    return true;
}
