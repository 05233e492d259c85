#pragma once

#include <QJsonObject>

// The two boards every table-board push carries, built a run of tables at a time so that the
// push never holds the event loop for long: the cloud's board (the reply of
// "selectPoolTableCloud") and, when remote terminals are connected, the terminals' board (the
// reply of "selectPoolTables" to an empty request). The board room provides it; the websocket
// client decides when each piece runs and that all pieces show one moment of the local file.
class BoardBuild
{
public:
    virtual ~BoardBuild() = default;
    // Builds the next pieces for about `budgetMs` (at least one piece); true once both boards
    // are whole.
    virtual bool next(double budgetMs) = 0;
    virtual QJsonObject cloudBoard() const = 0;
    virtual QJsonObject tableBoard() const = 0;
};
