/*
 * Turns values into pieces of SQL text and rewrites whole statements for MySQL. The value
 * functions work on their argument alone, and some return a finished literal while others return
 * bare text that the caller still has to quote or bind. The rewriting cuts a statement into code
 * and quoted segments, changes only the segments it must, and joins them again, so everything else
 * keeps its exact characters.
 */
#include "db/SqlQuote.h"

#include <QStringList>

#include "billing/kernel/Money.h"

#include <QRegularExpression>
#include <QSet>

QString SqlQuote::text(const QString &value)
{
    QString quoted = value;
    // O'Neil becomes 'O''Neil'. Backslashes stay as they are, which is right for SQLite;
    // toCloudDialect doubles them for MySQL.
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString SqlQuote::money(double value, int decimals)
{
    return Money::fixed(value, decimals);
}

QString SqlQuote::likeContaining(const QString &value)
{
    // "50%" gives %50\%%. The result is a pattern, not a literal: single quotes in it are
    // untouched, so it still has to be bound or passed through text. An empty value gives "%%",
    // which matches any text.
    QString pattern = QStringLiteral("%");
    for (const QChar c : value) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            pattern += QLatin1Char('\\');
        pattern += c;
    }
    return pattern + QLatin1Char('%');
}

QString SqlQuote::integer(qint64 value)
{
    return QString::number(value);
}

QString SqlQuote::integers(const QList<qint64> &values)
{
    QStringList parts;
    parts.reserve(values.size());
    for (qint64 value : values)
        parts << QString::number(value);
    // An empty list gives an empty text, so the statement would read "in ()", which SQLite accepts
    // and MySQL refuses.
    return parts.join(QLatin1Char(','));
}

QString SqlQuote::integerArray(const QList<qint64> &values)
{
    // Digits written straight into the text: lists of hundreds of ids are made on every pass.
    QString array(values.size() * 21 + 2, Qt::Uninitialized);
    QChar *out = array.data();
    *out++ = QLatin1Char('[');
    for (int i = 0; i < values.size(); ++i) {
        if (i > 0)
            *out++ = QLatin1Char(',');
        const qint64 value = values.at(i);
        // Subtracting in unsigned arithmetic also gives the right magnitude for the lowest qint64,
        // whose negation would overflow.
        quint64 rest = value < 0 ? 0 - quint64(value) : quint64(value);
        char digits[20];
        int n = 0;
        // The loop body runs at least once, so zero is written as "0". Digits come out lowest
        // first and are copied backwards below.
        do {
            digits[n++] = char('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        if (value < 0)
            *out++ = QLatin1Char('-');
        while (n > 0)
            *out++ = QLatin1Char(digits[--n]);
    }
    *out++ = QLatin1Char(']');
    array.truncate(int(out - array.constData()));
    return array;
}

bool SqlQuote::isIdentifier(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

QVector<SqlQuote::Segment> SqlQuote::split(const QString &statement)
{
    QVector<Segment> out;
    QString code;
    int i = 0;
    const int n = statement.size();
    while (i < n) {
        const QChar c = statement.at(i);
        if (c != QLatin1Char('\'') && c != QLatin1Char('"') && c != QLatin1Char('`')) {
            code += c;
            ++i;
            continue;
        }
        if (!code.isEmpty()) {
            out.append({ code, false });
            code.clear();
        }
        // A doubled quote character inside stands for itself; an unclosed quote runs to the end.
        int j = i + 1;
        while (j < n) {
            if (statement.at(j) == c) {
                // Skipping both characters keeps 'it''s' as one segment.
                if (j + 1 < n && statement.at(j + 1) == c) {
                    j += 2;
                    continue;
                }
                break;
            }
            ++j;
        }
        // With no closing quote j has reached n, so the limit keeps the end inside the text.
        const int end = qMin(j + 1, n);
        out.append({ statement.mid(i, end - i), true });
        i = end;
    }
    if (!code.isEmpty())
        out.append({ code, false });
    return out;
}

QString SqlQuote::join(const QVector<Segment> &segments)
{
    QString out;
    for (const Segment &s : segments)
        out += s.text;
    return out;
}

QString SqlQuote::toCloudDialect(const QString &statement)
{
    if (!statement.contains(QLatin1Char('\\')))
        return statement;
    QVector<Segment> segments = split(statement);
    for (Segment &s : segments) {
        // Names in double quotes or backticks are left alone. Apply this once per statement: a
        // second pass would double the backslashes again.
        if (s.quoted && s.text.startsWith(QLatin1Char('\'')))
            s.text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    }
    return join(segments);
}

QString SqlQuote::columnValue(const QVariant &value, QVariant::Type type)
{
    // The types the local driver gives the columns declared integer, real or boolean.
    static const QSet<int> numbers { QVariant::Int, QVariant::UInt, QVariant::LongLong, QVariant::ULongLong,
        QVariant::Double, QVariant::Bool };
    // This tests the column's declared type, not the value's own, so a NULL in a text column falls
    // through to ''.
    if (numbers.contains(type) && (value.isNull() || value.toString().trimmed().isEmpty()))
        return QStringLiteral("NULL");
    // A real as the local file shows it, to fifteen significant digits: 22.00 - 18.40 stored as
    // 3.5999999999999996 goes as 3.6, and no amount the program writes needs more digits.
    if (value.type() == QVariant::Double)
        return text(QString::number(value.toDouble(), 'g', 15));
    return value.isNull() ? QStringLiteral("''") : text(value.toString());
}
