#pragma once

#include <QList>
#include <QString>

// Record ids read by their key in one statement whatever their number: bound as one JSON value,
// a list of spans [first, last] ("[[4,90],[200,200]]"), each id alone or in a run close enough
// together (no gap wider than a few ids) to read as one range of the key, far fewer steps than
// a lookup per id; the rows of other ids in a range are passed over by the caller. The statement
// reads the spans first ("from json_each(?) as span cross join <table> …") and writes
// `kInSpan` after the column. Local SQLite only.
namespace IdStretches {

inline constexpr const char *kInSpan
    = " between json_extract(span.value, '$[0]') and json_extract(span.value, '$[1]')";

QString spans(QList<qint64> ids);

} // namespace IdStretches
