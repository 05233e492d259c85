#include "billing/board/BoardPieces.h"

#include "billing/board/TableBoard.h"
#include "billing/board/TableStatus.h"
#include "services/remote/WebsocketC.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

enum { Cloud = 0, Terminals = 1 };

// First guesses of a table in use's share, before a run has been timed (its session's records,
// goods, assistants, customers); an idle table counts as a tenth of one.
constexpr double kFirstMsPerUnit[2] = { 0.1, 0.4 };
constexpr double kIdleWeight = 0.1;

} // namespace

BoardPieces::BoardPieces(bool withTableBoard)
    : m_withTableBoard(withTableBoard)
{
    m_stages[Cloud].msPerUnit = kFirstMsPerUnit[Cloud];
    m_stages[Terminals].msPerUnit = kFirstMsPerUnit[Terminals];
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
    // An idle table costs a fraction of one in use: a run is sized by weight, not by count, so
    // that a run of idle tables does not size the next one for a stretch of busy ones.
    const auto weight = [](const QSqlRecord &table) {
        return table.value(QStringLiteral("use_type")).toLongLong() == 1 ? 1.0 : kIdleWeight;
    };
    const double units = std::isfinite(ms) ? ms / s.msPerUnit : std::numeric_limits<double>::infinity();
    int n = 0;
    double weights = 0;
    while (s.done + n < s.tables.size()) {
        const double w = weight(s.tables.at(s.done + n));
        if (n > 0 && weights + w > units)
            break;
        weights += w;
        ++n;
    }
    const QVector<QSqlRecord> run = s.tables.mid(s.done, n);
    QElapsedTimer clock;
    clock.start();
    if (stage == Cloud)
        TableStatus::appendCloudEntries(run, m_cloudData);
    else
        TableBoard::appendTableObjects(run, m_boardData);
    s.done += n;
    // Never below half the last figure: one quick run does not make the next one long.
    s.msPerUnit = std::max(s.msPerUnit / 2, clock.nsecsElapsed() / 1e6 / weights);
}
