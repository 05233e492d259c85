#include "export/MemberImportRow.h"

#include <QDate>

#include <cmath>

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

// An amount in a refusal: the number, or the cell as typed when it holds none.
QString shown(double value, const QString &cell)
{
    return std::isfinite(value) ? figure(value) : cell;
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
    row.priceCell = text(at(6));
    row.remainingCell = text(at(7));
    row.memberName = text(at(8));
    // White space around a phone number (pasted from elsewhere) would make a second member.
    row.tel = text(at(10)).trimmed();
    row.levelName = text(at(11));
    row.birthday = file ? text(at(12)) : withoutMidnight(text(at(12)));
    row.pointsWhole = ImportSheet::isWhole(at(13));
    row.points = row.pointsWhole ? integer(at(13)) : 0;
    row.pointsCell = text(at(13));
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

QString MemberImportLookups::cardKey(qint64 member, qint64 cardKindId, const QString &name, qint64 levelId, int kind)
{
    return QString::number(member) + QLatin1Char('|') + QString::number(cardKindId) + QLatin1Char('|')
        + QString::number(levelId) + QLatin1Char('|') + QString::number(kind) + QLatin1Char('|') + name;
}

QString MemberImportLookups::phonelessKey(const QString &memberName, const QString &cardName, int kind,
    double money, double uses, const QString &end)
{
    QString holds;
    if (kind == 1 || kind == 5)
        holds = QString::number(qRound64(money * 100.0));
    else if (kind == 2 || kind == 3)
        holds = QString::number(qRound64(uses));
    else
        holds = end.left(10);
    return memberName + QLatin1Char('|') + cardName + QLatin1Char('|') + QString::number(kind)
        + QLatin1Char('|') + holds;
}

QStringList MemberImportCheck::check(ImportSheet::Road road, QVector<MemberImportRow> &rows,
    const MemberImportLookups &lookups, const std::function<void(int)> &progress)
{
    QStringList errors;
    // The cards of the rows so far, by telephone number instead of member for new members.
    QSet<QString> listed;
    // The telephone numbers of the members the rows so far make, and the member numbers they
    // give them, each with its member: the telephone number, or the row for a member without.
    QSet<QString> madeTels;
    QHash<QString, QString> madeNumbers;
    for (int i = 0; i < rows.size(); ++i) {
        MemberImportRow &row = rows[i];
        const QString at = QStringLiteral("第") + QString::number(i + 3);
        auto refuse = [&](const char *what, const QString &shown) {
            errors << at + QString::fromUtf8(what) + shown;
        };

        row.key = 0;
        row.value = 0;
        row.hour = row.hourLimit;
        int planHour = 0;
        const auto named = lookups.kindsByName.constFind(row.cardName);
        if (named != lookups.kindsByName.constEnd()) {
            row.cardKindId = named->id;
            row.kind = named->type;
            row.key = named->key;
            row.value = named->value;
            planHour = named->hour;
            if (named->hour != 0)
                row.hour = named->hour;
        } else if (road == ImportSheet::Road::Automation && row.cardIdColumn != 0) {
            // The automation road names the card kind by its id when the name is none.
            row.cardKindId = row.cardIdColumn;
            const auto byId = lookups.kindsById.constFind(row.cardIdColumn);
            if (byId != lookups.kindsById.constEnd()) {
                row.key = byId->key;
                row.value = byId->value;
                planHour = byId->hour;
            } else {
                refuse("行对应卡id不存在", row.levelName);
            }
        } else {
            row.cardKindId = 0;
        }

        // A times card covers minutes per use at the table, as the cards sold here do.
        row.minutesPerUse = planHour != 0 ? planHour : row.hourLimit * 60;

        const bool hoursWrong = row.hourLimit < 0 || row.hourLimit > 24;
        const bool remainingWrong = !ImportSheet::isAmount(row.remaining) || row.remaining < 0;
        switch (row.kind) {
        case 1:
        case 5:
            if (remainingWrong)
                refuse("行剩余数错误", shown(row.remaining, row.remainingCell));
            break;
        case 2:
            if (hoursWrong)
                refuse("行小时限制错误", QString::number(row.hourLimit));
            if (remainingWrong)
                refuse("行剩余数错误", shown(row.remaining, row.remainingCell));
            break;
        case 3:
            if (remainingWrong || row.remaining < 1)
                refuse("行剩余数错误", shown(row.remaining, row.remainingCell));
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
        if (row.kind >= 1 && row.kind <= 6 && (!ImportSheet::isAmount(row.price) || row.price < 0))
            refuse("行购买价格错误", shown(row.price, row.priceCell));
        if (road == ImportSheet::Road::File) {
            if (badDate(row.startCell, row.start))
                refuse("行开卡日期错误", row.startCell);
            if (badDate(row.endCell, row.end))
                refuse("行到期时间错误", row.endCell);
        }

        // Points buy goods: a number that is no whole count of points (a phone number in the
        // wrong column, say) is not cut into some count.
        if (!row.pointsWhole || row.points < 0)
            refuse("行积分错误", row.pointsCell);

        const auto level = lookups.levels.constFind(row.levelName);
        if (level == lookups.levels.constEnd())
            refuse("行会员等级错误", row.levelName);
        else
            row.levelId = *level;

        // A member found by phone already holding this card, or a card listed twice: a second
        // card would carry the balance twice.
        if (!row.tel.isEmpty()) {
            const qint64 member = lookups.membersByTel.value(row.tel);
            const QString card = MemberImportLookups::cardKey(0, row.cardKindId, row.cardName, row.levelId, row.kind);
            const QString byTel = row.tel + QLatin1Char('|') + card;
            if ((member != 0
                    && lookups.heldCards.contains(MemberImportLookups::cardKey(
                        member, row.cardKindId, row.cardName, row.levelId, row.kind)))
                || listed.contains(byTel))
                refuse("行此用户已有相同的卡、卡等级、卡类型", row.tel);
            listed.insert(byTel);
        }

        // A member with neither a phone nor a member number is found by nothing: the same row
        // imported before would make the member and the card, and their balance, a second time.
        if (row.tel.isEmpty() && row.serialNumber.isEmpty()
            && lookups.importedPhoneless.contains(MemberImportLookups::phonelessKey(
                row.memberName, row.cardName, row.kind, row.remaining, row.remaining, row.end)))
            refuse("行此会员已导入，不可重复导入", row.memberName);

        // A new member's number is held by no other member, as at the counter.
        const bool found
            = !row.tel.isEmpty() && (lookups.membersByTel.contains(row.tel) || madeTels.contains(row.tel));
        if (!found && !row.serialNumber.isEmpty()) {
            const QString holder = row.tel.isEmpty() ? QStringLiteral("#") + QString::number(i) : row.tel;
            const auto earlier = madeNumbers.constFind(row.serialNumber);
            if (lookups.memberNumbers.contains(row.serialNumber)
                || (earlier != madeNumbers.constEnd() && *earlier != holder))
                refuse("行会员编号已存在", row.serialNumber);
            else
                madeNumbers.insert(row.serialNumber, holder);
        }
        if (!found && !row.tel.isEmpty())
            madeTels.insert(row.tel);

        if (progress && ((i + 1) % 500 == 0 || i + 1 == rows.size()))
            progress(i + 1);
    }
    return errors;
}
