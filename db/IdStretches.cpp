#include "db/IdStretches.h"

#include <algorithm>

QString IdStretches::spans(QList<qint64> ids)
{
    // A range holds at least one id in every few of its keys and enough of them to pass over
    // the others cheaply; every other id is a span of its own, looked up by its key.
    constexpr qint64 kWidestGap = 4;
    constexpr int kFewest = 16;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    QString out = QStringLiteral("[");
    const auto span = [&out](qint64 first, qint64 last) {
        if (out.size() > 1)
            out += QLatin1Char(',');
        out += QLatin1Char('[') + QString::number(first) + QLatin1Char(',') + QString::number(last)
            + QLatin1Char(']');
    };
    for (int first = 0; first < ids.size();) {
        int last = first;
        while (last + 1 < ids.size() && ids.at(last + 1) - ids.at(last) <= kWidestGap)
            ++last;
        if (last - first + 1 >= kFewest)
            span(ids.at(first), ids.at(last));
        else
            for (int i = first; i <= last; ++i)
                span(ids.at(i), ids.at(i));
        first = last + 1;
    }
    out += QLatin1Char(']');
    return out;
}
