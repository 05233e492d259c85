#include "bridge/pooltable/PoolTable.h"

#include "billing/board/MemberCardSummary.h"
#include "billing/board/SetMealContents.h"
#include "billing/board/TableBoard.h"
#include "billing/board/TableDetail.h"

// The table views read only; a timed session that has run out is re-priced by the cost pass,
// which keeps its own transaction.

QJsonObject PoolTable::showPoolTable(int id)
{
    return TableDetail::show(id);
}

QJsonObject PoolTable::selectPoolTable(QJsonObject value)
{
    return TableBoard::select(value);
}

QJsonObject PoolTable::selectPoolTableTidy(QJsonObject value)
{
    return TableBoard::selectTidy(value);
}

QJsonObject PoolTable::setMealIn(int billing_id)
{
    return SetMealContents::of(billing_id);
}

QJsonObject PoolTable::memberCardRows(QJsonObject userRows, QJsonObject cardRows)
{
    return MemberCardSummary::rows(userRows, cardRows);
}
