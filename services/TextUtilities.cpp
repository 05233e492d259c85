/*
 * Builds search keys from names, reads JSON objects out of escaped text and converts UTF-8 to the
 * locale's encoding. For a key, the text is cut into UTF-8 characters, each is decoded to its code
 * point, and that is kept, looked up in the table of initials or dropped. The functions keep no
 * state between calls.
 */
#include "services/TextUtilities.h"

#include "app/state/globals.h"

#include <QJsonDocument>
#include <QTextCodec>

namespace {
// The bounds also fix the index into g_strPinyinInitials, which needs an entry for each of the
// 20902 code points: U+4E00 reads index 0 and U+4E01 index 1.
constexpr char32_t kFirstIdeograph = 0x4E00;
constexpr char32_t kLastIdeograph = 0x9FA5;
} // namespace

// The lead byte alone decides the length; following bytes are not checked. No byte is lost: the
// pieces joined together give the input again.
QVector<std::string> splitUtf8Characters(const std::string &bytes)
{
    QVector<std::string> pieces;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 1;
        if ((lead & 0xF8) == 0xF0)
            length = 4;
        else if ((lead & 0xF0) == 0xE0)
            length = 3;
        else if ((lead & 0xE0) == 0xC0)
            length = 2;
        // A sequence cut off by the end of the text is split into single bytes.
        if (i + length > bytes.size())
            length = 1;
        pieces.append(bytes.substr(i, length));
        i += length;
    }
    return pieces;
}

QVector<char32_t> decodeUtf8CodePoints(const std::string &piece, bool *ok)
{
    QVector<char32_t> points;
    bool good = true;
    std::size_t i = 0;
    while (i < piece.size()) {
        const unsigned char lead = static_cast<unsigned char>(piece[i]);
        std::size_t length = 1;
        char32_t cp = lead;
        if ((lead & 0xF8) == 0xF0) {
            length = 4;
            cp = lead & 0x07;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            cp = lead & 0x0F;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            cp = lead & 0x1F;
        }
        // Points decoded before a cut-off sequence stay in the result, but ok becomes false, as it
        // does for an empty piece.
        if (i + length > piece.size()) {
            good = false;
            break;
        }
        // Each following byte adds six bits: E5 8F B0 goes from 0x5 to 0x14F to 0x53F0.
        for (std::size_t k = 1; k < length; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(piece[i + k]) & 0x3F);
        points.append(cp);
        i += length;
    }
    if (ok)
        *ok = good && !points.isEmpty();
    return points;
}

QString toPinyinInitials(const QString &text)
{
    std::string key;
    for (const std::string &piece : splitUtf8Characters(text.toUtf8().toStdString())) {
        bool ok = false;
        const QVector<char32_t> points = decodeUtf8CodePoints(piece, &ok);
        if (!ok)
            continue;
        const char32_t cp = points.first();
        if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9'))
            key += static_cast<char>(cp);
        else if (cp >= kFirstIdeograph && cp <= kLastIdeograph)
            key += g_strPinyinInitials[cp - kFirstIdeograph];
    }
    // Done last, so letters from the table are lowered too.
    for (char &c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return QString::fromLatin1(key.data(), static_cast<int>(key.size()));
}

QJsonObject jsonObjectFromString(const std::string &text)
{
    QString decoded = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    // Takes out the escaping, so {\"a\":1} parses as {"a":1}.
    decoded.remove(QLatin1Char('\\'));
    const QJsonDocument doc = QJsonDocument::fromJson(decoded.toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

std::string utf8ToLocal(const std::string &text)
{
    const QString decoded = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    const QByteArray local = QTextCodec::codecForLocale()->fromUnicode(decoded);
    return local.toStdString();
}
