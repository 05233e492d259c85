#pragma once

#include <QList>
#include <QString>

#include <optional>

// Id lists as they travel and are stored: decimal ids joined by "," ("1,2,5"). Readers take
// the whole-number parts; a list is written with each id once, in the order given.
namespace IdList {

// Every part (blanks around it and empty parts aside) must be a whole number; false otherwise.
bool parse(const QString &text, QList<qint64> *ids);
// The whole-number parts of a stored list, each once; anything else in it is passed over.
QList<qint64> read(const QString &text);
QString join(const QList<qint64> &ids);
// `text` checked by parse() and written again, so that only ids reach a statement; nothing when it
// holds anything else.
std::optional<QString> checked(const QString &text);

} // namespace IdList
