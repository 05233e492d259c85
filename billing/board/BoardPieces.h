#pragma once

#include "services/remote/BoardBuild.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlRecord>
#include <QVector>

#include <memory>

// The boards of a table-board push built a run of tables at a time: first the cloud's board
// (TableStatus), then the terminals' board (TableBoard, as asked with an empty request, built as
// TableBoard::forCustomers builds it). Each run reads what its tables need on its own; the boards
// put together are the ones built whole. Reading each board's list of tables is a piece of its
// own. How many tables a run takes follows from the time the runs before it took; the first run's
// from the time the first run of the push before it took (given a Pace).
class BoardPieces : public BoardBuild
{
public:
    // The time a table in use took in each board's first run, carried from one push to the next.
    struct Pace
    {
        double msPerUnit[2];
    };
    // `pace`: shared with the pushes before and after this one; none: the first guesses.
    explicit BoardPieces(bool withTableBoard, std::shared_ptr<Pace> pace = nullptr);

    bool next(double budgetMs) override;
    QJsonObject cloudBoard() const override { return m_cloud; }
    QJsonObject tableBoard() const override { return m_board; }

    // Connects the builder to the websocket client's board push.
    static void connectToPush();

private:
    struct Stage
    {
        QVector<QSqlRecord> tables;
        bool listed = false;
        int done = 0;
        double msPerUnit = 0; // the time of a table in use
    };
    bool stageWhole(int stage) const;
    // Builds the next run of `stage` that fits in `ms` (at least one table; all of them when
    // `ms` is infinite).
    void buildRun(int stage, double ms);

    bool m_withTableBoard;
    std::shared_ptr<Pace> m_pace;
    bool m_finished = false;
    Stage m_stages[2];
    QJsonArray m_cloudData;
    QJsonObject m_boardData;
    QJsonObject m_cloud;
    QJsonObject m_board;
};
