#pragma once

#include "services/Singleton.h"

#include <QImage>
#include <QString>

// Square QR pictures of a text (libqrencode; smallest version that holds the text, level L,
// 8-bit): black modules of a whole number of pixels on white, no quiet zone, so what the size
// leaves over is a white band along the right and bottom edges.
class QrCodeMgr : public Singleton<QrCodeMgr>
{
    friend class Singleton<QrCodeMgr>;

public:
    ~QrCodeMgr() override = default;

    static constexpr int kSavedSize = 300;

    // A size × size ARGB32 image; a null image when the text cannot be encoded.
    QImage generateQrImage(const QString &text, int size);
    // Writes a kSavedSize picture to path (format by its suffix); false when nothing was written.
    bool saveQrImage(const QString &text, const QString &path);

private:
    QrCodeMgr() = default;
};
