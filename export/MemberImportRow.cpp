#include "export/MemberImportRow.h"

#include <QDate>

namespace {

using ImportSheet::integer;
using ImportSheet::number;
using ImportSheet::text;

const QString kDay = QStringLiteral("yyyy-MM-dd");

// The file road's date: "2024/03/05" and "2024-03-05T00:00:00.000" become "2024-03-05"; a text
// without "-" or "/", or one shorter than a date, becomes empty.
QString cutDate(QString s)
{
    if (!s.contains(QLatin1Char('-'))) {
        if (!s.contains(QLatin1Char('/')))
            return QString();
        s.replace(QLatin1Char('/'), QLatin1Char('-'));
    }
    s = s.left(10);
    return s.size() < 10 ? QString() : s;
}

QString withoutMidnight(QString s)
{
    return s.remove(QStringLiteral("T00:00:00.000"));
}

// A row's date cell that does not read as a day: refused, so that no card is written with its
// date lost. An empty cell is no date and is written empty.
bool badDate(const QString &cell, const QString &cut)
{
    return !cell.trimmed().isEmpty() && !QDate::fromString(cut, kDay).isValid();
}

QString figure(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

MemberImportRow MemberImportRow::fromCells(ImportSheet::Road road, const ImportSheet::Row &cells)
{
    const bool file = road == ImportSheet::Road::File;
    auto at = [&cells](int column) { return cells.value(column - 1); };
    MemberImportRow row;
    row.cardName = text(at(1));
    row.kind = integer(at(2));
    row.startCell = text(at(3));
    row.hourLimit = integer(at(4));
    row.endCell = text(at(5));
    row.start = file ? cutDate(row.startCell) : withoutMidnight(row.startCell);
    row.end = file ? cutDate(row.endCell) : withoutMidnight(row.endCell);
    row.price = number(at(6));
    row.remaining = number(at(7));
    row.memberName = text(at(8));
    row.tel = text(at(10));
    row.levelName = text(at(11));
    row.birthday = file ? text(at(12)) : withoutMidnight(text(at(12)));
    row.points = integer(at(13));
    if (file)
        row.serialNumber = text(at(14));
    else
        row.cardIdColumn = integer(at(14));
    return row;
}

double MemberImportRow::termDays() const
{
    const QDate from = QDate::fromString(start, kDay);
    const QDate to = QDate::fromString(end, kDay);
    if (!from.isValid() || !to.isValid())
        return 0;
    return double(from.daysTo(to));
}

QStringList MemberImportCheck::check(ImportSheet::Road road, QVector<MemberImportRow> &rows,
    const MemberImportLookups &lookups, const std::function<void(int)> &progress)
{
    QStringList errors;
    for (int i = 0; i < rows.size(); ++i) {
        MemberImportRow &row = rows[i];
        const QString at = QStringLiteral("第") + QString::number(i + 3);
        auto refuse = [&](const char *what, const QString &shown) {
            errors << at + QString::fromUtf8(what) + shown;
        };

        row.key = 0;
        row.value = 0;
        row.hour = row.hourLimit;
        const auto named = lookups.kindsByName.constFind(row.cardName);
        if (named != lookups.kindsByName.constEnd()) {
            row.cardKindId = named->id;
            row.kind = named->type;
            row.key = named->key;
            row.value = named->value;
            if (named->hour != 0)
                row.hour = named->hour;
        } else if (road == ImportSheet::Road::Automation && row.cardIdColumn != 0) {
            // The automation road names the card kind by its id when the name is none.
            row.cardKindId = row.cardIdColumn;
            const auto byId = lookups.kindsById.constFind(row.cardIdColumn);
            if (byId != lookups.kindsById.constEnd()) {
                row.key = byId->key;
                row.value = byId->value;
            } else {
                refuse("行对应卡id不存在", row.levelName);
            }
        } else {
            row.cardKindId = 0;
        }

        const bool hoursWrong = row.hourLimit < 0 || row.hourLimit > 24;
        switch (row.kind) {
        case 1:
        case 5:
            if (row.remaining < 0)
                refuse("行剩余数错误", figure(row.remaining));
            break;
        case 2:
            if (hoursWrong)
                refuse("行小时限制错误", QString::number(row.hourLimit));
            if (row.remaining < 0)
                refuse("行剩余数错误", figure(row.remaining));
            break;
        case 3:
            if (row.remaining < 1)
                refuse("行剩余数错误", figure(row.remaining));
            break;
        case 4:
            if (hoursWrong)
                refuse("行小时限制错误", QString::number(row.hourLimit));
            break;
        case 6:
            break;
        default:
            refuse("行开卡类型错误", QString::number(row.kind));
            break;
        }
        if (row.kind >= 1 && row.kind <= 6 && row.price < 0)
            refuse("行购买价格错误", figure(row.price));
        if (road == ImportSheet::Road::File) {
            if (badDate(row.startCell, row.start))
                refuse("行开卡日期错误", row.startCell);
            if (badDate(row.endCell, row.end))
                refuse("行到期时间错误", row.endCell);
        }

        const auto level = lookups.levels.constFind(row.levelName);
        if (level == lookups.levels.constEnd())
            refuse("行会员等级错误", row.levelName);
        else
            row.levelId = *level;

        if (progress && ((i + 1) % 500 == 0 || i + 1 == rows.size()))
            progress(i + 1);
    }
    return errors;
}
