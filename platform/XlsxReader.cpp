#include "platform/XlsxReader.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <minizip/unzip.h>

namespace {

// Every part of the zip, by name.
bool readZip(const QString &path, QHash<QString, QByteArray> *parts)
{
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip)
        return false;
    bool ok = unzGoToFirstFile(zip) == UNZ_OK;
    while (ok) {
        unz_file_info64 info {};
        char name[512] = {};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK
            || unzOpenCurrentFile(zip) != UNZ_OK) {
            ok = false;
            break;
        }
        QByteArray bytes(int(info.uncompressed_size), Qt::Uninitialized);
        const int read = bytes.isEmpty() ? 0 : unzReadCurrentFile(zip, bytes.data(), unsigned(bytes.size()));
        unzCloseCurrentFile(zip);
        if (read != bytes.size()) {
            ok = false;
            break;
        }
        parts->insert(QString::fromUtf8(name), bytes);
        const int next = unzGoToNextFile(zip);
        if (next == UNZ_END_OF_LIST_OF_FILE)
            break;
        ok = next == UNZ_OK;
    }
    unzClose(zip);
    return ok;
}

// "B12" → column 1 (from 0), row 11 (from 0).
bool splitReference(const QStringRef &reference, int *row, int *column)
{
    int c = 0;
    int i = 0;
    while (i < reference.size() && reference.at(i).isLetter()) {
        c = c * 26 + (reference.at(i).toUpper().unicode() - 'A' + 1);
        ++i;
    }
    bool ok = false;
    const int r = reference.mid(i).toInt(&ok);
    if (!ok || c == 0 || r <= 0)
        return false;
    *row = r - 1;
    *column = c - 1;
    return true;
}

// The text of an element holding <t> pieces (a shared string, an inline string), read up to
// its end.
QString runText(QXmlStreamReader &xml)
{
    const QString end = xml.name().toString();
    QString text;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("t"))
            text += xml.readElementText();
        else if (xml.isEndElement() && xml.name() == end)
            break;
    }
    return text;
}

// Whether a number format code shows a date or a time: a day, month, year, hour or second
// letter outside quoted text, escapes and [colour] brackets.
bool isDateFormat(const QString &code)
{
    static const QRegularExpression noise(QStringLiteral(R"("[^"]*"|\\.|\[[^\]]*\]|_.|\*.)"));
    QString bare = code;
    bare.remove(noise);
    for (const QChar c : bare) {
        switch (c.toLower().unicode()) {
        case 'd': case 'm': case 'y': case 'h': case 's':
            return true;
        default:
            break;
        }
    }
    return false;
}

// The built-in number formats that show dates and times.
bool isBuiltInDate(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// A stored day count (days since 1899-12-30, the spreadsheet's own reckoning) as date and time.
QString dayCountText(double days)
{
    const qint64 ms = qRound64(days * 86400000.0);
    const QDateTime at = QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).addMSecs(ms);
    return at.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
}

} // namespace

bool XlsxReader::open(const QString &path)
{
    *this = XlsxReader();
    if (!readZip(path, &m_parts) || !m_parts.contains(QStringLiteral("xl/workbook.xml"))) {
        m_error = QStringLiteral("不是可读的xlsx文件: ") + path;
        return false;
    }

    QHash<QString, QString> targets;
    QXmlStreamReader rels(m_parts.value(QStringLiteral("xl/_rels/workbook.xml.rels")));
    while (!rels.atEnd()) {
        rels.readNext();
        if (rels.isStartElement() && rels.name() == QLatin1String("Relationship")) {
            QString target = rels.attributes().value(QLatin1String("Target")).toString();
            target = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
            targets.insert(rels.attributes().value(QLatin1String("Id")).toString(), target);
        }
    }

    QXmlStreamReader book(m_parts.value(QStringLiteral("xl/workbook.xml")));
    while (!book.atEnd()) {
        book.readNext();
        if (book.isStartElement() && book.name() == QLatin1String("workbookView"))
            m_active = book.attributes().value(QLatin1String("activeTab")).toInt();
        if (book.isStartElement() && book.name() == QLatin1String("sheet")) {
            m_names << book.attributes().value(QLatin1String("name")).toString();
            QString id;
            for (const QXmlStreamAttribute &a : book.attributes()) {
                if (a.name() == QLatin1String("id"))
                    id = a.value().toString();
            }
            m_sheetParts << targets.value(id);
        }
    }

    QXmlStreamReader shared(m_parts.value(QStringLiteral("xl/sharedStrings.xml")));
    while (!shared.atEnd()) {
        shared.readNext();
        if (shared.isStartElement() && shared.name() == QLatin1String("si"))
            m_shared << runText(shared);
    }

    // Which cell styles show their number as a date: the built-in formats and the workbook's own.
    QHash<int, bool> ownFormats;
    QXmlStreamReader styles(m_parts.value(QStringLiteral("xl/styles.xml")));
    bool inCellStyles = false;
    while (!styles.atEnd()) {
        styles.readNext();
        if (styles.isStartElement() && styles.name() == QLatin1String("numFmt")) {
            ownFormats.insert(styles.attributes().value(QLatin1String("numFmtId")).toInt(),
                isDateFormat(styles.attributes().value(QLatin1String("formatCode")).toString()));
        } else if (styles.isStartElement() && styles.name() == QLatin1String("cellXfs")) {
            inCellStyles = true;
        } else if (styles.isEndElement() && styles.name() == QLatin1String("cellXfs")) {
            inCellStyles = false;
        } else if (inCellStyles && styles.isStartElement() && styles.name() == QLatin1String("xf")) {
            const int format = styles.attributes().value(QLatin1String("numFmtId")).toInt();
            m_dateStyles << ownFormats.value(format, isBuiltInDate(format));
        }
    }

    QXmlStreamReader core(m_parts.value(QStringLiteral("docProps/core.xml")));
    while (!core.atEnd()) {
        core.readNext();
        if (core.isStartElement() && core.name() == QLatin1String("creator"))
            m_creator = core.readElementText();
    }
    return true;
}

