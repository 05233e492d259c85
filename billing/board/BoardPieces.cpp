#include "billing/board/BoardPieces.h"

#include "billing/board/TableBoard.h"
#include "billing/board/TableStatus.h"
#include "db/RowSet.h"
#include "services/remote/RemoteSecrets.h"
#include "services/remote/WebsocketC.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

enum { Cloud = 0, Terminals = 1 };

// First guesses of a table in use's share, before a run has been timed (its session's records,
// goods, assistants, customers); an idle table counts as a tenth of one. On the high side: a
// guess too low makes the first run of a push overrun its budget, one too high only makes it short.
constexpr double kFirstMsPerUnit[2] = { 0.2, 0.8 };
constexpr double kIdleWeight = 0.1;

std::shared_ptr<BoardPieces::Pace> firstPace()
{
    return std::make_shared<BoardPieces::Pace>(
        BoardPieces::Pace { { kFirstMsPerUnit[Cloud], kFirstMsPerUnit[Terminals] } });
}

} // namespace

BoardPieces::BoardPieces(bool withTableBoard, std::shared_ptr<Pace> pace)
    : m_withTableBoard(withTableBoard)
    , m_pace(pace ? std::move(pace) : firstPace())
{
    m_stages[Cloud].msPerUnit = m_pace->msPerUnit[Cloud];
    m_stages[Terminals].msPerUnit = m_pace->msPerUnit[Terminals];
}

void BoardPieces::connectToPush()
{
    // Each push starts from the pace the push before it measured.
    const std::shared_ptr<Pace> pace = firstPace();
    // Where the file can be shared the boards are read whole on a worker; the pieces are the
    // cashier's thread's way when they cannot be.
    WebsocketC::setBoardBuilds(
        [pace](bool withTableBoard) { return std::make_unique<BoardPieces>(withTableBoard, pace); }, true);
}

bool BoardPieces::stageWhole(int stage) const
{
    const Stage &s = m_stages[stage];
    return s.listed && s.done == s.tables.size();
}

bool BoardPieces::next(double budgetMs)
{
    if (m_finished)
        return true;
    // One read a call: a board's list of tables (every table's row, a piece's worth on its own),
    // or a run of its tables. A run has a share of its own (the reads of its sessions) whatever
    // its length, so the time a run took per table sizes the next one to the budget.
    if (!m_stages[Cloud].listed) {
        m_stages[Cloud].tables = TableStatus::cloudTables();
        m_stages[Cloud].listed = true;
        return false;
    }
    if (!stageWhole(Cloud)) {
        buildRun(Cloud, budgetMs);
    } else if (m_withTableBoard && !m_stages[Terminals].listed) {
        m_stages[Terminals].tables = TableBoard::boardTables(QJsonObject());
        m_stages[Terminals].listed = true;
        return false;
    } else if (m_withTableBoard && !stageWhole(Terminals)) {
        buildRun(Terminals, budgetMs);
    }
    if (!stageWhole(Cloud) || (m_withTableBoard && !stageWhole(Terminals)))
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
    const bool first = s.done == 0;
    double &msPerUnit = s.msPerUnit;
    // An idle table costs a fraction of one in use: a run is sized by weight, not by count, so
    // that a run of idle tables does not size the next one for a stretch of busy ones.
    const auto weight = [](const QSqlRecord &table) {
        return table.value(QStringLiteral("use_type")).toLongLong() == 1 ? 1.0 : kIdleWeight;
    };
    const double units = std::isfinite(ms) ? ms / msPerUnit : std::numeric_limits<double>::infinity();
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
    if (stage == Cloud) {
        TableStatus::appendCloudEntries(run, m_cloudData);
    } else {
        // Built as the terminals are given it (customers' terminals among them), as a terminal's
        // own read is: the page, handed the same board by both, is not handed it again unchanged.
        const RowSet::LeaveOut hidden(&RemoteSecrets::customerMustNotSee);
        TableBoard::appendTableObjects(run, m_boardData);
    }
    s.done += n;
    // Never below half the last figure: one quick run does not make the next one long.
    msPerUnit = std::max(msPerUnit / 2, clock.nsecsElapsed() / 1e6 / weights);
    // The next push starts where this one did: the head of the board (the same tables, in the
    // same order) is the part its first run will build, whatever the tables further on cost.
    // A board read whole (on a worker) sizes no run.
    if (first && std::isfinite(ms))
        m_pace->msPerUnit[stage] = msPerUnit;
}
