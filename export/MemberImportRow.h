#pragma once

#include "export/ImportSheet.h"

#include <QHash>
#include <QSet>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

// A member row of the member template (columns 1 to 14 from row 3), and the check of every row
// before anything is written. Both roads read the same template; they differ in how a few
// columns are taken (see the fields).
struct MemberImportRow
{
    QString cardName;  // 1, as read: a card kind's name
    int kind = 0;      // 2: the card kind, used when the card name is no card kind
    QString start;     // 3
    int hourLimit = 0; // 4
    QString end;       // 5
    double price = 0;  // 6
    double remaining = 0; // 7: money of kinds 1 and 5, uses of kinds 2 and 3
    QString memberName;   // 8
    QString tel;          // 10, trimmed
    QString levelName;    // 11
    QString birthday;     // 12
    int points = 0;       // 13
    QString pointsCell;   // 13 as read, shown when it is no whole number of points
    bool pointsWhole = true;
    QString serialNumber; // 14, the file road
    QString startCell;    // 3 and 5 as read, before the dates were cut
    QString endCell;
    QString priceCell;     // 6 and 7 as read, shown when they hold no amount
    QString remainingCell;
    qint64 cardIdColumn = 0; // 14, the automation road: a card kind's id

    // Filled by the check.
    qint64 cardKindId = 0;
    double key = 0;
    double value = 0;
    int hour = 0; // the hours written on kinds 3, 4 and 6
    int minutesPerUse = 0; // kind 2: the card kind's own, or the hours of column 4 in minutes
    qint64 levelId = 0;

    // File road: dates cut to "yyyy-MM-dd" (slashes read as dashes), anything shorter emptied.
    // Automation road: "T00:00:00.000" removed from the dates and the birthday.
    static MemberImportRow fromCells(ImportSheet::Road road, const ImportSheet::Row &cells);

    // The number of days a term card (kinds 4 and 6) covers, from its start to its end date;
    // 0 when either is no date.
    double termDays() const;
};

// The card kinds and member levels the check looks rows up in, read from the database first.
struct MemberImportLookups
{
    struct CardKind
    {
        qint64 id = 0;
        int type = 0;
        int hour = 0;
        double key = 0;
        double value = 0;
    };
    QHash<QString, CardKind> kindsByName;
    QHash<qint64, CardKind> kindsById;
    QHash<QString, qint64> levels;
    // The member in use of each telephone number (the first by id), and the cards in use of
    // such members, each as cardKey() gives it.
    QHash<QString, qint64> membersByTel;
    QSet<QString> heldCards;
    // The member numbers (`user.serialNumber`) of the members in use.
    QSet<QString> memberNumbers;

    // A card as the counter tells two cards apart: member, card kind id, name, level and kind.
    static QString cardKey(qint64 member, qint64 cardKindId, const QString &name, qint64 levelId, int kind);

    // The imported cards of members without a telephone number, each as phonelessKey() gives it:
    // with no phone to find the member by, a second import of the same row is told by these.
    QSet<QString> importedPhoneless;
    // The member's name, the card's name and kind, and what the card holds: money in cents
    // (kinds 1 and 5), uses (2 and 3) or its last day (4 and 6).
    static QString phonelessKey(const QString &memberName, const QString &cardName, int kind, double money,
        double uses, const QString &end);
};

namespace MemberImportCheck {

// Completes every row from the lookups and answers the refusals in order, each "第N行…" with
// N the row's position + 3. `progress` is told the rows checked so far, now and then.
QStringList check(ImportSheet::Road road, QVector<MemberImportRow> &rows, const MemberImportLookups &lookups,
    const std::function<void(int)> &progress = {});

} // namespace MemberImportCheck
