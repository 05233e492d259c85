#pragma once

#include <QDateTime>
#include <QString>

namespace MomentText {

// A moment written "yyyy-MM-dd hh:mm:ss", in local time; invalid when the text is not one. The
// stored form is read by hand (the general parser was a good part of a cost pass); what it does
// not plainly give, the general parser decides, so both always agree.
QDateTime parse(const QString &text);
// The moment written "yyyy-MM-dd hh:mm:ss", as QDateTime::toString writes that form (written by
// hand for the years 1 to 9999; the general writer gives the rest, an invalid moment included).
QString text(const QDateTime &moment);

} // namespace MomentText
