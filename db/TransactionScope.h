#pragma once

#include <QSqlDatabase>
#include <QString>

#include <functional>

// A transaction on one connection, bound to a C++ scope.
//
// The outermost scope begins and commits. An inner scope joins it: its commit() only marks its
// own part done, and an inner scope that ends without commit() dooms the whole transaction, so
// the outermost commit() rolls back instead. An inner step that must be able to undo only its
// own part asks for a savepoint: then an unfinished inner scope rolls back to its savepoint and
// the outer work goes on. Any scope that ends without commit() rolls back what it owns.
//
//     TransactionScope tx(Q_FUNC_INFO);
//     … statements …
//     if (!tx.commit()) return failure;
class TransactionScope
{
public:
    // NoDiskWait: an outermost scope whose commit does not wait for the disk to confirm the
    // write (SQLite's synchronous NORMAL for this transaction alone). The work still commits
    // whole or not at all; it is on the disk with the next commit that waits, or the next
    // checkpoint, and a power cut before then may undo it. Only for work that moves no money
    // and is done again when lost (a terminal's login record); an inner scope joins.
    enum Mode { Join, Savepoint, NoDiskWait };

    explicit TransactionScope(const char *owner, Mode mode = Join);
    TransactionScope(const char *owner, QSqlDatabase db, Mode mode = Join);
    ~TransactionScope();

    TransactionScope(const TransactionScope &) = delete;
    TransactionScope &operator=(const TransactionScope &) = delete;

    // False when the transaction could not be started; the scope then commits nothing.
    bool isActive() const { return m_active; }
    bool isOutermost() const { return m_level == 1; }
    // Outermost: commits (or rolls back when an inner part failed) and answers whether the
    // work is stored. Savepoint: releases it. Joined: marks this part done.
    bool commit();
    // Undoes what this scope owns now; a joined scope dooms the whole transaction.
    void rollback();

    // An error row just written on `db`: when the work it belongs to is rolled back, the row is
    // written again after the rollback.
    static void keepErrorRow(
        const QSqlDatabase &db, const QString &value, const QString &function, int line, const QString &time);

    // The order of the work that follows a commit: the table lights switch first, as the cashier
    // sees them at the table, then the rest (notices, pushes, timers, reloads); within each, in
    // the order registered.
    enum class Stage { Lights, Rest };

    // Work that may only follow stored work (a light switched, a terminal told): `step` runs once
    // the outermost scope open on the connection has committed, after the commit and outside any
    // transaction, ordered by `stage`. It belongs to the innermost open scope: a savepoint
    // rolled back drops the steps registered inside it, a failed or rolled-back transaction drops
    // them all. With no scope open it runs at once; while an outermost scope that could not
    // begin is alive its operation stores nothing, so the step is dropped.
    static void afterCommit(std::function<void()> step, Stage stage = Stage::Rest);
    static void afterCommit(const QSqlDatabase &db, std::function<void()> step, Stage stage = Stage::Rest);

    // Nesting depth of scopes open on a connection (0: none).
    static int depth(const QString &connectionName);
    // How many steps registered on a connection wait for its outermost commit.
    static int stepsWaiting(const QString &connectionName);

    // True while an outermost scope on the connection could not begin: its operation must store
    // nothing at all, so db/Write refuses every write on that connection until the scope ends.
    // Otherwise its statements would run outside any transaction (or inside one held open by
    // someone else) while the operation answers that it failed.
    static bool writesRefused(const QString &connectionName);

private:
    bool finish(bool success);

    QSqlDatabase m_db;
    QString m_owner;
    Mode m_mode;
    int m_level = 0;
    int m_ownerLevel = 0; // the scope whose work this one is part of (itself when it owns)
    bool m_active = false;
    bool m_done = false;
    bool m_refusesWrites = false; // an outermost scope that could not begin
    int m_syncBefore = -1; // the connection's synchronous level to put back (NoDiskWait)
};