QVector<QVector<XlsxReader::Cell>> XlsxReader::rows(int sheet) const
{
    QVector<QVector<Cell>> out;
    QXmlStreamReader xml(m_parts.value(m_sheetParts.value(sheet)));
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("c"))
            continue;
        int row = 0;
        int column = 0;
        if (!splitReference(xml.attributes().value(QLatin1String("r")), &row, &column))
            continue;
        const QString type = xml.attributes().value(QLatin1String("t")).toString();
        const int style = xml.attributes().value(QLatin1String("s")).toInt();
        Cell cell;
        QString value;
        bool hasValue = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("v")) {
                value = xml.readElementText();
                hasValue = true;
            } else if (xml.isStartElement() && xml.name() == QLatin1String("is")) {
                value = runText(xml);
                hasValue = true;
            } else if (xml.isEndElement() && xml.name() == QLatin1String("c")) {
                break;
            }
        }
        if (!hasValue)
            continue;
        if (type == QLatin1String("s")) {
            cell.kind = Cell::Text;
            cell.text = m_shared.value(value.toInt());
        } else if (type == QLatin1String("inlineStr") || type == QLatin1String("str") || type == QLatin1String("e")) {
            // An error result ("#DIV/0!", "#N/A") is its text as the sheet shows it, never 0.
            cell.kind = Cell::Text;
            cell.text = value;
        } else if (type == QLatin1String("b")) {
            cell.kind = Cell::Boolean;
            cell.text = value;
            cell.number = value.toDouble();
        } else if (type == QLatin1String("d")) {
            // A date written as ISO text.
            cell.kind = Cell::DateTime;
            const QDateTime at = QDateTime::fromString(value, Qt::ISODateWithMs);
            cell.text = at.isValid() ? at.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")) : value;
        } else if (m_dateStyles.value(style)) {
            cell.kind = Cell::DateTime;
            cell.number = value.toDouble();
            cell.text = dayCountText(cell.number);
        } else {
            cell.kind = Cell::Number;
            cell.text = value;
            cell.number = value.toDouble();
        }
        if (out.size() <= row)
            out.resize(row + 1);
        if (out[row].size() <= column)
            out[row].resize(column + 1);
        out[row][column] = cell;
    }
    return out;
}

QVariant XlsxReader::Cell::variant() const
{
    switch (kind) {
    case Number:
        return number;
    case Boolean:
        return number != 0;
    case Text:
    case DateTime:
        return text;
    case Empty:
        break;
    }
    return QVariant();
}

XlsxReader::Cell XlsxReader::cell(int sheet, int row, int column) const
{
    return rows(sheet).value(row).value(column);
}

int XlsxReader::frozenRows(int sheet) const
{
    QXmlStreamReader xml(m_parts.value(m_sheetParts.value(sheet)));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("pane")
            && xml.attributes().value(QLatin1String("state")).startsWith(QLatin1String("frozen")))
            return xml.attributes().value(QLatin1String("ySplit")).toInt();
    }
    return 0;
}
