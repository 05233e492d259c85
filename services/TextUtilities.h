#pragma once

#include <QJsonObject>
#include <QString>
#include <QVector>

#include <string>

// Search key of a name: one lower-case pinyin initial per ideograph (U+4E00..U+9FA5), ASCII
// letters lower-cased, digits kept, everything else dropped. "台球桌A1" gives "tqza1".
QString toPinyinInitials(const QString &text);

// The JSON object in a text whose quotes may be escaped with backslashes; empty when none.
QJsonObject jsonObjectFromString(const std::string &text);

// UTF-8 to the system's 8-bit code page for narrow file interfaces. Linux locales are UTF-8,
// so this is the identity; invalid sequences become the replacement character.
std::string utf8ToLocal(const std::string &text);

// Steps of toPinyinInitials, open for testing.
QVector<std::string> splitUtf8Characters(const std::string &bytes);
QVector<char32_t> decodeUtf8CodePoints(const std::string &piece, bool *ok);
