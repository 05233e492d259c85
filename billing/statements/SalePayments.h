#pragma once

#include <QJsonObject>
#include <QString>

class ReportFrame;

// How commodity sale lines (`userBuyRecord`) were paid, as the commodity statements select and
// label them. A table line is paid through its session's payments (`payRecord` type 1) and card
// uses (status 1); a counter line through its order's (type 2, status 2).
namespace SalePayments {

// Which lines a selection covers.
enum class Lines { TableAndCounter, TableOnly };

// The condition "userBuyRecord.id in (…)" of the paid, unrefunded lines of the frame's period
// paid by `payType`: 5 for a member card of this venue, any other value for payments of that
// pay type.
QString paidBy(const ReportFrame &frame, qint64 payType, Lines lines);

struct LabelRules
{
    // A table line is labelled from its whole bill: the sessions merged or moved with its own.
    bool wholeBill = false;
    // Without a card use of this venue, a chain-store card's use reads "云会员".
    bool chainCards = false;
};

// Adds "payType" to every row of `lines` (keys "0", "1", …): "会员卡" (or "云会员"), the name of
// each payment in the order paid, then "套餐免单" for a line of a set meal, joined by "+".
// Reads in sets, whatever the number of lines.
void label(ReportFrame &frame, QJsonObject &lines, LabelRules rules);

// Adds "typeName", the commodity's type, to every row of `rows`, whose commodity is `idKey`.
void addTypeNames(QJsonObject &rows, const char *idKey);

// The decimal ids joined by "," for an "in (…)" list.
template <typename Ids> QString inList(const Ids &ids)
{
    QString text;
    for (const auto id : ids) {
        if (!text.isEmpty())
            text += QLatin1Char(',');
        text += QString::number(id);
    }
    return text;
}

} // namespace SalePayments
