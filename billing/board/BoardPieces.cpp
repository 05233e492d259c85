#include "billing/board/BoardPieces.h"

#include "billing/board/TableBoard.h"
#include "billing/board/TableStatus.h"
#include "services/remote/WebsocketC.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace {

enum { Cloud = 0, Terminals = 1 };

// First guesses of a table's share, before a run has been timed: an idle table costs little,
// one in play much more (its session's records, goods, assistants, customers).
constexpr double kFirstMsPerTable[2] = { 0.1, 0.4 };

} // namespace

BoardPieces::BoardPieces(bool withTableBoard)
    : m_withTableBoard(withTableBoard)
{
    m_stages[Cloud].msPerTable = kFirstMsPerTable[Cloud];
    m_stages[Terminals].msPerTable = kFirstMsPerTable[Terminals];
}

void BoardPieces::connectToPush()
{
    WebsocketC::setBoardBuilds([](bool withTableBoard) { return std::make_unique<BoardPieces>(withTableBoard); });
}

bool BoardPieces::next(double budgetMs)
{
    if (m_finished)
        return true;
    if (!m_started) {
        m_started = true;
        m_stages[Cloud].tables = TableStatus::cloudTables();
        if (m_withTableBoard)
            m_stages[Terminals].tables = TableBoard::boardTables(QJsonObject());
    }
    // One run a call: a run has a share of its own (the reads of its sessions) whatever its
    // length, so the time a run took per table sizes the next one to the budget.
    if (m_stages[Cloud].done < m_stages[Cloud].tables.size())
        buildRun(Cloud, budgetMs);
    else if (m_withTableBoard && m_stages[Terminals].done < m_stages[Terminals].tables.size())
        buildRun(Terminals, budgetMs);
    const bool whole = m_stages[Cloud].done == m_stages[Cloud].tables.size()
        && (!m_withTableBoard || m_stages[Terminals].done == m_stages[Terminals].tables.size());
    if (!whole)
        return false;
    m_cloud = TableStatus::cloudDocument(m_cloudData);
    if (m_withTableBoard)
        m_board = TableBoard::boardReply(m_boardData);
    m_finished = true;
    return true;
}

void BoardPieces::buildRun(int stage, double ms)
{
    Stage &s = m_stages[stage];
    const int remaining = s.tables.size() - s.done;
    int n = remaining;
    if (std::isfinite(ms))
        n = std::clamp(int(ms / s.msPerTable), 1, remaining);
    const QVector<QSqlRecord> run = s.tables.mid(s.done, n);
    QElapsedTimer clock;
    clock.start();
    if (stage == Cloud)
        TableStatus::appendCloudEntries(run, m_cloudData);
    else
        TableBoard::appendTableObjects(run, m_boardData);
    s.done += n;
    s.msPerTable = std::max(0.001, clock.nsecsElapsed() / 1e6 / n);
}
